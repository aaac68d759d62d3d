/*
 * Reads a hunt's typed test, fits it to one encoding and decides whether a value passes.
 * parseHuntTest checks the text and keeps its numbers as normalized strings. compileTest parses
 * those again as exact decimals and turns them into bounds in the encoding's own type, or reports
 * that the encoding has to be dropped. huntHolds and textHolds then judge values by an
 * EncodingTest that compileTest has filled, so they need no parsing of the test itself.
 * parseEncodedValue stands apart: it turns one typed number into an encoding's raw bits, with the
 * same number parsing and integer limits.
 */
#include "engine/hunt/hunt_tests.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <system_error>

#include "engine/text/exact_decimal.h"
#include "engine/text/value_text.h"

namespace vantrel {
namespace {

std::string quote(const std::string& text) { return "'" + text + "'"; }

// A number as typed, held exactly (hex as the integer it names), or an
// infinity.
struct TypedNumber {
  bool hex = false;
  bool infinite = false;
  bool negative = false;
  TypedDecimal decimal;  // when not infinite
};

// A number as the other command lines take it: a leading `+` is the number
// itself, and the float words are read in any case (`INF`, `Infinity`).
std::string normalNumber(const std::string& text) {
  std::string t = text;
  // A plus followed by another sign stays, so "+-5" reaches the parser whole instead of turning
  // into -5.
  if (t.size() > 1 && t[0] == '+' && t[1] != '+' && t[1] != '-') t.erase(0, 1);
  const std::size_t at = !t.empty() && t[0] == '-' ? 1 : 0;
  std::string body = t.substr(at);
  for (char& c : body) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  // Only the infinity words come back in lower case; other text keeps its case, so "-INF" becomes
  // "-inf" while "0X1F" stays as it is.
  if (body == "inf" || body == "infinity") return t.substr(0, at) + body;
  return t;
}

// Expects text from normalNumber, since only the lower-case infinity words are matched here. An
// infinite result leaves decimal unset, so callers have to look at infinite before they use it.
std::optional<TypedNumber> parseNumber(const std::string& text) {
  TypedNumber n;
  // The flag follows the minus sign alone, so "-0" is negative too and "up:-0" is refused.
  n.negative = !text.empty() && text[0] == '-';
  const std::string body = text.substr(n.negative ? 1 : 0);
  if (body == "inf" || body == "infinity") {
    n.infinite = true;
    return n;
  }
  n.hex = body.size() > 2 && body[0] == '0' && (body[1] == 'x' || body[1] == 'X');
  const auto decimal = parseDecimal(text);
  if (!decimal) return std::nullopt;
  n.decimal = *decimal;
  return n;
}

// The sign of a - b, infinities beyond every number.
int compareNumbers(const TypedNumber& a, const TypedNumber& b) {
  auto rank = [](const TypedNumber& n) { return n.infinite ? (n.negative ? -1 : 1) : 0; };
  if (rank(a) != rank(b)) return rank(a) < rank(b) ? -1 : 1;
  // Infinities of one sign are equal, which lets "inf..inf" through as a range. Past this line
  // both numbers are finite and their decimals are filled in.
  if (rank(a) != 0) return 0;
  return compareDecimals(a.decimal.value, b.decimal.value);
}

using Whole = WholeNumber;

bool lessThan(Whole a, Whole b) {
  if (a.negative != b.negative) return a.negative;
  // Among negative numbers the larger magnitude is the smaller number: -5 is less than -3.
  return a.negative ? a.magnitude > b.magnitude : a.magnitude < b.magnitude;
}

std::optional<Whole> exactWholeOf(const TypedNumber& n) {
  if (n.infinite) return std::nullopt;
  return exactWhole(n.decimal.value);
}

// The limits of an integer encoding as sign and magnitude. For a signed width of 1 the mask is
// 255, so low is -(127 + 1) and high is 127. Width 8 takes its mask directly, because shifting a
// 64-bit number by 64 is undefined.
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
    // Negating in unsigned arithmetic also covers -2^63, whose magnitude does not fit a signed
    // 64-bit number: 0 - 2^63 wraps to the very bits of the least value.
    t->signedLow = low.negative ? static_cast<std::int64_t>(0 - low.magnitude)
                                : static_cast<std::int64_t>(low.magnitude);
    t->signedHigh = high.negative ? static_cast<std::int64_t>(0 - high.magnitude)
                                  : static_cast<std::int64_t>(high.magnitude);
  } else {
    // The sign is dropped here, so callers must have brought the bounds within the encoding's
    // range first.
    t->unsignedLow = low.magnitude;
    t->unsignedHigh = high.magnitude;
  }
}

std::uint64_t maskOf(int width) {
  return width == 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * width)) - 1;
}

}  // namespace

