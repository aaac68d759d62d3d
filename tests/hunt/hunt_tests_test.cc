// The tests as each encoding reads them, and the fast scan against the plain
// definition block by block.
#include "engine/hunt/hunt_tests.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "engine/hunt/hunt_scan.h"

namespace vantrel {
namespace {

std::uint64_t f64(double d) { return std::bit_cast<std::uint64_t>(d); }
// Raw values narrower than 64 bits are passed with the upper bits zero. They are the number's
// bits, not its stored bytes, so one value serves both byte orders.
std::uint64_t f32(float f) { return std::bit_cast<std::uint32_t>(f); }

struct Holds {
  const char* test;
  Encoding encoding;
  std::uint64_t previous, value;
  bool expected;
};

TEST(HuntTestsTest, EachEncodingReadsTheTestItsOwnWay) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // A number on floats covers half a place of its last digit, lower end in, upper end out: "97.5"
  // takes 97.45 to 97.55, and "97" takes 96.5 but not 97.5. Differences do the same, so "up:0.5"
  // from 1.0 takes a rise of 0.52 and not 0.56. Integers must match exactly and keep their sign:
  // 0xFB as i8 is -5, within "-5..-1".
  const Holds cases[] = {
      {"97.5", Encoding::F64le, 0, f64(97.45), true},
      {"97.5", Encoding::F64le, 0, f64(97.549), true},
      {"97.5", Encoding::F64le, 0, f64(97.56), false},
      {"97.5", Encoding::F64le, 0, f64(97.44), false},
      {"97", Encoding::F64le, 0, f64(96.5), true},
      {"97", Encoding::F64le, 0, f64(97.5), false},
      {"97", Encoding::F32be, 0, f32(97.2f), true},
      {"97", Encoding::U8, 0, 97, true},
      {"97", Encoding::U8, 0, 98, false},
      {"-2", Encoding::I16le, 0, 0xFFFE, true},
      {"0xFFFE", Encoding::U16le, 0, 0xFFFE, true},
      {"10..20", Encoding::U8, 0, 20, true},
      {"10..20", Encoding::U8, 0, 21, false},
      {"-5..-1", Encoding::I8, 0, 0xFB, true},
      {"-5..-1", Encoding::I8, 0, 0x00, false},
      {"1e19..1e20", Encoding::U64le, 0, ~std::uint64_t{0}, true},
      {"1e19..1e20", Encoding::U64le, 0, 9999999999999999999u, false},
      {"-1e20..-9e18", Encoding::I64be, 0, std::uint64_t{1} << 63, true},
      {"0..1", Encoding::F64le, 0, f64(-0.0), true},
      {"same", Encoding::F64le, f64(0.0), f64(-0.0), true},
      {"same", Encoding::F64le, f64(nan), f64(nan), true},
      {"changed", Encoding::U32le, 1, 2, true},
      {"up", Encoding::I8, 0xFF, 0x00, true},   // -1 -> 0
      {"up", Encoding::U8, 0xFF, 0x00, false},  // 255 -> 0
      {"down", Encoding::I16be, 0x0001, 0x8000, true},
      {"up:3", Encoding::U8, 10, 13, true},
      {"up:3", Encoding::U8, 10, 14, false},
      {"down:2", Encoding::I8, 0x01, 0xFF, true},  // 1 -> -1
      {"up:0", Encoding::U8, 5, 5, true},
      {"up:0.5", Encoding::F64le, f64(1.0), f64(1.52), true},
      {"up:0.5", Encoding::F64le, f64(1.0), f64(1.56), false},
      // NaN passes no number, range, up or down.
      {"0..1e300", Encoding::F64le, 0, f64(nan), false},
      {"up", Encoding::F64le, f64(1.0), f64(nan), false},
      {"down", Encoding::F64le, f64(nan), f64(1.0), false},
      {"changed", Encoding::F64le, f64(nan), f64(1.0), true},
      // A plus sign and the float words in any case, as the other programs read them.
      {"+97", Encoding::U8, 0, 97, true},
      {"+10..+20", Encoding::U8, 0, 15, true},
      {"up:+3", Encoding::U8, 10, 13, true},
      {"INF", Encoding::F64le, 0, f64(INFINITY), true},
      {"-Infinity", Encoding::F32be, 0, f32(-INFINITY), true},
      // A range to a number past 64 bits, in hex as in decimal: every
      // integer from its start.
      {"1..0x10000000000000000", Encoding::U64le, 0, ~std::uint64_t{0}, true},
      {"1..0x10000000000000000", Encoding::U64le, 0, 0, false},
      {"1..18446744073709551616", Encoding::U64be, 0, ~std::uint64_t{0}, true},
      {"-0x10000000000000000..-1", Encoding::I64le, 0, std::uint64_t{1} << 63, true},
      // A bound past what a double holds, typed as a number: the finite
      // values beyond it, or before it; an infinity only where typed.
      {"1..1e400", Encoding::F64le, 0, f64(INFINITY), false},
      {"1..1e400", Encoding::F64le, 0, f64(std::numeric_limits<double>::max()), true},
      {"1..1e400", Encoding::F32be, 0, f32(INFINITY), false},
      {"1..1e400", Encoding::F32be, 0, f32(std::numeric_limits<float>::max()), true},
      {"-1e400..-1", Encoding::F64be, 0, f64(-INFINITY), false},
      {"-1e400..-1", Encoding::F64be, 0, f64(-std::numeric_limits<double>::max()), true},
      {"1..inf", Encoding::F64le, 0, f64(INFINITY), true},
      {"-inf..-1", Encoding::F32le, 0, f32(-INFINITY), true},
      {"1e-400..1", Encoding::F64le, 0, f64(0.0), false},
      {"1e-400..1", Encoding::F64le, 0, f64(std::numeric_limits<double>::denorm_min()), true},
      {"-1..-1e-400", Encoding::F64le, 0, f64(-0.0), false},
      {"-1..-1e-400", Encoding::F64le, 0, f64(-std::numeric_limits<double>::denorm_min()), true},
  };
  for (const Holds& c : cases) {
    SCOPED_TRACE(std::string(c.test) + " as " + encodingName(c.encoding));
    std::string problem;
    const auto test = parseHuntTest(c.test, &problem);
    ASSERT_TRUE(test) << problem;
    EncodingTest t;
    // These rows are about values, so the encoding must take the test first; huntHolds() has
    // nothing to go by otherwise.
    ASSERT_TRUE(compileTest(*test, c.encoding, &t));
    EXPECT_EQ(huntHolds(t, c.previous, c.value), c.expected);
  }
}

// Each text must parse; it is compileTest() that then turns the encoding away. The same text may
// stay for one encoding and go for another, as 300 does for u16 and u8.
TEST(HuntTestsTest, AnEncodingThatCannotHoldTheNumberIsDropped) {
  struct Case {
    const char* test;
    Encoding encoding;
    bool holds;
  };
  // An encoding goes when the number is outside its span (300 is past u8's 255), has a fraction an
  // integer lacks, or is past its greatest float (1e300 against about 3.4e38 for f32). A range
  // needs only to overlap: "0..1e400" leaves u8 all of 0 to 255, and "1e19..1e20" leaves u64 the
  // values from 1e19 to about 1.8e19.
  const Case cases[] = {
      {"300", Encoding::U8, false},
      {"300", Encoding::U16le, true},
      {"-1", Encoding::U16le, false},
      {"-1", Encoding::I16le, true},
      {"1.5", Encoding::I32be, false},
      {"1.5", Encoding::F32le, true},
      {"0x10", Encoding::F64le, false},
      {"1e300", Encoding::F32le, false},
      {"1e300", Encoding::F64le, true},
      {"inf", Encoding::F32be, true},
      // Past what a double holds, either way: no encoding holds them.
      {"1e400", Encoding::U64le, false},
      {"1e400", Encoding::F64le, false},
      {"-1e400", Encoding::F64be, false},
      {"1e-400", Encoding::U8, false},
      {"-1e-400", Encoding::I32le, false},
      {"1e-400", Encoding::F64le, false},
      {"0.0001e-399", Encoding::F64le, false},
      {"up:1e-400", Encoding::U8, false},
      {"up:1e-400", Encoding::F64le, false},
      {"0..1e400", Encoding::U8, true},
      // Past 64 bits: a range above every integer holds none of them.
      {"1e20..1e21", Encoding::U64le, false},
      {"18446744073709551616..1e30", Encoding::U64be, false},
      {"-1e30..-1e20", Encoding::I64le, false},
      {"1e19..1e20", Encoding::U64le, true},
      // Past 64 bits in hex as in decimal: a number no integer encoding
      // holds, not a mistake; hex is for the integers alone.
      {"0x10000000000000000", Encoding::U64le, false},
      {"0x10000000000000000", Encoding::F64le, false},
      {"-0x10000000000000000", Encoding::I64be, false},
      {"18446744073709551616", Encoding::U64le, false},
      {"18446744073709551616", Encoding::F64le, true},
      {"0xFFFFFFFFFFFFFFFF", Encoding::U64le, true},
      {"0x10000000000000000..0x20000000000000000", Encoding::U64be, false},
      {"up:0x10000000000000000", Encoding::U64le, false},
      {"up:18446744073709551616", Encoding::U64le, false},
      // A float range wholly past what a double holds holds no float.
      {"1e400..1e500", Encoding::F64le, false},
      {"-1e500..-1e400", Encoding::F32le, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.test) + " as " + encodingName(c.encoding));
    std::string problem;
    const auto test = parseHuntTest(c.test, &problem);
    ASSERT_TRUE(test) << problem;
    EncodingTest t;
    EXPECT_EQ(compileTest(*test, c.encoding, &t), c.holds);
  }
}

