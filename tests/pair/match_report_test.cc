// The report's lines: the plain line against the report's description, and
// the fast writer, which steps its texts from line to line, against both.
#include "engine/pair/match_report.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/reference_model.h"

namespace vantrel {
namespace {

using testing::kHeader;
using testing::reportLine;

TEST(MatchReportTest, FieldsAreWrittenAsTheStoredFormatHasThem) {
  struct Case {
    const char* name;
    std::uint64_t number, offset;
    std::uint32_t value1, value2;
    const char* line;
  };
  // Values are written as signed 32-bit numbers. 0x800000 sets the top bit of a three-byte value
  // but not of a 32-bit one, so it stays 8388608.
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
    char out[kMaxReportLine];
    char* end = formatMatchLine(out, c.number, c.offset, c.value1, c.value2);
    EXPECT_EQ(std::string(out, static_cast<std::size_t>(end - out)), c.line);
  }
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
    // pick is the top four bits, 0 to 15: below 10 the offset steps by 1, from 10 to 12 by 2 to 9,
    // and above that by 1 to 100000. No step is 0, so offsets rise strictly.
    offset += pick < 10 ? 1 : pick < 13 ? 2 + (seed >> 50) % 8 : 1 + (seed >> 20) % 100000;
    const auto v = static_cast<std::uint32_t>(seed >> 16);
    // The shift is at most 30, so it stays defined for 32 bits and leaves value1 between two bits
    // and full width.
    lines.push_back({n, offset, v >> (pick * 2), pick < 2 ? ~v : v & 0xFF});
  }
  return lines;
}

TEST(MatchReportTest, FastWriterWritesWhatThePlainLineAndTheModelWrite) {
  struct Case {
    const char* name;
    std::size_t lines;
    std::uint64_t firstOffset;
  };
  // The last two starts lie just below a turn: since each line steps by at least 1, 2^32 is
  // reached by the sixth line and 10^15 by the thousandth.
  const Case cases[] = {
      {"one line", 1, 0},
      {"a few lines", 30, 5},
      {"many lines", 300000, 0},
      {"offsets past 4 GiB", 20000, 4294967290ull},
      {"offsets past 10^15", 3000, 999999999999000ull},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string model = kHeader, plain = kHeader, fast;
    std::vector<char> buffer(kMaxReportLine + sizeof kReportHeader + decimal::kOvershoot);
    // State carried from line to line, so each case starts with a fresh pair.
    CounterText number, offset;
    for (const Line& l : runLines(c.lines, c.firstOffset)) {
      model += reportLine(l.number, l.offset, l.value1, l.value2);
      char* end = formatMatchLine(buffer.data(), l.number, l.offset, l.value1, l.value2);
      plain.append(buffer.data(), end);
      end = writeReportLine(buffer.data(), number, offset, l.number, l.offset, l.value1, l.value2);
      fast.append(buffer.data(), end);
    }
    // Lengths are compared first, since the next check takes model.size() to mean that no byte
    // differs.
    ASSERT_EQ(plain.size(), model.size());
    EXPECT_EQ(testing::firstDifference(plain, model), model.size());
    ASSERT_EQ(fast.size(), model.size());
    EXPECT_EQ(testing::firstDifference(fast, model), model.size());
  }
}

}  // namespace
}  // namespace vantrel
