// Decimal text written fast, for the report's lines: the text of a counter
// that mostly grows by small steps (a match number, an offset), kept ready
// and stepped forward instead of converted afresh, and the signed 32-bit
// text of a value. Both store whole 64-bit words, so they may write up to
// kOvershoot bytes past the end of their text; the caller leaves that room.
// On a big-endian processor, where the words would land the wrong way
// round, the plain conversions are used instead.
#ifndef VANTREL_ENGINE_DECIMAL_TEXT_H_
#define VANTREL_ENGINE_DECIMAL_TEXT_H_

#include <bit>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vantrel {
namespace decimal {

inline constexpr std::size_t kOvershoot = 24;
inline constexpr bool kWordsWork = std::endian::native == std::endian::little;
inline constexpr std::uint64_t kAscii = 0x3030303030303030ull;
inline constexpr std::uint64_t kBytes1 = 0x0101010101010101ull;

inline void store(char* out, std::uint64_t word) { std::memcpy(out, &word, sizeof word); }

inline std::uint64_t swapBytes(std::uint64_t x) {
#if defined(__GNUC__) || defined(__clang__)
  return __builtin_bswap64(x);
#else
  x = ((x & 0x00000000FFFFFFFFull) << 32) | (x >> 32);
  x = ((x & 0x0000FFFF0000FFFFull) << 16) | ((x >> 16) & 0x0000FFFF0000FFFFull);
  return ((x & 0x00FF00FF00FF00FFull) << 8) | ((x >> 8) & 0x00FF00FF00FF00FFull);
#endif
}

// The digits of n < 10^8, most significant in the lowest byte, with leading
// zeros: splits into halves of four digits, then pairs, then single digits,
// dividing by multiplying (exact for these ranges).
inline std::uint64_t digitsHighFirst(std::uint32_t n) {
  std::uint64_t x = (n / 10000) | (static_cast<std::uint64_t>(n % 10000) << 32);
  std::uint64_t y = ((x * 10486) >> 20) & 0x0000007F0000007Full;
  x = y | ((x - y * 100) << 16);
  y = ((x * 103) >> 10) & 0x000F000F000F000Full;
  return y | ((x - y * 10) << 8);
}

// The number of significant digits in a word of digits kept lowest first.
inline std::size_t digitCount(std::uint64_t lowFirst) {
  return lowFirst == 0 ? 0 : (71 - static_cast<std::size_t>(std::countl_zero(lowFirst))) / 8;
}

// The text of 0 to 999 followed by `separator`, in the low bytes of a word,
// and its length (separator included) in the top byte.
struct SmallValues {
  std::uint64_t entry[1000];
  constexpr explicit SmallValues(std::uint64_t separator, std::uint64_t separatorLength) : entry() {
    for (std::uint64_t v = 0; v < 1000; ++v) {
      std::uint64_t text = 0, length = 0;
      for (std::uint64_t rest = v, place = v >= 100  ? 100
                                           : v >= 10 ? 10
                                                     : 1;
           place > 0; place /= 10) {
        text |= ('0' + rest / place) << (8 * length++);
        rest %= place;
      }
      entry[v] = text | (separator << (8 * length)) | ((length + separatorLength) << 56);
    }
  }
};
inline constexpr SmallValues kValueThenTab{'\t', 1};
inline constexpr SmallValues kValueThenLineEnd{'\r' | ('\n' << 8), 2};

// Writes value as a signed 32-bit number, as the report has it.
inline char* writeValue(char* out, std::uint32_t value) {
  if constexpr (!kWordsWork)
    return std::to_chars(out, out + 11, static_cast<std::int32_t>(value)).ptr;
  std::uint32_t magnitude = value;
  if (static_cast<std::int32_t>(value) < 0) {
    *out++ = '-';
    magnitude = 0u - value;
  }
  if (magnitude >= 100000000) {
    const std::uint32_t top = magnitude / 100000000;  // 1 to 42
    magnitude %= 100000000;
    if (top >= 10) *out++ = static_cast<char>('0' + top / 10);
    *out++ = static_cast<char>('0' + top % 10);
    store(out, digitsHighFirst(magnitude) | kAscii);
    return out + 8;
  }
  const std::uint64_t digits = digitsHighFirst(magnitude);
  // Leading zeros are the low bytes that are zero; the value 0 keeps one.
  const std::size_t zeros =
      digits == 0 ? 7 : static_cast<std::size_t>(std::countr_zero(digits)) / 8;
  store(out, (digits >> (8 * zeros)) | (kAscii >> (8 * zeros)));
  return out + 8 - zeros;
}

// writeValue and then the separator of `table`.
inline char* writeValueThen(char* out, std::uint32_t value, const SmallValues& table,
                            std::uint64_t separator, std::size_t separatorLength) {
  if (kWordsWork && value < 1000) {
    const std::uint64_t entry = table.entry[value];
    store(out, entry);
    return out + (entry >> 56);
  }
  out = writeValue(out, value);
  store(out, separator);
  return out + separatorLength;
}

}  // namespace decimal

