#include "cli/console.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <mutex>
#include <new>

#include "cli/command_line.h"
#include "engine/run/run_result.h"

namespace vantrel {
namespace {

// The line of standard error a percentage stands on: whether one is shown
// there now, and whether the terminal has had report bytes since the run
// began (no percentage is drawn over them). The report's writer reaches it
// from its own thread.
struct TerminalLine {
  std::mutex lock;
  bool percentShown = false;
  bool outputArrived = false;
};

TerminalLine& terminalLine() {
  static TerminalLine line;
  return line;
}

constexpr const char* kClearLine = "\r                         \r";

// Clears a percentage shown on the terminal, for good: from now on text
// goes to that terminal's lines.
void makeWayForOutput() {
  TerminalLine& line = terminalLine();
  const std::lock_guard<std::mutex> hold(line.lock);
  line.outputArrived = true;
  if (!line.percentShown) return;
  line.percentShown = false;
  writeText(StandardStream::Error, kClearLine);
}

// A report that goes to the terminal standard error is on: the percentage
// there is cleared before each write (only the first finds one).
class TerminalReport final : public ReportFile {
 public:
  explicit TerminalReport(std::unique_ptr<ReportFile> report) : report_(std::move(report)) {}
  bool write(const char* data, std::size_t length, IoFailure* failure) override {
    makeWayForOutput();
    return report_->write(data, length, failure);
  }
  bool writeParts(std::span<const ReportPart> parts, IoFailure* failure) override {
    makeWayForOutput();
    return report_->writeParts(parts, failure);
  }
  bool prefersEqualPieces() const override { return report_->prefersEqualPieces(); }
  void keepDurable() override { report_->keepDurable(); }
  bool syncIn(SyncBatch& batch, BatchNaming naming) override {
    return report_->syncIn(batch, naming);
  }
  bool close(IoFailure* failure) override { return report_->close(failure); }

 private:
  std::unique_ptr<ReportFile> report_;
};

std::unique_ptr<ReportFile> onTerminal(std::unique_ptr<ReportFile> report,
                                       const std::string& path) {
  if (report && standardErrorIsTerminal() && reportSharesTerminal(path))
    return std::make_unique<TerminalReport>(std::move(report));
  return report;
}

}  // namespace

void clearProgressForOutput() {
  TerminalLine& line = terminalLine();
  {
    const std::lock_guard<std::mutex> hold(line.lock);
    if (!line.percentShown) return;
  }
  // A percentage is shown, so standard error is a terminal.
  if (reportSharesTerminal("-")) makeWayForOutput();
}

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
  if (path != "-") return onTerminal(files_.createReport(path, inputs, failure), path);
  if (stdoutClosed_) {
    *failure = {"write", "standard output is closed"};
    return nullptr;
  }
  return onTerminal(reportOnDescriptor(1, inputs, failure), path);
}

TerminalProgress::TerminalProgress(const char* program, bool shown)
    : program_(program), shown_(shown) {
  if (!shown_) return;
  TerminalLine& line = terminalLine();
  const std::lock_guard<std::mutex> hold(line.lock);
  line.outputArrived = false;
}

// At least 1, because stepProgress divides by it.
void TerminalProgress::beginProgress(std::int64_t max) { max_ = max > 0 ? max : 1; }

void TerminalProgress::stepProgress() {
  ++done_;
  if (!shown_) return;
  const auto percent = static_cast<int>(std::min<std::int64_t>(100, done_ * 100 / max_));
  if (percent == percent_) return;
  percent_ = percent;
  TerminalLine& line = terminalLine();
  const std::lock_guard<std::mutex> hold(line.lock);
  if (line.outputArrived) return;
  char text[64];
  std::snprintf(text, sizeof text, "\r%s: %3d%%", program_, percent);
  writeText(StandardStream::Error, text);
  line.percentShown = true;
}

void TerminalProgress::finish() {
  if (!shown_ || percent_ < 0) return;
  percent_ = -1;
  TerminalLine& line = terminalLine();
  const std::lock_guard<std::mutex> hold(line.lock);
  if (!line.percentShown) return;
  line.percentShown = false;
  writeText(StandardStream::Error, kClearLine);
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
