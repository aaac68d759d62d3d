#include "cli/track_app.h"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <string>
#include <system_error>
#include <vector>

#include "cli/command_line.h"
#include "cli/console.h"
#include "cli/program_setup.h"
#include "cli/value_parse.h"
#include "engine/io/file_access.h"
#include "engine/run/run_result.h"

namespace vantrel {
namespace {

constexpr const char* kProgram = "vantrel-track";

constexpr OptionSpec kOptions[] = {
    {'w', "width", "N", 1, "value width in bytes: 1, 2, 3, 4 or 8"},
    {0, "signed", nullptr, 0, "values are two's-complement signed"},
    {0, "float", nullptr, 0, "values are IEEE 754 floats (width 4 or 8)"},
    {0, "big-endian", nullptr, 0, "values are stored most significant byte first"},
    {0, "align", "A", 1, "only offsets that are multiples of A: 1, 2, 4 or 8\n(default 1)"},
    {0, "within", "REPORT", 1, "only the offsets an earlier report lists"},
    {'o', "output", "REPORT", 1, "the report file; '-' or none: standard output"},
    {'j', "threads", "N", 1,
     "threads that read and scan, 1 to 64 (default: the\n"
     "processors this process may use; 1: the calling\n"
     "thread alone)"},
};

constexpr ProgramInfo kInfo{
    kProgram,
    "-w N [--signed | --float] [--big-endian] [--align A]\n"
    "[--within REPORT] [-o REPORT] [-j N]\n"
    "FILE1 TEST1 [FILE2 TEST2 ...]",
    "Lists every offset where each file's value passes the test that follows it.", kOptions,
    "TEST: a number (decimal, or 0x hex for integers), any, same, changed, up, down,\n"
    "up:N or down:N (exactly N more or less than the previous file's value).\n"
    "The first file's test is a number or any.\n"
    "Exit status: 0 when an offset matched, 1 when none did, 2 on failure.\n"};

// The most threads -j takes, as vantrel-compare.
constexpr int kMaxThreads = 64;

constexpr const char* kTestWords = "a number, any, same, changed, up, down, up:N or down:N";

// Whether an argument that begins with '-' is a negative number (a TEST),
// not an option: "-2", "-.5", "-inf", "-Infinity", "-nan".
bool looksNegative(const std::string& arg) {
  // A second sign is refused, so "--width" stays an option. The rest is judged as a float because
  // the value type is not known while the line is being split: "-inf" is a number, "-w" is not.
  if (arg.size() < 2 || arg[0] != '-' || arg[1] == '-' || arg[1] == '+') return false;
  return looksLikeNumber(arg.substr(1), ValueType::Float);
}

// The text of option `longName`'s value, with how it is named in a message
// ("-w '5'"), when it was given.
struct Given {
  // Null when the option was not given: value() and named() need the bool test first. It points
  // into the parsed line, which must outlive it.
  const GivenOption* option;
  explicit operator bool() const { return option != nullptr; }
  const std::string& value() const { return option->values.front(); }
  std::string named() const { return option->spelling + " " + quoted(value()); }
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
      *problem = quoted(text) + ": up:N and down:N need an integer type, not --float";
      return std::nullopt;
    }
    bool outOfRange = false;
    const auto n = parseCount(text.substr(p.size()), &outOfRange);
    const int bits = 8 * format.width;
    const std::uint64_t span = bits == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << bits) - 1;
    if (!n && !outOfRange) {
      *problem = quoted(text) + ": N must be a number of 0 or more";
      return std::nullopt;
    }
    if (!n || *n > span) {
      *problem = quoted(text) + ": N is over " + std::to_string(span) + ", the most " +
                 std::to_string(format.width) + "-byte values differ by";
      return std::nullopt;
    }
    return FileTest{kind, *n};
  }
  if (!looksLikeNumber(text, format.type)) {
    *problem = quoted(text) + ": not " + kTestWords;
    return std::nullopt;
  }
  const auto raw = parseValue(text, format, TypeOptions::SignedAndFloat, problem);
  if (!raw) return std::nullopt;
  return FileTest{TestKind::Equal, *raw};
}