// Refused are missing or reversed ends, a negative difference, a comma for a point, a hex prefix
// without digits and doubled signs; "nan" is refused too, though "inf" is a number to the parser.
TEST(HuntTestsTest, RefusesTextsThatAreNoTest) {
  for (const char* text :
       {"", "abc", "nan", "1..", "..2", "5..1", "up:-1", "up:x", "1,5", "0x", "++1", "+-1", "+"}) {
    SCOPED_TRACE(text);
    // New for each text, so a message left by the one before cannot meet the check below.
    std::string problem;
    EXPECT_FALSE(parseHuntTest(text, &problem));
    EXPECT_FALSE(problem.empty());
  }
}

TEST(HuntTestsTest, EncodingListsAndGroups) {
  std::string problem;
  EXPECT_EQ(parseEncodings("all", &problem), kAllEncodings);
  // u8 and i8, then signed and unsigned in two byte orders at 2, 3, 4 and 8 bytes: 2 + 4 * 4 = 18.
  EXPECT_EQ(std::popcount(*parseEncodings("int", &problem)), 18);
  EXPECT_EQ(parseEncodings("float", &problem), setOf(Encoding::F32le) | setOf(Encoding::F32be) |
                                                   setOf(Encoding::F64le) | setOf(Encoding::F64be));
  EXPECT_EQ(parseEncodings("u16be,i16be", &problem),
            setOf(Encoding::U16be) | setOf(Encoding::I16be));
  // A value wider than a byte needs its byte order named, and the message must quote the bad name.
  // It is looked at before the next call can write to the same string.
  EXPECT_FALSE(parseEncodings("u16", &problem));
  EXPECT_NE(problem.find("'u16'"), std::string::npos);
  EXPECT_FALSE(parseEncodings("u8,,i8", &problem));
  EXPECT_EQ(encodingNames(setOf(Encoding::U16be) | setOf(Encoding::I16be), "/"), "u16be/i16be");
}

