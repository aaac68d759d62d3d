// The float next to another, as std::nextafter gives it, but as plain
// arithmetic on the bits: nothing of the C library's (std::nextafter of a
// static libm sets errno through a symbol that is the C library's own
// private one, and a program that took it would run beside one release of
// that library only).
#ifndef VANTREL_ENGINE_TEXT_FLOAT_STEP_H_
#define VANTREL_ENGINE_TEXT_FLOAT_STEP_H_

#include <bit>
#include <cstdint>

namespace vantrel {

// The float after `from` in the direction of `to`: `to` when they are
// equal, a NaN when either is one; from the largest finite float on to an
// infinity, and from zero to the smallest subnormal of `to`'s sign.
inline float nextFloatToward(float from, float to) {
  if (from != from || to != to) return from + to;
  if (from == to) return to;
  if (from == 0.0f) {
    const float smallest = std::bit_cast<float>(std::uint32_t{1});
    return to > 0.0f ? smallest : -smallest;
  }
  std::uint32_t bits = std::bit_cast<std::uint32_t>(from);
  // Away from zero when `to` lies beyond `from` on its side of zero, else
  // toward it: the bits of a float's magnitude count up as it grows.
  if ((from < to) == (from > 0.0f)) {
    ++bits;
  } else {
    --bits;
  }
  return std::bit_cast<float>(bits);
}

}  // namespace vantrel

#endif  // VANTREL_ENGINE_TEXT_FLOAT_STEP_H_
