#include "engine/pipeline/signal.h"

#include <condition_variable>
#include <mutex>

#include "engine/pipeline/watch.h"

namespace vantrel {

// A sleeper counts itself before it looks at the value, and a raiser moves
// the value before it looks at the sleepers: either the raiser sees the
// sleeper and wakes it, after taking and leaving the lock the sleeper looked
// under, or the sleeper sees the new value and does not sleep.
//
// One waiter at a time watches first (watching_). A raise that finds it
// watching takes the watch (clears the flag) instead of waking a sleeper:
// the value moved before the flag was cleared, and the watcher looks at the
// value again after it clears the flag itself, so it cannot miss the move.
// A watcher that saw a raise taken hands the watch on by waking a sleeper,
// which looks for work and watches next if it finds none: the wake-up is
// paid by the thread that has just been given work, not by the one that
// handed it over.
struct Signal::Sleep {
  std::mutex mutex;
  std::condition_variable changed;
};

Signal::Signal() : sleep_(std::make_unique<Sleep>()) {}
Signal::~Signal() = default;

void Signal::wait(std::uint32_t seen) {
  if (value_.load() != seen) return;
  if (!watching_.exchange(true)) {
    (void)watchFor([&] { return value_.load(std::memory_order_relaxed) != seen; });
    const bool taken = !watching_.exchange(false);
    if (value_.load() != seen) {
      if (taken && sleepers_.load() != 0) wakeSleepers(false);
      return;
    }
  }
  sleepers_.fetch_add(1);
  {
    std::unique_lock<std::mutex> lock(sleep_->mutex);
    while (value_.load() == seen) sleep_->changed.wait(lock);
  }
  sleepers_.fetch_sub(1);
}

void Signal::raise(bool all) {
  value_.fetch_add(1);
  if (!all && watching_.exchange(false)) return;
  if (sleepers_.load() != 0) wakeSleepers(all);
}

void Signal::wakeSleepers(bool all) {
  // A sleeper that looked at the value before it moved is asleep by the
  // time the lock is free; it is woken outside the lock, so that it does not
  // wake only to wait for it.
  { std::lock_guard<std::mutex> lock(sleep_->mutex); }
  if (all)
    sleep_->changed.notify_all();
  else
    sleep_->changed.notify_one();
}

}  // namespace vantrel
