// Numbers as every command line takes them: test values, and the N of
// up:N and down:N. One parser, so that a value is read and refused in the
// same words by every program.
#ifndef VANTREL_CLI_VALUE_PARSE_H_
#define VANTREL_CLI_VALUE_PARSE_H_

#include <cstdint>
#include <optional>
#include <string>

#include "engine/series/value_tests.h"

namespace vantrel {

// What a program offers beyond unsigned values: where it has --signed and
// --float, a refusal says which of them a number needs.
enum class TypeOptions { None, SignedAndFloat };

// Parses a number that a value of `format` can hold: integers in decimal or
// 0x hex, with an optional leading + (and - for signed values); floats in
// decimal or exponent form, inf and infinity in any case, with either sign.
// Returns the value's bits as the format stores them (the low 8 * width
// bits; a negative integer in two's complement, a float as its IEEE bits).
// On failure returns nothing and sets *problem to "'TEXT': why".
std::optional<std::uint64_t> parseValue(const std::string& text, const ValueFormat& format,
                                        TypeOptions options, std::string* problem);

// vantrel-compare's values: unsigned, of `width` bytes (1 to 4).
std::optional<std::uint32_t> parseTestValue(const std::string& text, int width,
                                            std::string* problem);

// A plain unsigned count: decimal or 0x hex, with an optional leading +.
// Nothing when `text` is not one; *outOfRange is set when it is one past
// 64 bits.
std::optional<std::uint64_t> parseCount(const std::string& text, bool* outOfRange);

// Whether `text` is written as a number (a digit, a sign or a point first;
// for floats also inf, infinity or nan in any case), right or wrong: what
// tells a number from a word.
bool looksLikeNumber(const std::string& text, ValueType type);

}  // namespace vantrel

#endif  // VANTREL_CLI_VALUE_PARSE_H_
