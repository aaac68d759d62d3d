/*
 * Turns the arguments of vantrel-compare into a CompareRequest, runs the comparison and gives back
 * the exit status. Parsing is done in full before anything is run, and it stops at the first
 * problem, which becomes a one-line usage error. The width is settled before the test values
 * because they are parsed against it. Help and version requests leave early, with the request
 * still unfilled.
 */
#include "cli/cli_app.h"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "cli/command_line.h"
#include "cli/console.h"
#include "cli/program_setup.h"
#include "cli/value_parse.h"
#include "engine/io/file_access.h"
#include "engine/pair/compare_run.h"

namespace vantrel {
namespace {

constexpr const char* kProgram = "vantrel-compare";

// The long names are the keys that parseCompareArguments looks up with find(), so a name changed
// only here would be accepted on the command line and then ignored. The value counts matter too:
// the parser stores exactly that many values per option, which is why values[0] and values[1] are
// read without a size check.
constexpr OptionSpec kOptions[] = {
    {'w', "width", "N", 1, "value width in bytes: 1, 2, 3 or 4"},
    {'d', "difference", nullptr, 0, "the values differ"},
    {'z', "zero", "VALUE", 1, "the zero file holds VALUE and the other file does not"},
    {0, "zero-file", "1|2", 1, "which file holds the zero value: 1 or 2 (default 1)"},
    {'e', "exact", "VALUE1 VALUE2", 2, "File 1 holds VALUE1 and File 2 holds VALUE2"},
    {'j', "threads", "N", 1,
     "threads that read and scan, 1 to 64 (default: the\n"
     "processors this process may use; 1: the calling\n"
     "thread alone)"},
};

constexpr ProgramInfo kInfo{
    kProgram,
    "-w N (-d | -z VALUE [--zero-file 1|2] |\n"
    "      -e VALUE1 VALUE2) FILE1 FILE2 [REPORT]",
    "Lists every offset where two files' values of a chosen width meet a test.", kOptions,
    "REPORT is the report file; '-' or none: standard output.\n"
    "Values are decimal or 0x hex, and must fit the width.\n"
    "Exit status: 0 when an offset matched, 1 when none did, 2 on failure.\n"};

// The most threads -j takes.
constexpr int kMaxThreads = 64;

// The request and the run's threads, or why the arguments cannot be run
// (one line naming the argument, in *problem).
struct CompareArguments {
  CommandLine::Action action = CommandLine::Action::Run;
  CompareRequest request;
  int threads = RunOptions::kAutomatic;
};

// Returns nullopt with *problem set when the arguments are refused. For Help and Version it
// returns at once with a default request, so the caller must look at the action before using the
// request.
std::optional<CompareArguments> parseCompareArguments(const std::vector<std::string>& args,
                                                      std::string* problem) {
  const auto refuse = [&](const std::string& why) -> std::optional<CompareArguments> {
    *problem = why;
    return std::nullopt;
  };
  const auto line = parseCommandLine(kInfo, args, problem);
  if (!line) return std::nullopt;
  CompareArguments result;
  result.action = line->action;
  if (line->action != CommandLine::Action::Run) return result;
  CompareRequest& request = result.request;

  const GivenOption* width = line->find("width");
  if (!width) return refuse("-w N is required: the value width, 1, 2, 3 or 4 bytes");
  const std::string& w = width->values[0];
  if (w != "1" && w != "2" && w != "3" && w != "4")
    return refuse(width->spelling + " " + quoted(w) + ": the width must be 1, 2, 3 or 4 bytes");
  // The text is exactly one digit here, since "04" or "+4" was refused above; '4' - '0' gives 4.
  request.width = w[0] - '0';

  const GivenOption* difference = line->find("difference");
  const GivenOption* zero = line->find("zero");
  const GivenOption* exact = line->find("exact");
  const GivenOption* zeroFile = line->find("zero-file");
  // The tests in the order given, so that the message names the first two.
  std::vector<const GivenOption*> tests;
  // find() returns pointers into line->options, so comparing addresses identifies the options, and
  // a test that was not given is nullptr and matches none. For "-z 5 -d" the message names -z
  // first, then -d.
  for (const GivenOption& given : line->options)
    if (&given == difference || &given == zero || &given == exact) tests.push_back(&given);
  if (tests.size() > 1)
    return refuse(tests[0]->spelling + " and " + tests[1]->spelling +
                  " exclude each other: choose one test");
  if (zeroFile) {
    if (!zero) return refuse(zeroFile->spelling + " needs -z VALUE: it says which file holds it");
    const std::string& f = zeroFile->values[0];
    if (f != "1" && f != "2")
      return refuse(zeroFile->spelling + " " + quoted(f) + ": must be 1 or 2");
    request.zeroFile = f == "2" ? ZeroFile::File2 : ZeroFile::File1;
  }
  // Needs request.width to be set already. On failure it writes *problem itself, with the option
  // as the user spelled it in front, so callers just return nullopt.
  const auto valueOf = [&](const GivenOption& option, std::size_t k, std::uint32_t* value) -> bool {
    std::string why;
    const auto parsed = parseTestValue(option.values[k], request.width, &why);
    if (!parsed) {
      *problem = option.spelling + " " + why;
      return false;
    }
    *value = *parsed;
    return true;
  };
  if (difference) {
    request.mode = CompareMode::Difference;
  } else if (zero) {
    request.mode = CompareMode::Zero;
    if (!valueOf(*zero, 0, &request.zeroValue)) return std::nullopt;
  } else if (exact) {
    request.mode = CompareMode::Exact;
    // The || stops at the first bad value, so *problem describes VALUE1 when both are bad.
    if (!valueOf(*exact, 0, &request.exactValue1) || !valueOf(*exact, 1, &request.exactValue2))
      return std::nullopt;
  } else {
    return refuse("choose a test: -d, -z VALUE or -e VALUE1 VALUE2");
  }
  if (const GivenOption* threads = line->find("threads")) {
    const std::string& j = threads->values[0];
    int count = 0;
    // from_chars stops at the first character that is not part of the number, so the check on end
    // refuses "4x"; "-4" parses but fails count < 1, and a number too large for int sets error.
    const auto [end, error] = std::from_chars(j.data(), j.data() + j.size(), count);
    if (error != std::errc() || end != j.data() + j.size() || count < 1 || count > kMaxThreads)
      return refuse(threads->spelling + " " + quoted(j) + ": the number of threads must be 1 to " +
                    std::to_string(kMaxThreads));
    result.threads = count;
  }

  const std::vector<std::string>& files = line->operands;
  if (files.size() < 2)
    return refuse(files.empty()
                      ? "name the two files to compare, FILE1 and FILE2"
                      : "name the second file to compare, FILE2, after " + quoted(files[0]));
  if (files.size() > 3)
    return refuse("one report at most: " + quoted(files[3]) + " is one file too many");
  // The command line parser refuses empty option values but lets empty operands through, so they
  // are caught here.
  for (std::size_t k = 0; k < files.size(); ++k) {
    if (files[k].empty())
      return refuse((k < 2 ? "FILE" + std::to_string(k + 1) : std::string("REPORT")) +
                    " is an empty path");
  }
  request.file1Path = files[0];
  request.file2Path = files[1];
  request.outputPath = files.size() == 3 ? files[2] : "-";
  return result;
}

int run(int argc, char** argv, FileAccess& files, bool stdoutClosed) {
  // With argc 0 there is no program name to skip, and both ends of the range are argv, which gives
  // an empty list.
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0));
  std::string problem;
  const auto parsed = parseCompareArguments(args, &problem);
  if (!parsed) return usageError(kProgram, problem);
  if (parsed->action == CommandLine::Action::Help) {
    return answerHelp(kInfo);
  }
  if (parsed->action == CommandLine::Action::Version) {
    return answerVersion(kProgram);
  }
  const CompareRequest& request = parsed->request;
  if (const std::string room = makeRoomForOpenFiles(2); !room.empty()) return fail(kProgram, room);

  const bool toStdout = request.outputPath == "-";
  if (toStdout) useBinaryStandardOutput();
  std::fflush(stdout);

  StdoutReportAccess access(files, stdoutClosed);
  RunOptions options;
  options.access = &access;
  options.threads = parsed->threads;
  // Declared outside the block because it must outlive the progress display; the value is replaced
  // by runCompare's.
  RunResult result = RunResult::success(0);
  {
    // The inner scope destroys the progress display before finishRun reports the outcome.
    TerminalProgress progress(kProgram, standardErrorIsTerminal());
    result = runCompare(request, progress, options);
  }
  return finishRun(kProgram, {result.ok(), result.message(), result.matchCount(), toStdout});
}

}  // namespace

int runCli(int argc, char** argv, FileAccess& files, bool stdoutClosed) {
  // run catches nothing itself, so the promise never to throw rests on this wrapper.
  return runGuarded(kProgram, [&] { return run(argc, argv, files, stdoutClosed); });
}

}  // namespace vantrel
