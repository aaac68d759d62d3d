/*
 * Routes the report path "-" to descriptors 0 and 1 and hands other paths to files_, draws a
 * percentage on standard error, and turns results and exceptions into exit statuses. Failures meet
 * in fail, which finishRun and runGuarded both call, so escaping and kExitTrouble come from one
 * place. TerminalProgress takes its scale from beginProgress, counts in stepProgress, and has to
 * be finished before other text goes to standard error.
 */
#include "cli/console.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <new>

#include "cli/command_line.h"
#include "engine/run/run_result.h"

namespace vantrel {

std::unique_ptr<InputFile> StdoutReportAccess::openInput(const std::string& path,
                                                         IoFailure* failure) {
  // An input called "-" gets no special meaning here; only reports do.
  return files_.openInput(path, failure);
}

std::unique_ptr<InputFile> StdoutReportAccess::openReportToRead(const std::string& path,
                                                                IoFailure* failure) {
  if (path == "-") return reportToReadOnDescriptor(0, failure);
  return files_.openReportToRead(path, failure);
}

std::unique_ptr<ReportFile> StdoutReportAccess::createReport(const std::string& path,
                                                             std::span<const FileIdentity> inputs,
                                                             IoFailure* failure) {
  if (path != "-") return files_.createReport(path, inputs, failure);
  if (stdoutClosed_) {
    *failure = {"write", "standard output is closed"};
    return nullptr;
  }
  return reportOnDescriptor(1, inputs, failure);
}

// At least 1, because stepProgress divides by it.
void TerminalProgress::beginProgress(std::int64_t max) { max_ = max > 0 ? max : 1; }

void TerminalProgress::stepProgress() {
  ++done_;
  if (!shown_) return;
  // With max_ 3, two steps give 200 / 3 = 66; a fourth gives 133, held at 100.
  const auto percent = static_cast<int>(std::min<std::int64_t>(100, done_ * 100 / max_));
  if (percent != percent_) {
    percent_ = percent;
    char line[64];
    std::snprintf(line, sizeof line, "\r%s: %3d%%", program_, percent);
    writeText(StandardStream::Error, line);
  }
}

void TerminalProgress::finish() {
  // -1 means that no percentage is on the line, so a second call, such as the destructor's after
  // an explicit finish, writes nothing.
  if (percent_ < 0) return;
  percent_ = -1;
  writeText(StandardStream::Error, "\r                         \r");
}

int fail(const char* program, const std::string& message) {
  writeText(StandardStream::Error, std::string(program) + ": " + printableName(message) + "\n");
  return kExitTrouble;
}

std::string matchCountLine(std::uint64_t matchCount) {
  if (matchCount == 0) return "no offset matched";
  return std::to_string(matchCount) + (matchCount == 1 ? " offset matched" : " offsets matched");
}

int finishRun(const char* program, const RunEnd& end) {
  if (!end.ok) return fail(program, end.message);
  // A report sent to standard output gets no count line, even with a terminal on standard error.
  if (!end.reportIsStream && standardErrorIsTerminal())
    writeText(StandardStream::Error, matchCountLine(end.matchCount) + "\n");
  return end.matchCount > 0 ? kExitFound : kExitNotFound;
}

int runGuarded(const char* program, const std::function<int()>& body) noexcept {
  // Each failure's message is written in a try of its own: a message that
  // cannot be made (memory ran out again) still ends the program with 2.
  try {
    try {
      return body();
    } catch (const std::bad_alloc&) {
      return fail(program, "out of memory");
    } catch (const std::exception& e) {
      return fail(program, e.what());
    } catch (...) {
      return fail(program, "unexpected failure");
    }
  } catch (...) {
    return kExitTrouble;
  }
}

}  // namespace vantrel
