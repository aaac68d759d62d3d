/*
 * Runs whole comparisons of two inputs through runCompare() and checks what comes out: the report
 * byte for byte, the match count and the progress calls. The table of small inputs and the
 * progress cases go through both scan paths on real files, so the two paths are held to the same
 * results. Offsets past 4 GiB are tried on sparse inputs in memory instead. The chunk arithmetic
 * behind the progress steps is also checked by itself, against a plain loop that walks the chunks
 * one by one.
 */
#include "engine/pair/compare_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/pair/scan.h"
#include "tests/support/memory_files.h"
#include "tests/support/reference_model.h"
#include "tests/support/temp_dir.h"

namespace vantrel {
namespace {

using testing::Bytes;
using testing::kHeader;
using testing::readFile;
using testing::reportLine;
using testing::TempDir;

class RecordingProgress final : public ProgressSink {
 public:
  void beginProgress(std::int64_t most) override {
    ++begins;
    max = most;
  }
  void stepProgress() override { ++steps; }
  int begins = 0;
  std::int64_t max = -1;
  std::uint64_t steps = 0;
};

// Two files that are equal but for the bytes listed.
Bytes withChanges(Bytes bytes,
                  std::initializer_list<std::pair<std::size_t, unsigned char>> changes) {
  for (const auto& [offset, value] : changes) bytes[offset] = value;
  return bytes;
}

CompareRequest request(int width, CompareMode mode) {
  CompareRequest r;
  r.width = width;
  r.mode = mode;
  return r;
}

// The request comes without paths, which the test fills in once the files exist. The report is the
// whole expected text, header included, or empty where nothing matches.
struct RunCase {
  const char* name;
  Bytes file1, file2;
  CompareRequest request;
  std::string report;
};

std::vector<RunCase> runCases() {
  const Bytes zeros6002(6002, 0);
  auto zero = request(2, CompareMode::Zero);
  zero.zeroValue = 7;
  auto zeroMirrored = zero;
  zeroMirrored.zeroFile = ZeroFile::File2;
  // 300 does not fit in one byte; cut to its low byte it would be 44, which File 1 holds at
  // offsets 0 and 2, so a truncating comparison would be caught.
  auto exact300 = request(1, CompareMode::Exact);
  exact300.exactValue1 = 300;
  auto exact = request(2, CompareMode::Exact);
  exact.exactValue1 = 0x0201;
  exact.exactValue2 = 0x0302;
  // Values are read with the lowest byte first, at every offset that has width bytes left. In {1,
  // 2, 3} at width 2, offset 1 gives 2 + 3 * 256 = 770, and offset 2 has no second byte. A single
  // changed byte shows in each value that covers it: byte 6000 set to 1 is the high byte at offset
  // 5999 (256) and the low byte at offset 6000 (1).
  return {
      {"width 1 difference",
       {0, 1, 2},
       {0, 0xFF, 2},
       request(1, CompareMode::Difference),
       kHeader + reportLine(1, 1, 1, 255)},
      {"width 2 positions at every byte, none past the end",
       {1, 2, 3},
       {1, 2, 4},
       request(2, CompareMode::Difference),
       kHeader + reportLine(1, 1, 770, 1026)},
      {"only the common length is compared",
       Bytes(10, 9),
       {9, 9, 9, 8},
       request(1, CompareMode::Difference),
       kHeader + reportLine(1, 3, 9, 8)},
      {"a value that straddles the 6000-byte chunk edge is read whole", zeros6002,
       withChanges(zeros6002, {{6000, 1}}), request(2, CompareMode::Difference),
       kHeader + reportLine(1, 5999, 0, 256) + reportLine(2, 6000, 0, 1)},
      {"width 4 at the very end of 6002 bytes", zeros6002, withChanges(zeros6002, {{6001, 0x80}}),
       request(4, CompareMode::Difference), kHeader + reportLine(1, 5998, 0, 0x80000000u)},
      {"width 4 all bits set is written -1",
       {0xFF, 0xFF, 0xFF, 0xFF},
       {0, 0, 0, 0},
       request(4, CompareMode::Difference),
       kHeader + reportLine(1, 0, 0xFFFFFFFFu, 0)},
      {"exact value beyond the width finds nothing", {44, 1, 44}, {0, 1, 0}, exact300, ""},
      {"identical files have an empty report",
       {5, 6, 7, 8},
       {5, 6, 7, 8},
       request(3, CompareMode::Difference),
       ""},
      {"files shorter than the width examine nothing",
       {1, 2},
       {3, 4},
       request(3, CompareMode::Difference),
       ""},
      {"empty files", {}, {}, request(1, CompareMode::Difference), ""},
      {"zero: File 1 holds it and File 2 does not",
       {7, 0, 7, 0, 0, 0},
       {7, 0, 8, 0, 7, 0},
       zero,
       kHeader + reportLine(1, 2, 7, 8)},
      {"zero in File 2 mirrors the test",
       {7, 0, 7, 0, 0, 0},
       {7, 0, 8, 0, 7, 0},
       zeroMirrored,
       kHeader + reportLine(1, 4, 0, 7)},
      {"exact pair",
       {1, 2, 1, 2},
       {2, 3, 2, 3},
       exact,
       kHeader + reportLine(1, 0, 0x0201, 0x0302) + reportLine(2, 2, 0x0201, 0x0302)},
  };
}

class CompareRunTest : public ::testing::TestWithParam<ScanPath> {};

TEST_P(CompareRunTest, WritesTheExactReport) {
  for (RunCase& c : runCases()) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    c.request.file1Path = dir.write("one.bin", c.file1);
    c.request.file2Path = dir.write("two.bin", c.file2);
    // The older text must be gone afterwards, also where the new report is empty.
    c.request.outputPath = dir.write("report.txt", "an older report");
    RecordingProgress progress;
    const RunResult result = runCompare(c.request, progress, {GetParam(), nullptr});
    ASSERT_TRUE(result.ok()) << result.message();
    EXPECT_EQ(readFile(c.request.outputPath), c.report);
    // Each match is one line and the header one more; an empty report has no header to take off.
    EXPECT_EQ(result.matchCount(),
              static_cast<std::uint64_t>(std::count(c.report.begin(), c.report.end(), '\n') -
                                         (c.report.empty() ? 0 : 1)));
  }
}

TEST_P(CompareRunTest, StepsProgressOncePerLogicalChunk) {
  struct Case {
    const char* name;
    std::size_t size;
    int width;
    std::int64_t max;
    std::uint64_t steps;
  };
  // max is positions / 6000 + 5, while a full chunk moves on by only 6000 - width positions, so
  // the two columns differ. 60000 bytes at width 4 have 59997 positions: max is 9 + 5 = 14, and
  // steps of 5996 need 11 chunks. The steps need not reach max.
  const Case cases[] = {
      {"shorter than the width: range set, no step", 1, 2, 5, 0},
      {"fewer than 6000 positions: one chunk", 100, 1, 5, 1},
      {"exactly 6000 positions: a full chunk and a tail", 6001, 2, 6, 2},
      {"5999 positions: one chunk", 5999, 1, 5, 1},
      {"several chunks", 6000 * 10, 4, 14, 11},
      {"many chunks, width 1", 200000, 1, 38, 34},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    CompareRequest r = request(c.width, CompareMode::Difference);
    r.file1Path = dir.write("a", Bytes(c.size, 1));
    r.file2Path = dir.write("b", Bytes(c.size, 2));
    r.outputPath = dir.file("report.txt");
    RecordingProgress progress;
    ASSERT_TRUE(runCompare(r, progress, {GetParam(), nullptr}).ok());
    EXPECT_EQ(progress.begins, 1);
    EXPECT_EQ(progress.max, c.max);
    EXPECT_EQ(progress.steps, c.steps);
    EXPECT_EQ(ChunkSchedule(positionCountFor(c.size, c.size, c.width), c.width).chunkCount(),
              c.steps);
  }
}

INSTANTIATE_TEST_SUITE_P(BothPaths, CompareRunTest,
                         ::testing::Values(ScanPath::Fast, ScanPath::Plain), [](const auto& path) {
                           return path.param == ScanPath::Fast ? "Fast" : "Scalar";
                         });

TEST(CompareRunTest, OffsetsPastFourGibAreWrittenAsPlainDecimal) {
  // Two inputs that claim 5 GiB (zeros held in no memory) and differ in one
  // byte past 4 GiB: its offset must not wrap to 32 bits, on any build.
  const std::uint64_t size = std::uint64_t{5} << 30;
  // 4294967306, which would be written as 10 if cut to 32 bits.
  const std::uint64_t offset = (std::uint64_t{4} << 30) + 10;
  testing::MemoryFileAccess access;
  access.sparseFiles["one.bin"] = {size, {}};
  access.sparseFiles["two.bin"] = {size, {{offset, 7}}};
  CompareRequest r = request(1, CompareMode::Difference);
  r.file1Path = "one.bin";
  r.file2Path = "two.bin";
  r.outputPath = "report.txt";
  RecordingProgress progress;
  const RunResult result = runCompare(r, progress, {ScanPath::Fast, &access});
  ASSERT_TRUE(result.ok()) << result.message();
  EXPECT_EQ(access.files["report.txt"], kHeader + "1\t4294967306\t0\t7\r\n");
  EXPECT_EQ(progress.max, static_cast<std::int64_t>(size / 6000 + 5));
  EXPECT_EQ(progress.steps, ChunkSchedule(size, 1).chunkCount());
}

TEST(ChunkScheduleTest, CountsChunksAsASixThousandByteReaderWould) {
  // A direct transcription of the chunk loop, to check the closed form against.
  auto literal = [](std::int64_t positions, int width) {
    std::int64_t chunkStart = 0, offset = 0, chunkLen = 6000, chunks = 0;
    while (chunkStart < positions) {
      // The last chunk takes width bytes more than the positions left, so taking width off again
      // lands exactly on positions and ends the loop. It can therefore exceed 6000 bytes: at width
      // 4, 5997 positions are one chunk of 6001, where dividing by 5996 and rounding up would say
      // two. With 6000 positions the first chunk is a full one, ending at 5996, and a second
      // covers the last 4.
      chunkLen = chunkStart + chunkLen > positions ? positions - chunkStart + width : 6000;
      offset += chunkLen - width;
      chunkStart = offset;
      ++chunks;
    }
    return static_cast<std::uint64_t>(chunks);
  };
  for (int width = 1; width <= 4; ++width) {
    // The counts crowd around the places where one more position adds a chunk, which shift with
    // the width: at width 4 the second chunk starts at 5996, so 11996 positions are the first to
    // need a third.
    for (std::int64_t n : {0, 1, 5995, 5996, 5997, 5998, 5999, 6000, 6001, 11996, 11997, 12000,
                           17991, 17992, 1000000}) {
      SCOPED_TRACE("width " + std::to_string(width) + ", positions " + std::to_string(n));
      EXPECT_EQ(ChunkSchedule(static_cast<std::uint64_t>(n), width).chunkCount(),
                literal(n, width));
    }
  }
}

TEST(ChunkScheduleTest, PositionCountIsSixtyFourBit) {
  // The shorter input sets the count, less width - 1 for the offsets too near its end. 5 GiB does
  // not fit in 32 bits, and 3 GiB does not fit in a signed 32-bit integer.
  EXPECT_EQ(positionCountFor(3ull << 30, 5ull << 30, 1), 3ull << 30);
  EXPECT_EQ(positionCountFor(3ull << 30, 3ull << 30, 4), (3ull << 30) - 3);
  EXPECT_EQ(positionCountFor(2, 100, 3), 0u);
  EXPECT_EQ(ChunkSchedule(3ull << 30, 1).progressMax(),
            static_cast<std::int64_t>((3ull << 30) / 6000 + 5));
}

}  // namespace
}  // namespace vantrel
