/*
 * Runs one piece of work at a time on a background thread and reports its end as a line of text.
 * The work writes its progress into a relay, which the waiting window's ticks read and draw.
 * Cancelling goes the other way through an atomic flag that the work polls.
 */
#include "ui/hunter_step.h"

#include <exception>
#include <new>

#include "ui/background_work.h"
#include "ui/hunter_services.h"

namespace vantrel {

std::string escapedStepMessage(const std::exception_ptr& escaped) {
  try {
    std::rethrow_exception(escaped);
  } catch (const std::bad_alloc&) {
    // Caught before std::exception, its base class, which would otherwise take it.
    return "The step stopped: there was not enough memory.";
  } catch (const std::exception& e) {
    return std::string("The step stopped: ") + e.what();
  } catch (...) {
  }
  return "The step stopped on an unexpected error.";
}

void StepRunner::draw(const ProgressRelay& relay) {
  const BarView view = relay.view();
  if (view == shown_) return;
  shown_ = view;
  services_.showProgress(view);
}

std::string StepRunner::run(const Work& work, const std::function<bool()>& finished) {
  ProgressRelay relay;
  // Cleared here, so a cancel asked before the run does not stop it.
  cancelAsked_ = false;
  running_ = true;
  const CancelCheck cancelled = [this] { return cancelAsked_.load(); };
  const std::exception_ptr escaped =
      runInBackground([&] { work(relay, cancelled); },
                      [&](const std::function<bool()>& done) {
                        services_.waitForStep(done, [this, &relay] { draw(relay); });
                      });
  // Draws what the work reported after the last tick.
  draw(relay);
  running_ = false;
  // A finished piece shows a full bar (a small file's steps may not reach
  // its maximum); a failed or cancelled one an empty bar.
  const bool full = !escaped && finished();
  const BarView last{shown_.maximum, full ? shown_.maximum : 0};
  if (last != shown_) {
    shown_ = last;
    services_.showProgress(shown_);
  }
  return escaped ? escapedStepMessage(escaped) : std::string();
}

}  // namespace vantrel
