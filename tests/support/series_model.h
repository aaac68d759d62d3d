// A deliberately simple model of a series run's report, written from the
// report's description rather than from the engine: every offset in turn,
// each value read from its bytes and tested as a number, one line at a
// time. It calls no engine code, so that a fault in the engine's reading or
// its tests cannot hide in the model too; only the request's types
// (value_tests.h) are shared.
#ifndef VANTREL_TESTS_SUPPORT_SERIES_MODEL_H_
#define VANTREL_TESTS_SUPPORT_SERIES_MODEL_H_

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "engine/series/value_tests.h"

namespace vantrel::testing {

// A value as a person reads it: an integer of its type (its sign and
// magnitude), or a floating-point number (a float widened to double,
// exactly).
struct ModelValue {
  bool isFloat = false;
  bool negative = false;
  std::uint64_t magnitude = 0;
  double real = 0;
};

// The value's bits: `width` bytes in the format's byte order.
inline std::uint64_t modelBits(const unsigned char* p, const ValueFormat& f) {
  std::uint64_t bits = 0;
  for (int k = 0; k < f.width; ++k) {
    const int from = f.order == ByteOrder::Little ? f.width - 1 - k : k;
    bits = bits * 256 + p[from];
  }
  return bits;
}

inline ModelValue modelValue(std::uint64_t bits, const ValueFormat& f) {
  ModelValue v;
  if (f.type == ValueType::Float) {
    v.isFloat = true;
    v.real = f.width == 4
                 ? static_cast<double>(std::bit_cast<float>(static_cast<std::uint32_t>(bits)))
                 : std::bit_cast<double>(bits);
    return v;
  }
  v.magnitude = bits;
  const std::uint64_t half = std::uint64_t{1} << (8 * f.width - 1);
  if (f.type == ValueType::Signed && bits >= half) {
    // The value is bits - 2^(8 * width); its magnitude 2^(8 * width) - bits,
    // which for width 8 is what the unsigned difference 0 - bits wraps to.
    const std::uint64_t range = f.width == 8 ? 0 : std::uint64_t{1} << (8 * f.width);
    v.negative = true;
    v.magnitude = range - bits;
  }
  return v;
}

inline bool modelEqual(const ModelValue& a, const ModelValue& b) {
  if (a.isFloat) return a.real == b.real || (std::isnan(a.real) && std::isnan(b.real));
  return a.negative == b.negative && a.magnitude == b.magnitude;
}

inline bool modelLess(const ModelValue& a, const ModelValue& b) {
  if (a.isFloat) return a.real < b.real;
  if (a.negative != b.negative) return a.negative;
  return a.negative ? a.magnitude > b.magnitude : a.magnitude < b.magnitude;
}

// high - low, for integers with low <= high: it fits in 64 bits for every
// width.
inline std::uint64_t modelDistance(const ModelValue& low, const ModelValue& high) {
  if (low.negative == high.negative)
    return low.negative ? low.magnitude - high.magnitude : high.magnitude - low.magnitude;
  return high.magnitude + low.magnitude;
}

// Whether one file's test holds for `value` after `previous`: numbers
// compare as numbers (0 and -0 alike), NaN is never a number, never up or
// down, and stays the same as NaN.
inline bool modelHolds(const FileTest& test, const ValueFormat& f, const ModelValue& previous,
                       const ModelValue& value) {
  switch (test.kind) {
    case TestKind::Any:
      return true;
    case TestKind::Equal: {
      const ModelValue wanted = modelValue(test.operand, f);
      return value.isFloat ? value.real == wanted.real : modelEqual(value, wanted);
    }
    case TestKind::Same:
      return modelEqual(previous, value);
    case TestKind::Changed:
      return !modelEqual(previous, value);
    case TestKind::Up:
      return modelLess(previous, value);
    case TestKind::Down:
      return modelLess(value, previous);
    case TestKind::UpBy:
      return !value.isFloat && !modelLess(value, previous) &&
             modelDistance(previous, value) == test.operand;
    case TestKind::DownBy:
      return !value.isFloat && !modelLess(previous, value) &&
             modelDistance(value, previous) == test.operand;
  }
  return false;
}

// Decimal digits and an exponent, d.ddd times ten to `exponent`.
struct ModelDecimal {
  bool negative = false;
  std::string digits;
  int exponent = 0;

