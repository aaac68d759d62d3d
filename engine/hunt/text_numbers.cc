#include "engine/hunt/text_numbers.h"

#include <algorithm>
#include <cfloat>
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

// The same units where the view holds every one a reading looks at (three
// before the place, kMaxTextNumberChars + 4 from it): no edge to check.
template <std::size_t kStep>
class InnerUnits {
 public:
  explicit InnerUnits(const unsigned char* at) : at_(at) {}
  int operator()(long i) const {
    const unsigned char* p = at_ + i * static_cast<long>(kStep);
    if constexpr (kStep == 1) {
      return *p;
    } else {
      return p[0] | p[1] << 8;
    }
  }

 private:
  const unsigned char* at_;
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
template <typename U>
Start startAt(const U& u) {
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

constexpr double kExactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                        1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The value of `digits` with its last `fraction` of them after the point,
// where it can be had exactly: digits that a double holds exactly (below
// 2^53) divided by a power of ten a double holds exactly (up to 10^22) is
// rounded once, to the double nearest the decimal, as from_chars rounds.
// False where the digits are more or the rounding cannot be trusted (x87
// arithmetic rounds twice), for from_chars to decide.
//
// The value of a number's characters text[0, length) (as readTextNumber
// gathers them: '-', digits, '.', digits; no exponent) where it can be had
// exactly without from_chars (exactOf).
bool exactOf(std::uint64_t digits, int fraction, bool negative, double* out) {
  if (digits >= std::uint64_t{1} << 53) return false;
  double value = static_cast<double>(digits);
  if (fraction > 0) {
#if defined(FLT_EVAL_METHOD) && FLT_EVAL_METHOD == 0
    if (fraction > 22) return false;
    value /= kExactPowersOfTen[fraction];
#else
    return false;
#endif
  }
  *out = negative ? -value : value;
  return true;
}

bool exactValue(const char* text, std::size_t length, double* out) {
  std::size_t k = 0;
  const bool negative = length > 0 && text[0] == '-';
  if (negative) ++k;
  std::uint64_t digits = 0;
  int kept = 0, fraction = -1;
  for (; k < length; ++k) {
    const char c = text[k];
    if (c == '.') {
      fraction = 0;
      continue;
    }
    // 19 digits fit a 64-bit word (leading zeros among them).
    if (++kept > 19) return false;
    digits = digits * 10 + static_cast<std::uint64_t>(c - '0');
    if (fraction >= 0) ++fraction;
  }
  return exactOf(digits, fraction, negative, out);
}

// readTextNumber with `u` the units about the place.
template <typename U>
TextRead readWith(const U& u, std::size_t at, TextForm form, TextNumber* out) {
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
  if (n.exponent || !exactValue(text, length, &n.value)) {
    const auto [end, ec] = std::from_chars(text, text + length, n.value);
    if (ec != std::errc() || end != text + length || !std::isfinite(n.value)) return TextRead::None;
  }
  n.at = at;
  n.bytes = static_cast<std::size_t>(i) * static_cast<std::size_t>(textUnitBytes(form));
  *out = n;
  return TextRead::Number;
}

// readTextNumber in ASCII at p, inside the view, for the common forms: a
// sign that follows no word, or a digit that follows none of a number's
// characters; digits and a fraction, no exponent. False where the place
// needs the whole reading (readWith), which then decides.
bool readPlainAscii(const unsigned char* p, std::size_t at, TextNumber* out) {
  const unsigned char* q = p;
  bool plus = false, negative = false;
  if (isSign(*q)) {
    if (!isDigit(q[1]) || isWordLike(p[-1])) return false;
    plus = *q == '+';
    negative = *q == '-';
    ++q;
  } else {
    if (!isDigit(*q)) return false;
    const int before = p[-1];
    // After a digit or a point: no number; after a sign or an exponent's
    // mark: the whole reading tells.
    if (isDigit(before) || before == '.' || isSign(before) || isExponentMark(before)) return false;
  }
  // The digits' value as they go by (19 of them fit a 64-bit word, leading
  // zeros among them; more are from_chars's).
  // The view holds kMaxTextNumberChars + 8 bytes from p: a run that goes
  // on past the longest number stops at `most`, and the whole reading tells.
  const unsigned char* const most = p + kMaxTextNumberChars + 1;
  std::uint64_t value = 0;
  const unsigned char* digits = q;
  while (q < most && isDigit(*q)) value = value * 10 + static_cast<std::uint64_t>(*q++ - '0');
  const auto integerDigits = static_cast<int>(q - digits);
  int fractionDigits = 0;
  if (*q == '.' && isDigit(q[1])) {
    ++q;
    const unsigned char* fraction = q;
    while (q < most && isDigit(*q)) value = value * 10 + static_cast<std::uint64_t>(*q++ - '0');
    fractionDigits = static_cast<int>(q - fraction);
    // A longer run of digits and points goes on ("1.2.3").
    if (*q == '.' && isDigit(q[1])) return false;
  }
  if (q == most || isExponentMark(*q) || q - p > static_cast<long>(kMaxTextNumberChars) ||
      integerDigits + fractionDigits > 19)
    return false;
  double exact = 0;
  if (!exactOf(value, fractionDigits, negative, &exact)) return false;
  out->at = at;
  out->bytes = static_cast<std::size_t>(q - p);
  out->value = exact;
  out->plus = plus;
  out->negative = negative;
  out->integerDigits = integerDigits;
  out->leadingZeros = integerDigits > 1 && *digits == '0';
  out->fractionDigits = fractionDigits;
  out->exponent = false;
  out->exponentValue = 0;
  return true;
}

}  // namespace

TextRead readTextNumber(const TextView& view, std::size_t at, TextForm form, TextNumber* out) {
  // Most places lie well inside the view: their units are read unchecked.
  const auto step = static_cast<std::size_t>(textUnitBytes(form));
  if (at >= 3 * step && at < view.size && view.size - at >= (kMaxTextNumberChars + 8) * step) {
    if (form == TextForm::Ascii) {
      if (readPlainAscii(view.data + at, at, out)) return TextRead::Number;
      return readWith(InnerUnits<1>(view.data + at), at, form, out);
    }
    return readWith(InnerUnits<2>(view.data + at), at, form, out);
  }
  return readWith(Units(view, at, form), at, form, out);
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
