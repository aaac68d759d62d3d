#include "engine/text/exact_decimal.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace vantrel {
namespace {

// An unsigned integer of any size, least significant 32 bits first, with no
// zero limb on top. Only what the comparisons need.
class BigUnsigned {
 public:
  BigUnsigned() = default;
  explicit BigUnsigned(std::uint64_t v) {
    for (; v != 0; v >>= 32) limbs_.push_back(static_cast<std::uint32_t>(v));
  }

  bool isZero() const { return limbs_.empty(); }

  void multiplyAdd(std::uint32_t factor, std::uint32_t addend) {
    std::uint64_t carry = addend;
    for (std::uint32_t& limb : limbs_) {
      const std::uint64_t x = std::uint64_t{limb} * factor + carry;
      limb = static_cast<std::uint32_t>(x);
      carry = x >> 32;
    }
    if (carry != 0) limbs_.push_back(static_cast<std::uint32_t>(carry));
    trim();
  }

  void multiplyByPowerOfTen(std::uint64_t k) {
    for (; k >= 9; k -= 9) multiplyAdd(1000000000u, 0);
    static constexpr std::uint32_t kSmall[9] = {1,      10,      100,      1000,     10000,
                                                100000, 1000000, 10000000, 100000000};
    if (k != 0) multiplyAdd(kSmall[k], 0);
  }

  void shiftLeft(std::uint64_t bits) {
    if (isZero() || bits == 0) return;
    const std::size_t whole = static_cast<std::size_t>(bits / 32);
    const unsigned part = static_cast<unsigned>(bits % 32);
    if (part != 0) {
      std::uint32_t carry = 0;
      for (std::uint32_t& limb : limbs_) {
        const std::uint32_t next = limb >> (32 - part);
        limb = (limb << part) | carry;
        carry = next;
      }
      if (carry != 0) limbs_.push_back(carry);
    }
    limbs_.insert(limbs_.begin(), whole, 0u);
  }

  // Divides by `divisor`, returning the remainder.
  std::uint32_t divide(std::uint32_t divisor) {
    std::uint64_t rest = 0;
    for (std::size_t i = limbs_.size(); i-- > 0;) {
      const std::uint64_t x = (rest << 32) | limbs_[i];
      limbs_[i] = static_cast<std::uint32_t>(x / divisor);
      rest = x % divisor;
    }
    trim();
    return static_cast<std::uint32_t>(rest);
  }

  void add(const BigUnsigned& b) {
    if (limbs_.size() < b.limbs_.size()) limbs_.resize(b.limbs_.size(), 0);
    std::uint64_t carry = 0;
    for (std::size_t i = 0; i < limbs_.size(); ++i) {
      const std::uint64_t x = carry + limbs_[i] + (i < b.limbs_.size() ? b.limbs_[i] : 0);
      limbs_[i] = static_cast<std::uint32_t>(x);
      carry = x >> 32;
    }
    if (carry != 0) limbs_.push_back(static_cast<std::uint32_t>(carry));
  }

  // *this - b, where *this >= b.
  void subtract(const BigUnsigned& b) {
    std::int64_t borrow = 0;
    for (std::size_t i = 0; i < limbs_.size(); ++i) {
      std::int64_t x = std::int64_t{limbs_[i]} - borrow - (i < b.limbs_.size() ? b.limbs_[i] : 0);
      borrow = x < 0 ? 1 : 0;
      if (x < 0) x += std::int64_t{1} << 32;
      limbs_[i] = static_cast<std::uint32_t>(x);
    }
    trim();
  }

  friend int compare(const BigUnsigned& a, const BigUnsigned& b) {
    if (a.limbs_.size() != b.limbs_.size()) return a.limbs_.size() < b.limbs_.size() ? -1 : 1;
    for (std::size_t i = a.limbs_.size(); i-- > 0;)
      if (a.limbs_[i] != b.limbs_[i]) return a.limbs_[i] < b.limbs_[i] ? -1 : 1;
    return 0;
  }

 private:
  void trim() {
    while (!limbs_.empty() && limbs_.back() == 0) limbs_.pop_back();
  }

