// What every command-line program shares around a run: text on standard
// output and error (Unicode on a Windows console), standard output as the
// report "-", progress on a terminal, the message of a failure, the count
// line at the end, and the catch-all that keeps a program from throwing.
#ifndef VANTREL_CLI_CONSOLE_H_
#define VANTREL_CLI_CONSOLE_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "engine/io/file_access.h"
#include "engine/pipeline/progress_sink.h"

namespace vantrel {

enum class StandardStream { Output, Error };

// Writes `text` (in the encoding names are in: UTF-8, or the Windows code
// page) to standard output or error. On a Windows console it goes as
// Unicode, so that every name shows right whatever the console's code page;
// anywhere else (a file, a pipe, a POSIX terminal) as the bytes it is, in
// the C runtime's text mode. Text written before through stdio comes first.
void writeText(StandardStream stream, std::string_view text);

// Whether standard error is a terminal (a console on Windows).
bool standardErrorIsTerminal();

// Whether the report `path` ("-": standard output) is the terminal that
// standard error is: then the percentage of TerminalProgress is cleared
// before the report's first byte reaches it, and drawn no more.
bool reportSharesTerminal(const std::string& path);

// Puts standard output in binary mode where the platform has a text mode,
// so that the report "-" keeps its CR LF as they are.
void useBinaryStandardOutput();

// `files`, except that the report "-" is standard output (refused when it
// is one of the inputs, or when standard output was closed at start and
// what stands there now is the null device), and an earlier report "-" to
// read back is standard input. A report on the terminal of standard error
// clears the percentage there before its first byte. Does not own `files`.
class StdoutReportAccess final : public ForwardingFileAccess {
 public:
  StdoutReportAccess(FileAccess& files, bool stdoutClosed)
      : ForwardingFileAccess(files), files_(files), stdoutClosed_(stdoutClosed) {}
  std::unique_ptr<InputFile> openInput(const std::string& path, IoFailure* failure) override;
  std::unique_ptr<InputFile> openReportToRead(const std::string& path, IoFailure* failure) override;
  std::unique_ptr<ReportFile> createReport(const std::string& path,
                                           std::span<const FileIdentity> inputs,
                                           IoFailure* failure) override;
  std::unique_ptr<InputFile> openOwnFile(const std::string& path, IoFailure* failure) override {
    return files_.openOwnFile(path, failure);
  }
  std::unique_ptr<ReportFile> createCopy(const std::string& path, const std::string& original,
                                         bool* nameTaken, IoFailure* failure) override {
    return files_.createCopy(path, original, nameTaken, failure);
  }
  bool linkCopy(const std::string& original, const std::string& path, bool* nameTaken,
                IoFailure* failure) override {
    return files_.linkCopy(original, path, nameTaken, failure);
  }

 private:
  FileAccess& files_;
  bool stdoutClosed_;
};

// A percentage on one line of standard error ("vantrel-track:  42%") when
// `shown`, rewritten only when it changes; finish() (or the destructor)
// clears it. A run's maximum counts 6000 positions a step while a step
// advances a little less, so the figure is held at 100 rather than passing
// it. Once a report or any text on standard output reaches the same
// terminal, the line is cleared first and the percentage is not drawn
// again: the report's own lines show the run going on (the writer's thread
// may clear it while the run's draws, hence one lock for the terminal's
// line). One at a time in a process; `program` must outlive it.
class TerminalProgress final : public ProgressSink {
 public:
  TerminalProgress(const char* program, bool shown);
  ~TerminalProgress() override { finish(); }
  TerminalProgress(const TerminalProgress&) = delete;
  TerminalProgress& operator=(const TerminalProgress&) = delete;

  void beginProgress(std::int64_t max) override;
  void stepProgress() override;
  void finish();

 private:
  const char* program_;
  bool shown_;
  std::int64_t max_ = 1;
  std::int64_t done_ = 0;
  int percent_ = -1;
};

// Clears the percentage of a TerminalProgress before text is written to
// standard output, when that is the terminal the percentage is on; no
// percentage is drawn after it. writeText() to standard output does it.
void clearProgressForOutput();

// "NAME: MESSAGE" on standard error, escaped (printableName) so that a name
// in it cannot split the line or drive the terminal; returns kExitTrouble.
int fail(const char* program, const std::string& message);

// How a run ended, for finishRun.
struct RunEnd {
  bool ok = false;
  std::string message;  // the failure's, when !ok
  std::uint64_t matchCount = 0;
  bool reportIsStream = false;  // the report went to standard output
};

// The exit status of a run, with its failure on standard error; when the
// report went to a file and standard error is a terminal, one line there
// says how many offsets matched ("3 offsets matched", "no offset matched").
int finishRun(const char* program, const RunEnd& end);

// The count line itself: "no offset matched", "1 offset matched", ...
std::string matchCountLine(std::uint64_t matchCount);

// Runs `program`'s body, turning anything it throws into a failure message
// and kExitTrouble: what the run...Cli functions promise.
int runGuarded(const char* program, const std::function<int()>& body) noexcept;

}  // namespace vantrel

#endif  // VANTREL_CLI_CONSOLE_H_
