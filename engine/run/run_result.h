// The outcome of a run, of whatever kind: whether it succeeded and, if not,
// which file failed, doing what, and the operating system's reason.
#ifndef VANTREL_ENGINE_RUN_RUN_RESULT_H_
#define VANTREL_ENGINE_RUN_RUN_RESULT_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "engine/io/file_access.h"

namespace vantrel {

// The run's names for its files: input k (from 0) is "File k+1"; what the
// pass writes is the "report".
std::string inputName(std::size_t k);
inline constexpr const char* kReportName = "report";

// A failed file operation: which file, doing what, and why, in words taken
// from the operating system where it gave them.
struct IoError {
  std::string file;       // the run's name for it: "File 1", "report", ...
  std::string path;       // as the request spelled it
  std::string operation;  // a verb: "open", "read", "create", "write", ...
  std::string reason;     // e.g. "No such file or directory"

  static IoError of(std::string file, std::string path, IoFailure failure) {
    return {std::move(file), std::move(path), std::move(failure.operation),
            std::move(failure.reason)};
  }
};

// `name` fit for a one-line message: control characters (and, where names
// are UTF-8, the C1 controls U+0080 to U+009F and bytes that are not UTF-8)
// written as escapes: ESC as \033, a newline as \n, U+009B as \u009b, a
// stray byte 0xFF as \xff. Everything else is kept.
std::string printableName(const std::string& name);

// Why a run failed: a file operation, a request that cannot run at all (a
// bad width), memory that ran out, or something else that went wrong inside;
// for a run that works on a folder of its own (a hunt), also another run
// holding it, or a stop asked for.
enum class FailureKind { None, Io, Request, Busy, Cancelled, OutOfMemory, Internal };

// `action` is the verb a kind of run uses in its messages ("compare",
// "track"): a string that lives for the program's life.
class [[nodiscard]] RunResult {
 public:
  static RunResult success(std::uint64_t matchCount) { return RunResult(matchCount); }
  static RunResult failure(IoError error) {
    return RunResult(FailureKind::Io, "", std::move(error), {});
  }
  // A request that cannot run, and why ("the value width must be ...").
  static RunResult refusedRequest(const char* action, std::string reason) {
    return RunResult(FailureKind::Request, action, {}, std::move(reason));
  }
  static RunResult outOfMemory(const char* action) {
    return RunResult(FailureKind::OutOfMemory, action, {}, {});
  }
  static RunResult internalFailure(const char* action, std::string what) {
    return RunResult(FailureKind::Internal, action, {}, std::move(what));
  }

  bool ok() const { return kind_ == FailureKind::None; }
  FailureKind kind() const { return kind_; }
  std::uint64_t matchCount() const { return matchCount_; }
  // Meaningful only for an I/O failure.
  const IoError& error() const { return error_; }
  // One line for a person, names escaped (printableName):
  //   `Cannot open File 1 "a.bin": No such file or directory`,
  //   `Cannot compare: the value width must be 1, 2, 3 or 4 bytes`,
  //   `Cannot track: out of memory`.
  // Empty when ok().
  std::string message() const;

 private:
  explicit RunResult(std::uint64_t matchCount)
      : kind_(FailureKind::None), matchCount_(matchCount) {}
  RunResult(FailureKind kind, const char* action, IoError error, std::string reason)
      : kind_(kind), action_(action), error_(std::move(error)), reason_(std::move(reason)) {}

  FailureKind kind_;
  const char* action_ = "";
  std::uint64_t matchCount_ = 0;
  IoError error_;
  std::string reason_;
};

}  // namespace vantrel

#endif  // VANTREL_ENGINE_RUN_RUN_RESULT_H_