// The text of a counter followed by a TAB, kept ready to be stored as two
// words: `head_` holds the leading digits (headLength_ of them, 0 to 8) and
// `tail_` the last ones (tailLength_, 1 to 7) and the TAB, each as the
// bytes of a word in the order they are written. A step that leaves the
// tens unchanged only adds to the last digit's byte; other steps go through
// the digit words (below) and rebuild the text. Plain data, so that a copy
// held in a loop can live in registers.
class CounterText {
 public:
  CounterText() { set(0); }

  std::uint64_t value() const { return value_; }

  void set(std::uint64_t value) {
    value_ = value;
    wide_ = !decimal::kWordsWork || value >= kFastLimit;
    if (wide_) {
      room_ = 0;
      return;
    }
    low_ = wordOf(value % kWordLimit);
    high_ = wordOf(value / kWordLimit);
    rebuild();
  }

  // Any value is right; one from 1 to 9 above the current value is quick.
  void moveTo(std::uint64_t value) {
    const std::uint64_t step = value - value_;
    if (step <= room_) {  // a value below the current one wraps to a large step
      value_ = value;
      room_ -= step;
      low_ += step;
      tail_ += step << lastShift_;
      return;
    }
    if (wide_ || value < value_ || step > 9 || value >= kFastLimit) {
      set(value);
      return;
    }
    value_ = value;
    if (addTo(low_, step)) addTo(high_, 1);  // below 10^15, so high_ cannot carry
    rebuild();
  }

  // Writes the text and the TAB; see kOvershoot.
  char* write(char* out) const {
    if (wide_) {
      out = std::to_chars(out, out + 20, value_).ptr;
      *out = '\t';
      return out + 1;
    }
    decimal::store(out, head_);
    out += headLength_;
    decimal::store(out, tail_);
    return out + tailLength_ + 1;
  }

 private:
  static constexpr std::uint64_t kWordLimit = 100000000;            // 10^8: one word of digits
  static constexpr std::uint64_t kFastLimit = 1000000000000000ull;  // 10^15: 8 + 7 digits
  static constexpr std::uint64_t kBias = 0xF6F6F6F6F6F6F6F6ull;

  static std::uint64_t wordOf(std::uint64_t below) {
    return decimal::swapBytes(decimal::digitsHighFirst(static_cast<std::uint32_t>(below)));
  }

  // Adds step (1 to 9) to a word of digits; true when it carries out of the
  // word. Every digit byte gets 246 added, so that a digit that reaches 10
  // overflows its byte and carries into the next; the bytes that did not
  // overflow (their top bit is set) then get the 246 taken back.
  static bool addTo(std::uint64_t& word, std::uint64_t step) {
    const std::uint64_t biased = word + kBias + step;
    word = biased - ((biased >> 7) & decimal::kBytes1) * 0xF6;
    return (biased >> 63) == 0;
  }

  // The text words from the digit words.
  void rebuild() {
    const std::size_t length = high_ != 0  ? 8 + decimal::digitCount(high_)
                               : low_ != 0 ? decimal::digitCount(low_)
                                           : 1;
    tailLength_ = length < 7 ? length : 7;
    headLength_ = length - tailLength_;
    // Digits 0 to 6 lowest first, then their text in writing order.
    const std::uint64_t tail = (low_ & 0x00FFFFFFFFFFFFFFull) | (decimal::kAscii >> 8);
    tail_ = (decimal::swapBytes(tail) >> (8 * (8 - tailLength_))) |
            (std::uint64_t{'\t'} << (8 * tailLength_));
    const std::uint64_t head = (low_ >> 56) | (high_ << 8);  // digits 7 to 14
    head_ = headLength_ == 0
                ? 0
                : decimal::swapBytes(head | decimal::kAscii) >> (8 * (8 - headLength_));
    lastShift_ = static_cast<unsigned>(8 * (tailLength_ - 1));
    room_ = 9 - (low_ & 0xFF);
  }

  std::uint64_t value_ = 0;
  std::uint64_t room_ = 0;  // how far the last digit may rise without a carry
  std::uint64_t low_ = 0;   // digits 0 to 7, lowest first
  std::uint64_t high_ = 0;  // digits 8 to 15
  std::uint64_t head_ = 0;
  std::uint64_t tail_ = 0;
  std::size_t headLength_ = 0;
  std::size_t tailLength_ = 1;
  unsigned lastShift_ = 0;
  // From 10^15 on, the text is converted afresh at every write.
  bool wide_ = false;
};

}  // namespace vantrel

#endif  // VANTREL_ENGINE_DECIMAL_TEXT_H_
