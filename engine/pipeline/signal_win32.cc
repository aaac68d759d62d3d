// The pipeline's signal on Windows' own slim reader/writer lock and
// condition variable, lighter than the thread library's emulation of
// POSIX's. The POSIX build has signal.cc.
#include "engine/pipeline/signal.h"

#define WIN32_LEAN_AND_MEAN
#define NOGDI
#define NOUSER
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace vantrel {

// A sleeper counts itself before it looks at the value, and a raiser moves
// the value before it looks at the sleepers: either the raiser sees the
// sleeper and wakes it under the lock, or the sleeper sees the new value and
// does not sleep.
struct Signal::Sleep {
  SRWLOCK lock = SRWLOCK_INIT;
  CONDITION_VARIABLE changed = CONDITION_VARIABLE_INIT;
};

Signal::Signal() : sleep_(std::make_unique<Sleep>()) {}
Signal::~Signal() = default;

void Signal::wait(std::uint32_t seen) {
  if (value_.load() != seen) return;
  sleepers_.fetch_add(1);
  AcquireSRWLockExclusive(&sleep_->lock);
  while (value_.load() == seen)
    SleepConditionVariableSRW(&sleep_->changed, &sleep_->lock, INFINITE, 0);
  ReleaseSRWLockExclusive(&sleep_->lock);
  sleepers_.fetch_sub(1);
}

void Signal::raise(bool all) {
  value_.fetch_add(1);
  if (sleepers_.load() != 0) wakeSleepers(all);
}

// Woken outside the lock, after taking and leaving it: a sleeper that looked
// at the value before it moved is asleep by then.
void Signal::wakeSleepers(bool all) {
  AcquireSRWLockExclusive(&sleep_->lock);
  ReleaseSRWLockExclusive(&sleep_->lock);
  if (all)
    WakeAllConditionVariable(&sleep_->changed);
  else
    WakeConditionVariable(&sleep_->changed);
}

}  // namespace vantrel
