// The float next to another, against the C library's nextafterf: the
// special cases and a sweep over every exponent.
#include "engine/text/float_step.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

namespace vantrel {
namespace {

using Limits = std::numeric_limits<float>;

// Comparing bits tells 0.0f from -0.0f, which == treats as equal.
std::uint32_t bitsOf(float f) { return std::bit_cast<std::uint32_t>(f); }

TEST(FloatStepTest, SpecialCases) {
  struct Case {
    const char* name;
    float from, to;
    float expected;
  };
  // The pattern 1 is the smallest subnormal, the neighbour of either zero.
  const float tiny = std::bit_cast<float>(std::uint32_t{1});
  // Away from zero the pattern grows by one and toward zero it shrinks by one, whatever the sign:
  // -1.0f is 0xbf800000, so its step toward zero is 0xbf7fffff. Zero has no smaller pattern, so
  // its steps stand as cases of their own.
  const Case cases[] = {
      {"up from one", 1.0f, 2.0f, std::bit_cast<float>(0x3f800001u)},
      {"down from one", 1.0f, 0.0f, std::bit_cast<float>(0x3f7fffffu)},
      {"down from minus one toward zero", -1.0f, 0.0f, std::bit_cast<float>(0xbf7fffffu)},
      {"away from minus one", -1.0f, -2.0f, std::bit_cast<float>(0xbf800001u)},
      {"zero up", 0.0f, 1.0f, tiny},
      {"zero down", 0.0f, -1.0f, -tiny},
      {"minus zero up", -0.0f, 1.0f, tiny},
      {"the smallest to zero", tiny, 0.0f, 0.0f},
      {"the largest to infinity", Limits::max(), Limits::infinity(), Limits::infinity()},
      {"infinity down", Limits::infinity(), 0.0f, Limits::max()},
      {"minus infinity up", -Limits::infinity(), 0.0f, -Limits::max()},
      {"equal", 3.5f, 3.5f, 3.5f},
      {"the smallest normal down", Limits::min(), 0.0f, std::bit_cast<float>(0x007fffffu)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(bitsOf(nextFloatToward(c.from, c.to)), bitsOf(c.expected));
  }
  // NaN has many bit patterns, so these ask only whether the result is one.
  EXPECT_TRUE(std::isnan(nextFloatToward(Limits::quiet_NaN(), 1.0f)));
  EXPECT_TRUE(std::isnan(nextFloatToward(1.0f, Limits::quiet_NaN())));
  // The zero that equals `to` is `to`, with its sign.
  EXPECT_EQ(bitsOf(nextFloatToward(0.0f, -0.0f)), bitsOf(-0.0f));
}

TEST(FloatStepTest, AgreesWithTheCLibrary) {
  std::mt19937 random(7);
  // Drawing whole bit patterns rather than numbers gives each exponent an equal share, subnormals
  // and infinities included.
  std::uniform_int_distribution<std::uint32_t> bits;
  const float targets[] = {
      0.0f, -0.0f, 1.0f, -1.0f, Limits::infinity(), -Limits::infinity(), Limits::max()};
  for (int k = 0; k < 200000; ++k) {
    const float from = std::bit_cast<float>(bits(random));
    if (std::isnan(from)) continue;
    for (const float to : targets) {
      // With two float arguments this picks the float overload; a step in double would be far
      // smaller.
      const float expected = std::nextafter(from, to);
      ASSERT_EQ(bitsOf(nextFloatToward(from, to)), bitsOf(expected))
          << "from " << from << " (0x" << std::hex << bitsOf(from) << ") toward " << to;
    }
  }
}

}  // namespace
}  // namespace vantrel
