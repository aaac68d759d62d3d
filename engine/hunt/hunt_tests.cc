#include "engine/hunt/hunt_tests.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <system_error>

#include "engine/text/value_text.h"

namespace vantrel {
namespace {

std::string quote(const std::string& text) { return "'" + text + "'"; }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A number as typed: exactly, where it is a plain integer, and as a double
// with the half of its last digit's place (the values that round to it lie
// within that of it).
struct TypedNumber {
  bool integral = false;  // decimal or 0x hex digits alone
  bool hex = false;
  bool negative = false;
  std::uint64_t magnitude = 0;  // when integral
  // Past what a double holds, either way (1e400, 1e-400): value is then
  // infinite or zero, and no encoding holds the number itself.
  bool outOfRange = false;
  double value = 0;
  double half = 0;
};

// A number as the other command lines take it: a leading `+` is the number
// itself, and the float words are read in any case (`INF`, `Infinity`).
std::string normalNumber(const std::string& text) {
  std::string t = text;
  if (t.size() > 1 && t[0] == '+' && t[1] != '+' && t[1] != '-') t.erase(0, 1);
  const std::size_t at = !t.empty() && t[0] == '-' ? 1 : 0;
  std::string body = t.substr(at);
  for (char& c : body) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (body == "inf" || body == "infinity") return t.substr(0, at) + body;
  return t;
}

std::optional<TypedNumber> parseNumber(const std::string& text) {
  TypedNumber n;
  std::size_t at = 0;
  if (at < text.size() && text[at] == '-') {
    n.negative = true;
    ++at;
  }
  const std::string body = text.substr(at);
  if (body.empty()) return std::nullopt;
  if (body.size() > 2 && body[0] == '0' && (body[1] == 'x' || body[1] == 'X')) {
    const char* first = body.data() + 2;
    const char* last = body.data() + body.size();
    const auto [end, ec] = std::from_chars(first, last, n.magnitude, 16);
    if (end != last || (ec != std::errc() && ec != std::errc::result_out_of_range))
      return std::nullopt;
    n.hex = true;
    if (ec == std::errc::result_out_of_range) {
      // Past 64 bits, as a decimal past them is: a number that no integer
      // encoding holds (and hex is for the integers alone), not a mistake.
      double v = 0;
      for (const char* p = first; p != last; ++p)
        v = v * 16 + (isDigit(*p) ? *p - '0' : (*p | 0x20) - 'a' + 10);
      n.magnitude = 0;
      n.value = n.negative ? -v : v;
      return n;
    }
    n.integral = true;
    n.value = static_cast<double>(n.magnitude) * (n.negative ? -1 : 1);
    return n;
  }
  if (body == "inf" || body == "infinity") {
    n.value = n.negative ? -std::numeric_limits<double>::infinity()
                         : std::numeric_limits<double>::infinity();
    return n;
  }
  // digits [. digits] [e [+-] digits], at least one digit before the e.
  std::size_t i = 0, digits = 0, fraction = 0;
  while (i < body.size() && isDigit(body[i])) ++i, ++digits;
  if (i < body.size() && body[i] == '.') {
    ++i;
    while (i < body.size() && isDigit(body[i])) ++i, ++digits, ++fraction;
  }
  if (digits == 0) return std::nullopt;
  long exponent = 0;
  bool hasExponent = false;
  if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    hasExponent = true;
    ++i;
    const char* first = body.data() + i;
    if (i < body.size() && body[i] == '+') ++first;
    const char* last = body.data() + body.size();
    const auto [end, ec] = std::from_chars(first, last, exponent);
    if (ec != std::errc() || end != last || first == last) return std::nullopt;
    i = body.size();
  }
  if (i != body.size()) return std::nullopt;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n.value);
  if (end != text.data() + text.size() ||
      (ec != std::errc() && ec != std::errc::result_out_of_range))
    return std::nullopt;
  if (ec == std::errc::result_out_of_range) {
    // from_chars leaves the value alone: whether the number is too large or
    // too small is the decimal exponent of its first digit that is not 0.
    long place = static_cast<long>(digits - fraction);
    bool large = false;
    for (const char c : body) {
      if (c == '.') continue;
      if (!isDigit(c)) break;
      --place;
      if (c != '0') {
        // (An exponent past a million says the same as a million.)
        large = place + std::clamp(exponent, -1000000L, 1000000L) > 0;
        break;
      }
    }
    n.outOfRange = true;
    const double magnitude = large ? std::numeric_limits<double>::infinity() : 0.0;
    n.value = n.negative ? -magnitude : magnitude;
  }
  if (!hasExponent && fraction == 0) {
    const auto [e2, ec2] = std::from_chars(body.data(), body.data() + body.size(), n.magnitude);
    n.integral = ec2 == std::errc() && e2 == body.data() + body.size();
  }
  // Half a unit of the last digit typed: 97.5 -> 0.05, 97 -> 0.5, 1e3 -> 500.
  const std::string halfText = "5e" + std::to_string(exponent - static_cast<long>(fraction) - 1);
  std::from_chars(halfText.data(), halfText.data() + halfText.size(), n.half);
  return n;
}

