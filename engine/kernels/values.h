// Values read from bytes: how the bytes at an offset read as a number, for
// every kind of run.
#ifndef VANTREL_ENGINE_KERNELS_VALUES_H_
#define VANTREL_ENGINE_KERNELS_VALUES_H_

#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace vantrel {

enum class ValueType { Unsigned, Signed, Float };
enum class ByteOrder { Little, Big };

// How the bytes at an offset read as a value: width 1, 2, 3, 4 or 8 (Float:
// 4 or 8, IEEE 754).
struct ValueFormat {
  int width = 1;
  ValueType type = ValueType::Unsigned;
  ByteOrder order = ByteOrder::Little;
};

// True for the widths and types a run takes.
inline bool validFormat(const ValueFormat& format) {
  const int w = format.width;
  if (format.type == ValueType::Float) return w == 4 || w == 8;
  return w == 1 || w == 2 || w == 3 || w == 4 || w == 8;
}

// The value's bits at `p`: W bytes (1, 2, 3, 4 or 8), big-endian where kBig,
// as an unsigned number (no sign extension). For loops that fix the format
// at compile time.
template <int W, bool kBig>
std::uint64_t readValue(const unsigned char* p) {
  static_assert(W == 1 || W == 2 || W == 3 || W == 4 || W == 8);
  if constexpr (W == 1) {
    return p[0];
  } else if constexpr (W == 3) {
    return kBig ? (std::uint64_t{p[0]} << 16) | (std::uint64_t{p[1]} << 8) | p[2]
                : (std::uint64_t{p[2]} << 16) | (std::uint64_t{p[1]} << 8) | p[0];
  } else {
    using Word = std::conditional_t<W == 2, std::uint16_t,
                                    std::conditional_t<W == 4, std::uint32_t, std::uint64_t>>;
    Word w;
    std::memcpy(&w, p, sizeof w);
    if constexpr ((std::endian::native == std::endian::big) != kBig) {
      if constexpr (W == 2) w = static_cast<Word>(__builtin_bswap16(w));
      if constexpr (W == 4) w = __builtin_bswap32(w);
      if constexpr (W == 8) w = __builtin_bswap64(w);
    }
    return w;
  }
}

// readValue with the width (1, 2, 3, 4 or 8) and order chosen at run time.
inline std::uint64_t rawValueAt(const unsigned char* p, int width, ByteOrder order) {
  const bool big = order == ByteOrder::Big;
  switch (width) {
    case 1:
      return p[0];
    case 2:
      return big ? readValue<2, true>(p) : readValue<2, false>(p);
    case 3:
      return big ? readValue<3, true>(p) : readValue<3, false>(p);
    case 4:
      return big ? readValue<4, true>(p) : readValue<4, false>(p);
    default:
      return big ? readValue<8, true>(p) : readValue<8, false>(p);
  }
}

// The signed value of `raw`, a value of `width` bytes (1 to 8).
inline std::int64_t signedValue(std::uint64_t raw, int width) {
  const int unused = 64 - 8 * width;
  return static_cast<std::int64_t>(raw << unused) >> unused;
}

// The floating-point value of `raw`, a float (width 4) or a double.
inline double floatValue(std::uint64_t raw, int width) {
  if (width == 4) return std::bit_cast<float>(static_cast<std::uint32_t>(raw));
  return std::bit_cast<double>(raw);
}

}  // namespace vantrel

#endif  // VANTREL_ENGINE_KERNELS_VALUES_H_
