// What the dialog's progress bar shows for a run, decided once for every
// backend: the run's steps turned into a range and a position that fit a
// toolkit's int, and the hand-over of the steps from the thread that runs the
// run to the dialog's thread, which alone draws the bar.
#ifndef VANTREL_UI_PROGRESS_BAR_H_
#define VANTREL_UI_PROGRESS_BAR_H_

#include <atomic>
#include <cstdint>

#include "engine/pipeline/progress_sink.h"

namespace vantrel {

// What a bar shows: its range 0..maximum and its position in it. A fresh bar
// (before any run) is 0..100 and empty, as a new Windows progress bar is.
struct BarView {
  int maximum = 100;
  int position = 0;
  friend bool operator==(const BarView&, const BarView&) = default;
};

// The rule from a run's steps to a bar. The run's maximum is 64-bit; past
// INT_MAX every count is divided by one divisor fixed at the start, so the bar
// shows the same fraction as the steps at any size. The position never passes
// the maximum, so a large run, whose steps outnumber its maximum (see
// ProgressSink), ends with a full bar and never wraps.
class BarScale {
 public:
  // A maximum below 1 is taken as 1, so that no toolkit turns the bar into a
  // busy indicator (a range of 0..0).
  explicit BarScale(std::int64_t max);

  BarView view(std::int64_t steps) const;

 private:
  std::int64_t max_;
  std::int64_t divisor_;
};

// The run's progress sink, called on the run's thread, and what the bar
// should show, read on the dialog's thread whenever it likes. The run thread
// only counts; it never touches a window.
class ProgressRelay final : public ProgressSink {
 public:
  void beginProgress(std::int64_t max) override;
  void stepProgress() override;

  // What the bar shows for the steps counted so far; a fresh bar until the
  // run has begun its progress. Safe from any thread.
  BarView view() const;

 private:
  std::atomic<std::int64_t> max_{-1};  // -1 until beginProgress
  std::atomic<std::int64_t> steps_{0};
};

}  // namespace vantrel

#endif  // VANTREL_UI_PROGRESS_BAR_H_
