#include "ui/background_work.h"

#include <atomic>
#include <thread>

namespace vantrel {
namespace {

// Joins the worker however the wait ends.
class JoinOnExit {
 public:
  explicit JoinOnExit(std::thread& thread) : thread_(thread) {}
  ~JoinOnExit() {
    if (thread_.joinable()) thread_.join();
  }
  JoinOnExit(const JoinOnExit&) = delete;
  JoinOnExit& operator=(const JoinOnExit&) = delete;

 private:
  std::thread& thread_;
};

}  // namespace

std::exception_ptr runInBackground(const std::function<void()>& work, const WindowWait& wait) {
  std::atomic<bool> done{false};
  std::exception_ptr escaped;
  try {
    std::thread worker([&] {
      try {
        work();
      } catch (...) {
        escaped = std::current_exception();
      }
      done.store(true, std::memory_order_release);
    });
    const JoinOnExit joined(worker);
    wait([&done] { return done.load(std::memory_order_acquire); });
  } catch (...) {
    // The worker has been joined here, so `escaped` is ours to read; the
    // work's own failure comes first.
    if (!escaped) escaped = std::current_exception();
  }
  return escaped;
}

}  // namespace vantrel
