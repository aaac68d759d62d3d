// The plain definition of a series position: how each test compares values,
// and which positions the plain scan takes.
#include "engine/series/value_tests.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <limits>
#include <string>

namespace vantrel {
namespace {

// The 32-bit pattern lands in the low half with zeros above, the form in which the table passes a
// width-4 value: 1.0f becomes 0x3F800000.
std::uint64_t bitsOf(float f) { return std::bit_cast<std::uint32_t>(f); }
std::uint64_t bitsOf(double d) { return std::bit_cast<std::uint64_t>(d); }

// Rows hold raw bit patterns, and the format alone decides which number they stand for: 0xFFFF is
// 65535 under u2 and -1 under s2, so the pair 1, 0xFFFF is up in one and down in the other. Rows
// testing Equal or Any pass 0 as a previous value that must not matter.
TEST(SeriesTestTest, EachTestComparesAsTheTypeOrdersValues) {
  const ValueFormat u2{2, ValueType::Unsigned, ByteOrder::Little};
  const ValueFormat s2{2, ValueType::Signed, ByteOrder::Little};
  const ValueFormat s8{8, ValueType::Signed, ByteOrder::Little};
  const ValueFormat f4{4, ValueType::Float, ByteOrder::Little};
  const ValueFormat f8{8, ValueType::Float, ByteOrder::Little};
  const std::uint64_t nan4 = bitsOf(std::numeric_limits<float>::quiet_NaN());
  const std::uint64_t nan8 = bitsOf(std::numeric_limits<double>::quiet_NaN());
  struct Case {
    const char* name;
    ValueFormat format;
    FileTest test;
    std::uint64_t previous, value;
    bool holds;
  };
  // UpBy and DownBy take an unsigned distance between two numbers, not a sum in the value's width.
  // 0xFFFF plus 2 would wrap to 1 in 16 bits, so that row is false; 32767 down to -32768 is a
  // distance of 65535, so that one is true.
  const Case cases[] = {
      {"unsigned 0xFFFF is up from 1", u2, {TestKind::Up}, 1, 0xFFFF, true},
      {"signed -1 is down from 1", s2, {TestKind::Down}, 1, 0xFFFF, true},
      {"signed -1 is not up from 1", s2, {TestKind::Up}, 1, 0xFFFF, false},
      {"equal values are neither up nor down", u2, {TestKind::Up}, 5, 5, false},
      {"same", u2, {TestKind::Same}, 5, 5, true},
      {"changed", u2, {TestKind::Changed}, 5, 6, true},
      {"up:3 from 5 is 8", u2, {TestKind::UpBy, 3}, 5, 8, true},
      {"up:3 from 5 is not 9", u2, {TestKind::UpBy, 3}, 5, 9, false},
      {"up:2 does not wrap past the top", u2, {TestKind::UpBy, 2}, 0xFFFF, 1, false},
      {"down:2 does not wrap below zero", u2, {TestKind::DownBy, 2}, 1, 0xFFFF, false},
      {"down:10 from 300 is 290", u2, {TestKind::DownBy, 10}, 300, 290, true},
      {"signed up:2 from -1 is 1", s2, {TestKind::UpBy, 2}, 0xFFFF, 1, true},
      {"signed up:1 does not wrap from 32767", s2, {TestKind::UpBy, 1}, 0x7FFF, 0x8000, false},
      {"signed down:65535 from 32767 is -32768",
       s2,
       {TestKind::DownBy, 0xFFFF},
       0x7FFF,
       0x8000,
       true},
      {"64-bit signed up across zero", s8, {TestKind::UpBy, 3}, ~std::uint64_t{0}, 2, true},
      {"64-bit signed: the most negative is down from the most positive",
       s8,
       {TestKind::Down},
       0x7FFFFFFFFFFFFFFFull,
       0x8000000000000000ull,
       true},
      {"signed equal -1", s2, {TestKind::Equal, 0xFFFF}, 0, 0xFFFF, true},
      {"float 0 equals -0", f4, {TestKind::Equal, bitsOf(0.0f)}, 0, bitsOf(-0.0f), true},
      {"float -0 is the same as 0", f4, {TestKind::Same}, bitsOf(0.0f), bitsOf(-0.0f), true},
      {"float -2.5 is down from 0.1", f4, {TestKind::Down}, bitsOf(0.1f), bitsOf(-2.5f), true},
      {"double 1e30 is up from -inf",
       f8,
       {TestKind::Up},
       bitsOf(-std::numeric_limits<double>::infinity()),
       bitsOf(1e30),
       true},
      {"NaN is neither up nor down", f4, {TestKind::Up}, bitsOf(1.0f), nan4, false},
      {"nothing is down from NaN", f8, {TestKind::Down}, nan8, bitsOf(1.0), false},
      {"NaN stays the same", f8, {TestKind::Same}, nan8, nan8, true},
      {"NaN after a number changed", f8, {TestKind::Changed}, bitsOf(2.0), nan8, true},
      {"NaN equals no number", f4, {TestKind::Equal, nan4}, 0, nan4, false},
      {"any holds for NaN", f4, {TestKind::Any}, 0, nan4, true},
  };
  for (const Case& c : cases) {
    // Every row fails at the same line, so the trace tells which one it was.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(testHolds(c.test, c.format, c.previous, c.value), c.holds);
  }
}

// From the second file on, a test compares with the file before it: 250 is below 300, and 250 -
// 200 is 50.
TEST(SeriesTestTest, APositionHoldsWhenEveryFilesTestDoes) {
  // Width 2, little-endian: 300, 250, 200 at offset 0.
  const unsigned char a[] = {0x2C, 0x01}, b[] = {0xFA, 0x00}, c[] = {0xC8, 0x00};
  const unsigned char* blocks[] = {a, b, c};
  SeriesTests series;
  series.format = {2, ValueType::Unsigned, ByteOrder::Little};
  series.tests = {{TestKind::Equal, 300}, {TestKind::Down}, {TestKind::DownBy, 50}};
  EXPECT_TRUE(seriesHolds(series, blocks, 0));
  // The first two tests still hold, so the distance of 50 against 49 must be enough to fail the
  // position.
  series.tests[2] = {TestKind::DownBy, 49};
  EXPECT_FALSE(seriesHolds(series, blocks, 0));
  series.tests[2] = {TestKind::Up};
  EXPECT_FALSE(seriesHolds(series, blocks, 0));
}

// A zero block passes Equal 0 at every offset, so only the alignment and the allowed mask can drop
// a position.
TEST(SeriesTestTest, PlainScanTakesAlignedAllowedPositionsOnly) {
  const unsigned char block[16] = {};
  const unsigned char* blocks[] = {block};
  SeriesTests series;
  series.format = {1, ValueType::Unsigned, ByteOrder::Little};
  series.tests = {{TestKind::Equal, 0}};
  series.align = 4;
  // Starting from all ones shows that the bits of positions not taken are cleared.
  std::uint64_t bits = ~std::uint64_t{0};
  // Offsets 3 .. 18: the multiples of 4 are 4, 8, 12, 16.
  EXPECT_EQ(markSeriesPlain(series, blocks, 16, 3, nullptr, &bits), 4u);
  // Bit i stands for offset 3 + i, and alignment goes by the offset, not the place in the block:
  // offset 4 is bit 1.
  EXPECT_EQ(bits, (1u << 1) | (1u << 5) | (1u << 9) | (1u << 13));
  // Offsets 8, 9 and 16: 9 is allowed but not a multiple of 4, while 4 and 12 are multiples but
  // not allowed.
  const std::uint64_t allowed = (1u << 5) | (1u << 6) | (1u << 13);
  EXPECT_EQ(markSeriesPlain(series, blocks, 16, 3, &allowed, &bits), 2u);
  EXPECT_EQ(bits, (1u << 5) | (1u << 13));
}

}  // namespace
}  // namespace vantrel
