#include "cli/track_app.h"

#include <unistd.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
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

constexpr const char* kProgram = "vantrel-track";

constexpr const char* kUsage =
    "Usage: vantrel-track -w N [--signed | --float] [--big-endian] [--align A]\n"
    "                     [--within REPORT] [-o REPORT] [-j N] FILE1 TEST1 [FILE2 TEST2 ...]\n"
    "Lists every offset where each file's value passes the test that follows the file.\n"
    "\n"
    "  -w, --width N     value width in bytes: 1, 2, 3, 4 or 8\n"
    "  --signed          values are two's-complement signed\n"
    "  --float           values are IEEE 754 floats (width 4 or 8)\n"
    "  --big-endian      values are stored most significant byte first\n"
    "  --align A         only offsets that are multiples of A: 1, 2, 4 or 8 (default 1)\n"
    "  --within REPORT   only the offsets an earlier report lists\n"
    "  -o, --output REPORT  the report file; '-' or none: standard output\n"
    "  -j, --threads N   threads that read and scan, 1 to 64 (default: the processors\n"
    "                    this process may use; 1: the calling thread alone)\n"
    "  -h, --help        this text\n"
    "  --version         the program's version\n"
    "\n"
    "TEST: a number (decimal, or 0x hex for integers), any, same, changed, up, down,\n"
    "up:N or down:N (exactly N more or less than the previous file's value). The first\n"
    "file's test is a number or any.\n"
    "Exit status: 0 when an offset matched, 1 when none did, 2 on failure.\n";

// The most threads -j takes, as vantrel-compare.
constexpr int kMaxThreads = 64;

constexpr const char* kTestWords = "a number, any, same, changed, up, down, up:N or down:N";

std::string quote(const std::string& text) { return "'" + text + "'"; }

const char* typeName(ValueType type) {
  switch (type) {
    case ValueType::Unsigned:
      return "unsigned";
    case ValueType::Signed:
      return "signed";
    case ValueType::Float:
      return "float";
  }
  return "";
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Whether an argument that begins with '-' is a negative number (a TEST),
// not an option.
bool looksNegative(const std::string& arg) {
  return arg.size() > 1 && arg[0] == '-' &&
         (isDigit(arg[1]) || arg[1] == '.' || arg.compare(1, 3, "inf") == 0 ||
          arg.compare(1, 3, "nan") == 0);
}

// A plain unsigned integer: decimal, or 0x hex.
std::optional<std::uint64_t> parseMagnitude(const std::string& text, bool* outOfRange) {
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
  if (ec == std::errc::result_out_of_range && end == last) {
    *outOfRange = true;
    return std::nullopt;
  }
  if (ec != std::errc() || end != last) return std::nullopt;
  return value;
}

std::optional<std::uint64_t> parseFloat(const std::string& text, int width, std::string* problem) {
  const bool hex = text.find("0x") != std::string::npos || text.find("0X") != std::string::npos;
  if (hex) {
    *problem = quote(text) + ": 0x hex is for integer values, not --float";
    return std::nullopt;
  }
  const char* first = text.data();
  const char* const last = first + text.size();
  std::uint64_t raw = 0;
  bool nan = false;
  std::from_chars_result r{};
  if (width == 4) {
    float f = 0;
    r = std::from_chars(first, last, f);
    nan = std::isnan(f);
    raw = std::bit_cast<std::uint32_t>(f);
  } else {
    double d = 0;
    r = std::from_chars(first, last, d);
    nan = std::isnan(d);
    raw = std::bit_cast<std::uint64_t>(d);
  }
  if (text.empty() || r.ptr != last ||
      (r.ec != std::errc() && r.ec != std::errc::result_out_of_range)) {
    *problem = quote(text) + ": not a number";
    return std::nullopt;
  }
  if (r.ec == std::errc::result_out_of_range) {
    *problem = quote(text) + ": does not fit a " + std::to_string(width) + "-byte float";
    return std::nullopt;
  }
  if (nan) {
    *problem = quote(text) + ": nan equals no value (use any)";
    return std::nullopt;
  }
  return raw;
}

std::optional<std::uint64_t> parseInteger(const std::string& text, const ValueFormat& format,
                                          std::string* problem) {
  const bool negative = !text.empty() && text[0] == '-';
  const std::string digits = negative ? text.substr(1) : text;
  bool outOfRange = false;
  const auto magnitude = parseMagnitude(digits, &outOfRange);
  const int bits = 8 * format.width;
  const std::uint64_t mask = bits == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << bits) - 1;
  const std::string range = format.type == ValueType::Unsigned
                                ? "0 to " + std::to_string(mask)
                                : std::to_string(-static_cast<std::int64_t>((mask >> 1)) - 1) +
                                      " to " + std::to_string(mask >> 1);
  const std::string fit = quote(text) + ": does not fit a " + std::to_string(format.width) +
                          "-byte " + typeName(format.type) + " value (" + range + ")";
  if (!magnitude) {
    if (outOfRange) {
      *problem = fit;
    } else if (digits.find_first_of(".eE") != std::string::npos &&
               digits.find_first_of("0123456789") != std::string::npos &&
               digits.find_first_of("xX") == std::string::npos) {
      *problem = quote(text) + ": a fraction or an exponent needs --float";
    } else {
      *problem = quote(text) + ": not a number (decimal, or hex with 0x)";
    }
    return std::nullopt;
  }
  if (negative && format.type == ValueType::Unsigned) {
    *problem = quote(text) + ": a negative number needs --signed or --float";
    return std::nullopt;
  }
  const std::uint64_t top = format.type == ValueType::Unsigned ? mask
                            : negative                         ? (mask >> 1) + 1
                                                               : mask >> 1;
  if (*magnitude > top) {
    *problem = fit;
    return std::nullopt;
  }
  return (negative ? 0 - *magnitude : *magnitude) & mask;
}

