#include "cli/hunt_app.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <system_error>

#include "cli/command_line.h"
#include "cli/console.h"
#include "cli/value_parse.h"
#include "engine/hunt/hunt_write.h"
#include "engine/io/backup_file.h"
#include "engine/io/file_access.h"
#include "engine/pipeline/progress_sink.h"
#include "engine/run/run_result.h"

namespace vantrel {
namespace {

constexpr const char* kProgram = "vantrel-hunt";

constexpr OptionSpec kOptions[] = {
    {0, "as", "ENCODINGS", 1,
     "comma-separated: u8 i8 u16le u16be i16le i16be u24le\n"
     "u24be i24le i24be u32le u32be i32le i32be u64le u64be\n"
     "i64le i64be f32le f32be f64le f64be text text16le, or all\n"
     "(the default), int, float, text; show: only these; set\n"
     "takes one encoding"},
    {0, "align", "A", 1, "start: only offsets that are multiples of A: 1, 2, 4 or 8 (default 1)"},
    {'j', "threads", "N", 1,
     "threads that read and scan, 1 to 64 (default: the processors\n"
     "this process may use; 1: the calling thread alone)"},
    {0, "limit", "N", 1, "show: the rows printed (default 20; with -o, all)"},
    {'o', "output", "REPORT", 1,
     "show: every candidate as a tab-separated report;\n'-': standard output"},
    {0, "no-backup", nullptr, 0, "set, write: keep no FILE.bak"},
    {0, "file", "FILE", 1, "write: the file to write (default: the last step's snapshot)"},
    {0, "no-sums", nullptr, 0,
     "write: write even where a checksum over the value cannot be\nworked out (it is then not "
     "kept)"},
    {0, "keep", "SIZE", 1,
     "start: keep snapshots up to SIZE bytes (K, M, G: 1024s) for\nwrite's checksums (default "
     "64M)"},
};

constexpr ProgramInfo kInfo{
    kProgram,
    "start HUNT FILE TEST [--as ENCODINGS] [--align A] [--keep SIZE] [-j N]\n"
    "next  HUNT FILE TEST [-j N]\n"
    "show  HUNT [--as ENCODINGS] [--limit N] [-o REPORT]\n"
    "undo  HUNT\n"
    "set   FILE OFFSET VALUE --as ENCODING [--no-backup]\n"
    "write HUNT VALUE [CANDIDATE...] [--file FILE] [--no-backup] [--no-sums]\n"
    "sums  HUNT [FILE]\n"
    "restore FILE",
    "Finds where a number lives in a file without knowing how it is stored: each step takes a\n"
    "new snapshot of the file and keeps the offsets whose value passes the step's test, in every\n"
    "encoding at once. The hunt is kept in the folder HUNT; start creates it.",
    kOptions,
    "TEST: a number (decimal, 0x hex for integers, negative; for the float encodings it\n"
    "stands for the values that round to it: 97.5 for 97.45 up to 97.55), A..B (inclusive),\n"
    "any (start only), or, against the previous step's value, same, changed, up, down,\n"
    "up:N or down:N. A number an encoding cannot hold drops that encoding.\n"
    "set writes VALUE at OFFSET (decimal or 0x hex) of FILE, replacing the file whole and\n"
    "keeping the original as FILE.bak (FILE.bak.1, ... when that exists).\n"
    "write puts VALUE at every candidate left, or those named (OFFSET, or OFFSET:ENCODING),\n"
    "each in its encoding, into the last step's file (or --file FILE), and keeps true the\n"
    "checksums that guard it (CRCs, Adler-32, sums, XORs, MD5, SHA-1, SHA-256), as a new\n"
    "file moved over it with the original kept as FILE.bak. It refuses, changing nothing, a\n"
    "VALUE an encoding cannot hold, candidates at one offset that would write different\n"
    "bytes, a file that no longer holds the last step's values, and (unless --no-sums) a\n"
    "checksum it cannot work out. sums lists the checksums write would keep; restore puts\n"
    "the newest FILE.bak back.\n"
    "Exit status: 0 when candidates are left (or undo, set, write, sums, restore did their\n"
    "work), 1 when none is, 2 on failure.\n"};

// The option's help text spells this limit out as well, so the two have to change together.
constexpr int kMaxThreads = 64;

// Tells a negative operand such as -5 from an option. A second sign straight after the first is
// refused before the number check, so nothing that begins with "--" is taken for a number.
bool looksNegative(const std::string& arg) {
  if (arg.size() < 2 || arg[0] != '-' || arg[1] == '-' || arg[1] == '+') return false;
  return looksLikeNumber(arg.substr(1), ValueType::Float);
}

// Reads a whole string as an unsigned number: "16" and "0x10" both give 16. Text left over
// ("12k"), a sign, even after the prefix, and a value beyond 64 bits all give nullopt. A bare "0x"
// is too short to count as a prefix, so it is read as decimal and fails at the x.
std::optional<std::uint64_t> parseOffset(const std::string& text) {
  const char* first = text.data();
  const char* const last = first + text.size();
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    first += 2;
    base = 16;
  }
  if (first == last || *first == '+' || *first == '-') return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(first, last, value, base);
  if (ec != std::errc() || end != last) return std::nullopt;
  return value;
}

// "64M", "100000", "2G": bytes, with K, M, G for 1024s.
std::optional<std::uint64_t> parseSize(const std::string& text) {
  if (text.empty()) return std::nullopt;
  std::uint64_t unit = 1;
  std::string digits = text;
  const char last = static_cast<char>(std::toupper(static_cast<unsigned char>(text.back())));
  if (last == 'K' || last == 'M' || last == 'G') {
    unit = last == 'K' ? 1024 : last == 'M' ? 1024 * 1024 : 1024ull * 1024 * 1024;
    digits.pop_back();
  }
  if (digits.empty() || digits[0] == '+' || digits[0] == '-') return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || end != digits.data() + digits.size() || value > ~std::uint64_t{0} / unit)
    return std::nullopt;
  return value * unit;
}

