/*
 * Converts a pass's result into a hunt's result and turns the stored kind into one line for a
 * person; reasons left empty in the conversion are worded only when the message is asked for.
 */
#include "engine/hunt/hunt_result.h"

namespace vantrel {

HuntResult HuntResult::of(const RunResult& run) {
  switch (run.kind()) {
    case FailureKind::None:
      return success();
    case FailureKind::Io:
      return failure(IoError{"", run.error().path, run.error().operation, run.error().reason});
    case FailureKind::OutOfMemory:
      // The empty reason makes message() say "out of memory".
      return refused(FailureKind::OutOfMemory, "");
    default:
      // Cancelled lands here too and becomes Internal, so a caller must check for cancellation
      // before converting, as writeReportFromCopies does.
      return refused(FailureKind::Internal, run.message());
  }
}

std::string HuntResult::message() const {
  switch (kind_) {
    case HuntFailure::None:
      return {};
    case HuntFailure::Io:
      return printableName("cannot " + error_.operation + " \"" + error_.path +
                           "\": " + error_.reason);
    case HuntFailure::OutOfMemory:
      return reason_.empty() ? "out of memory" : printableName(reason_);
    case HuntFailure::Cancelled:
      return reason_.empty() ? "the step was stopped; the hunt is at its previous step"
                             : printableName(reason_);
    // No fallback wording here: an empty reason gives an empty line.
    default:
      return printableName(reason_);
  }
}

}  // namespace vantrel