// An integer of either sign, for bounds: magnitude and sign.
struct Whole {
  bool negative = false;
  std::uint64_t magnitude = 0;
};

bool lessThan(Whole a, Whole b) {
  if (a.negative != b.negative) return a.negative;
  return a.negative ? a.magnitude > b.magnitude : a.magnitude < b.magnitude;
}

// The whole number at or above (ceiling) or at or below (floor) n;
// saturated at 2^64 - 1 either way.
Whole wholeOf(const TypedNumber& n, bool ceiling) {
  if (n.integral) return {n.negative && n.magnitude != 0, n.magnitude};
  const double v = ceiling ? std::ceil(n.value) : std::floor(n.value);
  const double m = std::abs(v);
  Whole w;
  w.negative = v < 0;
  w.magnitude = m >= 18446744073709551615.0 ? ~std::uint64_t{0} : static_cast<std::uint64_t>(m);
  return w;
}

// The exact whole number n stands for, if it stands for one.
std::optional<Whole> exactWhole(const TypedNumber& n) {
  if (n.integral) return Whole{n.negative && n.magnitude != 0, n.magnitude};
  if (n.outOfRange || std::isinf(n.value) || std::floor(n.value) != n.value ||
      std::abs(n.value) >= 18446744073709551615.0)
    return std::nullopt;
  return wholeOf(n, true);
}

void encodingRange(const EncodingTest& t, Whole* low, Whole* high) {
  const int bits = 8 * t.width;
  const std::uint64_t mask = bits == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << bits) - 1;
  if (!t.isSigned) {
    *low = {false, 0};
    *high = {false, mask};
  } else {
    *low = {true, (mask >> 1) + 1};
    *high = {false, mask >> 1};
  }
}

void storeBounds(EncodingTest* t, Whole low, Whole high) {
  if (t->isSigned) {
    t->signedLow = low.negative ? static_cast<std::int64_t>(0 - low.magnitude)
                                : static_cast<std::int64_t>(low.magnitude);
    t->signedHigh = high.negative ? static_cast<std::int64_t>(0 - high.magnitude)
                                  : static_cast<std::int64_t>(high.magnitude);
  } else {
    t->unsignedLow = low.magnitude;
    t->unsignedHigh = high.magnitude;
  }
}

double largestFinite(int width) {
  return width == 4 ? static_cast<double>(std::numeric_limits<float>::max())
                    : std::numeric_limits<double>::max();
}

std::uint64_t maskOf(int width) {
  return width == 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * width)) - 1;
}

}  // namespace

std::optional<HuntTest> parseHuntTest(const std::string& text, std::string* problem) {
  HuntTest test;
  test.text = text;
  static const struct {
    const char* word;
    HuntTestKind kind;
  } kWords[] = {{"any", HuntTestKind::Any},
                {"same", HuntTestKind::Same},
                {"changed", HuntTestKind::Changed},
                {"up", HuntTestKind::Up},
                {"down", HuntTestKind::Down}};
  for (const auto& w : kWords) {
    if (text == w.word) {
      test.kind = w.kind;
      return test;
    }
  }
  for (const auto& [prefix, kind] : {std::pair{std::string("up:"), HuntTestKind::UpBy},
                                     std::pair{std::string("down:"), HuntTestKind::DownBy}}) {
    if (text.rfind(prefix, 0) != 0) continue;
    const std::string n = normalNumber(text.substr(prefix.size()));
    const auto number = parseNumber(n);
    if (!number || number->negative || std::isinf(number->value)) {
      *problem = quote(text) + ": N must be a number of 0 or more";
      return std::nullopt;
    }
    test.kind = kind;
    test.first = n;
    return test;
  }
  const std::size_t dots = text.find("..");
  if (dots != std::string::npos) {
    const std::string a = normalNumber(text.substr(0, dots)),
                      b = normalNumber(text.substr(dots + 2));
    const auto na = parseNumber(a), nb = parseNumber(b);
    if (!na || !nb) {
      *problem = quote(text) + ": a range is two numbers, A..B";
      return std::nullopt;
    }
    if (nb->value < na->value ||
        (na->integral && nb->integral && lessThan(wholeOf(*nb, false), wholeOf(*na, true)))) {
      *problem = quote(text) + ": the range's first number is more than its second";
      return std::nullopt;
    }
    test.kind = HuntTestKind::Range;
    test.first = a;
    test.second = b;
    return test;
  }
  if (text == "nan" || text == "-nan") {
    *problem = quote(text) + ": nan equals no value (use any, or same)";
    return std::nullopt;
  }
  const std::string number = normalNumber(text);
  if (!parseNumber(number)) {
    *problem =
        quote(text) + ": not a test (a number, A..B, any, same, changed, up, down, up:N or down:N)";
    return std::nullopt;
  }
  test.kind = HuntTestKind::Number;
  test.first = number;
  return test;
}