// What is wrong with HUNT as a hunt's folder, or "": '-' names standard
// input or output everywhere else, and a hunt cannot be kept in a stream.
std::string huntFolderProblem(const std::string& hunt) {
  if (hunt.empty()) return "HUNT is an empty path";
  if (hunt == "-")
    return "HUNT '-': a hunt is kept in a folder, not in standard input or output "
           "(name the folder, ./- for one called so)";
  return "";
}

struct Verb {
  const char* name;
  HuntArguments::Action action;
  std::size_t operands;  // at least
  std::size_t mostOperands;
  const char* operandNames;
  const char* options;  // the long names of the options it takes
};

constexpr Verb kVerbs[] = {
    {"start", HuntArguments::Action::Start, 3, 3, "HUNT FILE TEST", "as align keep threads"},
    {"next", HuntArguments::Action::Next, 3, 3, "HUNT FILE TEST", "threads"},
    {"show", HuntArguments::Action::Show, 1, 1, "HUNT", "as limit output"},
    {"undo", HuntArguments::Action::Undo, 1, 1, "HUNT", ""},
    {"set", HuntArguments::Action::Set, 3, 3, "FILE OFFSET VALUE", "as no-backup"},
    {"write", HuntArguments::Action::Write, 2, static_cast<std::size_t>(-1),
     "HUNT VALUE [CANDIDATE...]", "file no-backup no-sums"},
    {"sums", HuntArguments::Action::Sums, 1, 2, "HUNT [FILE]", ""},
    {"restore", HuntArguments::Action::Restore, 1, 1, "FILE", ""},
};

// The spaces around both strings make this a match of whole words: " as no-backup " contains " as
// " but not " backup ". The lists must therefore keep their names separated by single spaces.
bool verbTakes(const Verb& verb, const std::string& longName) {
  const std::string list = std::string(" ") + verb.options + " ";
  return list.find(" " + longName + " ") != std::string::npos;
}

}  // namespace

