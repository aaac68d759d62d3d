// Many random runs against the reference model, on one thread and several:
// sizes clustered around the 6000-byte chunk edges and the engine's own
// edges (64-byte groups, bitmap pieces of 16384 positions, read blocks of
// 131072 bytes), unequal sizes, every width, test and zero file, sparse and
// dense differences and runs of them across those edges, and test values at
// and past the top of the width.
#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <string>

#include "engine/pair/compare_run.h"
#include "engine/pair/scan.h"
#include "tests/support/reference_model.h"
#include "tests/support/temp_dir.h"

namespace vantrel {
namespace {

using testing::Bytes;
using testing::TempDir;

// The scalar path and the fast one, on the calling thread alone and on
// several, with segments of the run's own choice and small ones whose edges
// fall anywhere in a value.
struct Variant {
  const char* name;
  ScanPath path;
  int threads;
  std::size_t segmentBytes;
  RunOptions options() const {
    RunOptions options;
    options.path = path;
    options.threads = threads;
    options.segmentBytes = segmentBytes;
    return options;
  }
  friend void PrintTo(const Variant& variant, std::ostream* out) { *out << variant.name; }
};

class DifferentialTest : public ::testing::TestWithParam<Variant> {};

const std::size_t kEdges[] = {0,     1,     2,     3,     4,     5,      63,     64,     65,
                              127,   128,   129,   5996,  5997,  5998,   5999,   6000,   6001,
                              6002,  6003,  11992, 11996, 12000, 16383,  16384,  16385,  16387,
                              32768, 65533, 65536, 65539, 65540, 131069, 131072, 131075, 131076};

std::size_t randomSize(std::mt19937_64& rng) {
  switch (rng() % 4) {
    case 0:
      return kEdges[rng() % std::size(kEdges)];
    case 1: {
      const std::size_t near = kEdges[rng() % std::size(kEdges)] + rng() % 9;
      return near >= 4 ? near - 4 : 0;
    }
    case 2:
      return rng() % 140000;
    default:
      return rng() % 20000;
  }
}

// Few distinct bytes, so that values repeat and tests hold often; some
// alphabets hold the top byte, so that values at the top of the width occur.
unsigned char randomByte(std::mt19937_64& rng, int alphabet) {
  static const unsigned char high[] = {0x00, 0xFF, 0x01, 0xFE};
  return alphabet < 0 ? high[rng() % static_cast<unsigned>(-alphabet)]
                      : static_cast<unsigned char>(rng() % static_cast<unsigned>(alphabet));
}

std::uint32_t valueIn(const Bytes& file, int width, std::mt19937_64& rng) {
  if (file.size() < static_cast<std::size_t>(width)) return 0;
  const std::size_t at = rng() % (file.size() - static_cast<std::size_t>(width) + 1);
  return valueAt(file.data() + at, width);
}

std::uint32_t interestingValue(std::mt19937_64& rng, int width, const Bytes& file) {
  const std::uint64_t top = (std::uint64_t{1} << (8 * width)) - 1;
  switch (rng() % 7) {
    case 0:
      return 0;
    case 1:
      return static_cast<std::uint32_t>(top);
    case 2:
      return static_cast<std::uint32_t>(top + 1);  // cannot occur, unless width is 4
    case 3:
      return 0xFFFFFFFFu;
    case 4:
      return static_cast<std::uint32_t>(rng() % 4);
    default:
      return valueIn(file, width, rng);  // present in the data
  }
}

enum class Changes { Sparse, Dense, All, Runs };

TEST_P(DifferentialTest, AgreesWithTheReferenceModel) {
  std::mt19937_64 rng(20261222);
  TempDir dir;
  for (int round = 0; round < 400; ++round) {
    const std::size_t size1 = randomSize(rng);
    const std::size_t size2 = rng() % 4 == 0 ? randomSize(rng) : size1;
    const int alphabet =
        rng() % 3 == 0 ? -2 - static_cast<int>(rng() % 3) : 1 + static_cast<int>(rng() % 4);
    const auto changes = static_cast<Changes>(rng() % 4);
    Bytes file1(size1), file2(size2);
    for (auto& b : file1) b = randomByte(rng, alphabet);
    for (std::size_t i = 0; i < size2; ++i) {
      const bool change = changes == Changes::Sparse  ? rng() % 997 == 0
                          : changes == Changes::Dense ? rng() % 3 == 0
                                                      : changes == Changes::All;
      file2[i] = i < size1 && !change ? file1[i] : randomByte(rng, alphabet);
    }
    if (changes == Changes::Runs) {
      // Runs of differing bytes, some across an edge of the engine's own.
      for (int k = 0; k < 6 && size2 > 0; ++k) {
        const std::size_t edge = kEdges[rng() % std::size(kEdges)];
        const std::size_t start =
            rng() % 2 ? edge - std::min<std::size_t>(edge, rng() % 70) : rng() % size2;
        const std::size_t length = 1 + rng() % 200;
        for (std::size_t i = start; i < std::min(size2, start + length); ++i)
          file2[i] = static_cast<unsigned char>((i < size1 ? file1[i] : 0) ^ (1 + rng() % 255));
      }
    }

    CompareRequest r;
    r.width = 1 + static_cast<int>(rng() % 4);
    r.mode = static_cast<CompareMode>(rng() % 3);
    r.zeroFile = rng() % 2 ? ZeroFile::File1 : ZeroFile::File2;
    r.zeroValue = interestingValue(rng, r.width, rng() % 2 ? file1 : file2);
    r.exactValue1 = interestingValue(rng, r.width, file1);
    r.exactValue2 = rng() % 4 == 0 ? r.exactValue1 : interestingValue(rng, r.width, file2);
    r.file1Path = dir.write("one.bin", file1);
    r.file2Path = dir.write("two.bin", file2);
    r.outputPath = dir.file("report.txt");

    SCOPED_TRACE("round " + std::to_string(round) + ": sizes " + std::to_string(size1) + "/" +
                 std::to_string(size2) + ", width " + std::to_string(r.width) + ", mode " +
                 std::to_string(static_cast<int>(r.mode)) + ", changes " +
                 std::to_string(static_cast<int>(changes)));
    NullProgress progress;
    const RunResult result = runCompare(r, progress, GetParam().options());
    ASSERT_TRUE(result.ok()) << result.message();
    const std::string expected = testing::referenceReport(file1, file2, r);
    ASSERT_EQ(testing::readFile(r.outputPath), expected);
  }
}

TEST_P(DifferentialTest, LongReportsAreWhole) {
  // Across several read blocks, so that the report is written in many
  // pieces, and numbers and offsets pass 10^5 and 10^6: every position
  // matching, and stretches where every position does between stretches
  // where few do, so that dense and sparse lines alternate.
  std::mt19937_64 rng(77);
  TempDir dir;
  const std::size_t size = 1100000;
  Bytes file1(size), all(size), stretches(size);
  for (std::size_t i = 0; i < size; ++i) {
    file1[i] = static_cast<unsigned char>(rng());
    all[i] = static_cast<unsigned char>(file1[i] + 1 + rng() % 255);
    stretches[i] = (i / 9000) % 2 == 0 || rng() % 5000 == 0 ? all[i] : file1[i];
  }
  const std::string one = dir.write("one.bin", file1);
  const std::string two = dir.write("two.bin", all), three = dir.write("three.bin", stretches);
  for (int width : {1, 4}) {
    for (bool everyPosition : {true, false}) {
      SCOPED_TRACE("width " + std::to_string(width) +
                   (everyPosition ? ", every position" : ", stretches"));
      CompareRequest r;
      r.width = width;
      r.file1Path = one;
      r.file2Path = everyPosition ? two : three;
      r.outputPath = dir.file("report.txt");
      NullProgress progress;
      const RunResult result = runCompare(r, progress, GetParam().options());
      ASSERT_TRUE(result.ok()) << result.message();
      const Bytes& file2 = everyPosition ? all : stretches;
      if (everyPosition) {
        EXPECT_EQ(result.matchCount(), size - static_cast<std::size_t>(width) + 1);
      }
      ASSERT_TRUE(testing::readFile(r.outputPath) == testing::referenceReport(file1, file2, r))
          << "the report differs from the reference";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EveryPath, DifferentialTest,
                         ::testing::Values(
                             Variant{"Fast", ScanPath::Fast, 1, 0},
                             Variant{"FastOnTwoThreads", ScanPath::Fast, 2, 0},
                             Variant{"FastOnTwoThreadsSegmentsOf4099", ScanPath::Fast, 2, 4099},
                             Variant{"FastOnThreeThreadsSegmentsOf61", ScanPath::Fast, 3, 61},
                             Variant{"FastOnEightThreads", ScanPath::Fast, 8, 0},
                             Variant{"FastOnEightThreadsSegmentsOf1000", ScanPath::Fast, 8, 1000},
                             Variant { "Scalar", ScanPath::Plain, 1, 0 }
#ifndef _WIN32
                             // A hand-over every seven positions: under Wine, where a
                             // thread's wake-up costs far more, this alone would take
                             // minutes. The pipeline's segment edges are the same code
                             // there, and its own tests cut segments that small.
                             ,
                             Variant{"ScalarOnThreeThreadsSegmentsOf7", ScanPath::Plain, 3, 7}
#endif
                             ),
                         [](const auto& variant) { return std::string(variant.param.name); });

}  // namespace
}  // namespace vantrel