bool compileTest(const HuntTest& test, Encoding encoding, EncodingTest* out) {
  const ValueFormat format = encodingFormat(encoding);
  EncodingTest t;
  t.kind = test.kind;
  t.isFloat = format.type == ValueType::Float;
  t.isSigned = format.type == ValueType::Signed;
  t.width = format.width;
  t.order = format.order;
  switch (test.kind) {
    case HuntTestKind::Any:
    case HuntTestKind::Same:
    case HuntTestKind::Changed:
    case HuntTestKind::Up:
    case HuntTestKind::Down:
      break;
    case HuntTestKind::UpBy:
    case HuntTestKind::DownBy: {
      const auto n = parseNumber(test.first);
      if (!n) return false;
      if (t.isFloat) {
        if (n->hex || n->outOfRange) return false;
        t.floatLow = n->value - n->half;
        t.floatHigh = n->value + n->half;
        break;
      }
      const auto whole = exactWhole(*n);
      if (!whole || whole->magnitude > maskOf(t.width)) return false;
      t.by = whole->magnitude;
      break;
    }
    case HuntTestKind::Number: {
      const auto n = parseNumber(test.first);
      if (!n) return false;
      if (t.isFloat) {
        if (n->hex || n->outOfRange) return false;
        if (!std::isinf(n->value) && std::abs(n->value) - n->half > largestFinite(t.width))
          return false;
        t.floatLow = n->value - n->half;
        t.floatHigh = n->value + n->half;
        if (n->half == 0) t.highInclusive = true;  // inf stands for itself
        break;
      }
      const auto whole = exactWhole(*n);
      if (!whole) return false;
      Whole low, high;
      encodingRange(t, &low, &high);
      if (lessThan(*whole, low) || lessThan(high, *whole)) return false;
      storeBounds(&t, *whole, *whole);
      break;
    }
    case HuntTestKind::Range: {
      const auto a = parseNumber(test.first), b = parseNumber(test.second);
      if (!a || !b) return false;
      if (t.isFloat) {
        if (a->hex || b->hex) return false;
        t.floatLow = a->value;
        t.floatHigh = b->value;
        t.highInclusive = true;
        // A bound typed as a number past what a double holds stands for the
        // values beyond the last finite one (or the first after 0), never
        // for an infinity, which only inf itself stands for.
        const double largest = std::numeric_limits<double>::max();
        const double least = std::numeric_limits<double>::denorm_min();
        if (a->outOfRange) {
          if (a->value > 0) return false;  // above every finite value
          t.floatLow = std::isinf(a->value) ? -largest : a->negative ? 0.0 : least;
        }
        if (b->outOfRange) {
          if (b->value < 0) return false;  // below every finite value
          t.floatHigh = std::isinf(b->value) ? largest : b->negative ? -least : 0.0;
        }
        if (t.floatHigh < t.floatLow) return false;
        break;
      }
      // wholeOf saturates at 2^64 - 1: a range that starts above every
      // 64-bit number (or ends below every one) holds none of them.
      constexpr double kTwoTo64 = 18446744073709551616.0;
      if ((!a->integral && a->value >= kTwoTo64) || (!b->integral && b->value <= -kTwoTo64))
        return false;
      Whole low = wholeOf(*a, true), high = wholeOf(*b, false);
      Whole least, most;
      encodingRange(t, &least, &most);
      if (lessThan(low, least)) low = least;
      if (lessThan(most, high)) high = most;
      if (lessThan(high, low)) return false;
      storeBounds(&t, low, high);
      break;
    }
  }
  *out = t;
  return true;
}

