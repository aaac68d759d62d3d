#include "cli/cli_app.h"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/value_parse.h"
#include "engine/io/file_access.h"
#include "engine/pair/compare_run.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#ifndef VANTREL_VERSION
#define VANTREL_VERSION "0.96"
#endif

namespace vantrel {
namespace {

constexpr const char* kProgram = "vantrel-compare";

// `files`, except that the report "-" is standard output.
class CliFileAccess final : public FileAccess {
 public:
  CliFileAccess(FileAccess& files, bool stdoutClosed)
      : files_(files), stdoutClosed_(stdoutClosed) {}
  std::unique_ptr<InputFile> openInput(const std::string& path, IoFailure* failure) override {
    return files_.openInput(path, failure);
  }
  std::unique_ptr<ReportFile> createReport(const std::string& path,
                                           std::span<const FileIdentity> inputs,
                                           IoFailure* failure) override {
    if (path != "-") return files_.createReport(path, inputs, failure);
    // What stands on descriptor 1 then is /dev/null, put there at start.
    if (stdoutClosed_) {
      *failure = {"write", "standard output is closed"};
      return nullptr;
    }
    return reportOnDescriptor(STDOUT_FILENO, inputs, failure);
  }

 private:
  FileAccess& files_;
  bool stdoutClosed_;
};

// A percentage on one line of the terminal, rewritten only when it changes.
// The engine's maximum counts 6000 positions a step while a step advances a
// little less, so the figure is held at 100 rather than passing it.
class TerminalProgress final : public ProgressSink {
 public:
  ~TerminalProgress() override {
    if (shown_ >= 0) std::fputs("\r                         \r", stderr);
  }
  void beginProgress(std::int64_t max) override { max_ = max > 0 ? max : 1; }
  void stepProgress() override {
    ++done_;
    const auto percent = static_cast<int>(std::min<std::int64_t>(100, done_ * 100 / max_));
    if (percent != shown_) {
      shown_ = percent;
      std::fprintf(stderr, "\r%s: %3d%%", kProgram, percent);
      std::fflush(stderr);
    }
  }

 private:
  std::int64_t max_ = 1;
  std::int64_t done_ = 0;
  int shown_ = -1;
};

// Escaped, so that an argument or a name in it cannot split the line or
// drive the terminal.
int fail(const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", kProgram, printableName(message).c_str());
  return 2;
}

// Why `text`, given to `option`, is not a value at all: it is empty, or it
// is another option (as in "-z -d"); empty when it is a value.
std::string notAValue(const std::string& option, const std::string& text) {
  if (text.empty()) return option + ": the value is empty";
  const bool looksLikeOption =
      text.size() > 1 && text[0] == '-' &&
      (text[1] == '-' || (text[1] >= 'a' && text[1] <= 'z') || (text[1] >= 'A' && text[1] <= 'Z'));
  if (looksLikeOption) return option + ": expects a value, not the option '" + text + "'";
  return {};
}

}  // namespace

int runCli(int argc, char** argv, FileAccess& files, bool stdoutClosed) {
  CLI::App app{"Lists every offset where two files' values of a chosen width meet a test.",
               kProgram};
  app.set_version_flag("--version", std::string(kProgram) + " " + VANTREL_VERSION);
  // Options start with - or -- on every system: on Windows, /data/a.bin is a path.
  app.allow_windows_style_options(false);
  app.footer(std::string("One test: ") + kProgram +
             " -w N (-d | -z VALUE [--zero-file 1|2] | -e VALUE1 VALUE2) FILE1 FILE2 [REPORT]\n"
             "Values are decimal or 0x-hex, 0 to 4294967295, and must fit the width.\n"
             "Exit status: 0 when an offset matched, 1 when none did, 2 on failure.\n");

  std::string widthText;
  bool difference = false;
  std::string zeroText;
  std::vector<std::string> exactTexts;
  std::string zeroFileText = "1";
  std::string file1, file2, report = "-";

  // Taken as text and checked below, so that an empty value or another
  // option given as the value is refused as such.
  app.add_option("-w,--width", widthText, "value width in bytes: 1, 2, 3 or 4")->required();
  auto* diffOpt = app.add_flag("-d,--difference", difference, "the values differ");
  auto* zeroOpt = app.add_option("-z,--zero", zeroText,
                                 "the zero file holds VALUE and the other file does not");
  auto* zeroFileOpt = app.add_option("--zero-file", zeroFileText,
                                     "which file holds the zero value: 1 or 2 (default 1)");
  auto* exactOpt =
      app.add_option("-e,--exact", exactTexts, "File 1 holds VALUE1 and File 2 holds VALUE2")
          ->expected(2)
          ->allow_extra_args(false);
  diffOpt->excludes(zeroOpt)->excludes(exactOpt);
  zeroOpt->excludes(exactOpt);
  zeroFileOpt->needs(zeroOpt);
  int threads = RunOptions::kAutomatic;
  app.add_option("-j,--threads", threads,
                 "threads that read and scan (default: the processors this process may use; "
                 "1: the calling thread alone)")
      ->check(CLI::Range(1, 64));
  app.add_option("FILE1", file1, "the first file")->required();
  app.add_option("FILE2", file2, "the second file")->required();
  app.add_option("REPORT", report, "the report file; '-' or none: standard output");

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    return fail(e.what());
  }

