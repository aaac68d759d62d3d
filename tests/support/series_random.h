// Random series for the tests of the series scan and run: files that are
// slightly changed copies of each other (so that same, changed, up and down
// all find something), tests mixed, numbers taken from the files.
#ifndef VANTREL_TESTS_SUPPORT_SERIES_RANDOM_H_
#define VANTREL_TESTS_SUPPORT_SERIES_RANDOM_H_

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "engine/series/value_tests.h"

namespace vantrel::testing {

struct RandomSeries {
  SeriesTests series;
  // One per test, count + width - 1 bytes each.
  std::vector<std::vector<unsigned char>> files;
  std::uint64_t firstOffset = 0;
  // Empty, or a bitmap of count bits.
  std::vector<std::uint64_t> allowed;
  std::string description;
};

inline RandomSeries randomSeries(std::mt19937_64& rng, std::size_t count) {
  RandomSeries s;
  static const int kWidths[] = {1, 2, 3, 4, 8};
  ValueFormat& f = s.series.format;
  f.width = kWidths[rng() % 5];
  f.type = static_cast<ValueType>(rng() % 3);
  if (f.type == ValueType::Float && f.width != 4 && f.width != 8) f.width = rng() % 2 ? 4 : 8;
  f.order = rng() % 2 ? ByteOrder::Big : ByteOrder::Little;
  static const int kAligns[] = {1, 1, 2, 4, 8};
  s.series.align = kAligns[rng() % 5];
  s.firstOffset = rng() % 3 == 0 ? rng() % 100 : rng() % 2 ? 0 : (rng() % (1ull << 40)) << 8;
  const std::size_t files = 1 + rng() % 6;
  const std::size_t bytes = count + static_cast<std::size_t>(f.width) - 1;

  // A small alphabet makes equal values and small steps common; floats get
  // zeros of both signs and NaNs among them.
  const unsigned alphabet = rng() % 2 ? 3 : 256;
  s.files.assign(files, std::vector<unsigned char>(bytes));
  for (auto& b : s.files[0]) b = static_cast<unsigned char>(rng() % alphabet);
  if (f.type == ValueType::Float && rng() % 2) {
    for (std::size_t i = 0; i + 8 <= bytes; i += 1 + rng() % 64) {
      const unsigned char top = rng() % 2 ? 0x80 : rng() % 2 ? 0x7F : 0xFF;
      s.files[0][f.order == ByteOrder::Big ? i : i + static_cast<std::size_t>(f.width) - 1] = top;
    }
  }
  for (std::size_t k = 1; k < files; ++k) {
    s.files[k] = s.files[k - 1];
    const std::size_t changes = rng() % 4 == 0 ? bytes / 2 : rng() % 40;
    for (std::size_t j = 0; j < changes; ++j) {
      const std::size_t at = rng() % bytes;
      s.files[k][at] = static_cast<unsigned char>(
          rng() % 2 ? s.files[k][at] + (rng() % 2 ? 1u : 255u) : rng() % alphabet);
    }
  }

  // Built a piece at a time: GCC 12 warns wrongly on "text" + std::string.
  std::string& d = s.description;
  d += "width ";
  d += std::to_string(f.width);
  d += " type ";
  d += std::to_string(static_cast<int>(f.type));
  d += f.order == ByteOrder::Big ? " big align " : " little align ";
  d += std::to_string(s.series.align);
  d += " at ";
  d += std::to_string(s.firstOffset);
  d += " tests";
  for (std::size_t k = 0; k < files; ++k) {
    FileTest t;
    const unsigned pick = static_cast<unsigned>(rng() % (k == 0 ? 2 : 8));
    t.kind = static_cast<TestKind>(pick);
    if (f.type == ValueType::Float && (t.kind == TestKind::UpBy || t.kind == TestKind::DownBy))
      t.kind = TestKind::Changed;
    if (t.kind == TestKind::Equal) {
      // Mostly a value the file holds somewhere; now and then any value.
      t.operand = rawValueAt(s.files[k].data() + rng() % count, f.width, f.order);
      if (rng() % 8 == 0) t.operand = rng() & (f.width == 8 ? ~0ull : (1ull << (8 * f.width)) - 1);
    }
    if (t.kind == TestKind::UpBy || t.kind == TestKind::DownBy) t.operand = rng() % 3;
    s.series.tests.push_back(t);
    d += ' ';
    d += std::to_string(static_cast<int>(t.kind));
  }
  if (rng() % 3 == 0) {
    s.allowed.assign((count + 63) / 64, 0);
    const bool dense = rng() % 2;
    for (std::size_t i = 0; i < count; ++i)
      if (dense ? rng() % 4 != 0 : rng() % 50 == 0) s.allowed[i / 64] |= 1ull << (i % 64);
    s.description += dense ? " within (dense)" : " within (sparse)";
  }
  return s;
}

}  // namespace vantrel::testing

#endif  // VANTREL_TESTS_SUPPORT_SERIES_RANDOM_H_
