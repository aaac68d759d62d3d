#include "engine/hunt/hunt_result.h"

#include "engine/run/run_result.h"

namespace vantrel {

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
    default:
      return printableName(reason_);
  }
}

}  // namespace vantrel
