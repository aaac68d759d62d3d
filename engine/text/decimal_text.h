// Decimal text, every number of every report: the plain conversions, which
// define the text, and beside them the fast forms for the report's lines:
// the text of a counter that mostly grows by small steps (a match number,
// an offset), kept ready and stepped forward instead of converted afresh,
// and the signed 32-bit text of a value. The fast forms store whole 64-bit
// words, so they may write up to kOvershoot bytes past the end of their
// text; the caller leaves that room. On a big-endian processor, where the
// words would land the wrong way round, the plain conversions are used
// instead.
#ifndef VANTREL_ENGINE_TEXT_DECIMAL_TEXT_H_
#define VANTREL_ENGINE_TEXT_DECIMAL_TEXT_H_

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

// The plain conversions: at most 20 characters, no more written.
inline char* writeUnsigned(char* out, std::uint64_t value) {
  return std::to_chars(out, out + 20, value).ptr;
}
inline char* writeSigned(char* out, std::int64_t value) {
  return std::to_chars(out, out + 20, value).ptr;
}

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

// Writes value as a signed 32-bit number, as the report has it. Random
// values have either sign and nine or ten digits about equally often, which
// a processor cannot foresee: the minus sign and the leading one or two
// digits are stored whatever they are and the text moved on by their length,
// without a branch.
inline char* writeValue(char* out, std::uint32_t value) {
  if constexpr (!kWordsWork) return writeSigned(out, static_cast<std::int32_t>(value));
  const std::uint32_t negative = value >> 31;
  const std::uint32_t magnitude = negative != 0 ? 0u - value : value;
  *out = '-';
  out += negative;
  if (magnitude >= 100000000) {
    const std::uint32_t top = magnitude / 100000000;  // 1 to 21
    // Its one or two digits are the first bytes of its entry; a TAB stored
    // after a single digit is overwritten by the digits that follow.
    const auto topText = static_cast<std::uint16_t>(kValueThenTab.entry[top]);
    std::memcpy(out, &topText, sizeof topText);
    out += 1 + (top >= 10 ? 1 : 0);
    store(out, digitsHighFirst(magnitude - top * 100000000) | kAscii);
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
// bytes of a word in the order they are written. A step of up to 9 changes
// only the last two digits, unless the tens carry on: it is added to the
// last digit's byte, and a carry out of it taken from that byte and added
// to the tens' byte, chosen without a branch, since which steps carry is
// what a processor cannot foresee. Other steps convert the text afresh.
// Plain data, so that a copy held in a loop can live in registers.
class CounterText {
 public:
  CounterText() { set(0); }

  std::uint64_t value() const { return value_; }

  void set(std::uint64_t value) {
    value_ = value;
    wide_ = !decimal::kWordsWork || value >= kFastLimit;
    if (wide_) {
      maxStep_ = 0;
      return;
    }
    build(wordOf(value % kWordLimit), wordOf(value / kWordLimit));
  }

  // Any value is right; one from 1 to 9 above the current value is quick.
  void moveTo(std::uint64_t value) {
    const std::uint64_t step = value - value_;  // a value below wraps to a large step
    if (step > maxStep_) {
      set(value);
      return;
    }
    const bool carry = step > room_;
    const std::int64_t tensRoom = tensRoom_ - (carry ? 1 : 0);
    if (tensRoom < 0) {  // the tens carry on too
      set(value);
      return;
    }
    tail_ += (step << lastShift_) - (carry ? tenLessOneTen_ : 0);
    room_ = room_ + (carry ? 10 : 0) - step;
    tensRoom_ = tensRoom;
    value_ = value;
  }

  // The text as two words to store, for writers that gather everything a
  // line needs before they store any of it: their stores go through char
  // pointers, which may alias anything, so a field read after one would have
  // to wait for it. Meaningless when wide().
  struct Words {
    std::uint64_t head, tail;
    std::size_t headLength, tailLength;  // the tail's includes the TAB
  };
  bool wide() const { return wide_; }
  Words words() const { return {head_, tail_, headLength_, tailLength_ + 1}; }
  static char* write(char* out, const Words& words) {
    decimal::store(out, words.head);
    out += words.headLength;
    decimal::store(out, words.tail);
    return out + words.tailLength;
  }

  // Writes the text and the TAB; see kOvershoot.
  char* write(char* out) const {
    if (wide_) {
      out = decimal::writeUnsigned(out, value_);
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

  // The digits of below < 10^8, one a byte, the lowest in the lowest byte.
  static std::uint64_t wordOf(std::uint64_t below) {
    return decimal::swapBytes(decimal::digitsHighFirst(static_cast<std::uint32_t>(below)));
  }

  // The text words from the digits 0 to 7 (low) and 8 to 15 (high).
  void build(std::uint64_t low, std::uint64_t high) {
    const std::size_t length = high != 0  ? 8 + decimal::digitCount(high)
                               : low != 0 ? decimal::digitCount(low)
                                          : 1;
    tailLength_ = length < 7 ? length : 7;
    headLength_ = length - tailLength_;
    // Digits 0 to 6, then their text in writing order.
    const std::uint64_t tail = (low & 0x00FFFFFFFFFFFFFFull) | (decimal::kAscii >> 8);
    tail_ = (decimal::swapBytes(tail) >> (8 * (8 - tailLength_))) |
            (std::uint64_t{'\t'} << (8 * tailLength_));
    const std::uint64_t head = (low >> 56) | (high << 8);  // digits 7 to 14
    head_ = headLength_ == 0
                ? 0
                : decimal::swapBytes(head | decimal::kAscii) >> (8 * (8 - headLength_));
    lastShift_ = static_cast<unsigned>(8 * (tailLength_ - 1));
    room_ = 9 - (low & 0xFF);
    tensRoom_ = 9 - static_cast<std::int64_t>((low >> 8) & 0xFF);
    // Below 10 there is no tens byte in the tail: every step converts afresh.
    maxStep_ = value_ >= 10 ? 9 : 0;
    tenLessOneTen_ =
        maxStep_ == 0 ? 0
                      : (std::uint64_t{10} << lastShift_) - (std::uint64_t{1} << (lastShift_ - 8));
  }

  std::uint64_t value_ = 0;
  std::uint64_t maxStep_ = 0;  // the largest step taken without converting afresh
  std::uint64_t room_ = 0;     // how far the last digit may rise without a carry
  std::int64_t tensRoom_ = 0;  // the same for the tens
  std::uint64_t head_ = 0;
  std::uint64_t tail_ = 0;
  std::uint64_t tenLessOneTen_ = 0;  // a carry: 10 off the last digit, 1 onto the tens
  std::size_t headLength_ = 0;
  std::size_t tailLength_ = 1;
  unsigned lastShift_ = 0;
  // From 10^15 on, the text is converted afresh at every write.
  bool wide_ = false;
};

}  // namespace vantrel

#endif  // VANTREL_ENGINE_TEXT_DECIMAL_TEXT_H_
