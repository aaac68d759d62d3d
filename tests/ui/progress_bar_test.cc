/*
 * Checks how a run's 64-bit step count is turned into the int position and maximum of a progress
 * bar. The scale is tested alone first, at ordinary, boundary and empty ranges, then through the
 * relay that one thread steps and another reads.
 */
#include "ui/progress_bar.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <thread>

namespace vantrel {
namespace {

// Held as 64 bits so that kIntMax + 1 and three times kIntMax do not overflow.
constexpr std::int64_t kIntMax = std::numeric_limits<int>::max();

TEST(BarScaleTest, ShowsTheRunsFractionAndNeverWraps) {
  struct Case {
    const char* name;
    std::int64_t max;
  };
  const Case cases[] = {
      {"a small file", 5},
      {"a 600 MB file", 100005},
      {"just fits", kIntMax},
      {"one past an int", kIntMax + 1},
      {"a 6 PB file", std::int64_t{1} << 40},
      {"the largest", std::numeric_limits<std::int64_t>::max()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const BarScale scale(c.max);
    const int barMax = scale.view(0).maximum;
    ASSERT_GT(barMax, 0);
    if (c.max <= kIntMax) {
      EXPECT_EQ(barMax, c.max);
    }
    EXPECT_EQ(scale.view(0).position, 0);
    EXPECT_EQ(scale.view(-1).position, 0);
    EXPECT_EQ(scale.view(c.max).position, barMax) << "full at the maximum";
    // Left out for the largest value, where adding 1 would overflow.
    if (c.max < std::numeric_limits<std::int64_t>::max()) {
      EXPECT_EQ(scale.view(c.max + 1).position, barMax) << "steps past the maximum hold it full";
    }
    int previous = 0;
    // The counts never fall, but small ranges repeat some: a maximum of 5 gives 1, 1, 2 and 4.
    for (std::int64_t steps : {std::int64_t{1}, c.max / 3, c.max / 2, c.max - 1}) {
      const BarView v = scale.view(steps);
      EXPECT_EQ(v.maximum, barMax);
      EXPECT_GE(v.position, previous);
      const double shown = double(v.position) / barMax;
      const double actual = double(steps) / double(c.max);
      // Dividing a large range down loses less than one bar unit; 1e-9 allows for floating-point
      // error.
      EXPECT_LE(std::abs(shown - actual), 1.0 / barMax + 1e-9)
          << steps << " of " << c.max << " shown as " << v.position << " of " << barMax;
      previous = v.position;
    }
  }
}

TEST(BarScaleTest, AnEmptyRangeIsStillABar) {
  for (std::int64_t max : {std::int64_t{0}, std::int64_t{-3}}) {
    SCOPED_TRACE(max);
    EXPECT_EQ(BarScale(max).view(0), (BarView{1, 0}));
    EXPECT_EQ(BarScale(max).view(4), (BarView{1, 1}));
  }
}

TEST(ProgressRelayTest, HandsTheStepsOfAnotherThreadToTheReader) {
  ProgressRelay relay;
  EXPECT_EQ(relay.view(), BarView{}) << "a fresh bar until the run begins";
  std::thread run([&relay] {
    relay.beginProgress(std::int64_t{3} * kIntMax);
    for (int i = 0; i < 3000; ++i) relay.stepProgress();
  });
  // After the join all 3000 steps are in, so the position can be checked exactly.
  run.join();
  const BarView after = relay.view();
  EXPECT_EQ(after.maximum, BarScale(std::int64_t{3} * kIntMax).view(0).maximum);
  EXPECT_EQ(after.position, 1000) << "3000 steps of a range divided by 3";

  relay.beginProgress(7);
  EXPECT_EQ(relay.view(), (BarView{7, 0})) << "a new run starts the count afresh";
}

}  // namespace
}  // namespace vantrel
