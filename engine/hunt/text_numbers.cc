#include "engine/hunt/text_numbers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>

namespace vantrel {
namespace {

// A unit of the text beside a place, or one of these where there is none.
constexpr int kNothing = -1;    // beyond the file's edge
constexpr int kUndecided = -2;  // beyond the view's edge, which is not the file's

class Units {
 public:
  Units(const TextView& view, std::size_t at, TextForm form)
      : view_(view), at_(at), step_(static_cast<std::size_t>(textUnitBytes(form))) {}

  // The unit `i` units after (or, negative, before) the place.
  int operator()(long i) const {
    std::size_t pos = 0;
    if (i < 0) {
      const std::size_t back = static_cast<std::size_t>(-i) * step_;
      if (back > at_) return view_.atFileStart ? kNothing : kUndecided;
      pos = at_ - back;
    } else {
      pos = at_ + static_cast<std::size_t>(i) * step_;
    }
    if (pos + step_ > view_.size) return view_.atFileEnd ? kNothing : kUndecided;
    if (step_ == 1) return view_.data[pos];
    return view_.data[pos] | view_.data[pos + 1] << 8;
  }

 private:
  const TextView& view_;
  std::size_t at_;
  std::size_t step_;
};

bool isDigit(int c) { return c >= '0' && c <= '9'; }
bool isSign(int c) { return c == '+' || c == '-'; }
bool isExponentMark(int c) { return c == 'e' || c == 'E'; }
// What a sign may not follow to be a number's sign.
bool isWordLike(int c) {
  return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '_';
}

enum class Start { May, No, Undecided };

// Whether a number may start at the place, from what precedes it.
Start startAt(const Units& u) {
  const int c0 = u(0), p1 = u(-1);
  if (p1 == kUndecided) return Start::Undecided;
  if (isSign(c0)) {
    const int c1 = u(1);
    if (c1 == kUndecided) return Start::Undecided;
    return !isDigit(c1) || isWordLike(p1) ? Start::No : Start::May;
  }
  if (!isDigit(c0) || isDigit(p1) || p1 == '.') return Start::No;
  if (isExponentMark(p1) || isSign(p1)) {
    const int p2 = u(-2);
    if (p2 == kUndecided) return Start::Undecided;
    if (isExponentMark(p1)) return isDigit(p2) ? Start::No : Start::May;
    // After a sign: the exponent's ("1e+5"), the number's own ("-5"), or a
    // dash between words or numbers ("2020-05").
    if (isExponentMark(p2)) {
      const int p3 = u(-3);
      if (p3 == kUndecided) return Start::Undecided;
      if (isDigit(p3)) return Start::No;
    }
    if (!isWordLike(p2)) return Start::No;
  }
  return Start::May;
}

}  // namespace

TextRead readTextNumber(const TextView& view, std::size_t at, TextForm form, TextNumber* out) {
  const Units u(view, at, form);
  const Start start = startAt(u);
  if (start == Start::Undecided) return TextRead::Undecided;
  if (start == Start::No) return TextRead::None;
  constexpr long kMost = static_cast<long>(kMaxTextNumberChars);
  TextNumber n;
  char text[kMaxTextNumberChars + 8];
  std::size_t length = 0;
  long i = 0;
  bool undecided = false;
  // The unit at i, noting a view that ends too soon.
  const auto peek = [&](long k) {
    const int c = u(k);
    if (c == kUndecided) undecided = true;
    return c;
  };
  const auto take = [&](long k) { text[length++] = static_cast<char>(u(k)); };
  if (isSign(u(0))) {
    n.plus = u(0) == '+';
    n.negative = u(0) == '-';
    if (n.negative) take(0);
    i = 1;
  }
  while (isDigit(peek(i)) && i <= kMost) take(i++), ++n.integerDigits;
  if (undecided) return TextRead::Undecided;
  n.leadingZeros = n.integerDigits > 1 && u(n.plus || n.negative ? 1 : 0) == '0';
  if (peek(i) == '.' && isDigit(peek(i + 1))) {
    take(i++);
    while (isDigit(peek(i)) && i <= kMost) take(i++), ++n.fractionDigits;
  }
  if (undecided) return TextRead::Undecided;
  if (isExponentMark(peek(i))) {
    long j = i + 1;
    if (isSign(peek(j))) ++j;
    if (isDigit(peek(j))) {
      const std::size_t markAt = length;
      n.exponent = true;
      while (i < j) take(i++);
      while (isDigit(peek(i)) && i <= kMost) take(i++);
      std::from_chars(text + markAt + 1 + (text[markAt + 1] == '+' ? 1 : 0), text + length,
                      n.exponentValue);
    }
  }
  if (undecided) return TextRead::Undecided;
  if (i > kMost) return TextRead::None;
  // A longer run of digits and points goes on ("1.2.3").
  if (peek(i) == '.' && isDigit(peek(i + 1))) return TextRead::None;
  if (undecided) return TextRead::Undecided;
  const auto [end, ec] = std::from_chars(text, text + length, n.value);
  if (ec != std::errc() || end != text + length || !std::isfinite(n.value)) return TextRead::None;
  n.at = at;
  n.bytes = static_cast<std::size_t>(i) * static_cast<std::size_t>(textUnitBytes(form));
  *out = n;
  return TextRead::Number;
}

TextRead readTextNumberEndingAt(const TextView& view, std::size_t end, TextForm form,
                                TextNumber* out) {
  const std::size_t step = static_cast<std::size_t>(textUnitBytes(form));
  if (end > view.size) return view.atFileEnd ? TextRead::None : TextRead::Undecided;
  bool undecided = false;
  for (std::size_t k = 1; k <= kMaxTextNumberChars + 1 && k * step <= end; ++k) {
    TextNumber n;
    const TextRead r = readTextNumber(view, end - k * step, form, &n);
    if (r == TextRead::Undecided) undecided = true;
    if (r == TextRead::Number && n.at + n.bytes == end) {
      *out = n;
      return TextRead::Number;
    }
  }
  return undecided ? TextRead::Undecided : TextRead::None;
}

bool followTextNumber(const OffsetMap::Sides& sides, const TextView& view, TextForm form,
                      TextNumber* out) {
  if (sides.start && *sides.start < view.size &&
      readTextNumber(view, static_cast<std::size_t>(*sides.start), form, out) == TextRead::Number)
    return true;
  return sides.end && *sides.end <= view.size &&
         readTextNumberEndingAt(view, static_cast<std::size_t>(*sides.end), form, out) ==
             TextRead::Number;
}

bool textReplacement(const TextNumber& old, TextForm form, const std::string& typed,
                     std::string* bytes, std::string* problem) {
  const auto refuse = [&](const std::string& why) {
    *problem = why;
    return false;
  };
  std::size_t k = 0;
  bool negative = false;
  if (k < typed.size() && isSign(typed[k])) negative = typed[k++] == '-';
  // The value's digits, and where the point falls among them.
  std::string digits;
  long point = 0;
  if (typed.size() > k + 2 && typed[k] == '0' && (typed[k + 1] == 'x' || typed[k + 1] == 'X')) {
    std::uint64_t v = 0;
    const char* first = typed.data() + k + 2;
    const auto [end, ec] = std::from_chars(first, typed.data() + typed.size(), v, 16);
    if (ec != std::errc() || end != typed.data() + typed.size())
      return refuse("'" + typed + "' is not a number");
    digits = std::to_string(v);
    point = static_cast<long>(digits.size());
  } else {
    std::size_t before = 0, after = 0;
    while (k < typed.size() && isDigit(typed[k])) digits += typed[k++], ++before;
    if (k < typed.size() && typed[k] == '.') {
      ++k;
      while (k < typed.size() && isDigit(typed[k])) digits += typed[k++], ++after;
    }
    long exponent = 0;
    if (before + after > 0 && k < typed.size() && isExponentMark(typed[k])) {
      ++k;
      const char* first = typed.data() + k;
      if (k < typed.size() && typed[k] == '+') ++first;
      const auto [end, ec] = std::from_chars(first, typed.data() + typed.size(), exponent);
      if (ec != std::errc() || first == typed.data() + typed.size())
        k = 0;
      else
        k = static_cast<std::size_t>(end - typed.data());
    }
    if (before + after == 0 || k != typed.size())
      return refuse("'" + typed + "' is not a number that text can hold");
    if (exponent > static_cast<long>(kMaxTextNumberChars) ||
        exponent < -static_cast<long>(kMaxTextNumberChars))
      return refuse("'" + typed + "' is too long to write without an exponent");
    point = static_cast<long>(before) + exponent;
  }
  // Whole and fraction parts, zeros added where the point falls outside.
  std::string whole, fraction;
  if (point <= 0) {
    whole = "0";
    fraction = std::string(static_cast<std::size_t>(-point), '0') + digits;
  } else if (static_cast<std::size_t>(point) >= digits.size()) {
    whole = digits + std::string(static_cast<std::size_t>(point) - digits.size(), '0');
  } else {
    whole = digits.substr(0, static_cast<std::size_t>(point));
    fraction = digits.substr(static_cast<std::size_t>(point));
  }
  const std::size_t firstNonZero = whole.find_first_not_of('0');
  whole = firstNonZero == std::string::npos ? "0" : whole.substr(firstNonZero);
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  // As the program wrote the old value: its fraction digits (a mantissa's
  // less its exponent), its leading zeros' width.
  const long oldFraction =
      old.exponent ? std::max(0L, old.fractionDigits - old.exponentValue) : old.fractionDigits;
  if (static_cast<long>(fraction.size()) < oldFraction)
    fraction.append(static_cast<std::size_t>(oldFraction) - fraction.size(), '0');
  if (old.leadingZeros && !old.exponent &&
      whole.size() < static_cast<std::size_t>(old.integerDigits))
    whole.insert(0, static_cast<std::size_t>(old.integerDigits) - whole.size(), '0');
  const bool zero = whole.find_first_not_of('0') == std::string::npos &&
                    fraction.find_first_not_of('0') == std::string::npos;
  std::string text;
  if (negative && !zero)
    text += '-';
  else if (old.plus)
    text += '+';
  text += whole;
  if (!fraction.empty()) text += '.' + fraction;
  if (text.size() > kMaxTextNumberChars)
    return refuse("'" + typed + "' is too long to write as text");
  bytes->clear();
  for (const char c : text) {
    bytes->push_back(c);
    if (form == TextForm::Utf16le) bytes->push_back('\0');
  }
  return true;
}

}  // namespace vantrel
