// A piece of the hunter window's work (a step, an export, a write) run on a
// thread of its own while the window waits: its progress drawn on the
// window's thread, its cancel asked from there, and what escaped it turned
// into one line for a person.
#ifndef VANTREL_UI_HUNTER_STEP_H_
#define VANTREL_UI_HUNTER_STEP_H_

#include <atomic>
#include <functional>
#include <string>

#include "ui/hunter_port.h"
#include "ui/progress_bar.h"

namespace vantrel {

class HunterServices;

class StepRunner {
 public:
  // `services` must outlive the runner.
  explicit StepRunner(HunterServices& services) : services_(services) {}
  StepRunner(const StepRunner&) = delete;
  StepRunner& operator=(const StepRunner&) = delete;

  using Work = std::function<void(ProgressSink& progress, const CancelCheck& cancelled)>;
  // Runs `work` on a thread of its own while the window waits and draws the
  // progress, and returns once that thread has been joined: empty, or the
  // line that says what escaped the work. Ends with a full bar when
  // `finished()` says the work did what it was asked, an empty one
  // otherwise. Called on the window's thread.
  std::string run(const Work& work, const std::function<bool()>& finished);

  bool running() const { return running_; }
  // Asks the work to stop (its cancel check says so from now on).
  void cancel() { cancelAsked_ = true; }
  bool cancelAsked() const { return cancelAsked_.load(); }

 private:
  void draw(const ProgressRelay& relay);

  HunterServices& services_;
  BarView shown_;
  bool running_ = false;
  std::atomic<bool> cancelAsked_{false};
};

// The line for what escaped a piece of the window's work.
std::string escapedStepMessage(const std::exception_ptr& escaped);

}  // namespace vantrel

#endif  // VANTREL_UI_HUNTER_STEP_H_
