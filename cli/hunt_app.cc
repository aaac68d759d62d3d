#include "cli/hunt_app.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <system_error>

#include "cli/console.h"
#include "engine/io/file_access.h"
#include "engine/pipeline/progress_sink.h"
#include "engine/run/run_result.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#ifndef VANTREL_VERSION
#define VANTREL_VERSION "0.96"
#endif

namespace vantrel {
namespace {

constexpr const char* kProgram = "vantrel-hunt";

constexpr const char* kUsage =
    "Usage: vantrel-hunt start HUNT FILE TEST [--as ENCODINGS] [--align A] [-j N]\n"
    "       vantrel-hunt next  HUNT FILE TEST [-j N]\n"
    "       vantrel-hunt show  HUNT [--limit N] [-o REPORT]\n"
    "       vantrel-hunt undo  HUNT\n"
    "       vantrel-hunt set   FILE OFFSET VALUE --as ENCODING [--no-backup]\n"
    "Finds where a number lives in a file without knowing how it is stored: each step\n"
    "takes a new snapshot of the file and keeps the offsets whose value passes the test.\n"
    "\n"
    "  start             a new hunt in the folder HUNT (which must not exist)\n"
    "  next              the next snapshot and its test\n"
    "  show              the candidates left, with their value at every step\n"
    "  undo              back one step\n"
    "  set               writes VALUE at OFFSET of FILE (decimal, or 0x hex)\n"
    "\n"
    "  --as ENCODINGS    comma-separated: u8 i8 u16le u16be i16le i16be u24le u24be\n"
    "                    i24le i24be u32le u32be i32le i32be u64le u64be i64le i64be\n"
    "                    f32le f32be f64le f64be, or all (default), int, float\n"
    "  --align A         only offsets that are multiples of A: 1, 2, 4 or 8 (default 1)\n"
    "  -j, --threads N   threads that read and scan, 1 to 64 (default: the processors)\n"
    "  --limit N         rows that show prints (default 20)\n"
    "  -o, --output REPORT  show writes every candidate as a tab-separated report;\n"
    "                    '-': standard output\n"
    "  --no-backup       set keeps no FILE.bak\n"
    "  -h, --help        this text\n"
    "  --version         the program's version\n"
    "\n"
    "TEST: a number (decimal, 0x hex for integers, negative; for floats it stands for\n"
    "the values that round to it: 97.5 is 97.45 up to 97.55), A..B, any (start only),\n"
    "or, after start, same, changed, up, down, up:N, down:N.\n"
    "Exit status: 0 when candidates are left (or the verb did its work), 1 when none\n"
    "is, 2 on failure.\n";

constexpr int kMaxThreads = 64;

std::string quote(const std::string& text) { return "'" + text + "'"; }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool looksNegative(const std::string& arg) {
  return arg.size() > 1 && arg[0] == '-' &&
         (isDigit(arg[1]) || arg[1] == '.' || arg.compare(1, 3, "inf") == 0);
}

std::optional<std::uint64_t> parseCount(const std::string& text) {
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

struct Raw {
  std::optional<std::string> as, align, threads, limit, output;
  bool noBackup = false;
  std::vector<std::string> positional;
};

struct Verb {
  const char* name;
  HuntArguments::Action action;
  std::size_t operands;
  const char* operandNames;
  const char* options;  // the options it takes, space separated
};

constexpr Verb kVerbs[] = {
    {"start", HuntArguments::Action::Start, 3, "HUNT FILE TEST", "--as --align -j"},
    {"next", HuntArguments::Action::Next, 3, "HUNT FILE TEST", "-j"},
    {"show", HuntArguments::Action::Show, 1, "HUNT", "--limit -o"},
    {"undo", HuntArguments::Action::Undo, 1, "HUNT", ""},
    {"set", HuntArguments::Action::Set, 3, "FILE OFFSET VALUE", "--as --no-backup"},
};

bool verbTakes(const Verb& verb, const std::string& option) {
  const std::string list = std::string(" ") + verb.options + " ";
  return list.find(" " + option + " ") != std::string::npos;
}

}  // namespace

std::optional<HuntArguments> parseHuntArguments(const std::vector<std::string>& args,
                                                std::string* problem) {
  HuntArguments result;
  Raw raw;
  const auto fail = [&](const std::string& what) -> std::optional<HuntArguments> {
    *problem = what;
    return std::nullopt;
  };
  std::vector<std::string> given;  // options given, by their short spelling
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (optionsEnded || arg == "-" || arg.empty() || arg[0] != '-' || looksNegative(arg)) {
      raw.positional.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    if (arg == "-h" || arg == "--help") {
      result.action = HuntArguments::Action::Help;
      return result;
    }
    if (arg == "--version") {
      result.action = HuntArguments::Action::Version;
      return result;
    }
    if (arg == "--no-backup") {
      raw.noBackup = true;
      given.push_back("--no-backup");
      continue;
    }
    static const struct {
      const char* shortName;
      const char* longName;
      const char* key;
      std::optional<std::string> Raw::*slot;
    } kValued[] = {{"", "--as", "--as", &Raw::as},
                   {"", "--align", "--align", &Raw::align},
                   {"-j", "--threads", "-j", &Raw::threads},
                   {"", "--limit", "--limit", &Raw::limit},
                   {"-o", "--output", "-o", &Raw::output}};
    bool known = false;
    for (const auto& option : kValued) {
      const std::string shortName = option.shortName, longName = option.longName;
      std::optional<std::string> value;
      std::string name = arg;
      if (arg == longName || (!shortName.empty() && arg == shortName)) {
        if (i + 1 >= args.size()) return fail(arg + " needs a value");
        value = args[++i];
      } else if (arg.rfind(longName + "=", 0) == 0) {
        name = longName;
        value = arg.substr(longName.size() + 1);
      } else if (!shortName.empty() && arg.rfind(shortName, 0) == 0 && arg.size() > 2 &&
                 arg[1] != '-') {
        name = shortName;
        value = arg.substr(2);
      } else {
        continue;
      }
      known = true;
      std::optional<std::string>& slot = raw.*option.slot;
      if (slot) return fail(name + " is given twice");
      slot = *value;
      given.push_back(option.key);
      break;
    }
    if (!known) return fail("unknown option " + quote(arg) + " (--help lists the options)");
  }

  if (raw.positional.empty()) return fail("name what to do: start, next, show, undo or set");
  const Verb* verb = nullptr;
  for (const Verb& v : kVerbs)
    if (raw.positional[0] == v.name) verb = &v;
  if (!verb)
    return fail(quote(raw.positional[0]) + " is not a verb (start, next, show, undo or set)");
  result.action = verb->action;
  for (const std::string& option : given)
    if (!verbTakes(*verb, option)) return fail(option + " is not an option of " + verb->name);
  const std::vector<std::string> operands(raw.positional.begin() + 1, raw.positional.end());
  if (operands.size() != verb->operands) {
    const std::string usage = std::string(verb->name) + " " + verb->operandNames;
    if (operands.size() < verb->operands)
      return fail(usage + ": " + (operands.empty() ? "nothing given" : "too few operands"));
    return fail(usage + ": too many operands (" + quote(operands[verb->operands]) + ")");
  }

  if (raw.threads) {
    const std::string& j = *raw.threads;
    int threads = 0;
    const auto [end, error] = std::from_chars(j.data(), j.data() + j.size(), threads);
    if (j.empty() || error != std::errc() || end != j.data() + j.size() || threads < 1 ||
        threads > kMaxThreads)
      return fail("-j " + quote(j) + ": the number of threads must be 1 to " +
                  std::to_string(kMaxThreads));
    result.threads = threads;
  }

  switch (verb->action) {
    case HuntArguments::Action::Start:
    case HuntArguments::Action::Next: {
      result.hunt = operands[0];
      result.file = operands[1];
      if (result.hunt.empty()) return fail("HUNT is an empty path");
      if (result.file.empty()) return fail("FILE is an empty path");
      std::string why;
      const auto test = parseHuntTest(operands[2], &why);
      if (!test) return fail("TEST " + why);
      result.test = *test;
      const bool start = verb->action == HuntArguments::Action::Start;
      if (start && isRelationTest(test->kind))
        return fail("TEST " + quote(operands[2]) +
                    ": start has no previous value; its test is a number, A..B or any");
      if (!start && test->kind == HuntTestKind::Any)
        return fail("TEST 'any' is only for start (next keeps what passes its test)");
      if (raw.as) {
        std::string problemText;
        const auto set = parseEncodings(*raw.as, &problemText);
        if (!set) return fail("--as: " + problemText);
        result.encodings = *set;
      }
      if (raw.align) {
        const std::string& a = *raw.align;
        if (a != "1" && a != "2" && a != "4" && a != "8")
          return fail("--align " + quote(a) + ": must be 1, 2, 4 or 8");
        result.align = a[0] - '0';
      }
      break;
    }
    case HuntArguments::Action::Show:
      result.hunt = operands[0];
      if (result.hunt.empty()) return fail("HUNT is an empty path");
      if (raw.limit) {
        const auto n = parseCount(*raw.limit);
        if (!n || raw.limit->rfind("0x", 0) == 0)
          return fail("--limit " + quote(*raw.limit) + ": must be a number of 0 or more");
        result.limit = *n;
      }
      if (raw.output) {
        if (raw.output->empty()) return fail("-o needs a report's path, or '-'");
        result.output = *raw.output;
      }
      break;
    case HuntArguments::Action::Undo:
      result.hunt = operands[0];
      if (result.hunt.empty()) return fail("HUNT is an empty path");
      break;
    case HuntArguments::Action::Set: {
      result.file = operands[0];
      if (result.file.empty()) return fail("FILE is an empty path");
      if (!raw.as) return fail("set needs --as ENCODING: how VALUE is stored");
      std::string why;
      const auto set = parseEncodings(*raw.as, &why);
      if (!set) return fail("--as: " + why);
      if (std::popcount(*set) != 1)
        return fail("--as " + quote(*raw.as) + ": set writes in one encoding, not a group");
      result.encoding = static_cast<Encoding>(std::countr_zero(*set));
      const auto offset = parseCount(operands[1]);
      if (!offset)
        return fail("OFFSET " + quote(operands[1]) +
                    ": not an offset (0 or more, decimal or 0x hex)");
      result.offset = *offset;
      const auto value = parseEncodedValue(operands[2], result.encoding, &why);
      if (!value) return fail("VALUE " + why);
      result.value = *value;
      result.valueText = operands[2];
      result.backup = !raw.noBackup;
      break;
    }
    default:
      break;
  }
  return result;
}

namespace {

int fail(const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", kProgram, printableName(message).c_str());
  return 2;
}

int usageFailure(const std::string& message) {
  fail(message);
  std::fprintf(stderr, "Try '%s --help' for more information.\n", kProgram);
  return 2;
}

// Each line escaped on its own, so that a name cannot split one or drive
// the terminal.
void printLines(const std::string& text) {
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    const std::string line = text.substr(start, end == std::string::npos ? end : end - start);
    std::fputs((printableName(line) + "\n").c_str(), stdout);
    if (end == std::string::npos) break;
    start = end + 1;
  }
}

// Progress on the terminal where there is one, and a stop asked for by a
// signal.
class CliProgress final : public ProgressSink {
 public:
  explicit CliProgress(const volatile std::sig_atomic_t* stop) : stop_(stop) {
    if (isatty(STDERR_FILENO)) terminal_ = std::make_unique<TerminalProgress>(kProgram);
  }
  void beginProgress(std::int64_t max) override {
    if (terminal_) terminal_->beginProgress(max);
  }
  void stepProgress() override {
    if (terminal_) terminal_->stepProgress();
  }
  bool cancelled() const override { return stop_ != nullptr && *stop_ != 0; }
  // Clears the percentage before lines are printed.
  void done() { terminal_.reset(); }