  // As printf's "%e" writes it: "1.5e-07", "1e+21".
  std::string scientific() const {
    std::string s = negative ? "-" : "";
    s += digits[0];
    if (digits.size() > 1) {
      s += '.';
      s.append(digits, 1, std::string::npos);
    }
    char e[16];
    std::snprintf(e, sizeof e, "e%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
    s += e;
    return s;
  }
  // The same number one unit of its last digit away, up or down in size.
  ModelDecimal step(int by) const {
    ModelDecimal d = *this;
    int i = static_cast<int>(d.digits.size()) - 1;
    for (; i >= 0; --i) {
      const int digit = d.digits[static_cast<std::size_t>(i)] - '0' + by;
      if (digit >= 0 && digit <= 9) {
        d.digits[static_cast<std::size_t>(i)] = static_cast<char>('0' + digit);
        break;
      }
      d.digits[static_cast<std::size_t>(i)] = by > 0 ? '0' : '9';
    }
    if (i < 0) {  // 9.99 up to 10.0, as 1.00 and one more in the exponent
      d.digits.pop_back();
      d.digits.insert(d.digits.begin(), '1');
      ++d.exponent;
    } else if (d.digits[0] == '0') {  // 1.00 down to 0.999, as 9.99
      d.digits.erase(0, 1);
      d.digits += '9';
      --d.exponent;
    }
    return d;
  }
};

inline ModelDecimal modelDecimal(const std::string& printed) {
  ModelDecimal d;
  const std::size_t e = printed.find('e');
  d.negative = printed[0] == '-';
  for (std::size_t i = d.negative ? 1 : 0; i < e; ++i)
    if (printed[i] != '.') d.digits += printed[i];
  d.exponent = std::stoi(printed.substr(e + 1));
  return d;
}

// A finite float's text: the fewest significant digits that read back as
// the same value, found by trying printf's "%.Ne" from one digit up (and the
// numbers a unit of the last digit beside it, for a value just above a power
// of two, whose neighbour below is nearer), then laid out plainly where the
// decimal exponent is from -6 to 20 and as printf writes it elsewhere
// ("1e-07", "1e+21").
inline std::string modelFloatText(double real, bool single) {
  const auto readsBack = [&](const ModelDecimal& d) {
    const std::string text = d.scientific();
    return single ? std::strtof(text.c_str(), nullptr) == static_cast<float>(real)
                  : std::strtod(text.c_str(), nullptr) == real;
  };
  ModelDecimal d;
  for (int digits = 1; digits <= 17; ++digits) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*e", digits - 1, real);
    d = modelDecimal(text);
    if (readsBack(d)) break;
    const ModelDecimal up = d.step(1), down = d.step(-1);
    if (readsBack(up) || readsBack(down)) {
      d = readsBack(up) ? up : down;
      break;
    }
  }
  if (d.exponent < -6 || d.exponent > 20) return d.scientific();
  std::string plain = d.negative ? "-" : "";
  const auto whole = static_cast<std::size_t>(d.exponent + 1);
  if (d.exponent < 0) {
    plain += "0.";
    plain += std::string(static_cast<std::size_t>(-d.exponent - 1), '0');
    plain += d.digits;
  } else if (d.digits.size() <= whole) {
    plain += d.digits;
    plain += std::string(whole - d.digits.size(), '0');
  } else {
    plain += d.digits.substr(0, whole);
    plain += '.';
    plain += d.digits.substr(whole);
  }
  return plain;
}

// The text of one value as the format reads it.
inline std::string modelValueText(std::uint64_t bits, const ValueFormat& f) {
  const ModelValue v = modelValue(bits, f);
  char text[64];
  char* end = text;
  if (!v.isFloat) {
    if (v.negative) *end++ = '-';
    end = std::to_chars(end, text + 64, v.magnitude).ptr;
  } else if (std::isfinite(v.real)) {
    return modelFloatText(v.real, f.width == 4);
  } else if (f.width == 4) {
    end = std::to_chars(text, text + 64, static_cast<float>(v.real)).ptr;
  } else {
    end = std::to_chars(text, text + 64, v.real).ptr;
  }
  return std::string(text, static_cast<std::size_t>(end - text));
}

// The report of a run over these files; `within`, when given, the offsets
// an earlier report lists.
inline std::string modelSeriesReport(const std::vector<std::vector<unsigned char>>& files,
                                     const SeriesTests& series,
                                     const std::vector<std::uint64_t>* within = nullptr) {
  std::size_t shortest = SIZE_MAX;
  for (const auto& f : files) shortest = std::min(shortest, f.size());
  const auto width = static_cast<std::size_t>(series.format.width);
  const std::set<std::uint64_t> listed =
      within ? std::set<std::uint64_t>(within->begin(), within->end()) : std::set<std::uint64_t>();
  std::string report;
  std::uint64_t number = 0;
  std::vector<std::uint64_t> bits(files.size());
  for (std::size_t offset = 0; offset + width <= shortest; ++offset) {
    if (offset % static_cast<std::size_t>(series.align) != 0) continue;
    if (within && listed.count(offset) == 0) continue;
    bool holds = true;
    for (std::size_t k = 0; k < files.size() && holds; ++k) {
      bits[k] = modelBits(files[k].data() + offset, series.format);
      holds = modelHolds(series.tests[k], series.format,
                         modelValue(k == 0 ? 0 : bits[k - 1], series.format),
                         modelValue(bits[k], series.format));
    }
    if (!holds) continue;
    if (++number == 1) {
      report += "##\tOffset";
      for (std::size_t k = 0; k < files.size(); ++k) report += "\tFile" + std::to_string(k + 1);
      report += "\r\n";
    }
    report += std::to_string(number) + "\t" + std::to_string(offset);
    for (std::size_t k = 0; k < files.size(); ++k) {
      report += '\t';
      report += modelValueText(bits[k], series.format);
    }
    report += "\r\n";
  }
  return report;
}

}  // namespace vantrel::testing

#endif  // VANTREL_TESTS_SUPPORT_SERIES_MODEL_H_
