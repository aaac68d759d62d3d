// The outcome of a compare run.
#ifndef VANTREL_ENGINE_RUN_RUN_RESULT_H_
#define VANTREL_ENGINE_RUN_RUN_RESULT_H_

#include <cstdint>
#include <string>

namespace vantrel {

enum class FileRole { File1, File2, Report };

// "File 1", "File 2" or "report".
const char* roleName(FileRole role);

// A failed file operation: which file, doing what, and why, in words taken
// from the operating system where it gave them.
struct IoError {
  FileRole role = FileRole::File1;
  std::string path;
  std::string operation;  // a verb: "open", "read", "create", "write", ...
  std::string reason;     // e.g. "No such file or directory"
};

// `name` fit for a one-line message: control characters (and, where names
// are UTF-8, bytes that are not UTF-8) written as escapes: ESC as \033, a
// newline as \n, a stray byte 0xFF as \xff. Everything else is kept.
std::string printableName(const std::string& name);

// Why a run failed: a file operation, a request that cannot run at all (a
// bad width), memory that ran out, or something else that went wrong inside.
enum class FailureKind { None, Io, Request, OutOfMemory, Internal };

class [[nodiscard]] RunResult {
 public:
  static RunResult success(std::uint64_t matchCount) { return RunResult(matchCount); }
  static RunResult failure(IoError error) {
    return RunResult(FailureKind::Io, std::move(error), {});
  }
  // A request that cannot run, and why ("the value width must be ...").
  static RunResult refusedRequest(std::string reason) {
    return RunResult(FailureKind::Request, {}, std::move(reason));
  }
  static RunResult outOfMemory() { return RunResult(FailureKind::OutOfMemory, {}, {}); }
  static RunResult internalFailure(std::string what) {
    return RunResult(FailureKind::Internal, {}, std::move(what));
  }

  bool ok() const { return kind_ == FailureKind::None; }
  FailureKind kind() const { return kind_; }
  std::uint64_t matchCount() const { return matchCount_; }
  // Meaningful only for an I/O failure.
  const IoError& error() const { return error_; }
  // One line for a person, names escaped (printableName):
  //   `Cannot open File 1 "a.bin": No such file or directory`,
  //   `Cannot compare: the value width must be 1, 2, 3 or 4 bytes`,
  //   `Cannot compare: out of memory`.
  // Empty when ok().
  std::string message() const;

 private:
  explicit RunResult(std::uint64_t matchCount)
      : kind_(FailureKind::None), matchCount_(matchCount) {}
  RunResult(FailureKind kind, IoError error, std::string reason)
      : kind_(kind), error_(std::move(error)), reason_(std::move(reason)) {}

  FailureKind kind_;
  std::uint64_t matchCount_ = 0;
  IoError error_;
  std::string reason_;
};

}  // namespace vantrel

#endif  // VANTREL_ENGINE_RUN_RUN_RESULT_H_
