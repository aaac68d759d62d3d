// What the command-line programs share around a run: standard output as the
// report "-", and progress on a terminal.
#ifndef VANTREL_CLI_CONSOLE_H_
#define VANTREL_CLI_CONSOLE_H_

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "engine/io/file_access.h"
#include "engine/pipeline/progress_sink.h"

namespace vantrel {

// `files`, except that the report "-" is standard output (refused when it
// is one of the inputs, or when standard output was closed at start and
// what stands there now is the null device), and an earlier report "-" to
// read back is standard input. Does not own `files`.
class StdoutReportAccess final : public FileAccess {
 public:
  StdoutReportAccess(FileAccess& files, bool stdoutClosed)
      : files_(files), stdoutClosed_(stdoutClosed) {}
  std::unique_ptr<InputFile> openInput(const std::string& path, IoFailure* failure) override;
  std::unique_ptr<InputFile> openReportToRead(const std::string& path, IoFailure* failure) override;
  std::unique_ptr<ReportFile> createReport(const std::string& path,
                                           std::span<const FileIdentity> inputs,
                                           IoFailure* failure) override;

 private:
  FileAccess& files_;
  bool stdoutClosed_;
};

// A percentage on one line of standard error ("vantrel-track:  42%"),
// rewritten only when it changes and cleared at the end. A run's maximum
// counts 6000 positions a step while a step advances a little less, so the
// figure is held at 100 rather than passing it. `program` must outlive it.
class TerminalProgress final : public ProgressSink {
 public:
  explicit TerminalProgress(const char* program) : program_(program) {}
  ~TerminalProgress() override;
  void beginProgress(std::int64_t max) override;
  void stepProgress() override;

 private:
  const char* program_;
  std::int64_t max_ = 1;
  std::int64_t done_ = 0;
  int shown_ = -1;
};

}  // namespace vantrel

#endif  // VANTREL_CLI_CONSOLE_H_
