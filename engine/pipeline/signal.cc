#include "engine/pipeline/signal.h"

#include <condition_variable>
#include <mutex>

namespace vantrel {

// A sleeper counts itself before it looks at the value, and a raiser moves
// the value before it looks at the sleepers: either the raiser sees the
// sleeper and wakes it under the lock, or the sleeper sees the new value and
// does not sleep.
struct Signal::Sleep {
  std::mutex mutex;
  std::condition_variable changed;
};

Signal::Signal() : sleep_(std::make_unique<Sleep>()) {}
Signal::~Signal() = default;

void Signal::wait(std::uint32_t seen) {
  if (value_.load() != seen) return;
  sleepers_.fetch_add(1);
  {
    std::unique_lock<std::mutex> lock(sleep_->mutex);
    while (value_.load() == seen) sleep_->changed.wait(lock);
  }
  sleepers_.fetch_sub(1);
}

void Signal::raise(bool all) {
  value_.fetch_add(1);
  if (sleepers_.load() == 0) return;
  std::lock_guard<std::mutex> lock(sleep_->mutex);
  if (all)
    sleep_->changed.notify_all();
  else
    sleep_->changed.notify_one();
}

}  // namespace vantrel