std::optional<HuntArguments> parseHuntArguments(const std::vector<std::string>& args,
                                                std::string* problem) {
  HuntArguments result;
  const auto fail = [&](const std::string& what) -> std::optional<HuntArguments> {
    *problem = what;
    return std::nullopt;
  };
  const auto line = parseCommandLine(kInfo, args, problem, looksNegative);
  if (!line) return std::nullopt;
  if (line->action == CommandLine::Action::Help) {
    result.action = HuntArguments::Action::Help;
    return result;
  }
  if (line->action == CommandLine::Action::Version) {
    result.action = HuntArguments::Action::Version;
    return result;
  }
  struct {
    std::vector<std::string> positional;
  } raw{line->operands};
  auto value = [&](const char* name) -> std::optional<std::string> {
    const GivenOption* o = line->find(name);
    if (!o) return std::nullopt;
    return o->values.empty() ? std::string() : o->values.front();
  };
  if (raw.positional.empty())
    return fail("name what to do: start, next, show, undo, set, write, sums or restore");
  const Verb* verb = nullptr;
  for (const Verb& v : kVerbs)
    if (raw.positional[0] == v.name) verb = &v;
  if (!verb)
    return fail(quoted(raw.positional[0]) +
                " is not a verb (start, next, show, undo, set, write, sums or restore)");
  result.action = verb->action;
  for (const GivenOption& option : line->options)
    if (!verbTakes(*verb, option.declared->longName))
      return fail(option.spelling + " is not an option of " + verb->name);
  const auto as = value("as"), align = value("align"), threads = value("threads"),
             limit = value("limit"), output = value("output"), fileOption = value("file"),
             keep = value("keep");
  const bool noBackup = line->find("no-backup") != nullptr;
  const bool noSums = line->find("no-sums") != nullptr;
  const std::vector<std::string> operands(raw.positional.begin() + 1, raw.positional.end());
  if (operands.size() < verb->operands || operands.size() > verb->mostOperands) {
    const std::string usage = std::string(verb->name) + " " + verb->operandNames;
    if (operands.size() < verb->operands)
      return fail(usage + ": " + (operands.empty() ? "nothing given" : "too few operands"));
    return fail(usage + ": too many operands (" + quoted(operands[verb->mostOperands]) + ")");
  }

  if (threads) {
    const std::string& j = *threads;
    int n = 0;
    const auto [end, error] = std::from_chars(j.data(), j.data() + j.size(), n);
    if (j.empty() || error != std::errc() || end != j.data() + j.size() || n < 1 || n > kMaxThreads)
      return fail(line->find("threads")->spelling + " " + quoted(j) +
                  ": the number of threads must be 1 to " + std::to_string(kMaxThreads));
    result.threads = n;
  }

  switch (verb->action) {
    case HuntArguments::Action::Start:
    case HuntArguments::Action::Next: {
      result.hunt = operands[0];
      result.file = operands[1];
      if (const std::string why = huntFolderProblem(result.hunt); !why.empty()) return fail(why);
      if (result.file.empty()) return fail("FILE is an empty path");
      std::string why;
      const auto test = parseHuntTest(operands[2], &why);
      if (!test) return fail("TEST " + why);
      result.test = *test;
      const bool start = verb->action == HuntArguments::Action::Start;
      switch (stepTestFit(test->kind, start)) {
        case StepTestFit::Fits:
          break;
        case StepTestFit::NeedsPrevious:
          return fail("TEST " + quoted(operands[2]) +
                      ": start has no previous value; its test is a number, A..B or any");
        case StepTestFit::AnyOnlyAtStart:
          return fail("TEST 'any' is only for start (next keeps what passes its test)");
      }
      if (as) {
        std::string problemText;
        const auto set = parseEncodings(*as, &problemText);
        if (!set) return fail("--as: " + problemText);
        result.encodings = *set;
      }
      if (keep) {
        const auto bytes = parseSize(*keep);
        if (!bytes || *bytes == 0)
          return fail("--keep " + quoted(*keep) +
                      ": a size in bytes, 1 or more, with K, M or G for 1024s (64M)");
        result.keepBytes = *bytes;
      }
      if (align) {
        const std::string& a = *align;
        if (a != "1" && a != "2" && a != "4" && a != "8")
          return fail("--align " + quoted(a) + ": must be 1, 2, 4 or 8");
        result.align = a[0] - '0';
      }
      break;
    }
    case HuntArguments::Action::Show:
      result.hunt = operands[0];
      if (const std::string why = huntFolderProblem(result.hunt); !why.empty()) return fail(why);
      if (limit) {
        const auto n = parseOffset(*limit);
        if (!n || limit->rfind("0x", 0) == 0)
          return fail("--limit " + quoted(*limit) + ": must be a number of 0 or more");
        result.limit = *n;
        result.limitGiven = true;
      }
      if (as) {
        std::string problemText;
        const auto set = parseEncodings(*as, &problemText);
        if (!set) return fail("--as: " + problemText);
        result.encodings = *set;
      }
      if (output) {
        if (output->empty()) return fail("-o needs a report's path, or '-'");
        result.output = *output;
      }
      break;
    case HuntArguments::Action::Undo:
      result.hunt = operands[0];
      if (const std::string why = huntFolderProblem(result.hunt); !why.empty()) return fail(why);
      break;
    case HuntArguments::Action::Set: {
      result.file = operands[0];
      if (result.file.empty()) return fail("FILE is an empty path");
      if (!as) return fail("set needs --as ENCODING: how VALUE is stored");
      std::string why;
      const auto set = parseEncodings(*as, &why, false);
      if (!set) return fail("--as: " + why);
      if (std::popcount(*set) != 1)
        return fail("--as " + quoted(*as) + ": set writes in one encoding, not a group");
      if ((*set & kTextEncodings) != 0)
        return fail("--as " + quoted(*as) +
                    ": set writes a value of a fixed width; a number as text is written by "
                    "write, which finds its digits");
      result.encoding = static_cast<Encoding>(std::countr_zero(*set));
      const auto offset = parseOffset(operands[1]);
      if (!offset)
        return fail("OFFSET " + quoted(operands[1]) +
                    ": not an offset (0 or more, decimal or 0x hex)");
      result.offset = *offset;
      const auto parsed = parseEncodedValue(operands[2], result.encoding, &why);
      if (!parsed) return fail("VALUE " + why);
      result.value = *parsed;
      result.valueText = operands[2];
      result.backup = !noBackup;
      break;
    }
    case HuntArguments::Action::Write: {
      result.hunt = operands[0];
      if (const std::string why = huntFolderProblem(result.hunt); !why.empty()) return fail(why);
      result.valueText = operands[1];
      if (!looksLikeNumber(operands[1], ValueType::Float) &&
          !looksLikeNumber(operands[1], ValueType::Signed))
        return fail("VALUE " + quoted(operands[1]) + ": not a number");
      for (std::size_t k = 2; k < operands.size(); ++k) {
        std::string why;
        const auto named = parseNamedCandidate(operands[k], &why);
        if (!named) return fail("CANDIDATE " + why);
        result.named.push_back(*named);
      }
      if (fileOption) {
        if (fileOption->empty()) return fail("--file needs a file's path");
        result.file = *fileOption;
      }
      result.backup = !noBackup;
      result.noSums = noSums;
      break;
    }
    case HuntArguments::Action::Sums:
      result.hunt = operands[0];
      if (const std::string why = huntFolderProblem(result.hunt); !why.empty()) return fail(why);
      if (operands.size() == 2) {
        if (operands[1].empty()) return fail("FILE is an empty path");
        result.file = operands[1];
      }
      break;
    case HuntArguments::Action::Restore:
      result.file = operands[0];
      if (result.file.empty()) return fail("FILE is an empty path");
      break;
    default:
      break;
  }
  return result;
}

