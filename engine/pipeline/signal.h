// A counter that threads sleep on until it moves: the pipeline's one way for
// a thread with nothing to do to wait for work, and to be woken for it.
#ifndef VANTREL_ENGINE_PIPELINE_SIGNAL_H_
#define VANTREL_ENGINE_PIPELINE_SIGNAL_H_

#include <atomic>
#include <cstdint>
#include <memory>

namespace vantrel {

// The usual use: take value(), look for work (under whatever lock guards
// it), and if there is none, wait(seen). Whoever makes work raises the
// signal after the work is there, so a thread that looked too early does not
// sleep. Raising costs an atomic increment and a load while nobody sleeps;
// only a sleeper costs the system's wake-up, on its light primitives (a
// futex, or on Windows a slim lock and condition variable). On POSIX systems
// one waiter at a time watches the value for a moment (watch.h) before it
// sleeps, and a raise that finds it watching costs no wake-up at all. Never
// throws once built.
class Signal {
 public:
  Signal();
  ~Signal();
  Signal(const Signal&) = delete;
  Signal& operator=(const Signal&) = delete;

  std::uint32_t value() const { return value_.load(); }
  // Returns once the value differs from `seen` (at once if it does already).
  void wait(std::uint32_t seen);
  // Moves the value on and wakes one sleeper, or every one.
  void raise(bool all = false);

 private:
  struct Sleep;  // the platform's lock and condition variable
  void wakeSleepers(bool all);
  std::atomic<std::uint32_t> value_{0};
  std::atomic<int> sleepers_{0};
  std::atomic<bool> watching_{false};  // a waiter watches the value (POSIX)
  std::unique_ptr<Sleep> sleep_;
};

}  // namespace vantrel

#endif  // VANTREL_ENGINE_PIPELINE_SIGNAL_H_