std::optional<TrackArguments> parseTrackArguments(const std::vector<std::string>& args,
                                                  std::string* problem) {
  TrackArguments result;
  const auto fail = [&](const std::string& what) -> std::optional<TrackArguments> {
    *problem = what;
    return std::nullopt;
  };
  const auto line = parseCommandLine(kInfo, args, problem, looksNegative);
  if (!line) return std::nullopt;
  if (line->action == CommandLine::Action::Help) {
    result.action = TrackArguments::Action::Help;
    return result;
  }
  if (line->action == CommandLine::Action::Version) {
    result.action = TrackArguments::Action::Version;
    return result;
  }
  const auto given = [&](const char* longName) { return Given{line->find(longName)}; };

  ValueFormat& format = result.request.series.format;
  const Given width = given("width");
  if (!width) return fail("-w N is required: the value width, 1, 2, 3, 4 or 8 bytes");
  const std::string& w = width.value();
  if (w != "1" && w != "2" && w != "3" && w != "4" && w != "8")
    return fail(width.named() + ": the width must be 1, 2, 3, 4 or 8 bytes");
  format.width = w[0] - '0';
  const bool isSigned = line->find("signed"), isFloat = line->find("float");
  if (isSigned && isFloat) return fail("--signed and --float exclude each other");
  format.type = isFloat ? ValueType::Float : isSigned ? ValueType::Signed : ValueType::Unsigned;
  if (isFloat && format.width != 4 && format.width != 8)
    return fail("--float needs -w 4 or -w 8, not " + width.option->spelling + " " + w);
  format.order = line->find("big-endian") ? ByteOrder::Big : ByteOrder::Little;
  if (const Given align = given("align")) {
    const std::string& a = align.value();
    if (a != "1" && a != "2" && a != "4" && a != "8")
      return fail(align.named() + ": must be 1, 2, 4 or 8");
    result.request.series.align = a[0] - '0';
  }
  if (const Given within = given("within")) result.request.withinPath = within.value();
  if (const Given threads = given("threads")) {
    const std::string& j = threads.value();
    int count = 0;
    const auto [end, error] = std::from_chars(j.data(), j.data() + j.size(), count);
    if (error != std::errc() || end != j.data() + j.size() || count < 1 || count > kMaxThreads)
      return fail(threads.named() + ": the number of threads must be 1 to " +
                  std::to_string(kMaxThreads));
    result.threads = count;
  }
  const Given output = given("output");
  result.request.outputPath = output ? output.value() : "-";

  const std::vector<std::string>& operands = line->operands;
  if (operands.empty()) return fail("name at least one FILE, each followed by its TEST");
  if (operands.size() % 2 != 0) {
    return fail("FILE " + quoted(operands.back()) + " has no TEST after it");
  }
  for (std::size_t k = 0; k < operands.size() / 2; ++k) {
    const std::string& file = operands[2 * k];
    const std::string& text = operands[2 * k + 1];
    const std::string where = "TEST" + std::to_string(k + 1) + " ";
    if (file.empty()) return fail("FILE" + std::to_string(k + 1) + " is an empty path");
    std::string why;
    const auto test = parseFileTest(text, format, &why);
    if (!test) return fail(where + why);
    if (k == 0 && isRelation(test->kind)) {
      return fail(where + quoted(text) + ": the first file's test is a number or any");
    }
    result.request.paths.push_back(file);
    result.request.series.tests.push_back(*test);
  }
  return result;
}

namespace {

int run(int argc, char** argv, FileAccess& files, bool stdoutClosed) {
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0));
  std::string problem;
  const auto parsed = parseTrackArguments(args, &problem);
  if (!parsed) return usageError(kProgram, problem);
  if (parsed->action == TrackArguments::Action::Help) {
    return answerHelp(kInfo);
  }
  if (parsed->action == TrackArguments::Action::Version) {
    return answerVersion(kProgram);
  }
  const SeriesRequest& request = parsed->request;
  const std::string room =
      makeRoomForOpenFiles(request.paths.size() + (request.withinPath.empty() ? 0 : 1));
  if (!room.empty()) return fail(kProgram, room);

  const bool toStdout = request.outputPath == "-";
  if (toStdout) useBinaryStandardOutput();
  std::fflush(stdout);

  StdoutReportAccess access(files, stdoutClosed);
  RunOptions options;
  options.access = &access;
  options.threads = parsed->threads;
  RunResult result = RunResult::success(0);
  {
    TerminalProgress progress(kProgram, standardErrorIsTerminal());
    result = runSeries(request, progress, options);
  }
  return finishRun(kProgram, {result.ok(), result.message(), result.matchCount(), toStdout});
}

}  // namespace

int runTrackCli(int argc, char** argv, FileAccess& files, bool stdoutClosed) {
  return runGuarded(kProgram, [&] { return run(argc, argv, files, stdoutClosed); });
}

}  // namespace vantrel