bool huntHolds(const EncodingTest& t, std::uint64_t previous, std::uint64_t value) {
  if (t.isFloat) {
    const double v = floatValue(value, t.width);
    const double p = floatValue(previous, t.width);
    switch (t.kind) {
      case HuntTestKind::Any:
        return true;
      case HuntTestKind::Number:
      case HuntTestKind::Range:
        return v >= t.floatLow && (t.highInclusive ? v <= t.floatHigh : v < t.floatHigh);
      case HuntTestKind::Same:
        return v == p || (std::isnan(v) && std::isnan(p));
      case HuntTestKind::Changed:
        return !(v == p || (std::isnan(v) && std::isnan(p)));
      case HuntTestKind::Up:
        return v > p;
      case HuntTestKind::Down:
        return v < p;
      case HuntTestKind::UpBy: {
        const double d = v - p;
        return d >= t.floatLow && d < t.floatHigh;
      }
      case HuntTestKind::DownBy: {
        const double d = p - v;
        return d >= t.floatLow && d < t.floatHigh;
      }
    }
    return false;
  }
  switch (t.kind) {
    case HuntTestKind::Any:
      return true;
    case HuntTestKind::Number:
    case HuntTestKind::Range:
      if (t.isSigned) {
        const std::int64_t s = signedValue(value, t.width);
        return s >= t.signedLow && s <= t.signedHigh;
      }
      return value >= t.unsignedLow && value <= t.unsignedHigh;
    case HuntTestKind::Same:
      return value == previous;
    case HuntTestKind::Changed:
      return value != previous;
    case HuntTestKind::Up:
    case HuntTestKind::Down:
    case HuntTestKind::UpBy:
    case HuntTestKind::DownBy: {
      const bool up = t.kind == HuntTestKind::Up || t.kind == HuntTestKind::UpBy;
      const std::uint64_t hi = up ? value : previous, lo = up ? previous : value;
      bool greater;
      std::uint64_t difference;
      if (t.isSigned) {
        const std::int64_t a = signedValue(hi, t.width), b = signedValue(lo, t.width);
        greater = a > b;
        // Both values hold in 8 * width bits, so the difference fits 64 bits
        // as an unsigned number.
        difference = static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b);
      } else {
        greater = hi > lo;
        difference = hi - lo;
      }
      if (t.kind == HuntTestKind::Up || t.kind == HuntTestKind::Down) return greater;
      return hi == lo ? t.by == 0 : greater && difference == t.by;
    }
  }
  return false;
}

std::optional<std::uint64_t> parseEncodedValue(const std::string& typed, Encoding encoding,
                                               std::string* problem) {
  const ValueFormat format = encodingFormat(encoding);
  const std::string text = normalNumber(typed);
  const auto n = parseNumber(text);
  if (!n || text == "nan") {
    *problem = quote(typed) + ": not a number";
    return std::nullopt;
  }
  const std::string cannot = quote(typed) + ": " + encodingName(encoding) + " cannot hold it";
  if (n->outOfRange) {
    *problem = cannot;
    return std::nullopt;
  }
  if (format.type == ValueType::Float) {
    if (n->hex) {
      *problem = quote(text) + ": 0x hex is for the integer encodings";
      return std::nullopt;
    }
    if (format.width == 4) {
      float f = 0;
      const auto r = std::from_chars(text.data(), text.data() + text.size(), f);
      if (r.ec != std::errc() && !std::isinf(n->value)) {
        *problem = cannot;
        return std::nullopt;
      }
      if (std::isinf(n->value)) f = static_cast<float>(n->value);
      return std::bit_cast<std::uint32_t>(f);
    }
    if (std::isinf(n->value) && text.find("inf") == std::string::npos) {
      *problem = cannot;
      return std::nullopt;
    }
    return std::bit_cast<std::uint64_t>(n->value);
  }
  const auto whole = exactWhole(*n);
  EncodingTest t;
  t.isSigned = format.type == ValueType::Signed;
  t.width = format.width;
  Whole low, high;
  encodingRange(t, &low, &high);
  if (!whole || lessThan(*whole, low) || lessThan(high, *whole)) {
    *problem = cannot;
    return std::nullopt;
  }
  const std::uint64_t bits = whole->negative ? 0 - whole->magnitude : whole->magnitude;
  return bits & maskOf(format.width);
}

}  // namespace vantrel