// The forms are tried in a fixed order: whole words, the up: and down: prefixes, a range, then a
// lone number. *problem is written only on failure. The result keeps the text as typed for
// display, and its numbers in normalized form for compileTest.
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
    // A matching prefix settles the form, so "up:1..2" is judged with "1..2" as its N and is not
    // tried as a range.
    if (text.rfind(prefix, 0) != 0) continue;
    const std::string n = normalNumber(text.substr(prefix.size()));
    const auto number = parseNumber(n);
    if (!number || number->negative || number->infinite) {
      *problem = quote(text) + ": N must be a number of 0 or more";
      return std::nullopt;
    }
    test.kind = kind;
    test.first = n;
    return test;
  }
  // The first pair of dots splits the text, so "1...5" is read as 1 and .5.
  const std::size_t dots = text.find("..");
  if (dots != std::string::npos) {
    const std::string a = normalNumber(text.substr(0, dots)),
                      b = normalNumber(text.substr(dots + 2));
    const auto na = parseNumber(a), nb = parseNumber(b);
    if (!na || !nb) {
      *problem = quote(text) + ": a range is two numbers, A..B";
      return std::nullopt;
    }
    if (compareNumbers(*nb, *na) < 0) {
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

// False means that no value of the encoding can pass, or that the number's form does not suit it,
// such as hex for a float; *out is then left untouched.
bool compileTest(const HuntTest& test, Encoding encoding, EncodingTest* out) {
  const ValueFormat format = encodingFormat(encoding);
  EncodingTest t;
  t.kind = test.kind;
  t.isFloat = format.type == ValueType::Float;
  t.isSigned = format.type == ValueType::Signed;
  t.width = format.width;
  t.order = format.order;
  t.isText = isTextEncoding(encoding);
  if (t.isText && (test.kind == HuntTestKind::Number || test.kind == HuntTestKind::Range)) {
    // Text writes finite decimals: no infinity, no hex.
    const auto a = parseNumber(test.first);
    const auto b = test.kind == HuntTestKind::Range ? parseNumber(test.second) : a;
    if (!a || !b || a->hex || b->hex || a->infinite || b->infinite) return false;
    // A lone number stands for all that rounds to it at its last typed digit: 1.5 gives 1.45 to
    // 1.55. A range takes its ends as typed and includes the upper one.
    if (test.kind == HuntTestKind::Number) {
      t.textLow = halfUnitAway(a->decimal, -1);
      t.textHigh = halfUnitAway(a->decimal, 1);
    } else {
      t.textLow = a->decimal.value;
      t.textHigh = b->decimal.value;
      t.textHighIncluded = true;
    }
  }
  // Every bound below is exact: the least or greatest value of the
  // encoding's own type on the right side of the typed decimal, found by
  // comparing the decimal with the binary values themselves.
  switch (test.kind) {
    // These kinds need no bounds: huntHolds decides them from the two values, or passes everything
    // for Any.
    case HuntTestKind::Any:
    case HuntTestKind::Same:
    case HuntTestKind::Changed:
    case HuntTestKind::Up:
    case HuntTestKind::Down:
      break;
    case HuntTestKind::UpBy:
    case HuntTestKind::DownBy: {
      const auto n = parseNumber(test.first);
      if (!n || n->infinite) return false;
      if (t.isFloat) {
        if (n->hex) return false;
        // The differences that round to N, on the grid of doubles, where
        // the difference of two values is first taken.
        t.byLow = halfUnitAway(n->decimal, -1);
        t.byHigh = halfUnitAway(n->decimal, 1);
        const double largest =
            t.width == 4 ? std::numeric_limits<float>::max() : std::numeric_limits<double>::max();
        // Differences of two values of the type lie within twice the
        // largest value, and are 0 or at least its least positive value.
        const double least = t.width == 4 ? std::numeric_limits<float>::denorm_min()
                                          : std::numeric_limits<double>::denorm_min();
        if (compareWithDifference(t.byLow, largest, -largest) > 0) return false;
        // A window wholly between 0 and the least positive value can match no difference. byHigh
        // is itself excluded, so reaching exactly least is not enough.
        if (compareWithDouble(t.byLow, 0) > 0 && compareWithDouble(t.byHigh, least) <= 0)
          return false;
        // For these kinds floatLow and floatHigh bound the difference, not the value, and lie on
        // the grid of doubles even for 4-byte floats. With N typed as 5 they run from 4.5 to the
        // last double below 5.5. differenceWithin uses them for its quick answer and byLow and
        // byHigh for the close ones.
        t.floatLow = ceilingIn(t.byLow, 8);
        t.floatHigh = floorBelow(t.byHigh, 8);
        break;
      }
      const auto whole = exactWholeOf(*n);
      // A fractional N drops an integer encoding. The limit is the same for signed and unsigned,
      // as the widest step in one byte is 255 both from 0 to 255 and from -128 to 127.
      if (!whole || whole->magnitude > maskOf(t.width)) return false;
      t.by = whole->magnitude;
      break;
    }
    case HuntTestKind::Number: {
      const auto n = parseNumber(test.first);
      if (!n) return false;
      if (t.isFloat) {
        if (n->hex) return false;
        if (n->infinite) {  // inf stands for itself
          t.floatLow = t.floatHigh = n->negative ? -std::numeric_limits<double>::infinity()
                                                 : std::numeric_limits<double>::infinity();
          break;
        }
        // [n - half, n + half): the values that round to n at its last
        // digit typed.
        t.floatLow = ceilingIn(halfUnitAway(n->decimal, -1), t.width);
        t.floatHigh = floorBelow(halfUnitAway(n->decimal, 1), t.width);
        // The window can fall between two neighbouring values. 0.1000000000 leaves 4-byte floats
        // nothing, since the one nearest to it is about 0.1000000015.
        if (!(t.floatLow <= t.floatHigh)) return false;
        break;
      }
      const auto whole = exactWholeOf(*n);
      if (!whole) return false;
      Whole low, high;
      encodingRange(t, &low, &high);
      // A number outside the encoding, such as 300 for one unsigned byte, drops it; one inside
      // becomes both bounds, so only that value passes.
      if (lessThan(*whole, low) || lessThan(high, *whole)) return false;
      storeBounds(&t, *whole, *whole);
      break;
    }
    case HuntTestKind::Range: {
      const auto a = parseNumber(test.first), b = parseNumber(test.second);
      if (!a || !b) return false;
      if (t.isFloat) {
        if (a->hex || b->hex) return false;
        // The values v with a <= v <= b, infinities among them only where
        // a bound is an infinity or lies beyond every finite value.
        constexpr double kInf = std::numeric_limits<double>::infinity();
        t.floatLow =
            a->infinite ? (a->negative ? -kInf : kInf) : ceilingIn(a->decimal.value, t.width);
        t.floatHigh =
            b->infinite ? (b->negative ? -kInf : kInf) : floorIn(b->decimal.value, t.width);
        if (!(t.floatLow <= t.floatHigh)) return false;
        break;
      }
      Whole least, most;
      encodingRange(t, &least, &most);
      // The bounds start at the encoding's own limits, so an infinite end simply leaves its side
      // open: 5..inf on one unsigned byte is 5 to 255. Finite ends are rounded inward, 1.5..3.7
      // becoming 2..3. Where rounding gives no number, above tells on which side the bound lies: a
      // start too low or an end too high keeps the limit, and the opposite cases leave nothing.
      Whole low = least, high = most;
      bool above = false;
      if (a->infinite) {
        if (!a->negative) return false;
      } else if (const auto w = roundedWhole(a->decimal.value, true, &above)) {
        low = *w;
      } else if (above) {
        return false;  // starts above every 64-bit number
      }
      if (b->infinite) {
        if (b->negative) return false;
      } else if (const auto w = roundedWhole(b->decimal.value, false, &above)) {
        high = *w;
      } else if (!above) {
        return false;  // ends below every 64-bit number
      }
      // On one unsigned byte 200..300 is cut to 200..255, while 300..400 ends up with its low
      // above its high and is refused, as is 2.2..2.8, which rounds to 3..2.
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

// Whether a - b (finite values of the encoding, as doubles) lies in
// [byLow, byHigh). The difference taken in double is rounded; it decides
// wherever it lies more than two steps of the double grid from either
// bound (the exact difference is within one step of it, even rounded
// twice), and the exact difference decides the rest.
bool differenceWithin(const EncodingTest& t, double a, double b) {
  // An infinity or NaN on either side has no usable difference, so such a pair fails every up:N
  // and down:N.
  if (!std::isfinite(a) || !std::isfinite(b)) return false;
  const double s = a - b;
  constexpr double kInf = std::numeric_limits<double>::infinity();
  auto near = [&](double bound) {
    // Two finite doubles can still subtract to an infinity; the exact comparison settles that too.
    if (!std::isfinite(s)) return true;
    const double below = std::nextafter(std::nextafter(bound, -kInf), -kInf);
    const double above = std::nextafter(std::nextafter(bound, kInf), kInf);
    return s >= below && s <= above;
  };
  // Both ends count here because floatHigh is already the last double below byHigh; the exact test
  // below excludes byHigh itself.
  if (!near(t.floatLow) && !near(t.floatHigh)) return s >= t.floatLow && s <= t.floatHigh;
  return compareWithDifference(t.byLow, a, b) <= 0 && compareWithDifference(t.byHigh, a, b) > 0;
}

// Takes raw bits and reads them by the test's width and type. For Any, Number and Range the
// previous value has no effect on the answer.
bool huntHolds(const EncodingTest& t, std::uint64_t previous, std::uint64_t value) {
  if (t.isFloat) {
    const double v = floatValue(value, t.width);
    const double p = floatValue(previous, t.width);
    switch (t.kind) {
      case HuntTestKind::Any:
        return true;
      case HuntTestKind::Number:
      case HuntTestKind::Range:
        return v >= t.floatLow && v <= t.floatHigh;
      case HuntTestKind::Same:
        // Floats are compared as values, not bits: 0.0 and -0.0 are the same, and so are two NaNs
        // whatever their bits. Without the NaN case an unchanged NaN would count as changed, since
        // it does not equal itself.
        return v == p || (std::isnan(v) && std::isnan(p));
      case HuntTestKind::Changed:
        return !(v == p || (std::isnan(v) && std::isnan(p)));
      case HuntTestKind::Up:
        // Comparisons with NaN are false, so a step to or from NaN is neither up nor down.
        return v > p;
      case HuntTestKind::Down:
        return v < p;
      case HuntTestKind::UpBy:
        return differenceWithin(t, v, p);
      case HuntTestKind::DownBy:
        return differenceWithin(t, p, v);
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
      // Swapping the two values for the down kinds lets one check for an increase serve both
      // directions.
      const bool up = t.kind == HuntTestKind::Up || t.kind == HuntTestKind::UpBy;
      const std::uint64_t hi = up ? value : previous, lo = up ? previous : value;
      bool greater;
      std::uint64_t difference;
      if (t.isSigned) {
        // For one signed byte going from -100 to 100 the unsigned subtraction gives 200, which a
        // signed byte could not hold but by can.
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
      // Equal values pass only when N is 0. Otherwise greater is checked first, so a difference
      // that wrapped around because hi is below lo cannot match by.
      return hi == lo ? t.by == 0 : greater && difference == t.by;
    }
  }
  return false;
}

bool textHolds(const EncodingTest& t, const std::string& digits, double value,
               std::uint64_t previous) {
  // The other kinds compare numbers, so the double's bits go to huntHolds; previous must then be
  // the bits of a double as well, and the test's width 8.
  if (t.kind != HuntTestKind::Number && t.kind != HuntTestKind::Range)
    return huntHolds(t, previous, std::bit_cast<std::uint64_t>(value));
  // Number and Range are judged on the digits rather than on value, so a text of 1.45 meets the
  // lower bound of the test 1.5 exactly, where a double holds only something near it.
  const auto d = parseDecimal(!digits.empty() && digits[0] == '+' ? digits.substr(1) : digits);
  if (!d) return false;
  const int high = compareDecimals(d->value, t.textHigh);
  return compareDecimals(d->value, t.textLow) >= 0 &&
         (high < 0 || (high == 0 && t.textHighIncluded));
}

// Gives the raw bits of one value, not a window as compileTest does: floats take the nearest
// value, while integers must match exactly. *problem is written only when nothing is returned.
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
  if (format.type == ValueType::Float) {
    if (n->hex) {
      *problem = quote(text) + ": 0x hex is for the integer encodings";
      return std::nullopt;
    }
    // The value of the type nearest the number (the text's own rounding).
    if (format.width == 4) {
      // An infinity is set beforehand and kept if one was typed; from_chars runs only for finite
      // numbers. It takes no leading plus, so it needs the text from normalNumber. A number out of
      // the type's range is refused, not turned into an infinity.
      float f = n->negative ? -std::numeric_limits<float>::infinity()
                            : std::numeric_limits<float>::infinity();
      if (!n->infinite &&
          std::from_chars(text.data(), text.data() + text.size(), f).ec != std::errc()) {
        *problem = cannot;
        return std::nullopt;
      }
      return std::bit_cast<std::uint32_t>(f);
    }
    double d = n->negative ? -std::numeric_limits<double>::infinity()
                           : std::numeric_limits<double>::infinity();
    if (!n->infinite &&
        std::from_chars(text.data(), text.data() + text.size(), d).ec != std::errc()) {
      *problem = cannot;
      return std::nullopt;
    }
    return std::bit_cast<std::uint64_t>(d);
  }
  const auto whole = exactWholeOf(*n);
  // Only the sign and width are filled in, which is all that encodingRange reads.
  EncodingTest t;
  t.isSigned = format.type == ValueType::Signed;
  t.width = format.width;
  Whole low, high;
  encodingRange(t, &low, &high);
  if (!whole || lessThan(*whole, low) || lessThan(high, *whole)) {
    *problem = cannot;
    return std::nullopt;
  }
  // Wrapping gives two's complement, and the mask cuts it to the encoding's width: -1 in two bytes
  // becomes 65535.
  const std::uint64_t bits = whole->negative ? 0 - whole->magnitude : whole->magnitude;
  return bits & maskOf(format.width);
}

}  // namespace vantrel