bool isTestNumber(const std::string& text, const ValueFormat& format) {
  if (text.empty()) return false;
  if (isDigit(text[0]) || text[0] == '-' || text[0] == '.') return true;
  return format.type == ValueType::Float &&
         (text.rfind("inf", 0) == 0 || text.rfind("nan", 0) == 0);
}

// The parsed option values, before they are checked against each other.
struct Raw {
  std::optional<std::string> width, align, within, output, threads;
  bool isSigned = false, isFloat = false, bigEndian = false;
  std::vector<std::string> positional;
};

}  // namespace

std::optional<FileTest> parseFileTest(const std::string& text, const ValueFormat& format,
                                      std::string* problem) {
  static const struct {
    const char* word;
    TestKind kind;
  } kWords[] = {{"any", TestKind::Any},
                {"same", TestKind::Same},
                {"changed", TestKind::Changed},
                {"up", TestKind::Up},
                {"down", TestKind::Down}};
  for (const auto& w : kWords)
    if (text == w.word) return FileTest{w.kind, 0};
  for (const auto& [prefix, kind] :
       {std::pair{"up:", TestKind::UpBy}, std::pair{"down:", TestKind::DownBy}}) {
    const std::string p = prefix;
    if (text.rfind(p, 0) != 0) continue;
    if (format.type == ValueType::Float) {
      *problem = quote(text) + ": up:N and down:N need an integer type, not --float";
      return std::nullopt;
    }
    bool outOfRange = false;
    const auto n = parseMagnitude(text.substr(p.size()), &outOfRange);
    const int bits = 8 * format.width;
    const std::uint64_t span = bits == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << bits) - 1;
    if (!n && !outOfRange) {
      *problem = quote(text) + ": N must be a number of 0 or more (decimal, or hex with 0x)";
      return std::nullopt;
    }
    if (!n || *n > span) {
      *problem = quote(text) + ": N is more than " + std::to_string(format.width) +
                 "-byte values can differ by (" + std::to_string(span) + ")";
      return std::nullopt;
    }
    return FileTest{kind, *n};
  }
  if (!isTestNumber(text, format)) {
    *problem = quote(text) + ": not a test (" + kTestWords + ")";
    return std::nullopt;
  }
  const auto raw = format.type == ValueType::Float ? parseFloat(text, format.width, problem)
                                                   : parseInteger(text, format, problem);
  if (!raw) return std::nullopt;
  return FileTest{TestKind::Equal, *raw};
}

