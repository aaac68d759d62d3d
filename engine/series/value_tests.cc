/*
 * Decides position by position where a series of files matches, with no lookahead or batching.
 * markSeriesPlain filters positions by alignment and bitmap, seriesHolds reads one value per file
 * and carries it forward as the next file's previous, and testHolds judges each pair through order
 * and same. Nothing is kept between calls, and seriesProblem states the conditions a series must
 * meet beforehand.
 */
#include "engine/series/value_tests.h"

#include <algorithm>
#include <cmath>

namespace vantrel {
namespace {

// -1, 0 or 1 as value orders against previous; 2 where they are unordered
// (a NaN).
int order(const ValueFormat& format, std::uint64_t previous, std::uint64_t value) {
  switch (format.type) {
    case ValueType::Unsigned:
      return value < previous ? -1 : value > previous ? 1 : 0;
    case ValueType::Signed: {
      const std::int64_t p = signedValue(previous, format.width);
      const std::int64_t v = signedValue(value, format.width);
      return v < p ? -1 : v > p ? 1 : 0;
    }
    case ValueType::Float: {
      const double p = floatValue(previous, format.width);
      const double v = floatValue(value, format.width);
      if (std::isnan(p) || std::isnan(v)) return 2;
      return v < p ? -1 : v > p ? 1 : 0;
    }
  }
  return 2;
}

// Integers compare by raw bits whatever their sign; floats need the numeric comparison because 0
// and -0 differ in bits, and NaN is unequal even to itself.
bool same(const ValueFormat& format, std::uint64_t a, std::uint64_t b) {
  if (format.type != ValueType::Float) return a == b;
  const double x = floatValue(a, format.width);
  const double y = floatValue(b, format.width);
  return x == y || (std::isnan(x) && std::isnan(y));
}

}  // namespace

const char* seriesProblem(const SeriesTests& series) {
  if (!validFormat(series.format)) return "the value width does not suit the type";
  if (series.align != 1 && series.align != 2 && series.align != 4 && series.align != 8)
    return "the alignment must be 1, 2, 4 or 8";
  if (series.tests.empty()) return "there is no file";
  // Reads tests[0], so the empty check has to come first. The first file has no predecessor for a
  // relation to compare with.
  if (isRelation(series.tests[0].kind)) return "the first file's test must be a number or any";
  for (const FileTest& t : series.tests) {
    if ((t.kind == TestKind::UpBy || t.kind == TestKind::DownBy) &&
        series.format.type == ValueType::Float)
      return "up:N and down:N need an integer type";
  }
  return "";
}

bool testHolds(const FileTest& test, const ValueFormat& format, std::uint64_t previous,
               std::uint64_t value) {
  switch (test.kind) {
    case TestKind::Any:
      return true;
    case TestKind::Equal:
      // same() counts two NaNs as equal, so NaN is excluded here: a NaN operand matches nothing.
      return same(format, value, test.operand) &&
             !(format.type == ValueType::Float && std::isnan(floatValue(value, format.width)));
    case TestKind::Same:
      return same(format, previous, value);
    case TestKind::Changed:
      return !same(format, previous, value);
    case TestKind::Up:
      return order(format, previous, value) == 1;
    case TestKind::Down:
      return order(format, previous, value) == -1;
    case TestKind::UpBy:
    case TestKind::DownBy: {
      if (format.type == ValueType::Float) return false;
      const bool up = test.kind == TestKind::UpBy;
      const int o = order(format, previous, value);
      // Rejecting the wrong direction first rules out wrap-around: unsigned 250 to 4 in one byte
      // is not up by 10, though the masked difference is 10. Equal values go on, so N = 0 holds
      // for them.
      if (o != 0 && o != (up ? 1 : -1)) return false;
      // The difference of two values of at most 64 bits, in the right order,
      // is exact in 64 unsigned bits; the raw bits of a signed value differ
      // by the same amount modulo 2^64 as the values do.
      const std::uint64_t delta = up ? value - previous : previous - value;
      // Drops the borrow above the value's width: one-byte signed -1 (0xFF) to 1 gives 2 after
      // masking. Width 8 is separate because shifting by 64 is undefined.
      const std::uint64_t mask =
          format.width == 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * format.width)) - 1;
      return (delta & mask) == test.operand;
    }
  }
  return false;
}

bool seriesHolds(const SeriesTests& series, std::span<const unsigned char* const> blocks,
                 std::size_t i) {
  const ValueFormat& f = series.format;
  // Never affects the outcome in a valid series, whose first test ignores previous.
  std::uint64_t previous = 0;
  for (std::size_t k = 0; k < series.tests.size(); ++k) {
    const std::uint64_t value = rawValueAt(blocks[k] + i, f.width, f.order);
    if (!testHolds(series.tests[k], f, previous, value)) return false;
    previous = value;
  }
  return true;
}

std::uint64_t markSeriesPlain(const SeriesTests& series,
                              std::span<const unsigned char* const> blocks, std::size_t count,
                              std::uint64_t firstOffset, const std::uint64_t* allowed,
                              std::uint64_t* bits) {
  std::fill(bits, bits + (count + 63) / 64, 0);
  std::uint64_t found = 0;
  for (std::size_t i = 0; i < count; ++i) {
    // Alignment applies to the absolute offset, not to i: with firstOffset 6 and align 4, the
    // first position taken is i = 2.
    if ((firstOffset + i) % static_cast<std::uint64_t>(series.align) != 0) continue;
    if (allowed && !((allowed[i / 64] >> (i % 64)) & 1)) continue;
    if (!seriesHolds(series, blocks, i)) continue;
    bits[i / 64] |= std::uint64_t{1} << (i % 64);
    ++found;
  }
  return found;
}

}  // namespace vantrel
