// The one table of how a number field's text reads, shared by the logic's
// test of parseFieldNumber and the Qt dialog's test of its fields.
#ifndef VANTREL_TESTS_UI_FIELD_NUMBER_CASES_H_
#define VANTREL_TESTS_UI_FIELD_NUMBER_CASES_H_

#include <cstdint>

namespace vantrel::testing {

struct FieldNumberCase {
  const char* text;
  std::uint32_t value;
};

inline constexpr FieldNumberCase kFieldNumberCases[] = {
    {"", 0},
    {"letters", 0},
    {"  42", 42},
    {"\t7", 7},
    {"12ab", 12},
    {"300", 300},
    {"4294967295", 4294967295u},
    {"4294967296", 0},
    {"99999999999999999999", 0},
    {"-5", 0},
    {"007", 7},
    {"1 2", 1},
    {"300 gold", 300},
};

}  // namespace vantrel::testing

#endif  // VANTREL_TESTS_UI_FIELD_NUMBER_CASES_H_
