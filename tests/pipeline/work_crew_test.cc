// The work crew: every part of every round run once, part 0 on the calling
// thread, the round over when run() returns, whatever the rounds' sizes
// against the crew's threads.
#include "engine/pipeline/work_crew.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace vantrel {
namespace {

TEST(WorkCrewTest, EveryPartOfEveryRoundRunsOnceBeforeTheRoundEnds) {
  struct Case {
    const char* name;
    int threads;
  };
  const Case cases[] = {{"alone", 1}, {"two", 2}, {"four", 4}, {"none asked", 0}};
  // Rounds smaller and larger than the crew, an empty one, and growing
  // after shrinking (threads started by an earlier round sit one out).
  const std::size_t rounds[] = {3, 1, 0, 7, 2, 10, 4, 1, 16};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WorkCrew crew(c.threads);
    for (int repeat = 0; repeat < 20; ++repeat) {
      for (const std::size_t parts : rounds) {
        SCOPED_TRACE("a round of " + std::to_string(parts));
        std::vector<std::atomic<int>> runs(parts);
        std::atomic<int> atOnce{0}, most{0};
        std::thread::id first;
        crew.run(parts, [&](std::size_t k) {
          const int now = atOnce.fetch_add(1) + 1;
          for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
          }
          if (k == 0) first = std::this_thread::get_id();
          runs[k].fetch_add(1);
          atOnce.fetch_sub(1);
        });
        for (std::size_t k = 0; k < parts; ++k) EXPECT_EQ(runs[k].load(), 1) << "part " << k;
        EXPECT_LE(most.load(), std::max(c.threads, 1));
        if (parts > 0) {
          EXPECT_EQ(first, std::this_thread::get_id());
        }
      }
    }
  }
}

}  // namespace
}  // namespace vantrel
