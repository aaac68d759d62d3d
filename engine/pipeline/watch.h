// Watching a value for a moment before sleeping on it. A hand-over in the
// pipeline is usually over within a fraction of a millisecond, while waking
// a thread that sleeps costs the waker a system call, and on a virtual
// machine a signal between processors through the host: tens of
// microseconds, every time, on the thread that hands over. A thread that
// watches instead is on its way as soon as the value moves, and whoever
// moves it pays nothing more.
#ifndef VANTREL_ENGINE_PIPELINE_WATCH_H_
#define VANTREL_ENGINE_PIPELINE_WATCH_H_

#include <chrono>
#include <thread>

#if defined(__x86_64__) || defined(__i386__) || defined(_M_X64) || defined(_M_IX86)
#include <immintrin.h>
#endif

namespace vantrel {

// How long a thread watches before it sleeps: a little longer than the
// writer takes for a piece of a dense report, which is the hand-over that is
// waited for most often.
inline constexpr std::chrono::microseconds kWatchTime{300};

// Eases the processor off between two looks at a value another thread will
// change.
inline void watchPause() {
#if defined(__x86_64__) || defined(__i386__) || defined(_M_X64) || defined(_M_IX86)
  _mm_pause();
#elif defined(__aarch64__) || defined(__arm__)
  __asm__ __volatile__("yield");
#endif
}

// Looks at `moved()` until it is true or kWatchTime has passed, and returns
// its last answer. Every few dozen looks it reads the clock, and every
// thousand or so it lets another thread of this processor run, so that a
// watcher never keeps one that has work from running for long.
template <class Moved>
bool watchFor(Moved moved) {
  const auto until = std::chrono::steady_clock::now() + kWatchTime;
  for (int k = 1;; ++k) {
    if (moved()) return true;
    watchPause();
    if (k % 64 == 0) {
      if (std::chrono::steady_clock::now() > until) return moved();
      if (k % 1024 == 0) std::this_thread::yield();
    }
  }
}

}  // namespace vantrel

#endif  // VANTREL_ENGINE_PIPELINE_WATCH_H_
