// The worker helper both windows use: the work runs on a thread of its own
// while the window's wait runs, and nothing of it outlives the call, however
// it ends.
#include "ui/background_work.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>

namespace vantrel {
namespace {

std::string whatOf(const std::exception_ptr& escaped) {
  try {
    std::rethrow_exception(escaped);
  } catch (const std::exception& e) {
    return e.what();
  }
  return {};
}

TEST(BackgroundWorkTest, TheWorkRunsBesideTheWaitAndIsJoinedHoweverItEnds) {
  struct Case {
    const char* name;
    bool workThrows;
    bool waitThrows;
    const char* escaped;  // what comes back, empty for nothing
  };
  const Case cases[] = {
      {"both end well", false, false, ""},
      {"the work throws", true, false, "work"},
      {"the wait throws", false, true, "wait"},
      {"both throw: the work's comes first", true, true, "work"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto window = std::this_thread::get_id();
    std::atomic<bool> workDone{false};
    std::atomic<bool> onOtherThread{false};
    bool waited = false;
    const std::exception_ptr escaped = runInBackground(
        [&] {
          onOtherThread = std::this_thread::get_id() != window;
          workDone = true;
          if (c.workThrows) throw std::runtime_error("work");
        },
        [&](const std::function<bool()>& finished) {
          // The wait polls until the work says it is done, as a window's
          // event loop does, unless it fails first.
          while (!c.waitThrows && !finished()) std::this_thread::yield();
          waited = true;
          if (c.waitThrows) throw std::runtime_error("wait");
        });
    EXPECT_TRUE(waited);
    EXPECT_TRUE(workDone) << "the call returns only once the work has ended";
    EXPECT_TRUE(onOtherThread);
    EXPECT_EQ(escaped ? whatOf(escaped) : std::string(), c.escaped);
  }
}

}  // namespace
}  // namespace vantrel
