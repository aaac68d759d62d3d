#include "cli/value_parse.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

TEST(ValueParseTest, AcceptsDecimalAndHexWithinTheWidth) {
  struct Case {
    const char* text;
    int width;
    std::uint32_t value;
  };
  const Case cases[] = {{"0", 1, 0},
                        {"255", 1, 255},
                        {"0xff", 1, 255},
                        {"0XFF", 1, 255},
                        {"300", 2, 300},
                        {"0x10000", 3, 65536},
                        {"16777215", 3, 16777215},
                        {"4294967295", 4, 4294967295u},
                        {"0xFFFFFFFF", 4, 4294967295u},
                        {"007", 1, 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string problem;
    const auto value = parseTestValue(c.text, c.width, &problem);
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
  const Case cases[] = {
      {"", 1, "'' is not a number (decimal, or hex with 0x)"},
      {"0x", 1, "'0x' is not a number (decimal, or hex with 0x)"},
      {"12ab", 2, "'12ab' is not a number (decimal, or hex with 0x)"},
      {" 1", 2, "' 1' is not a number (decimal, or hex with 0x)"},
      {"-1", 4, "'-1' is not a number (decimal, or hex with 0x)"},
      {"256", 1, "'256' cannot occur in a 1-byte value (at most 255)"},
      {"0x1000000", 3, "'0x1000000' cannot occur in a 3-byte value (at most 16777215)"},
      {"4294967296", 4, "'4294967296' is past 4294967295"},
      {"99999999999999999999999", 4, "'99999999999999999999999' is past 4294967295"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string problem;
    EXPECT_FALSE(parseTestValue(c.text, c.width, &problem).has_value());
    EXPECT_EQ(problem, c.problem);
  }
}

}  // namespace
}  // namespace vantrel
