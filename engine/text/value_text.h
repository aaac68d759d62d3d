// A value as text, as the format reads it.
#ifndef VANTREL_ENGINE_TEXT_VALUE_TEXT_H_
#define VANTREL_ENGINE_TEXT_VALUE_TEXT_H_

#include <cstddef>
#include <cstdint>

#include "engine/kernels/values.h"

namespace vantrel {

// The longest text formatValue writes.
inline constexpr std::size_t kMaxValueText = 32;

// Writes the value of `raw` as the format reads it: unsigned or signed
// decimal, or for floats the shortest text that reads back as the same
// value, without an exponent where the exponent would be from -6 to 20
// ("0.1", "-2.5", "100000", "0.0001", "1e-07", "1e+30", "inf", "nan").
// Returns the end.
char* formatValue(char* out, std::uint64_t raw, const ValueFormat& format);

}  // namespace vantrel

#endif  // VANTREL_ENGINE_TEXT_VALUE_TEXT_H_