  std::vector<std::uint32_t> limbs_;
};

BigUnsigned fromDigits(const std::string& digits) {
  BigUnsigned n;
  for (char c : digits) n.multiplyAdd(10, static_cast<std::uint32_t>(c - '0'));
  return n;
}

std::string toDigits(BigUnsigned n) {
  std::string out;
  while (!n.isZero()) {
    std::uint32_t part = n.divide(1000000000u);
    for (int k = 0; k < 9; ++k, part /= 10) out.push_back(static_cast<char>('0' + part % 10));
  }
  while (!out.empty() && out.back() == '0') out.pop_back();
  std::reverse(out.begin(), out.end());
  return out;
}

std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
  return std::clamp<std::int64_t>(a + b, -kExponentLimit, kExponentLimit);
}

// Strips the zeros that carry no digit: leading ones, and trailing ones
// into the exponent.
Decimal normal(bool negative, std::string digits, std::int64_t exponent) {
  const std::size_t first = digits.find_first_not_of('0');
  if (first == std::string::npos) return {negative, "", 0};
  digits.erase(0, first);
  const std::size_t last = digits.find_last_not_of('0');
  exponent = saturatingAdd(exponent, static_cast<std::int64_t>(digits.size() - 1 - last));
  digits.erase(last + 1);
  return {negative, digits, exponent};
}

// The place above d's first digit: 10^(order - 1) <= |d| < 10^order.
std::int64_t orderOf(const Decimal& d) {
  return d.exponent + static_cast<std::int64_t>(d.digits.size());
}

// A finite double as m * 2^e, m a whole number.
void binaryParts(double x, std::uint64_t* m, std::int64_t* e) {
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(std::abs(x));
  const std::uint64_t field = bits >> 52, fraction = bits & ((std::uint64_t{1} << 52) - 1);
  *m = field == 0 ? fraction : fraction | (std::uint64_t{1} << 52);
  *e = field == 0 ? -1074 : static_cast<std::int64_t>(field) - 1075;
}

// The sign of |d| - m * 2^e, for |d| of an order the caller has made sure
// is within a few hundred places of the binary number's (so that the
// integers stay small).
int compareMagnitude(const Decimal& d, BigUnsigned m, std::int64_t e) {
  BigUnsigned left = fromDigits(d.digits);
  if (d.exponent >= 0)
    left.multiplyByPowerOfTen(static_cast<std::uint64_t>(d.exponent));
  else
    m.multiplyByPowerOfTen(static_cast<std::uint64_t>(-d.exponent));
  if (e >= 0)
    m.shiftLeft(static_cast<std::uint64_t>(e));
  else
    left.shiftLeft(static_cast<std::uint64_t>(-e));
  return compare(left, m);
}

int signOf(const Decimal& d) { return d.digits.empty() ? 0 : d.negative ? -1 : 1; }

// A double's magnitude, as an integer count of 2^-1074.
BigUnsigned inSmallestUnits(double x) {
  std::uint64_t m;
  std::int64_t e;
  binaryParts(x, &m, &e);
  BigUnsigned n(m);
  n.shiftLeft(static_cast<std::uint64_t>(e + 1074));
  return n;
}

template <typename T>
T stepUp(T x) {
  return std::nextafter(x, std::numeric_limits<T>::infinity());
}
template <typename T>
T stepDown(T x) {
  return std::nextafter(x, -std::numeric_limits<T>::infinity());
}

// The value of T nearest d (or near it, past T's range): where the exact
// search starts.
template <typename T>
T nearValue(const Decimal& d) {
  const T sign = d.negative ? T(-1) : T(1);
  if (d.digits.empty()) return T(0);
  const std::int64_t order = orderOf(d);
  if (order > 400) return sign * std::numeric_limits<T>::max();
  if (order < -400) return sign * T(0);
  const std::string text = d.digits + "e" + std::to_string(d.exponent);
  T x = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), x);
  if (r.ec == std::errc::result_out_of_range)
    return order > 0 ? sign * std::numeric_limits<T>::max() : sign * T(0);
  return sign * x;
}

