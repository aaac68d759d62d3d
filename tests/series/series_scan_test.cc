// The fast series scan against the plain one on random series: 1 to 6
// files, every width, type, byte order and alignment, tests mixed, with and
// without a list of allowed offsets, sizes around the bitmap's edges.
#include "engine/series/series_scan.h"

#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "tests/support/series_random.h"

namespace vantrel {
namespace {

using testing::RandomSeries;

// What one scan marked: every word it was given, each filled with ones
// beforehand, so that a word it failed to write shows.
struct Marked {
  std::vector<std::uint64_t> bits;
  std::uint64_t found = 0;
  bool operator==(const Marked&) const = default;
};

Marked markPlain(const SeriesTests& series, std::span<const unsigned char* const> blocks,
                 std::size_t count, std::uint64_t firstOffset, const std::uint64_t* allowed) {
  Marked m{std::vector<std::uint64_t>((count + 63) / 64, ~std::uint64_t{0})};
  m.found = markSeriesPlain(series, blocks, count, firstOffset, allowed, m.bits.data());
  return m;
}

Marked markFast(const SeriesTests& series, std::span<const unsigned char* const> blocks,
                std::size_t count, std::uint64_t firstOffset, const std::uint64_t* allowed) {
  Marked m{std::vector<std::uint64_t>((count + 63) / 64, ~std::uint64_t{0})};
  m.found = SeriesMarker(series).mark(blocks, count, firstOffset, allowed, m.bits.data());
  return m;
}

void PrintTo(const Marked& m, std::ostream* os) { *os << m.found << " matches"; }

TEST(SeriesScanTest, FastScanFindsWhatThePlainScanFinds) {
  const std::size_t sizes[] = {1, 63, 64, 65, 1000, 16383, 16384, 16385, 40000};
  for (std::uint32_t seed = 1; seed <= 600; ++seed) {
    std::mt19937_64 rng(seed);
    const std::size_t count = sizes[seed % std::size(sizes)];
    const RandomSeries s = testing::randomSeries(rng, count);
    SCOPED_TRACE("seed " + std::to_string(seed) + ": " + s.description);
    std::vector<const unsigned char*> blocks;
    for (const auto& f : s.files) blocks.push_back(f.data());
    const std::uint64_t* allowed = s.allowed.empty() ? nullptr : s.allowed.data();
    const Marked plain = markPlain(s.series, blocks, count, s.firstOffset, allowed);
    ASSERT_EQ(markFast(s.series, blocks, count, s.firstOffset, allowed), plain);
  }
}

// A series where nearly every position is a candidate, so that the tests
// are evaluated a whole stretch at a time, and one where none is.
TEST(SeriesScanTest, DenseAndEmptyStretches) {
  struct Case {
    const char* name;
    ValueFormat format;
    std::vector<FileTest> tests;
    bool related;  // each file a slightly changed copy of the one before
  };
  const Case cases[] = {
      {"unrelated files, down, down",
       {4, ValueType::Signed},
       {{TestKind::Any}, {TestKind::Down}, {TestKind::Down}},
       false},
      {"unrelated floats, up, same",
       {8, ValueType::Float, ByteOrder::Big},
       {{TestKind::Any}, {TestKind::Up}, {TestKind::Same}},
       false},
      {"unrelated files, up by 1",
       {1, ValueType::Unsigned},
       {{TestKind::Any}, {TestKind::UpBy, 1}},
       false},
      {"copies, changed", {3, ValueType::Unsigned}, {{TestKind::Any}, {TestKind::Changed}}, true},
      {"copies, same, down",
       {2, ValueType::Signed, ByteOrder::Big},
       {{TestKind::Any}, {TestKind::Same}, {TestKind::Down}},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::mt19937_64 rng(99);
    const std::size_t count = 50000;
    std::vector<std::vector<unsigned char>> files(c.tests.size(),
                                                  std::vector<unsigned char>(count + 7));
    for (std::size_t k = 0; k < files.size(); ++k) {
      for (auto& b : files[k]) b = static_cast<unsigned char>(rng() % 4);
      if (c.related && k > 0) {
        files[k] = files[k - 1];
        for (int j = 0; j < 30; ++j) files[k][rng() % count] ^= 1;
      }
    }
    SeriesTests series;
    series.format = c.format;
    series.tests = c.tests;
    std::vector<const unsigned char*> blocks;
    for (const auto& f : files) blocks.push_back(f.data());
    const Marked plain = markPlain(series, blocks, count, 0, nullptr);
    EXPECT_EQ(markFast(series, blocks, count, 0, nullptr), plain);
  }
}

}  // namespace
}  // namespace vantrel
