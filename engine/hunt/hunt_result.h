// What a hunt operation came to: done, or why not, with one line for a
// person.
#ifndef VANTREL_ENGINE_HUNT_HUNT_RESULT_H_
#define VANTREL_ENGINE_HUNT_HUNT_RESULT_H_

#include <exception>
#include <new>
#include <string>

#include "engine/io/file_access.h"
#include "engine/run/run_result.h"

namespace vantrel {

// Why a hunt operation failed: the run's kinds of failure (Busy: another
// step holds the hunt's lock; Cancelled: the progress sink asked to stop),
// and the run's file error, whose `file` a hunt leaves empty (its messages
// name the path alone).
using HuntFailure = FailureKind;
using HuntIoError = IoError;

class [[nodiscard]] HuntResult {
 public:
  static HuntResult success() { return HuntResult(HuntFailure::None, {}, {}); }
  static HuntResult failure(IoError error) {
    return HuntResult(HuntFailure::Io, std::move(error), {});
  }
  // The io layer's failure of an operation on `path`.
  static HuntResult failure(const std::string& path, const IoFailure& failure) {
    return HuntResult::failure(IoError::of("", path, failure));
  }
  // A run's result, for a pass of a step on the one run: its file error
  // said as the hunt says it, of the file's path.
  static HuntResult of(const RunResult& run);
  static HuntResult refused(HuntFailure kind, std::string reason) {
    return HuntResult(kind, {}, std::move(reason));
  }

  bool ok() const { return kind_ == HuntFailure::None; }
  HuntFailure kind() const { return kind_; }
  const HuntIoError& error() const { return error_; }
  // One line for a person, names escaped (printableName), e.g.
  //   `cannot read "save3.dat": Input/output error`,
  //   `"h" is not a hunt (it has no hunt.txt)`,
  //   `"h" is busy: another step is running (or one was killed: remove "h/lock")`.
  // Empty when ok().
  std::string message() const;

 private:
  HuntResult(HuntFailure kind, HuntIoError error, std::string reason)
      : kind_(kind), error_(std::move(error)), reason_(std::move(reason)) {}
  HuntFailure kind_;
  HuntIoError error_;
  std::string reason_;
};

// What `body` (a call of the hunt's interface) returns, with no exception
// past it: memory that ran out, or anything else thrown, as a result.
template <class Body>
HuntResult guardedHuntCall(Body&& body) {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return HuntResult::refused(HuntFailure::OutOfMemory, "");
  } catch (const std::exception& e) {
    return HuntResult::refused(HuntFailure::Internal, e.what());
  }
}

}  // namespace vantrel

#endif  // VANTREL_ENGINE_HUNT_HUNT_RESULT_H_