template <typename T>
T ceilingOf(const Decimal& d) {
  T x = nearValue<T>(d);
  while (compareWithDouble(d, static_cast<double>(x)) > 0) x = stepUp(x);
  for (T below = stepDown(x); compareWithDouble(d, static_cast<double>(below)) <= 0;
       below = stepDown(x)) {
    if (below == x) break;  // -inf
    x = below;
  }
  return x;
}

template <typename T>
T floorOf(const Decimal& d) {
  T x = nearValue<T>(d);
  while (compareWithDouble(d, static_cast<double>(x)) < 0) x = stepDown(x);
  for (T above = stepUp(x); compareWithDouble(d, static_cast<double>(above)) >= 0;
       above = stepUp(x)) {
    if (above == x) break;  // +inf
    x = above;
  }
  return x;
}

// "M - 1" for the digits of a whole number M >= 1.
std::string lessOne(std::string m) {
  std::size_t i = m.size();
  while (i-- > 0) {
    if (m[i] != '0') {
      --m[i];
      break;
    }
    m[i] = '9';
  }
  return m;
}

}  // namespace

std::optional<TypedDecimal> parseDecimal(std::string_view text) {
  bool negative = false;
  if (!text.empty() && text[0] == '-') {
    negative = true;
    text.remove_prefix(1);
  }
  auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    BigUnsigned n;
    for (const char c : text.substr(2)) {
      const char lower = static_cast<char>(c | 0x20);
      int v;
      if (isDigit(c))
        v = c - '0';
      else if (lower >= 'a' && lower <= 'f')
        v = lower - 'a' + 10;
      else
        return std::nullopt;
      n.multiplyAdd(16, static_cast<std::uint32_t>(v));
    }
    return TypedDecimal{normal(negative, toDigits(n), 0), 0};
  }
  std::size_t i = 0;
  std::string digits;
  std::int64_t fraction = 0;
  while (i < text.size() && isDigit(text[i])) digits.push_back(text[i++]);
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && isDigit(text[i])) digits.push_back(text[i++]), ++fraction;
  }
  if (digits.empty()) return std::nullopt;
  std::int64_t exponent = 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool down = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) down = text[i++] == '-';
    if (i == text.size()) return std::nullopt;
    for (; i < text.size(); ++i) {
      if (!isDigit(text[i])) return std::nullopt;
      exponent = std::min(kExponentLimit, exponent * 10 + (text[i] - '0'));
    }
    if (down) exponent = -exponent;
  }
  if (i != text.size()) return std::nullopt;
  const std::int64_t place = saturatingAdd(exponent, -fraction);
  return TypedDecimal{normal(negative, digits, place), place};
}

int compareDecimals(const Decimal& a, const Decimal& b) {
  const int sa = signOf(a), sb = signOf(b);
  if (sa != sb) return sa < sb ? -1 : 1;
  if (sa == 0) return 0;
  int magnitude;
  if (orderOf(a) != orderOf(b)) {
    magnitude = orderOf(a) < orderOf(b) ? -1 : 1;
  } else {
    const int c = a.digits.compare(b.digits);  // same order: digits line up
    magnitude = c < 0 ? -1 : c > 0 ? 1 : 0;
  }
  return sa < 0 ? -magnitude : magnitude;
}

int compareWithDouble(const Decimal& d, double x) {
  if (std::isinf(x)) return x > 0 ? -1 : 1;
  const int sd = signOf(d), sx = x > 0 ? 1 : x < 0 ? -1 : 0;
  if (sd != sx) return sd < sx ? -1 : 1;
  if (sd == 0) return 0;
  // Every nonzero double lies in [2^-1074, 2^1024): at least 10^-324 and
  // below 10^309.
  int magnitude;
  if (orderOf(d) - 1 >= 309) {
    magnitude = 1;
  } else if (orderOf(d) <= -324) {
    magnitude = -1;
  } else {
    std::uint64_t m;
    std::int64_t e;
    binaryParts(x, &m, &e);
    magnitude = compareMagnitude(d, BigUnsigned(m), e);
  }
  return sd < 0 ? -magnitude : magnitude;
}