  for (const auto& [option, text] :
       {std::pair<const char*, const std::string*>{"--width", &widthText},
        {"--zero-file", &zeroFileText}}) {
    if (const auto why = notAValue(option, *text); !why.empty()) return fail(why);
  }
  if (widthText != "1" && widthText != "2" && widthText != "3" && widthText != "4")
    return fail("--width: " + widthText + " not in {1,2,3,4}");
  if (zeroFileText != "1" && zeroFileText != "2")
    return fail("--zero-file: " + zeroFileText + " not in {1,2}");
  if (zeroOpt->count()) {
    if (const auto why = notAValue("--zero", zeroText); !why.empty()) return fail(why);
  }
  for (const auto& text : exactTexts) {
    if (const auto why = notAValue("--exact", text); !why.empty()) return fail(why);
  }
  const int width = widthText[0] - '0';

  const int tests = (difference ? 1 : 0) + (zeroOpt->count() ? 1 : 0) + (exactOpt->count() ? 1 : 0);
  if (tests == 0) return fail("choose a test: -d, -z VALUE or -e VALUE1 VALUE2");

  CompareRequest request;
  request.file1Path = file1;
  request.file2Path = file2;
  request.outputPath = report;
  request.width = width;
  request.zeroFile = zeroFileText == "2" ? ZeroFile::File2 : ZeroFile::File1;

  auto valueOf = [&](const std::string& text, const char* option) -> std::optional<std::uint32_t> {
    std::string problem;
    const auto value = parseTestValue(text, width, &problem);
    if (!value) fail(std::string(option) + ": " + problem);
    return value;
  };
  if (difference) {
    request.mode = CompareMode::Difference;
  } else if (zeroOpt->count()) {
    request.mode = CompareMode::Zero;
    const auto value = valueOf(zeroText, "--zero");
    if (!value) return 2;
    request.zeroValue = *value;
  } else {
    request.mode = CompareMode::Exact;
    const auto value1 = valueOf(exactTexts[0], "--exact");
    if (!value1) return 2;
    const auto value2 = valueOf(exactTexts[1], "--exact");
    if (!value2) return 2;
    request.exactValue1 = *value1;
    request.exactValue2 = *value2;
  }

#ifdef _WIN32
  if (report == "-") _setmode(_fileno(stdout), _O_BINARY);
#endif
  std::fflush(stdout);

  CliFileAccess access(files, stdoutClosed);
  RunOptions options;
  options.access = &access;
  options.threads = threads;
  RunResult result = RunResult::success(0);
  if (isatty(STDERR_FILENO)) {
    TerminalProgress progress;
    result = runCompare(request, progress, options);
  } else {
    NullProgress progress;
    result = runCompare(request, progress, options);
  }
  if (!result.ok()) return fail(result.message());
  return result.matchCount() > 0 ? 0 : 1;
}

}  // namespace vantrel
