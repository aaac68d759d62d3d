#include "engine/text/value_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "engine/text/decimal_text.h"

namespace vantrel {
namespace {

// The shortest digits that read back as `value`, written plainly where its
// decimal exponent is from -6 to 20 (100000, 0.0001, 100000000000000000000)
// and with an exponent elsewhere (1e-07, 1e+21): a value that a person
// looks for, say 100000 gold, reads as it is written. The digits are those
// of the shortest scientific text, so that a large value is not written out
// to its last binary digit (1e20 as a float is 100000000000000000000, not
// 100000002004087734272).
template <typename T>
char* writeFloat(char* out, T value) {
  char* const end = out + kMaxValueText;
  if (!std::isfinite(value)) return std::to_chars(out, end, value).ptr;
  char text[kMaxValueText];
  const char* const textEnd =
      std::to_chars(text, text + sizeof text, value, std::chars_format::scientific).ptr;
  const char* const e = std::find(static_cast<const char*>(text), textEnd, 'e');
  int exponent = 0;
  std::from_chars(e[1] == '+' ? e + 2 : e + 1, textEnd, exponent);
  if (exponent < -6 || exponent > 20)
    return std::copy(static_cast<const char*>(text), textEnd, out);
  const char* from = text;
  if (*from == '-') *out++ = *from++;
  char digits[kMaxValueText];
  std::size_t count = 0;
  for (; from != e; ++from)
    if (*from != '.') digits[count++] = *from;
  if (exponent < 0) {
    *out++ = '0';
    *out++ = '.';
    out = std::fill_n(out, -exponent - 1, '0');
    return std::copy(digits, digits + count, out);
  }
  const auto whole = static_cast<std::size_t>(exponent) + 1;
  if (count <= whole)
    return std::fill_n(std::copy(digits, digits + count, out), whole - count, '0');
  out = std::copy(digits, digits + whole, out);
  *out++ = '.';
  return std::copy(digits + whole, digits + count, out);
}

}  // namespace

char* formatValue(char* out, std::uint64_t raw, const ValueFormat& format) {
  switch (format.type) {
    case ValueType::Unsigned:
      return decimal::writeUnsigned(out, raw);
    case ValueType::Signed:
      return decimal::writeSigned(out, signedValue(raw, format.width));
    case ValueType::Float:
      if (format.width == 4)
        return writeFloat(out, std::bit_cast<float>(static_cast<std::uint32_t>(raw)));
      return writeFloat(out, std::bit_cast<double>(raw));
  }
  return out;
}

}  // namespace vantrel
