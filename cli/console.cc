#include "cli/console.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace vantrel {

std::unique_ptr<InputFile> StdoutReportAccess::openInput(const std::string& path,
                                                         IoFailure* failure) {
  return files_.openInput(path, failure);
}

std::unique_ptr<InputFile> StdoutReportAccess::openReportToRead(const std::string& path,
                                                                IoFailure* failure) {
  if (path == "-") return reportToReadOnDescriptor(STDIN_FILENO, failure);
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
  return reportOnDescriptor(STDOUT_FILENO, inputs, failure);
}

TerminalProgress::~TerminalProgress() {
  if (shown_ >= 0) std::fputs("\r                         \r", stderr);
}

void TerminalProgress::beginProgress(std::int64_t max) { max_ = max > 0 ? max : 1; }

void TerminalProgress::stepProgress() {
  ++done_;
  const auto percent = static_cast<int>(std::min<std::int64_t>(100, done_ * 100 / max_));
  if (percent != shown_) {
    shown_ = percent;
    std::fprintf(stderr, "\r%s: %3d%%", program_, percent);
    std::fflush(stderr);
  }
}

}  // namespace vantrel
