// Values as text, as each format reads them.
#include "engine/text/value_text.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <string>

namespace vantrel {
namespace {

std::uint64_t bitsOf(float f) { return std::bit_cast<std::uint32_t>(f); }
std::uint64_t bitsOf(double d) { return std::bit_cast<std::uint64_t>(d); }

TEST(ValueTextTest, ValuesAreWrittenAsTheTypeReadsThem) {
  struct Case {
    ValueFormat format;
    std::uint64_t raw;
    const char* text;
  };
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
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    char text[kMaxValueText];
    char* const end = formatValue(text, c.raw, c.format);
    EXPECT_EQ(std::string(text, static_cast<std::size_t>(end - text)), c.text);
  }
}

}  // namespace
}  // namespace vantrel
