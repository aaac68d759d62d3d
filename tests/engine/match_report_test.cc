/*
 * Checks the exact bytes of a match report and how a failed write ends it. The tests append
 * matches to a MatchReport that sits on an in-memory report file, then compare the collected bytes
 * with hand-written text or with the reference model. Lines may be held back until finishReport(),
 * so the bytes are compared only after it has returned.
 */
#include "engine/match_report.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "tests/support/reference_model.h"

namespace vantrel {
namespace {

using testing::kHeader;
using testing::reportLine;

// Collects what the report writes, and can be told to fail after some bytes.
class MemoryReport final : public ReportFile {
 public:
  explicit MemoryReport(std::size_t failAfter = SIZE_MAX) : failAfter_(failAfter) {}
  bool write(const char* data, std::size_t length, IoFailure* failure) override {
    ++writes;
    // A write that would pass the limit is refused whole: nothing of it is stored, so the
    // collected bytes stay within failAfter_.
    if (bytes.size() + length > failAfter_) {
      *failure = {"write", "No space left on device"};
      return false;
    }
    bytes.append(data, length);
    return true;
  }
  bool close(IoFailure*) override { return true; }
  std::string bytes;
  int writes = 0;

 private:
  std::size_t failAfter_;
};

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
  // File values are printed as signed 32-bit numbers, match numbers and offsets as unsigned 64-bit
  // ones.
  const Case cases[] = {
      {"all bits set is -1", 1, 0, 0xFFFFFFFFu, 0, "1\t0\t-1\t0\r\n"},
      {"top bit alone is the most negative", 1, 7, 0x80000000u, 0x7FFFFFFFu,
       "1\t7\t-2147483648\t2147483647\r\n"},
      {"three-byte values stay positive", 1, 3, 0xFFFFFFu, 0x800000u, "1\t3\t16777215\t8388608\r\n"},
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
    // The product is cut to its low 32 bits: n = 1 gives 2654435761, written as -1640531535.
    const auto v = static_cast<std::uint32_t>(n * 2654435761u);
    report.appendMatch(n, n * 3, v, ~v);
    expected += reportLine(n, n * 3, v, ~v);
  }
  ASSERT_TRUE(report.finishReport());
  EXPECT_GT(file.writes, 1) << "the lines should have been written in several pieces";
  EXPECT_EQ(file.bytes, expected);
}

TEST(MatchReportTest, WriteFailureIsKeptAndNothingMoreIsWritten) {
  MemoryReport file(100000);
  MatchReport report(file);
  // Lines from number 10000 on take 28 bytes each, so the limit of 100000 is passed long before
  // the last append, and the failure must show before finishReport().
  for (std::uint64_t n = 1; n <= 20000; ++n) report.appendMatch(n, n, 0xFFFFFFFFu, 0x80000000u);
  EXPECT_TRUE(report.failed());
  EXPECT_FALSE(report.finishReport());
  EXPECT_EQ(report.failure().operation, "write");
  EXPECT_EQ(report.failure().reason, "No space left on device");
  EXPECT_LE(file.bytes.size(), 100000u);
}

}  // namespace
}  // namespace vantrel
