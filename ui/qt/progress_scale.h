// A run's progress range in QProgressBar's int range. The run's maximum is
// 64-bit and exceeds an int on huge files; positions are divided by one
// divisor fixed at the start, so the bar shows the same fraction and never
// wraps.
#ifndef VANTREL_UI_QT_PROGRESS_SCALE_H_
#define VANTREL_UI_QT_PROGRESS_SCALE_H_

#include <cstdint>

namespace vantrel {

class ProgressScale {
 public:
  // A maximum below 1 is taken as 1, so the bar never turns into a busy
  // indicator (QProgressBar's range 0..0).
  explicit ProgressScale(std::int64_t max = 100);

  std::int64_t max() const { return max_; }
  // The bar's maximum: at most INT_MAX, and `max` itself whenever it fits.
  int barMaximum() const;
  // The bar's value at `position`, clamped to 0..max first.
  int barValue(std::int64_t position) const;

 private:
  std::int64_t max_;
  std::int64_t divisor_;
};

}  // namespace vantrel

#endif  // VANTREL_UI_QT_PROGRESS_SCALE_H_
