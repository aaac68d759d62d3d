#include "ui/progress_bar.h"

#include <algorithm>
#include <limits>

namespace vantrel {
namespace {
constexpr std::int64_t kIntMax = std::numeric_limits<int>::max();
}

// The divisor is max / kIntMax rounded up: then max / divisor <= kIntMax, and
// the divisor is 1 whenever max already fits.
BarScale::BarScale(std::int64_t max)
    : max_(std::max<std::int64_t>(max, 1)), divisor_((max_ - 1) / kIntMax + 1) {}

BarView BarScale::view(std::int64_t steps) const {
  return {static_cast<int>(max_ / divisor_),
          static_cast<int>(std::clamp<std::int64_t>(steps, 0, max_) / divisor_)};
}

// The steps are reset before the maximum is published, so a reader that sees
// the new maximum never sees a count left from before it.
void ProgressRelay::beginProgress(std::int64_t max) {
  steps_.store(0, std::memory_order_relaxed);
  max_.store(std::max<std::int64_t>(max, 0), std::memory_order_release);
}

// One thread steps, so a load and a store suffice (no locked add per chunk).
void ProgressRelay::stepProgress() {
  steps_.store(steps_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

BarView ProgressRelay::view() const {
  const std::int64_t max = max_.load(std::memory_order_acquire);
  if (max < 0) return {};
  return BarScale(max).view(steps_.load(std::memory_order_relaxed));
}

}  // namespace vantrel
