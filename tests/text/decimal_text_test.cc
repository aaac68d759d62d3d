// The fast decimal texts of the report against the plain conversion.
#include "engine/text/decimal_text.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace vantrel {
namespace {

// CounterText ends its digits with a tab, so the expected text carries one too.
std::string plain(std::uint64_t value) { return std::to_string(value) + "\t"; }

std::string written(const CounterText& text) {
  char out[64] = {};
  const char* end = text.write(out);
  // At least kOvershoot bytes must remain in the buffer behind the returned end. The longest text,
  // 20 digits and a tab, takes 21 of the 64.
  EXPECT_LE(static_cast<std::size_t>(end - out) + decimal::kOvershoot, sizeof out);
  return std::string(out, static_cast<std::size_t>(end - out));
}

// Steps a counter through `values` and checks its text after every step.
void expectSteps(CounterText& text, const std::vector<std::uint64_t>& values) {
  // The same counter goes through the whole list, so each move starts from the digits the one
  // before left behind.
  for (std::uint64_t v : values) {
    text.moveTo(v);
    ASSERT_EQ(text.value(), v);
    ASSERT_EQ(written(text), plain(v)) << "after moving to " << v;
  }
}

TEST(CounterTextTest, StepsAcrossEveryCarryAndLengthChange) {
  struct Case {
    const char* name;
    std::uint64_t start;
    std::uint64_t count;
    std::uint64_t step;
  };
  // The start is checked through set, then count moves follow. Stepping by sevens from 999000
  // passes 10^6 at move 143, from 999994 to 1000001; the last case ends exactly on 2^64 - 1
  // without wrapping.
  const Case cases[] = {
      {"from zero by ones", 0, 1200, 1},
      {"by nines", 0, 2000, 9},
      {"by sevens across 10^6", 999000, 400, 7},
      {"seven to eight digits", 9999990, 30, 1},
      {"eight to nine digits", 99999990, 30, 1},
      {"past one word of digits", 99999999, 3, 1},
      {"around 2^32", 4294967290ull, 20, 3},
      {"fourteen to sixteen digits", 99999999999990ull, 30, 1},
      {"up to and past 10^15", 999999999999990ull, 30, 1},
      {"up to and past 10^16", 9999999999999990ull, 30, 1},
      {"near the top of 64 bits", 18446744073709551600ull, 15, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CounterText text;
    text.set(c.start);
    ASSERT_EQ(written(text), plain(c.start));
    std::vector<std::uint64_t> values;
    for (std::uint64_t k = 1; k <= c.count; ++k) values.push_back(c.start + k * c.step);
    expectSteps(text, values);
  }
}

TEST(CounterTextTest, AnyJumpIsRight) {
  std::mt19937_64 rng(99);
  CounterText text;
  std::vector<std::uint64_t> values;
  std::uint64_t v = 0;
  for (int k = 0; k < 20000; ++k) {
    // Values 3 and 4 both reach the default, so two in five moves are small steps of 1 to 9.
    switch (rng() % 5) {
      case 0:
        v += rng() % 100;  // includes no step at all, and steps past 9
        break;
      case 1:
        v = rng() % 1000;  // backwards, mostly
        break;
      case 2:
        // The shift of 0 to 63 bits spreads the values over all lengths; without it nearly all
        // would have 18 to 20 digits.
        v = rng() >> (rng() % 64);  // any size
        break;
      default:
        v += 1 + rng() % 9;
    }
    values.push_back(v);
  }
  expectSteps(text, values);
}

TEST(DecimalTextTest, ValuesAreSignedThirtyTwoBitText) {
  std::vector<std::uint32_t> values = {
      0,          1,          9,          10,         99,       100,       255,       256,
      999,        1000,       9999,       65535,      99999999, 100000000, 999999999, 1000000000,
      0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0xFFFFFFFE, 0xFFFFFF, 0xFA0A1EFF};
  // Either side of every length change, of both signs; the most negative
  // value has no positive counterpart.
  for (std::uint32_t power = 10;; power *= 10) {
    for (std::uint32_t v : {power - 1, power, power + 1}) {
      values.push_back(v);
      // Unsigned subtraction gives the two's complement pattern: 10 becomes 0xFFFFFFF6, which
      // reads as -10.
      values.push_back(0u - v);
    }
    // Stops after 10^9, the first power above 214748364, because the next multiplication would not
    // fit in 32 bits.
    if (power > 0x7FFFFFFFu / 10) break;
  }
  values.push_back(0x80000001);
  std::mt19937 rng(5);
  for (int k = 0; k < 5000; ++k)
    values.push_back(static_cast<std::uint32_t>(rng() >> (rng() % 32)));
  for (std::uint32_t v : values) {
    const std::string want = std::to_string(static_cast<std::int32_t>(v));
    char out[64];
    // The length argument is evaluated before the string copies from out, so the digits are in the
    // buffer by then.
    std::string got(out, static_cast<std::size_t>(decimal::writeValue(out, v) - out));
    ASSERT_EQ(got, want) << "value " << v;
    got.assign(out, static_cast<std::size_t>(
                        decimal::writeValueThen(out, v, decimal::kValueThenTab, '\t', 1) - out));
    ASSERT_EQ(got, want + "\t") << "value " << v;
    // The two characters are packed low byte first, '\r' below '\n', and the last argument says
    // how many of them count.
    got.assign(out,
               static_cast<std::size_t>(decimal::writeValueThen(out, v, decimal::kValueThenLineEnd,
                                                                '\r' | ('\n'
                                                                        << 8),
                                                                2) -
                                        out));
    ASSERT_EQ(got, want + "\r\n") << "value " << v;
  }
}

}  // namespace
}  // namespace vantrel
