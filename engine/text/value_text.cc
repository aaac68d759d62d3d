#include "engine/text/value_text.h"

#include <charconv>

#include "engine/text/decimal_text.h"

namespace vantrel {

char* formatValue(char* out, std::uint64_t raw, const ValueFormat& format) {
  switch (format.type) {
    case ValueType::Unsigned:
      return decimal::writeUnsigned(out, raw);
    case ValueType::Signed:
      return decimal::writeSigned(out, signedValue(raw, format.width));
    case ValueType::Float:
      if (format.width == 4)
        return std::to_chars(out, out + kMaxValueText,
                             std::bit_cast<float>(static_cast<std::uint32_t>(raw)))
            .ptr;
      return std::to_chars(out, out + kMaxValueText, std::bit_cast<double>(raw)).ptr;
  }
  return out;
}

}  // namespace vantrel