// Here the text is a value to store, so it must fit the encoding or there is none, and infinity is
// given only where it was typed.
TEST(HuntTestsTest, SetValuesOnlyWhereTheEncodingHoldsThem) {
  struct Case {
    const char* text;
    Encoding encoding;
    bool holds;
    std::uint64_t raw;
  };
  // The bits stay within the encoding's width: -1 as i32 is 0xFFFFFFFF, not extended to 64 bits,
  // and 9999 as u16be is the number with no bytes swapped. 1e39 is past f32's range and is
  // refused, not made infinite; 1e-400 is refused, not made 0.
  const Case cases[] = {
      {"9999", Encoding::U16be, true, 9999},
      {"-1", Encoding::I32le, true, 0xFFFFFFFF},
      {"-1", Encoding::U32le, false, 0},
      {"256", Encoding::U8, false, 0},
      {"0x7F", Encoding::I8, true, 0x7F},
      {"1.5", Encoding::U8, false, 0},
      {"1.5", Encoding::F32le, true, f32(1.5f)},
      {"1e39", Encoding::F32le, false, 0},
      {"97.5", Encoding::F64be, true, f64(97.5)},
      {"1e400", Encoding::U8, false, 0},
      {"1e400", Encoding::F64le, false, 0},
      {"-1e-400", Encoding::I32le, false, 0},
      {"1e-400", Encoding::F64be, false, 0},
      {"inf", Encoding::F64le, true, f64(INFINITY)},
      {"+9999", Encoding::U16be, true, 9999},
      {"Inf", Encoding::F32le, true, f32(INFINITY)},
      {"++1", Encoding::U8, false, 0},
      {"0xFFFFFFFFFFFFFFFF", Encoding::U64le, true, ~std::uint64_t{0}},
      {"0x10000000000000000", Encoding::U64le, false, 0},
      {"18446744073709551616", Encoding::U64le, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " as " + encodingName(c.encoding));
    std::string problem;
    const auto raw = parseEncodedValue(c.text, c.encoding, &problem);
    EXPECT_EQ(raw.has_value(), c.holds) << problem;
    if (raw && c.holds) {
      EXPECT_EQ(*raw, c.raw);
    }
  }
}