int compareWithDifference(const Decimal& d, double a, double b) {
  // a - b as a sign and a count of 2^-1074.
  BigUnsigned ua = inSmallestUnits(a), ub = inSmallestUnits(b);
  const bool na = std::signbit(a), nb = std::signbit(b);
  BigUnsigned difference;
  int sign;
  if (na != nb) {  // a - b = a + |b| or -(|a| + b)
    ua.add(ub);
    difference = ua;
    sign = ua.isZero() ? 0 : na ? -1 : 1;
  } else {
    const int c = compare(ua, ub);
    if (c >= 0) {
      ua.subtract(ub);
      difference = ua;
    } else {
      ub.subtract(ua);
      difference = ub;
    }
    sign = c == 0 ? 0 : (c > 0) != na ? 1 : -1;
  }
  const int sd = signOf(d);
  if (sd != sign) return sd < sign ? -1 : 1;
  if (sd == 0) return 0;
  // A nonzero difference lies in [2^-1074, 2^1025).
  int magnitude;
  if (orderOf(d) - 1 >= 310) {
    magnitude = 1;
  } else if (orderOf(d) <= -324) {
    magnitude = -1;
  } else {
    magnitude = compareMagnitude(d, difference, -1074);
  }
  return sd < 0 ? -magnitude : magnitude;
}

Decimal halfUnitAway(const TypedDecimal& n, int side) {
  // n = ±M * 10^place; the bound is (±10M + side * 5) * 10^(place - 1).
  const Decimal& v = n.value;
  const std::int64_t zeros = v.exponent - n.lastPlace;  // M's trailing zeros
  if (v.digits.empty()) return normal(side < 0, "5", saturatingAdd(n.lastPlace, -1));
  std::string m = v.digits;
  // (Typed zeros past the last digit: M's own, at most the text's length.)
  m.append(static_cast<std::size_t>(std::clamp<std::int64_t>(zeros, 0, 1 << 20)), '0');
  // Away from zero: 10M + 5; toward it: 10(M - 1) + 5.
  const bool away = (side > 0) != v.negative;
  std::string t = away ? m + "5" : lessOne(m) + "5";
  return normal(v.negative, t, saturatingAdd(n.lastPlace, -1));
}

double ceilingIn(const Decimal& d, int width) {
  return width == 4 ? static_cast<double>(ceilingOf<float>(d)) : ceilingOf<double>(d);
}

double floorIn(const Decimal& d, int width) {
  return width == 4 ? static_cast<double>(floorOf<float>(d)) : floorOf<double>(d);
}

double floorBelow(const Decimal& d, int width) {
  if (width == 4) {
    const float x = floorOf<float>(d);
    return static_cast<double>(compareWithDouble(d, static_cast<double>(x)) == 0 ? stepDown(x) : x);
  }
  const double x = floorOf<double>(d);
  return compareWithDouble(d, x) == 0 ? stepDown(x) : x;
}

std::optional<WholeNumber> exactWhole(const Decimal& d) {
  if (d.digits.empty()) return WholeNumber{};
  if (d.exponent < 0) return std::nullopt;  // a last digit past the point
  bool above;
  return roundedWhole(d, false, &above);
}

std::optional<WholeNumber> roundedWhole(const Decimal& d, bool ceiling, bool* above) {
  if (d.digits.empty()) return WholeNumber{};
  *above = !d.negative;
  const std::int64_t order = orderOf(d);
  if (order > 20) return std::nullopt;
  // The whole part's digits, and whether a fraction follows them.
  const std::size_t wholeDigits = order <= 0 ? 0 : static_cast<std::size_t>(order);
  const bool fraction = d.exponent < 0;
  std::uint64_t m = 0;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  for (std::size_t k = 0; k < wholeDigits; ++k) {
    const auto digit = static_cast<std::uint64_t>(k < d.digits.size() ? d.digits[k] - '0' : 0);
    if (m > (kMax - digit) / 10) return std::nullopt;
    m = m * 10 + digit;
  }
  // Rounding a fraction away from zero: up for a positive number's
  // ceiling, down for a negative number's floor.
  if (fraction && ceiling != d.negative) {
    if (m == kMax) return std::nullopt;
    ++m;
  }
  return WholeNumber{d.negative && m != 0, m};
}

}  // namespace vantrel