namespace {

// Supplies the program's name. The call is qualified because inside this namespace a plain fail
// would find only this function.
int fail(const std::string& message) { return vantrel::fail(kProgram, message); }

// Each line escaped on its own, so that a name cannot split one or drive
// the terminal.
void printLines(const std::string& text) {
  // Text that ends in a newline yields no extra empty line, since start then equals the size; a
  // last line without one is given it. "a\nb" is printed as two full lines.
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    const std::string line = text.substr(start, end == std::string::npos ? end : end - start);
    writeText(StandardStream::Output, printableName(line) + "\n");
    if (end == std::string::npos) break;
    start = end + 1;
  }
}

// "Step2: same in save.dat", the file's name escaped here, before the lines
// are cut apart, so that a newline in it cannot make a line of its own.
std::string stepLine(const HuntStep& s) {
  return "Step" + std::to_string(s.number) + ": " + printableName(s.test) + " in " +
         printableName(s.file);
}

// Progress on the terminal where there is one, and a stop asked for by a
// signal.
class CliProgress final : public ProgressSink {
 public:
  explicit CliProgress(const volatile std::sig_atomic_t* stop) : stop_(stop) {
    // Without a terminal there is no drawing object, and begin and step do nothing; cancelled
    // works either way.
    if (standardErrorIsTerminal()) terminal_ = std::make_unique<TerminalProgress>(kProgram, true);
  }
  void beginProgress(std::int64_t max) override {
    if (terminal_) terminal_->beginProgress(max);
  }
  void stepProgress() override {
    if (terminal_) terminal_->stepProgress();
  }
  // Reads the flag afresh at each call, since a signal handler may set it at any moment. A null
  // pointer means that no stop can be asked for.
  bool cancelled() const override { return stop_ != nullptr && *stop_ != 0; }
  // Clears the percentage before lines are printed.
  void done() { terminal_.reset(); }

