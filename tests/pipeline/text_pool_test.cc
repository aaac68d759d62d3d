// The pool of texts the workers format into: texts given back without the
// lock, from many threads at once, come back free exactly once each.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "engine/pipeline/line_jobs.h"

namespace vantrel {
namespace {

TEST(TextPoolTest, TextsGivenBackLaterFromManyThreadsAreFreeOnceEachAfterCollecting) {
  // More texts than one word of bits holds, and a count that is no multiple
  // of it.
  for (std::size_t count : {std::size_t{1}, std::size_t{64}, std::size_t{70}, std::size_t{130}}) {
    SCOPED_TRACE(count);
    TextPool pool(count, 16);
    std::vector<int> taken;
    while (!pool.empty()) taken.push_back(pool.take());
    ASSERT_EQ(taken.size(), count);

    // Every other text goes back, from four threads, each its own share.
    std::vector<int> back;
    for (std::size_t k = 0; k < taken.size(); k += 2) back.push_back(taken[k]);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < 4; ++t)
      threads.emplace_back([&, t] {
        for (std::size_t k = t; k < back.size(); k += 4) pool.giveBackLater(&back[k], 1);
      });
    for (std::thread& t : threads) t.join();
    EXPECT_TRUE(pool.empty()) << "free before they are collected";

    pool.collectLater();
    pool.collectLater();  // a second collection finds nothing more
    std::vector<int> free;
    while (!pool.empty()) free.push_back(pool.take());
    std::sort(free.begin(), free.end());
    std::sort(back.begin(), back.end());
    EXPECT_EQ(free, back);
  }
}

}  // namespace
}  // namespace vantrel
