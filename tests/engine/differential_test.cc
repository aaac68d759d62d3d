// Many random runs against the reference model: sizes clustered around the
// 6000-byte chunk edges and the engine's block edges, unequal sizes, every
// width, test and zero file, sparse and dense differences, and test values
// at and past the top of the width.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "engine/compare_run.h"
#include "tests/support/reference_model.h"
#include "tests/support/temp_dir.h"

namespace vantrel {
namespace {

using testing::Bytes;
using testing::TempDir;

// Builds pairs of pseudo-random files, runs runCompare on them and requires the report to equal,
// byte for byte, what referenceReport makes from the same bytes and request. The test runs once
// for each of the two scan paths named at the end, with the same seed, so both get the same
// rounds. Sizes, contents and request fields all draw from one generator, so adding, removing or
// reordering a draw changes everything that follows it.
class DifferentialTest : public ::testing::TestWithParam<ScanPath> {};

std::size_t randomSize(std::mt19937_64& rng) {
  static const std::size_t edges[] = {0, 1, 2, 3, 4, 5, 5996, 5997, 5998, 5999, 6000, 6001, 6002,
                                      6003, 11992, 11996, 12000, 65536, 65539, 65540};
  switch (rng() % 3) {
    case 0:
      return edges[rng() % std::size(edges)];
    case 1: {
      const std::size_t near = edges[rng() % std::size(edges)] + rng() % 9;
      // The offset of 0 to 8 is added before 4 is taken away, so 6000 yields 5996 to 6004. Near
      // zero the unsigned subtraction would wrap to a huge size, hence the floor: 1 + 2 gives 0.
      return near >= 4 ? near - 4 : 0;
    }
    default:
      return rng() % 20000;
  }
}

std::uint32_t interestingValue(std::mt19937_64& rng, int width) {
  // The shift is done in 64 bits because width 4 shifts by 32, which a 32-bit type cannot do.
  // Width 1 gives 255, and width 4 gives 4294967295, whose successor is cut to 0 by the cast
  // below.
  const std::uint64_t top = (std::uint64_t{1} << (8 * width)) - 1;
  switch (rng() % 6) {
    case 0:
      return 0;
    case 1:
      return static_cast<std::uint32_t>(top);
    case 2:
      return static_cast<std::uint32_t>(top + 1);  // cannot occur, unless width is 4
    case 3:
      return 0xFFFFFFFFu;
    default:
      return static_cast<std::uint32_t>(rng() % 4);  // small: present in the data below
  }
}

TEST_P(DifferentialTest, AgreesWithTheReferenceModel) {
  std::mt19937_64 rng(20261222);
  TempDir dir;
  for (int round = 0; round < 300; ++round) {
    const std::size_t size1 = randomSize(rng);
    const std::size_t size2 = rng() % 4 == 0 ? randomSize(rng) : size1;
    const int alphabet = 1 + static_cast<int>(rng() % 4);  // few distinct bytes: many equal values
    Bytes file1(size1), file2(size2);
    for (auto& b : file1) b = static_cast<unsigned char>(rng() % alphabet);
    const bool sparse = rng() % 2 == 0;
    for (std::size_t i = 0; i < size2; ++i) {
      const bool change = sparse ? rng() % 997 == 0 : rng() % 3 == 0;
      // Bytes past the end of File 1 are always drawn anew. A change is drawn from the same small
      // alphabet, so it may produce the byte that was there already; with an alphabet of 1 all
      // bytes are 0 and the common part is identical.
      file2[i] = i < size1 && !change ? file1[i] : static_cast<unsigned char>(rng() % alphabet);
    }

    CompareRequest r;
    r.width = 1 + static_cast<int>(rng() % 4);
    r.mode = static_cast<CompareMode>(rng() % 3);
    r.zeroFile = rng() % 2 ? ZeroFile::File1 : ZeroFile::File2;
    r.zeroValue = interestingValue(rng, r.width);
    r.exactValue1 = interestingValue(rng, r.width);
    r.exactValue2 = interestingValue(rng, r.width);
    r.file1Path = dir.write("one.bin", file1);
    r.file2Path = dir.write("two.bin", file2);
    // The names stay the same in every round, so from the second round on the run must fully
    // replace an earlier report, even a longer one.
    r.outputPath = dir.file("report.txt");

    SCOPED_TRACE("round " + std::to_string(round) + ": sizes " + std::to_string(size1) + "/" +
                 std::to_string(size2) + ", width " + std::to_string(r.width) + ", mode " +
                 std::to_string(static_cast<int>(r.mode)));
    NullProgress progress;
    const RunResult result = runCompare(r, progress, {GetParam(), nullptr});
    ASSERT_TRUE(result.ok()) << result.message();
    const std::string expected = testing::referenceReport(file1, file2, r);
    ASSERT_EQ(testing::readFile(r.outputPath), expected);
  }
}

INSTANTIATE_TEST_SUITE_P(BothPaths, DifferentialTest,
                         ::testing::Values(ScanPath::Fast, ScanPath::Scalar),
                         [](const auto& info) {
                           return info.param == ScanPath::Fast ? "Fast" : "Scalar";
                         });

}  // namespace
}  // namespace vantrel