 private:
  const volatile std::sig_atomic_t* stop_;
  std::unique_ptr<TerminalProgress> terminal_;
};

std::string hexText(std::uint64_t v) {
  // Room for the 16 hex digits of a 64-bit value. to_chars adds no terminating null, so the string
  // is built from the two pointers: 255 gives "0xff".
  char text[20];
  const auto end = std::to_chars(text, text + sizeof text, v, 16).ptr;
  return "0x" + std::string(text, end);
}

// With right set, the text stands at the right edge: "42" in width 5 gets three spaces before it.
// Text already as wide as the column is returned whole, never cut.
std::string padded(const std::string& text, std::size_t width, bool right) {
  if (text.size() >= width) return text;
  const std::string pad(width - text.size(), ' ');
  return right ? pad + text : text + pad;
}

int show(Hunt& hunt, const HuntArguments& a, FileAccess& access, CliProgress& progress) {
  const std::uint64_t count = hunt.candidateCount(a.encodings);
  if (a.output) {
    HuntResult r = hunt.writeReport(*a.output, progress, a.encodings,
                                    a.limitGiven ? a.limit : ~std::uint64_t{0});
    progress.done();
    if (!r.ok()) return fail(r.message());
    return count > 0 ? 0 : 1;
  }
  (void)access;
  progress.done();
  const std::vector<HuntStep>& steps = hunt.steps();
  std::string out;
  for (const HuntStep& s : steps) out += stepLine(s) + "\n";
  if (count == 0) {
    if (hunt.candidateCount() == 0) {
      out += hunt.summary().text();
    } else {
      EncodingSet left = 0;
      for (int e = 0; e < kEncodingCount; ++e)
        if (hunt.candidateCount(static_cast<Encoding>(e)) != 0) left |= EncodingSet{1} << e;
      out += "no candidate in " + encodingNames(a.encodings, ", ") + " (candidates in " +
             encodingNames(left, ", ") + ")\n";
    }
    printLines(out);
    return 1;
  }
  // Two passes over the rows shown, so that a long table is never held
  // whole: the first finds the columns' widths (and any candidate that
  // cannot be read, before anything is printed), the second prints.
  std::vector<std::string> head{"Offset", "Hex", "Encoding"};
  for (const HuntStep& s : steps) head.push_back("Step" + std::to_string(s.number));
  const std::uint64_t shown = std::min(count, a.limit);
  std::vector<std::size_t> widths(head.size(), 0);
  std::vector<std::string> row;
  const auto take = [&](const std::vector<std::string>& cells) {
    for (std::size_t k = 0; k < cells.size(); ++k) widths[k] = std::max(widths[k], cells[k].size());
  };
  const auto lineOf = [&](const std::vector<std::string>& cells) {
    std::string line;
    for (std::size_t k = 0; k < cells.size(); ++k) {
      if (k != 0) line += "  ";
      const bool right = k != 1 && k != 2;
      line += padded(cells[k], widths[k], right);
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line + "\n";
  };
  const auto cellsOf = [&](const Candidate& c, std::vector<std::string>* cells) {
    cells->assign({std::to_string(c.offset), hexText(c.offset), encodingName(c.encoding)});
    // A candidate that moved with the file's layout: its offset at the first
    // step and at each step where it changed, after the value.
    bool movedOnce = false;
    for (std::size_t k = 0; k < c.offsets.size(); ++k)
      movedOnce = movedOnce || c.offsets[k] != c.offset;
    for (std::size_t k = 0; k < c.values.size(); ++k) {
      std::string cell = c.known[k] ? valueText(c.values[k], c.encoding) : "?";
      if (movedOnce && (k == 0 || c.offsets[k] != c.offsets[k - 1]))
        cell += " @" + std::to_string(c.offsets[k]);
      cells->push_back(cell);
    }
  };
  bool stopped = false;
  const auto rows = [&](const std::function<void(const std::vector<std::string>&)>& use) {
    return hunt.eachCandidate(a.encodings, shown, [&](const Candidate& c) {
      if (progress.cancelled()) return !(stopped = true);
      cellsOf(c, &row);
      use(row);
      return true;
    });
  };
  const HuntResult cancelled =
      HuntResult::refused(HuntFailure::Cancelled, "stopped: the table was not printed");
  take(head);
  HuntResult r = rows(take);
  if (!r.ok()) return fail(r.message());
  if (stopped) return fail(cancelled.message());
  out += lineOf(head);
  r = rows([&](const std::vector<std::string>& cells) {
    out += lineOf(cells);
    if (out.size() >= 64 * 1024) {
      printLines(out);
      out.clear();
    }
  });
  if (!r.ok()) return printLines(out), fail(r.message());
  if (stopped) return printLines(out), fail(cancelled.message());
  if (count > shown)
    out += "... and " + std::to_string(count - shown) + " more (show -o REPORT lists them all)\n";
  printLines(out);
  return 0;
}

// sums: what write would keep, and what it could not work out.
int listSums(const WritePlan& plan) {
  std::string lines;
  for (const SumScheme& s : plan.sums) {
    std::string text = schemeText(s);
    lines += text.substr(4) + "\n";  // without "the "
  }
  for (const ByteSpan& u : plan.unknown)
    lines += "bytes " + std::to_string(u.start) + ".." + std::to_string(u.end - 1) + " (" +
             hexText(u.start) +
             ") changed between steps like a checksum the hunt cannot work out (write refuses "
             "them without --no-sums)\n";
  if (plan.sums.empty() && plan.unknown.empty())
    lines += "no checksum guards the candidates' bytes\n";
  lines += "(from " + std::to_string(plan.versions) + " version" + (plan.versions == 1 ? "" : "s") +
           " of " + printableName(plan.file) + ")\n";
  printLines(lines);
  return 0;
}

int run(int argc, char** argv, FileAccess& files, bool stdoutClosed,
        const volatile std::sig_atomic_t* stop) {
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0));
  std::string problem;
  const auto parsed = parseHuntArguments(args, &problem);
  if (!parsed) return usageError(kProgram, problem);
  const HuntArguments& a = *parsed;
  if (a.action == HuntArguments::Action::Help) {
    return answerHelp(kInfo);
  }
  if (a.action == HuntArguments::Action::Version) {
    return answerVersion(kProgram);
  }
  if (a.output && *a.output == "-") useBinaryStandardOutput();
  std::fflush(stdout);

  StdoutReportAccess access(files, stdoutClosed);
  HuntOptions options;
  options.access = &access;
  options.threads = a.threads;
  CliProgress progress(stop);
  std::unique_ptr<Hunt> hunt;
  StepSummary summary;
  auto printSummary = [&](const StepSummary& s) {
    progress.done();
    printLines(s.text());
    return s.left != 0 ? 0 : 1;
  };
  switch (a.action) {
    case HuntArguments::Action::Start: {
      options.keepBytes = a.keepBytes;
      HuntResult r = Hunt::start(a.hunt, a.file, a.test, a.encodings, a.align, progress, options,
                                 &hunt, &summary);
      if (!r.ok()) return progress.done(), fail(r.message());
      return printSummary(summary);
    }
    case HuntArguments::Action::Next: {
      HuntResult r = Hunt::open(a.hunt, options, &hunt);
      if (r.ok()) r = hunt->next(a.file, a.test, progress, &summary);
      if (!r.ok()) return progress.done(), fail(r.message());
      return printSummary(summary);
    }
    case HuntArguments::Action::Show: {
      HuntResult r = Hunt::open(a.hunt, options, &hunt);
      if (!r.ok()) return fail(r.message());
      return show(*hunt, a, access, progress);
    }
    case HuntArguments::Action::Undo: {
      HuntResult r = Hunt::open(a.hunt, options, &hunt);
      if (r.ok()) r = hunt->undo();
      if (!r.ok()) return fail(r.message());
      const HuntStep& s = hunt->steps().back();
      if (!hunt->lockNotice().empty()) printLines("note: " + hunt->lockNotice() + "\n");
      printLines("back at step " + std::to_string(s.number) + ": " + printableName(s.test) +
                 " in " + printableName(s.file) + "\n" + hunt->summary().text());
      return 0;
    }
    case HuntArguments::Action::Set: {
      SetOptions so;
      so.access = &files;
      so.backup = a.backup;
      so.progress = &progress;
      std::string backup;
      // The file is replaced by a new one: its other names keep the old bytes.
      const std::uint64_t otherLinks = otherLinksOf(a.file);
      HuntResult r = setValue(a.file, a.offset, a.encoding, a.value, so, &backup);
      progress.done();
      if (!r.ok()) return fail(r.message());
      std::string line = "set " + std::to_string(a.offset) + " (" + hexText(a.offset) + ") of " +
                         a.file + " to " + valueText(a.value, a.encoding) + " as " +
                         encodingName(a.encoding);
      line += backup.empty() ? "; no backup kept" : "; the original is kept as " + backup;
      if (otherLinks != 0)
        line += "; the file's " + std::to_string(otherLinks) + " other name" +
                (otherLinks == 1 ? " (a hard link) keeps" : "s (hard links) keep") +
                " the old bytes";
      writeText(StandardStream::Output, printableName(line) + "\n");
      return 0;
    }
    case HuntArguments::Action::Write:
    case HuntArguments::Action::Sums: {
      const bool sums = a.action == HuntArguments::Action::Sums;
      HuntResult r = Hunt::open(a.hunt, options, &hunt);
      WriteRequest request;
      request.value = a.valueText;
      request.named = a.named;
      request.file = a.file;
      request.noSums = a.noSums;
      WritePlan plan;
      if (r.ok()) r = planWrite(*hunt, request, files, sums, &plan);
      if (!r.ok()) return fail(r.message());
      if (sums) return listSums(plan);
      std::string backup;
      r = carryOutWrite(plan, a.backup, files, &backup);
      if (!r.ok()) return fail(r.message());
      std::string lines;
      for (const PlannedWrite& w : plan.writes) {
        lines += "wrote " + a.valueText + " at " + std::to_string(w.offset) + " (" +
                 hexText(w.offset) + ") as " + encodingNames(w.encodings, "/");
        for (const auto& [offset, encodings] : w.alsoAt)
          lines += ", which is " + a.valueText + " at " + std::to_string(offset) + " (" +
                   hexText(offset) + ") as " + encodingNames(encodings, "/") + " too";
        // A text's digits may be more or fewer than before.
        const auto width = static_cast<std::size_t>(w.width);
        if (w.bytes.size() != width) {
          const std::size_t by =
              w.bytes.size() > width ? w.bytes.size() - width : width - w.bytes.size();
          lines += std::string(", the file ") + (w.bytes.size() > width ? "grows" : "shrinks") +
                   " by " + std::to_string(by) + (by == 1 ? " byte" : " bytes");
        }
        lines += "\n";
      }
      for (const SumScheme& s : plan.sums) lines += "kept " + schemeText(s) + "\n";
      for (const ByteSpan& u : plan.unknown)
        lines += "not kept (--no-sums): bytes " + std::to_string(u.start) + ".." +
                 std::to_string(u.end - 1) + " (" + hexText(u.start) +
                 "), which changed between steps like a checksum the hunt cannot work out\n";
      if (!backup.empty()) lines += "the original is kept as " + printableName(backup) + "\n";
      printLines(lines);
      return 0;
    }
    case HuntArguments::Action::Restore: {
      std::string from;
      HuntResult r = restoreBackup(a.file, files, &from);
      if (!r.ok()) return fail(r.message());
      printLines("restored " + printableName(a.file) + " from " + printableName(from) + "\n");
      return 0;
    }
    default:
      return 2;
  }
}

}  // namespace

int runHuntCli(int argc, char** argv, FileAccess& files, bool stdoutClosed,
               const volatile std::sig_atomic_t* stop) {
  // The flush below is inside the guarded body too, so an exception while its message is built
  // still ends in a status.
  return runGuarded(kProgram, [&] {
    const int status = run(argc, argv, files, stdoutClosed, stop);
    // Lines that did not reach standard output (a full disk, a closed pipe)
    // are a failure, not a result; a step is kept all the same.
    errno = 0;
    // Output is buffered, so a failed write may show only at this flush; ferror also catches one
    // that failed earlier. In that case errno may still be 0, and the message then gives no
    // reason.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
      std::clearerr(stdout);
      const int error = errno;
      // A run that failed has already reported it, so no second message is added.
      if (status == kExitTrouble) return status;
      return fail(std::string("cannot write standard output") +
                  (error != 0 ? std::string(": ") + std::strerror(error) : std::string()));
    }
    return status;
  });
}

}  // namespace vantrel