 private:
  const volatile std::sig_atomic_t* stop_;
  std::unique_ptr<TerminalProgress> terminal_;
};

std::string hexText(std::uint64_t v) {
  char text[20];
  const auto end = std::to_chars(text, text + sizeof text, v, 16).ptr;
  return "0x" + std::string(text, end);
}

std::string padded(const std::string& text, std::size_t width, bool right) {
  if (text.size() >= width) return text;
  const std::string pad(width - text.size(), ' ');
  return right ? pad + text : text + pad;
}

int show(Hunt& hunt, const HuntArguments& a, FileAccess& access, CliProgress& progress) {
  if (a.output) {
    HuntResult r = hunt.writeReport(*a.output, progress);
    progress.done();
    if (!r.ok()) return fail(r.message());
    return hunt.candidateCount() > 0 ? 0 : 1;
  }
  (void)access;
  progress.done();
  const std::vector<HuntStep>& steps = hunt.steps();
  std::string out;
  for (const HuntStep& s : steps)
    out += "Step" + std::to_string(s.number) + ": " + s.test + " in " + s.file + "\n";
  const std::uint64_t count = hunt.candidateCount();
  if (count == 0) {
    out += hunt.summary().text();
    printLines(out);
    return 1;
  }
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> head{"Offset", "Hex", "Encoding"};
  for (const HuntStep& s : steps) head.push_back("Step" + std::to_string(s.number));
  rows.push_back(head);
  const std::uint64_t shown = std::min(count, a.limit);
  Candidate c;
  for (std::uint64_t i = 0; i < shown; ++i) {
    HuntResult r = hunt.candidate(i, &c);
    if (!r.ok()) return fail(r.message());
    std::vector<std::string> row{std::to_string(c.offset), hexText(c.offset),
                                 encodingName(c.encoding)};
    for (std::size_t k = 0; k < c.values.size(); ++k)
      row.push_back(c.known[k] ? valueText(c.values[k], c.encoding) : "?");
    rows.push_back(row);
  }
  std::vector<std::size_t> widths(head.size(), 0);
  for (const auto& row : rows)
    for (std::size_t k = 0; k < row.size(); ++k) widths[k] = std::max(widths[k], row[k].size());
  for (const auto& row : rows) {
    std::string line;
    for (std::size_t k = 0; k < row.size(); ++k) {
      if (k != 0) line += "  ";
      const bool right = k != 1 && k != 2;
      line += padded(row[k], widths[k], right);
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out += line + "\n";
  }
  if (count > shown)
    out += "... and " + std::to_string(count - shown) + " more (show -o REPORT lists them all)\n";
  printLines(out);
  return 0;
}

int run(int argc, char** argv, FileAccess& files, bool stdoutClosed,
        const volatile std::sig_atomic_t* stop) {
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0));
  std::string problem;
  const auto parsed = parseHuntArguments(args, &problem);
  if (!parsed) return usageFailure(problem);
  const HuntArguments& a = *parsed;
  if (a.action == HuntArguments::Action::Help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (a.action == HuntArguments::Action::Version) {
    std::printf("%s %s\n", kProgram, VANTREL_VERSION);
    return 0;
  }
#ifdef _WIN32
  if (a.output && *a.output == "-") _setmode(_fileno(stdout), _O_BINARY);
#endif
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
      printLines("back at step " + std::to_string(s.number) + ": " + s.test + " in " + s.file +
                 "\n" + hunt->summary().text());
      return 0;
    }
    case HuntArguments::Action::Set: {
      SetOptions so;
      so.access = &files;
      so.backup = a.backup;
      std::string backup;
      HuntResult r = setValue(a.file, a.offset, a.encoding, a.value, so, &backup);
      if (!r.ok()) return fail(r.message());
      std::string line = "set " + std::to_string(a.offset) + " (" + hexText(a.offset) + ") of " +
                         a.file + " to " + valueText(a.value, a.encoding) + " as " +
                         encodingName(a.encoding);
      line += backup.empty() ? "; no backup kept" : "; the original is kept as " + backup;
      std::printf("%s\n", printableName(line).c_str());
      return 0;
    }
    default:
      return 2;
  }
}

}  // namespace

int runHuntCli(int argc, char** argv, FileAccess& files, bool stdoutClosed,
               const volatile std::sig_atomic_t* stop) {
  try {
    return run(argc, argv, files, stdoutClosed, stop);
  } catch (const std::bad_alloc&) {
    return fail("out of memory");
  } catch (const std::exception& e) {
    return fail(e.what());
  } catch (...) {
    return fail("unexpected failure");
  }
}

}  // namespace vantrel
