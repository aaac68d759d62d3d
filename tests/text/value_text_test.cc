// Values as text, as each format reads them.
#include "engine/text/value_text.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <string>

namespace vantrel {
namespace {

// The 32 bits are widened with zeros above them, as a raw value of width 4 is given. The
// argument's type picks the overload, so 0.1f and 0.1 give different raw values for the same
// expected text.
std::uint64_t bitsOf(float f) { return std::bit_cast<std::uint32_t>(f); }
std::uint64_t bitsOf(double d) { return std::bit_cast<std::uint64_t>(d); }

TEST(ValueTextTest, ValuesAreWrittenAsTheTypeReadsThem) {
  struct Case {
    ValueFormat format;
    std::uint64_t raw;
    const char* text;
  };
  // The same bits appear under more than one type: 0xFFFFFFFF is 4294967295 unsigned and -1
  // signed. At width 3 the sign is bit 23, so 0x800000 reads as 8388608 - 16777216 = -8388608. A
  // written exponent has at least two digits, as in 1e-07, and negative zero keeps its sign.
  const Case cases[] = {
      {{4, ValueType::Unsigned}, 0xFFFFFFFF, "4294967295"},
      {{8, ValueType::Unsigned}, ~std::uint64_t{0}, "18446744073709551615"},
      {{4, ValueType::Signed}, 0xFFFFFFFF, "-1"},
      {{3, ValueType::Signed}, 0x800000, "-8388608"},
      {{8, ValueType::Signed}, 0x8000000000000000ull, "-9223372036854775808"},
      {{4, ValueType::Float}, bitsOf(0.1f), "0.1"},
      {{4, ValueType::Float}, bitsOf(-2.5f), "-2.5"},
      {{4, ValueType::Float}, bitsOf(1e30f), "1e+30"},
      {{8, ValueType::Float}, bitsOf(0.1), "0.1"},
      {{8, ValueType::Float}, bitsOf(std::numeric_limits<double>::infinity()), "inf"},
      {{4, ValueType::Float}, bitsOf(std::numeric_limits<float>::quiet_NaN()), "nan"},
      {{8, ValueType::Float}, bitsOf(-1.7976931348623157e308), "-1.7976931348623157e+308"},
      // Plain from an exponent of -6 to one of 20; the digits are the
      // shortest, never the value's binary expansion.
      {{8, ValueType::Float}, bitsOf(100000.0), "100000"},
      {{4, ValueType::Float}, bitsOf(100000.0f), "100000"},
      {{8, ValueType::Float}, bitsOf(0.0001), "0.0001"},
      {{8, ValueType::Float}, bitsOf(-0.000001), "-0.000001"},
      {{8, ValueType::Float}, bitsOf(1e-7), "1e-07"},
      {{8, ValueType::Float}, bitsOf(1.5e-7), "1.5e-07"},
      {{8, ValueType::Float}, bitsOf(1e20), "100000000000000000000"},
      {{4, ValueType::Float}, bitsOf(1e20f), "100000000000000000000"},
      {{8, ValueType::Float}, bitsOf(1.2345678901234567e20), "123456789012345670000"},
      {{8, ValueType::Float}, bitsOf(1e21), "1e+21"},
      {{4, ValueType::Float}, bitsOf(123456.7f), "123456.7"},
      {{8, ValueType::Float}, bitsOf(-0.0), "-0"},
      {{8, ValueType::Float}, bitsOf(1.2345678901234567e-6), "0.0000012345678901234567"},
  };
  for (const Case& c : cases) {
    // Names the failing case by its expected text.
    SCOPED_TRACE(c.text);
    char text[kMaxValueText];
    char* const end = formatValue(text, c.raw, c.format);
    // The length comes from the returned end, so the check does not count on a terminator in the
    // uninitialized buffer.
    EXPECT_EQ(std::string(text, static_cast<std::size_t>(end - text)), c.text);
  }
}

}  // namespace
}  // namespace vantrel
