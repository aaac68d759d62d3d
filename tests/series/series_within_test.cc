// Reading the offsets of an earlier report for --within: every report
// Vantrel writes is taken, in either line end, split anywhere; anything else
// is refused with its line number.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/series/offset_list.h"

namespace vantrel {
namespace {

// The outcome of one parse. The parser appends straight into `offsets`, so after a refusal only
// `ok` and `problem` are meant to be compared.
struct Parsed {
  bool ok = false;
  std::vector<std::uint64_t> offsets;
  std::string problem;
};

// The report fed in pieces of `piece` bytes.
Parsed parse(const std::string& report, std::size_t piece) {
  // A fresh parser for each run, because it has to carry a half-read line from one feed to the
  // next.
  OffsetListParser parser;
  Parsed p;
  p.ok = true;
  // Stops at the first refusal, so the problem reported is the first one met. The min keeps the
  // last piece inside the report; an empty report skips the loop and is judged by finish alone.
  for (std::size_t at = 0; at < report.size() && p.ok; at += piece)
    p.ok = parser.feed(report.data() + at, std::min(piece, report.size() - at), &p.offsets);
  // Only the end of input settles a last line without a line end: after "2\t5" another digit could
  // still follow. A refused report is not finished, which keeps its first problem.
  if (p.ok) p.ok = parser.finish(&p.offsets);
  p.problem = parser.problem();
  return p;
}

TEST(SeriesWithinTest, TakesTheOffsetColumnOfAnyReport) {
  struct Case {
    const char* name;
    std::string report;
    std::vector<std::uint64_t> offsets;
  };
  // Equal offsets on neighbouring lines are expected once: 12, 12, 12, 40, 40 reads as {12, 40}.
  // The largest offset here is 2^64 - 1, the last that fits.
  const Case cases[] = {
      {"an empty report", "", {}},
      {"a pair's report",
       "##\tOffset\tFile1\tFile2\r\n1\t4100\t300\t250\r\n2\t4102\t-1\t7\r\n",
       {4100, 4102}},
      {"LF line ends", "##\tOffset\tFile1\tFile2\n1\t0\t1\t2\n2\t9\t1\t2\n", {0, 9}},
      {"a series' report", "##\tOffset\tFile1\tFile2\tFile3\r\n1\t8\t0.1\t-2.5\tnan\r\n", {8}},
      {"one file", "##\tOffset\tFile1\r\n1\t3\t7\r\n", {3}},
      {"no line end after the last line", "##\tOffset\tFile1\r\n1\t3\t7\r\n2\t5", {3, 5}},
      {"offsets past 32 bits",
       "##\tOffset\tFile1\r\n1\t4294967296\t0\r\n2\t18446744073709551615\t0\r\n",
       {4294967296ull, 18446744073709551615ull}},
      {"the header alone", "##\tOffset\tFile1\tFile2\r\n", {}},
      {"a hunt's report: an offset once per encoding",
       "##\tOffset\tEncoding\tStep1\tStep2\r\n1\t12\tu16le\t300\t250\r\n"
       "2\t12\ti16le\t300\t250\r\n3\t12\tu32le\t300\t250\r\n4\t40\tf32le\t1\t2\r\n"
       "5\t40\tf32be\t3\t4\r\n",
       {12, 40}},
      {"the same offset on every line", "##\tOffset\tFile1\n1\t0\t1\n2\t0\t1\n3\t0\t1\n", {0}},
  };
  for (const Case& c : cases) {
    // Pieces of 1 split every number and every CR LF pair; pieces of 3 cut the header into "##\t",
    // "Off", "set"; 1000 is longer than any report here, so it arrives whole.
    for (std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{1000}}) {
      SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
      const Parsed p = parse(c.report, piece);
      EXPECT_TRUE(p.ok) << p.problem;
      EXPECT_EQ(p.offsets, c.offsets);
    }
  }
}

TEST(SeriesWithinTest, RefusesWhatIsNotAReportInOrder) {
  struct Case {
    const char* name;
    std::string report;
    std::string problem;
  };
  const Case cases[] = {
      {"a save file", std::string("\x2C\x01\x00\x07", 4), "line 1: not the header of a report"},
      {"a header cut short", "##\tOff", "line 1: not the header"},
      {"offsets that go back", "##\tOffset\tFile1\r\n1\t9\t0\r\n2\t10\t0\r\n3\t4\t0\r\n",
       "line 4: offset 4 does not come after 10"},
      {"an offset again after a larger one",
       "##\tOffset\tEncoding\tStep1\n1\t9\tu8\t0\n2\t12\tu8\t0\n3\t9\tu8\t0\n",
       "line 4: offset 9 does not come after 12"},
      {"an empty line", "##\tOffset\tFile1\r\n1\t9\t0\r\n\r\n2\t10\t0\r\n",
       "line 3: not a report line"},
      {"no offset", "##\tOffset\tFile1\r\n1\t\t0\r\n", "line 2: the offset is missing"},
      {"a negative offset", "##\tOffset\tFile1\r\n1\t-4\t0\r\n",
       "line 2: the offset is not a number"},
      {"text for an offset", "##\tOffset\tFile1\r\n1\t4x\t0\r\n",
       "line 2: the offset is not a number"},
      {"an offset past 64 bits", "##\tOffset\tFile1\r\n1\t18446744073709551616\t0\r\n",
       "line 2: the offset is too large"},
      {"a line cut after its number", "##\tOffset\tFile1\r\n1\t3\t0\r\n2",
       "line 3: the line ends before its offset"},
  };
  for (const Case& c : cases) {
    for (std::size_t piece : {std::size_t{1}, std::size_t{1000}}) {
      SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
      const Parsed p = parse(c.report, piece);
      EXPECT_FALSE(p.ok);
      // A match at position 0 means the message starts with the expected text; whatever follows it
      // is left open.
      EXPECT_EQ(p.problem.rfind(c.problem, 0), 0u) << p.problem;
    }
  }
}

}  // namespace
}  // namespace vantrel
