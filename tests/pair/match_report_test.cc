#include "engine/pair/match_report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/memory_files.h"
#include "tests/support/reference_model.h"

namespace vantrel {
namespace {

using testing::kHeader;
using testing::MemoryReport;
using testing::reportLine;

TEST(MatchReportTest, EmptyRunWritesNothingAtAll) {
  MemoryReport file;
  MatchReport report(file);
  EXPECT_TRUE(report.finishReport());
  EXPECT_EQ(file.bytes, "");
  EXPECT_EQ(file.writes, 0);
}

TEST(MatchReportTest, OneMatchIsHeaderAndOneLineWithCrLf) {
  MemoryReport file;
  MatchReport report(file);
  report.appendMatch(1, 1, 1, 255);
  ASSERT_TRUE(report.finishReport());
  EXPECT_EQ(file.bytes, "##\tOffset\tFile1\tFile2\r\n1\t1\t1\t255\r\n");
  EXPECT_EQ(file.bytes.size(), 34u);
}

TEST(MatchReportTest, FieldsAreWrittenAsTheStoredFormatHasThem) {
  struct Case {
    const char* name;
    std::uint64_t number, offset;
    std::uint32_t value1, value2;
    const char* line;
  };
  const Case cases[] = {
      {"all bits set is -1", 1, 0, 0xFFFFFFFFu, 0, "1\t0\t-1\t0\r\n"},
      {"top bit alone is the most negative", 1, 7, 0x80000000u, 0x7FFFFFFFu,
       "1\t7\t-2147483648\t2147483647\r\n"},
      {"three-byte values stay positive", 1, 3, 0xFFFFFFu, 0x800000u,
       "1\t3\t16777215\t8388608\r\n"},
      {"offsets past 4 GiB are plain decimal", 1, 5000000000ull, 1, 2, "1\t5000000000\t1\t2\r\n"},
      {"large match numbers are plain decimal", 3000000000ull, 2147483648ull, 9, 8,
       "3000000000\t2147483648\t9\t8\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    char out[MatchReport::kMaxLine];
    char* end = formatMatchLine(out, c.number, c.offset, c.value1, c.value2);
    EXPECT_EQ(std::string(out, static_cast<std::size_t>(end - out)), c.line);
  }
}

TEST(MatchReportTest, ManyMatchesAreIdenticalToLineByLineWithContinuousNumbers) {
  MemoryReport file;
  MatchReport report(file);
  std::string expected = kHeader;
  for (std::uint64_t n = 1; n <= 50000; ++n) {
    const auto v = static_cast<std::uint32_t>(n * 2654435761u);
    report.appendMatch(n, n * 3, v, ~v);
    expected += reportLine(n, n * 3, v, ~v);
  }
  ASSERT_TRUE(report.finishReport());
  EXPECT_GT(file.writes, 1) << "the lines should have been written in several pieces";
  EXPECT_EQ(file.bytes, expected);
}

// The lines of a run: numbers from 1, offsets that step by 1 mostly and
// sometimes jump, values of every size and sign.
struct Line {
  std::uint64_t number, offset;
  std::uint32_t value1, value2;
};
std::vector<Line> runLines(std::size_t count, std::uint64_t firstOffset) {
  std::vector<Line> lines;
  std::uint64_t offset = firstOffset;
  std::uint64_t seed = 12345;
  for (std::uint64_t n = 1; n <= count; ++n) {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    const unsigned pick = static_cast<unsigned>(seed >> 60);
    offset += pick < 10 ? 1 : pick < 13 ? 2 + (seed >> 50) % 8 : 1 + (seed >> 20) % 100000;
    const auto v = static_cast<std::uint32_t>(seed >> 16);
    lines.push_back({n, offset, v >> (pick * 2), pick < 2 ? ~v : v & 0xFF});
  }
  return lines;
}

TEST(MatchReportTest, LineWriterWritesWhatAppendMatchWrites) {
  struct Case {
    const char* name;
    std::size_t lines;
    std::uint64_t firstOffset;
  };
  const Case cases[] = {
      {"one line", 1, 0},
      {"a few lines", 30, 5},
      {"many pieces of lines", 2000000, 0},
      {"offsets past 4 GiB", 20000, 4294967290ull},
      {"offsets past 10^15", 3000, 999999999999000ull},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<Line> lines = runLines(c.lines, c.firstOffset);
    MemoryReport plainFile, fastFile;
    MatchReport plain(plainFile), fast(fastFile);
    for (const Line& l : lines) plain.appendMatch(l.number, l.offset, l.value1, l.value2);
    {
      // The writer is handed back and taken again now and then, as a run does
      // once per block.
      std::size_t at = 0;
      while (at < lines.size()) {
        ReportLineWriter writer(fast);
        for (std::size_t end = std::min(lines.size(), at + 7777); at < end; ++at)
          writer.append(lines[at].number, lines[at].offset, lines[at].value1, lines[at].value2);
      }
    }
    ASSERT_TRUE(plain.finishReport());
    ASSERT_TRUE(fast.finishReport());
    EXPECT_EQ(fastFile.bytes, plainFile.bytes);
    if (c.lines > 100000) {
      EXPECT_GT(fastFile.writes, 5) << "the lines should have been written in many pieces";
    }
  }
}

TEST(MatchReportTest, AWriteFailureIsKeptAndNothingMoreIsWritten) {
  // Lines of at least 20 bytes, enough to fill the buffer three times over,
  // onto a disk that fills first.
  struct Case {
    const char* name;
    bool lineWriter;  // through ReportLineWriter, or appendMatch
    std::size_t space;
  };
  const Case cases[] = {
      {"appendMatch", false, 100000},
      {"the line writer", true, 500000},
  };
  const std::uint64_t count = 3 * MatchReport::kBufferBytes / 20;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryReport file(c.space);
    MatchReport report(file);
    if (c.lineWriter) {
      ReportLineWriter writer(report);
      for (const Line& l : runLines(count, 0))
        writer.append(l.number, l.offset, l.value1, l.value2);
    } else {
      for (std::uint64_t n = 1; n <= count; ++n) report.appendMatch(n, n, 0xFFFFFFFFu, 0x80000000u);
    }
    EXPECT_TRUE(report.failed());
    EXPECT_FALSE(report.finishReport());
    EXPECT_EQ(report.failure().operation, "write");
    EXPECT_EQ(report.failure().reason, "No space left on device");
    EXPECT_LE(file.bytes.size(), c.space);
  }
}

}  // namespace
}  // namespace vantrel