// Stands in for a dense earlier step: random bits for every encoding.
class RandomBits final : public PreviousBits {
 public:
  // Keeps one word per encoding of the layout for each 64 offsets, side by side: with three
  // encodings, words 0 to 2 go with the first 64 offsets and 3 to 5 with the next. Two draws ORed
  // set about three bits in four, which makes the step dense.
  RandomBits(EncodingSet layout, std::size_t words, std::mt19937_64& rng)
      : layout_(layout), words_(words * static_cast<std::size_t>(std::popcount(layout))) {
    for (auto& w : words_) w = rng() | rng();
  }
  EncodingSet layout() const override { return layout_; }
  // Both counts are in groups of one word per encoding: with three encodings, 2 groups from group
  // 4 are 6 words from word 12. The range must lie within the words given to the constructor, and
  // out must have room for it.
  bool read(std::uint64_t firstWord, std::size_t words, std::uint64_t* out) override {
    const std::size_t per = static_cast<std::size_t>(std::popcount(layout_));
    std::memcpy(out, words_.data() + firstWord * per, words * per * 8);
    return true;
  }

 private:
  EncodingSet layout_;
  std::vector<std::uint64_t> words_;
};

TEST(HuntScanTest, FastScanMeetsPlainDefinitionBlockByBlock) {
  // Twenty texts over 60 rounds: each is tried three times, with other sizes, alignments and
  // earlier bits.
  const char* tests[] = {"any",  "0",    "1",        "-1",      "0x7F",   "0..300",  "-70000..-3",
                         "1.5",  "-2",   "97.5",     "1e-3..1", "same",   "changed", "up",
                         "down", "up:1", "down:256", "up:0",    "up:0.5", "0..0"};
  std::mt19937_64 rng(11);
  for (int round = 0; round < 60; ++round) {
    const char* text = tests[static_cast<std::size_t>(round) % (sizeof tests / sizeof *tests)];
    SCOPED_TRACE(std::string("test ") + text + ", round " + std::to_string(round));
    std::string problem;
    const auto test = parseHuntTest(text, &problem);
    ASSERT_TRUE(test) << problem;
    const std::size_t n = 64 + rng() % 2000;
    // Seven bytes beyond the block let an 8-byte value start at its last offset, n - 1, and still
    // be read whole.
    std::vector<unsigned char> now(n + 7), before(n + 7);
    const unsigned char alphabet[] = {0, 1, 0xFF, 0x7F, 0x80, 0x3F, 0x40, 0xC0};
    for (auto& b : before) b = alphabet[rng() % 8];
    // About three bytes in four are carried over, so the relations meet both equal and different
    // values.
    for (std::size_t k = 0; k < now.size(); ++k)
      now[k] = rng() % 4 == 0 ? alphabet[rng() % 8] : before[k];
    // Plant a few exact values that the float tests meet.
    const double d = 97.5;
    std::memcpy(&now[rng() % (n - 8)], &d, 8);
    ScanPlan plan;
    plan.align = 1 << (rng() % 4);
    plan.relation = isRelationTest(test->kind);
    // Ends the data 0 to 9 bytes short of the block, so that values near the tail can run past it.
    // The offset is added further down.
    plan.limit = n - rng() % 10;
    // An encoding that cannot hold the test stays inactive, and its rows are not compared at the
    // end.
    for (int e = 0; e < kEncodingCount; ++e)
      if (compileTest(*test, static_cast<Encoding>(e), &plan.tests[e]))
        plan.active |= EncodingSet{1} << e;
    // A multiple of 64 starts the block on a whole word of the bitmaps.
    const std::uint64_t offset = 64 * (rng() % 4);
    // The layout is drawn apart from the active encodings, so it may lack some of them.
    RandomBits previous(static_cast<EncodingSet>(rng()) & kAllEncodings, (n + 63) / 64, rng);
    const bool withPrevious = rng() % 2 == 0;
    plan.previous = withPrevious ? &previous : nullptr;
    // Sized for a layout with every encoding, at one word for each 64 offsets begun: n = 65 takes
    // 2.
    std::vector<std::uint64_t> words((n + 63) / 64 * kEncodingCount);
    if (withPrevious) {
      ASSERT_TRUE(previous.read(0, (n + 63) / 64, words.data()));
    }
    std::vector<std::vector<std::uint64_t>> fastRows(kEncodingCount,
                                                     std::vector<std::uint64_t>((n + 63) / 64));
    auto plainRows = fastRows;
    std::uint64_t* fast[kEncodingCount];
    std::uint64_t* plain[kEncodingCount];
    for (int e = 0; e < kEncodingCount; ++e) {
      fast[e] = fastRows[static_cast<std::size_t>(e)].data();
      plain[e] = plainRows[static_cast<std::size_t>(e)].data();
    }
    const unsigned char* blocks[2] = {now.data(), before.data()};
    // The limit counts from where offset does, not from the start of the block: with n = 100 and
    // offset 128 it lies between 219 and 228.
    plan.limit += offset;
    ASSERT_TRUE(
        evaluateCandidates(plan, blocks, n, offset, withPrevious ? words.data() : nullptr, fast));
    // The path is the only thing that changes between the two calls, so rows that differ come from
    // it.
    plan.path = HuntScanPath::Plain;
    ASSERT_TRUE(
        evaluateCandidates(plan, blocks, n, offset, withPrevious ? words.data() : nullptr, plain));
    for (int e = 0; e < kEncodingCount; ++e) {
      if (((plan.active >> e) & 1) == 0) continue;
      SCOPED_TRACE(encodingName(static_cast<Encoding>(e)));
      // Whole words are compared, so bits past the limit or off the alignment must agree too.
      EXPECT_EQ(fastRows[static_cast<std::size_t>(e)], plainRows[static_cast<std::size_t>(e)]);
    }
  }
}

}  // namespace
}  // namespace vantrel
