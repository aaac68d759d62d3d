#include "ui/qt/progress_scale.h"

#include <algorithm>
#include <limits>

namespace vantrel {

namespace {
constexpr std::int64_t kIntMax = std::numeric_limits<int>::max();
}

// The divisor is max / kIntMax rounded up: then max / divisor <= kIntMax, and
// the divisor is 1 whenever max already fits.
ProgressScale::ProgressScale(std::int64_t max)
    : max_(std::max<std::int64_t>(max, 1)), divisor_((max_ - 1) / kIntMax + 1) {}

int ProgressScale::barMaximum() const { return static_cast<int>(max_ / divisor_); }

int ProgressScale::barValue(std::int64_t position) const {
  return static_cast<int>(std::clamp<std::int64_t>(position, 0, max_) / divisor_);
}

}  // namespace vantrel
