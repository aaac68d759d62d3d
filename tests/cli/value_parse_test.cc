// The one value parser of the command lines: what it takes for each type
// and width, and the words it refuses with.
#include "cli/value_parse.h"

#include <gtest/gtest.h>

#include <bit>
#include <limits>

namespace vantrel {
namespace {

// Each test walks a table of words through a parser and compares either the value or the exact
// refusal text. parseTestValue takes a width in bytes and yields an unsigned number; parseValue
// takes a ValueFormat and the permitted TypeOptions and yields the bits of the value in a 64-bit
// integer. On refusal both return an empty optional and put the reason in the string passed by
// pointer. That string is created afresh for each row, so a message cannot carry over from an
// earlier one.
TEST(ValueParseTest, AcceptsDecimalAndHexWithinTheWidth) {
  struct Case {
    const char* text;
    int width;
    std::uint32_t value;
  };
  // The top of a width must still pass: 16777215 is 2^24 - 1, the largest 3-byte value. Width is a
  // limit and not a demand, so 7 is fine in one byte with or without leading zeros or a plus, and
  // the plus may also stand before 0x.
  const Case cases[] = {{"0", 1, 0},
                        {"255", 1, 255},
                        {"0xff", 1, 255},
                        {"0XFF", 1, 255},
                        {"300", 2, 300},
                        {"0x10000", 3, 65536},
                        {"16777215", 3, 16777215},
                        {"4294967295", 4, 4294967295u},
                        {"0xFFFFFFFF", 4, 4294967295u},
                        {"007", 1, 7},
                        {"+7", 1, 7},
                        {"+0x10", 1, 16}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string problem;
    const auto value = parseTestValue(c.text, c.width, &problem);
    // The assertion ends the test here on a refusal, because the next line would dereference an
    // empty optional.
    ASSERT_TRUE(value.has_value()) << problem;
    EXPECT_EQ(*value, c.value);
  }
}

TEST(ValueParseTest, RefusesWithTheReason) {
  struct Case {
    const char* text;
    int width;
    const char* problem;
  };
  // A word that is no number and a number outside the width get different messages. -1 counts as a
  // number here, so it is refused by range. 256 and 0x1000000 (16777216) are one past the top of
  // their widths. The long row of nines exceeds even 64 bits, so an overflow during parsing must
  // still end in the range message.
  const Case cases[] = {
      {"", 1, "'': not a number (decimal, or hex with 0x)"},
      {"0x", 1, "'0x': not a number (decimal, or hex with 0x)"},
      {"12ab", 2, "'12ab': not a number (decimal, or hex with 0x)"},
      {" 1", 2, "' 1': not a number (decimal, or hex with 0x)"},
      {"++1", 2, "'++1': not a number (decimal, or hex with 0x)"},
      {"+-1", 2, "'+-1': not a number (decimal, or hex with 0x)"},
      {"+", 2, "'+': not a number (decimal, or hex with 0x)"},
      // vantrel-compare has no --signed or --float to point to.
      {"-1", 4, "'-1': does not fit a 4-byte unsigned value (0 to 4294967295)"},
      {"2.5", 4, "'2.5': not a number (decimal, or hex with 0x)"},
      {"256", 1, "'256': does not fit a 1-byte unsigned value (0 to 255)"},
      {"0x1000000", 3, "'0x1000000': does not fit a 3-byte unsigned value (0 to 16777215)"},
      {"4294967296", 4, "'4294967296': does not fit a 4-byte unsigned value (0 to 4294967295)"},
      {"99999999999999999999999", 4,
       "'99999999999999999999999': does not fit a 4-byte unsigned value (0 to 4294967295)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string problem;
    EXPECT_FALSE(parseTestValue(c.text, c.width, &problem).has_value());
    EXPECT_EQ(problem, c.problem);
  }
}

// The cast to 32 bits comes first and the widening then fills the upper half with zeros, which is
// how parseValue returns a 4-byte float: 2.5f gives 0x40200000.
std::uint64_t floatBits(float f) { return std::bit_cast<std::uint32_t>(f); }
std::uint64_t doubleBits(double d) { return std::bit_cast<std::uint64_t>(d); }

TEST(ValueParseTest, ReadsEveryTypeAsItsBits) {
  const ValueFormat s1{1, ValueType::Signed}, s8{8, ValueType::Signed}, u8{8, ValueType::Unsigned};
  const ValueFormat f4{4, ValueType::Float}, f8{8, ValueType::Float};
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* text;
    ValueFormat format;
    std::uint64_t bits;
  };
  // Signed values are two's complement cut to their width, not sign-extended to 64 bits: -0x10 in
  // one byte is 256 - 16 = 0xF0. The magnitude of the lowest 8-byte value is 2^63, one more than a
  // signed 64-bit integer can hold as a positive number, so it cannot be parsed as such and then
  // negated.
  const Case cases[] = {
      {"-1", s1, 0xFF},
      {"-128", s1, 0x80},
      {"+127", s1, 0x7F},
      {"-0x10", s1, 0xF0},
      {"-9223372036854775808", s8, 0x8000000000000000ull},
      {"18446744073709551615", u8, ~std::uint64_t{0}},
      {"+18446744073709551615", u8, ~std::uint64_t{0}},
      {"2.5", f4, floatBits(2.5f)},
      {"+2.5", f4, floatBits(2.5f)},
      {"-2.5", f8, doubleBits(-2.5)},
      {"+1e5", f8, doubleBits(1e5)},
      {".5", f8, doubleBits(0.5)},
      // The words for infinity, in any case and with either sign.
      {"inf", f4, floatBits(std::numeric_limits<float>::infinity())},
      {"INF", f8, doubleBits(inf)},
      {"Inf", f8, doubleBits(inf)},
      {"Infinity", f8, doubleBits(inf)},
      {"INFINITY", f4, floatBits(std::numeric_limits<float>::infinity())},
      {"+inf", f8, doubleBits(inf)},
      {"-Infinity", f8, doubleBits(-inf)},
      {"-INF", f4, floatBits(-std::numeric_limits<float>::infinity())},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string problem;
    const auto bits = parseValue(c.text, c.format, TypeOptions::SignedAndFloat, &problem);
    ASSERT_TRUE(bits.has_value()) << problem;
    EXPECT_EQ(*bits, c.bits);
  }
}

TEST(ValueParseTest, SaysWhatIsWrongWithAFloatOrASignedValue) {
  const ValueFormat u2{2, ValueType::Unsigned}, s1{1, ValueType::Signed};
  const ValueFormat f4{4, ValueType::Float}, f8{8, ValueType::Float};
  struct Case {
    const char* text;
    ValueFormat format;
    const char* problem;
  };
  // The format decides the message. 1e39 is past the largest 4-byte float, about 3.4e38, though a
  // double could hold it, and -129 and +128 lie one outside the signed byte. With both options
  // permitted, -1 for an unsigned format is answered with the flags that would allow it, where
  // parseTestValue states the range.
  const Case cases[] = {
      {"10x5", f4, "'10x5': not a number"},
      {"1x", f8, "'1x': not a number"},
      {"0x10", f4, "'0x10': 0x hex is for integer values, not --float"},
      {"-0x1p3", f8, "'-0x1p3': 0x hex is for integer values, not --float"},
      {"+-1", f8, "'+-1': not a number"},
      {"++1", f8, "'++1': not a number"},
      {"+", f8, "'+': not a number"},
      {"infinit", f8, "'infinit': not a number"},
      {"1e39", f4, "'1e39': does not fit a 4-byte float"},
      {"NaN", f8, "'NaN': nan equals no value (use any)"},
      {"-1", u2, "'-1': a negative number needs --signed or --float"},
      {"2.5", u2, "'2.5': a fraction or an exponent needs --float"},
      {"-129", s1, "'-129': does not fit a 1-byte signed value (-128 to 127)"},
      {"+128", s1, "'+128': does not fit a 1-byte signed value (-128 to 127)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string problem;
    EXPECT_FALSE(parseValue(c.text, c.format, TypeOptions::SignedAndFloat, &problem));
    EXPECT_EQ(problem, c.problem);
  }
}

}  // namespace
}  // namespace vantrel