std::optional<TrackArguments> parseTrackArguments(const std::vector<std::string>& args,
                                                  std::string* problem) {
  TrackArguments result;
  Raw raw;
  const auto fail = [&](const std::string& what) -> std::optional<TrackArguments> {
    *problem = what;
    return std::nullopt;
  };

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
      result.action = TrackArguments::Action::Help;
      return result;
    }
    if (arg == "--version") {
      result.action = TrackArguments::Action::Version;
      return result;
    }
    if (arg == "--signed") {
      raw.isSigned = true;
      continue;
    }
    if (arg == "--float") {
      raw.isFloat = true;
      continue;
    }
    if (arg == "--big-endian") {
      raw.bigEndian = true;
      continue;
    }
    // Options with a value: "-w 4", "-w4", "--width 4", "--width=4".
    static const struct {
      const char* shortName;
      const char* longName;
      std::optional<std::string> Raw::*slot;
    } kValued[] = {{"-w", "--width", &Raw::width},
                   {"", "--align", &Raw::align},
                   {"", "--within", &Raw::within},
                   {"-o", "--output", &Raw::output},
                   {"-j", "--threads", &Raw::threads}};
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
      break;
    }
    if (!known) return fail("unknown option " + quote(arg) + " (--help lists the options)");
  }

  ValueFormat& format = result.request.series.format;
  if (!raw.width) return fail("-w N is required: the value width, 1, 2, 3, 4 or 8 bytes");
  const std::string& w = *raw.width;
  if (w != "1" && w != "2" && w != "3" && w != "4" && w != "8")
    return fail("-w " + quote(w) + ": the width must be 1, 2, 3, 4 or 8 bytes");
  format.width = w[0] - '0';
  if (raw.isSigned && raw.isFloat) return fail("--signed and --float exclude each other");
  format.type = raw.isFloat    ? ValueType::Float
                : raw.isSigned ? ValueType::Signed
                               : ValueType::Unsigned;
  if (raw.isFloat && format.width != 4 && format.width != 8)
    return fail("--float needs -w 4 or -w 8, not -w " + w);
  format.order = raw.bigEndian ? ByteOrder::Big : ByteOrder::Little;
  if (raw.align) {
    const std::string& a = *raw.align;
    if (a != "1" && a != "2" && a != "4" && a != "8")
      return fail("--align " + quote(a) + ": must be 1, 2, 4 or 8");
    result.request.series.align = a[0] - '0';
  }
  if (raw.within) {
    if (raw.within->empty()) return fail("--within needs a report's path");
    result.request.withinPath = *raw.within;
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
  result.request.outputPath = raw.output ? *raw.output : "-";
  if (result.request.outputPath.empty()) return fail("-o needs a report's path, or '-'");

  if (raw.positional.empty()) return fail("name at least one FILE, each followed by its TEST");
  if (raw.positional.size() % 2 != 0) {
    return fail("FILE " + quote(raw.positional.back()) +
                " has no TEST after it (each file is followed by the test its value must pass)");
  }
  for (std::size_t k = 0; k < raw.positional.size() / 2; ++k) {
    const std::string& file = raw.positional[2 * k];
    const std::string& text = raw.positional[2 * k + 1];
    const std::string where = "TEST" + std::to_string(k + 1) + " of " + quote(file) + ": ";
    if (file.empty()) return fail("FILE" + std::to_string(k + 1) + " is an empty path");
    std::string why;
    const auto test = parseFileTest(text, format, &why);
    if (!test) return fail(where + why);
    if (k == 0 && isRelation(test->kind)) {
      return fail(where + quote(text) +
                  ": the first file has no previous value; its test is a number or any");
    }
    result.request.paths.push_back(file);
    result.request.series.tests.push_back(*test);
  }
  return result;
}

namespace {

// Escaped, so that an argument or a name in it cannot split the line or
// drive the terminal.
int fail(const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", kProgram, printableName(message).c_str());
  return 2;
}

int run(int argc, char** argv, FileAccess& files, bool stdoutClosed) {
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0));
  std::string problem;
  const auto parsed = parseTrackArguments(args, &problem);
  if (!parsed) return fail(problem);
  if (parsed->action == TrackArguments::Action::Help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (parsed->action == TrackArguments::Action::Version) {
    std::printf("%s %s\n", kProgram, VANTREL_VERSION);
    return 0;
  }

#ifdef _WIN32
  if (parsed->request.outputPath == "-") _setmode(_fileno(stdout), _O_BINARY);
#endif
  std::fflush(stdout);

  StdoutReportAccess access(files, stdoutClosed);
  RunOptions options;
  options.access = &access;
  options.threads = parsed->threads;
  RunResult result = RunResult::success(0);
  if (isatty(STDERR_FILENO)) {
    TerminalProgress progress(kProgram);
    result = runSeries(parsed->request, progress, options);
  } else {
    NullProgress progress;
    result = runSeries(parsed->request, progress, options);
  }
  if (!result.ok()) return fail(result.message());
  return result.matchCount() > 0 ? 0 : 1;
}

}  // namespace

int runTrackCli(int argc, char** argv, FileAccess& files, bool stdoutClosed) {
  try {
    return run(argc, argv, files, stdoutClosed);
  } catch (const std::bad_alloc&) {
    return fail("out of memory");
  } catch (const std::exception& e) {
    return fail(e.what());
  } catch (...) {
    return fail("unexpected failure");
  }
}

}  // namespace vantrel
