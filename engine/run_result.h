// The outcome of a compare run.
#ifndef VANTREL_ENGINE_RUN_RESULT_H_
#define VANTREL_ENGINE_RUN_RESULT_H_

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

// Builds the reason text of an errno value.
std::string reasonFromErrno(int errnoValue);

class [[nodiscard]] RunResult {
 public:
  static RunResult success(std::uint64_t matchCount) { return RunResult(matchCount); }
  static RunResult failure(IoError error) { return RunResult(std::move(error)); }

  bool ok() const { return ok_; }
  std::uint64_t matchCount() const { return matchCount_; }
  // Meaningful only when !ok().
  const IoError& error() const { return error_; }
  // One line for a person: `Cannot open File 1 "a.bin": No such file or directory`.
  // Empty when ok().
  std::string message() const;

 private:
  explicit RunResult(std::uint64_t matchCount) : ok_(true), matchCount_(matchCount) {}
  explicit RunResult(IoError error) : ok_(false), error_(std::move(error)) {}

  bool ok_;
  std::uint64_t matchCount_ = 0;
  IoError error_;
};

}  // namespace vantrel

#endif  // VANTREL_ENGINE_RUN_RESULT_H_
