// The decimal text of a counter that mostly grows by small steps, kept up to
// date digit by digit instead of being converted afresh at every step.
#ifndef VANTREL_ENGINE_DECIMAL_TEXT_H_
#define VANTREL_ENGINE_DECIMAL_TEXT_H_

#include <charconv>
#include <cstddef>
#include <cstdint>

namespace vantrel {

class DecimalText {
 public:
  // data() is followed by at least this many readable bytes, so that a caller
  // may copy this fixed length and then keep size() of it.
  static constexpr std::size_t kCopyBytes = 24;

  DecimalText() { set(0); }

  std::uint64_t value() const { return value_; }
  const char* data() const { return text_ + begin_; }
  std::size_t size() const { return kEnd - begin_; }

  void set(std::uint64_t value) {
    char digits[20];
    const auto length = static_cast<std::size_t>(std::to_chars(digits, digits + 20, value).ptr - digits);
    begin_ = kEnd - length;
    for (std::size_t i = 0; i < length; ++i) text_[begin_ + i] = digits[i];
    value_ = value;
  }

  // Any value is right; one a little above the current value is quick.
  void moveTo(std::uint64_t value) {
    if (value < value_ || value - value_ > kMaxStep) {
      set(value);
      return;
    }
    // Adds the step to the digits from the last one up, as on paper.
    std::uint64_t carry = value - value_;
    value_ = value;
    for (std::size_t i = kEnd - 1; carry != 0; --i) {
      if (i < begin_) {
        text_[i] = '0';
        begin_ = i;
      }
      const std::uint64_t digit = static_cast<std::uint64_t>(text_[i] - '0') + carry;
      text_[i] = static_cast<char>('0' + digit % 10);
      carry = digit / 10;
    }
  }

 private:
  // A step this large is converted afresh: it touches most digits anyway.
  static constexpr std::uint64_t kMaxStep = 1u << 20;
  // The digits are text_[begin_, kEnd): 20 at most, the length of 2^64 - 1.
  static constexpr std::size_t kEnd = 24;

  char text_[kEnd + kCopyBytes] = {};
  std::size_t begin_ = kEnd;
  std::uint64_t value_ = 0;
};

}  // namespace vantrel

#endif  // VANTREL_ENGINE_DECIMAL_TEXT_H_
