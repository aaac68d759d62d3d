// Decimal numbers held exactly, and compared exactly against the binary
// values of floats and doubles: a number typed with more digits than a
// double holds is neither rounded to a double nor to the width of the type
// it is compared with. Plain arithmetic on small big integers; fast enough
// for what a test is compiled from, and for the rare value a double's own
// comparison cannot decide.
#ifndef VANTREL_ENGINE_TEXT_EXACT_DECIMAL_H_
#define VANTREL_ENGINE_TEXT_EXACT_DECIMAL_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vantrel {

// ±digits × 10^exponent. `digits` has no leading or trailing zeros, and is
// empty for zero (then `negative` says only how it was typed). Exponents are
// held far past anything a float reaches, saturated at ±kExponentLimit.
struct Decimal {
  bool negative = false;
  std::string digits;
  std::int64_t exponent = 0;
};

inline constexpr std::int64_t kExponentLimit = std::int64_t{1} << 60;

// A number as typed: its value, and the place of the last digit typed
// (-1 for "97.5", 0 for "97", 3 for "1e3", -2 for "1.50"): the number stands
// for the values that round to it there.
struct TypedDecimal {
  Decimal value;
  std::int64_t lastPlace = 0;
};

// "[-]digits[.digits][(e|E)[+|-]digits]" with at least one digit before
// the e, or "[-]0x" and hex digits (an integer, any length). Nothing else: no
// spaces, no words, no '+' in front. nullopt when the text is not one.
std::optional<TypedDecimal> parseDecimal(std::string_view text);

// The sign of a - b: -1, 0 or 1. Zero equals zero whatever its sign.
int compareDecimals(const Decimal& a, const Decimal& b);

// The sign of d - x, exactly; x may be infinite (never NaN).
int compareWithDouble(const Decimal& d, double x);

// The sign of d - (a - b), exactly, for finite a and b (the difference is
// not rounded, and may exceed what a double holds).
int compareWithDifference(const Decimal& d, double a, double b);

// n minus (side < 0) or plus (side > 0) half a unit of its last place typed:
// the bounds of the values that round to it.
Decimal halfUnitAway(const TypedDecimal& n, int side);

// Of the values a float of `width` bytes (4 or 8) takes, infinities
// included: the least that is >= d (`ceiling`), or the greatest that is
// <= d. Returned as a double, which holds every such value exactly.
double ceilingIn(const Decimal& d, int width);
double floorIn(const Decimal& d, int width);
// The greatest value of the type that is < d.
double floorBelow(const Decimal& d, int width);

// An integer by sign and magnitude, for bounds of every integer type.
struct WholeNumber {
  bool negative = false;  // never for 0
  std::uint64_t magnitude = 0;
};

// d itself, when it is a whole number of magnitude below 2^64.
std::optional<WholeNumber> exactWhole(const Decimal& d);
// The least whole number >= d (`ceiling`) or the greatest <= d, when its
// magnitude is below 2^64; nullopt when it lies beyond, with *above saying
// on which side (true: above 2^64 - 1; false: below -(2^64 - 1)).
std::optional<WholeNumber> roundedWhole(const Decimal& d, bool ceiling, bool* above);

}  // namespace vantrel

#endif  // VANTREL_ENGINE_TEXT_EXACT_DECIMAL_H_
