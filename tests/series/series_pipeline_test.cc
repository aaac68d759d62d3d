// A series run on several threads and segment sizes: segment edges inside
// values and on the first and last offset of a segment, --within offsets
// taken by scans running at once, inputs read at any offset or only in
// order, all against the model; and a failure in any segment, named for the
// right file, with exactly the lines before it written.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "engine/series/series_run.h"
#include "tests/support/memory_files.h"
#include "tests/support/reference_model.h"
#include "tests/support/series_model.h"
#include "tests/support/series_random.h"

namespace vantrel {
namespace {

using testing::MemoryFileAccess;
using testing::PositionedAccess;

const int kThreads[] = {1, 2, 3, 8};

std::string text(const std::vector<unsigned char>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// An earlier report listing `offsets`, with LF or CR LF line ends.
std::string reportListing(const std::vector<std::uint64_t>& offsets, const char* end) {
  std::string listed = std::string("##\tOffset\tFile1") + end;
  for (std::size_t n = 0; n < offsets.size(); ++n)
    listed += std::to_string(n + 1) + "\t" + std::to_string(offsets[n]) + "\t0" + end;
  return listed;
}

// Matches on both sides of every segment edge: the files agree everywhere
// but for a changed value just before and just after each edge (and one that
// straddles it), so that `changed` tests find the first and last offsets of
// segments.
void changeAroundEdges(testing::RandomSeries* s, std::size_t segment) {
  const std::size_t width = static_cast<std::size_t>(s->series.format.width);
  for (std::size_t k = 1; k < s->files.size(); ++k) {
    std::vector<unsigned char>& f = s->files[k];
    for (std::size_t edge = segment; edge < f.size(); edge += segment) {
      for (std::size_t at : {edge - 1, edge, edge >= width / 2 ? edge - width / 2 : edge})
        if (at < f.size()) f[at] = static_cast<unsigned char>(f[at] + 1);
    }
  }
}

TEST(SeriesPipelineTest, EveryThreadCountAndSegmentSizeGivesTheModelsReport) {
  struct Case {
    const char* name;
    std::size_t count;    // positions
    std::size_t segment;  // positions per segment
  };
  const Case cases[] = {
      {"one position per segment", 300, 1},
      {"segments shorter than a value", 700, 3},
      {"odd segments", 5000, 7},
      {"a word per segment", 6000, 64},
      {"segments of a few words", 20000, 200},
      {"segments larger than a scan piece", 70000, 16411},
  };
  struct Reader {
    const char* name;
    bool positioned;
  };
  const Reader readers[] = {{"positioned reads", true}, {"reads in order", false}};
  std::uint32_t seed = 0;
  for (const Case& c : cases) {
    for (int round = 0; round < 4; ++round) {
      std::mt19937_64 rng(++seed);
      testing::RandomSeries s = testing::randomSeries(rng, c.count);
      s.allowed.clear();
      if (round % 2 == 0) changeAroundEdges(&s, c.segment);
      MemoryFileAccess memory;
      SeriesRequest r;
      r.series = s.series;
      r.outputPath = "report";
      for (std::size_t k = 0; k < s.files.size(); ++k) {
        r.paths.push_back("f" + std::to_string(k));
        memory.files[r.paths.back()] = text(s.files[k]);
      }
      memory.faults.readChunk = round == 3 ? 1 + rng() % 500 : testing::Faults::kNever;
      // --within in half the rounds: offsets at segment edges and at random.
      std::vector<std::uint64_t> within;
      if (round >= 2) {
        for (std::uint64_t offset = rng() % 3; offset < c.count + 50; offset += 1 + rng() % 9) {
          if (offset % c.segment == 0 && offset > 0 &&
              (within.empty() || within.back() != offset - 1))
            within.push_back(offset - 1);
          within.push_back(offset);
        }
        memory.files["earlier"] = reportListing(within, round == 2 ? "\r\n" : "\n");
        r.withinPath = "earlier";
      }
      const std::string expected =
          testing::modelSeriesReport(s.files, s.series, r.withinPath.empty() ? nullptr : &within);
      for (const Reader& reader : readers) {
        for (int threads : kThreads) {
          for (ScanPath path : {ScanPath::Plain, ScanPath::Fast}) {
            SCOPED_TRACE(std::string(c.name) + ", seed " + std::to_string(seed) + ", " +
                         reader.name + ", " + std::to_string(threads) + " threads, " +
                         (path == ScanPath::Fast ? "fast, " : "plain, ") + s.description +
                         (r.withinPath.empty() ? "" : ", --within"));
            PositionedAccess positioned(memory);
            positioned.within = "earlier";
            RunOptions options;
            options.path = path;
            options.threads = threads;
            options.segmentBytes = c.segment;
            options.access = reader.positioned ? static_cast<FileAccess*>(&positioned) : &memory;
            NullProgress progress;
            const RunResult result = runSeries(r, progress, options);
            ASSERT_TRUE(result.ok()) << result.message();
            ASSERT_TRUE(memory.files["report"] == expected)
                << "the report differs from the model first at byte "
                << testing::firstDifference(memory.files["report"], expected);
            EXPECT_EQ(memory.openInputs + memory.openReports, 0) << "a file was left open";
          }
        }
      }
    }
  }
}

TEST(SeriesPipelineTest, AFailureInAnySegmentNamesTheFileAndKeepsExactlyTheLinesBefore) {
  // Three files that differ often, width 3 so that values straddle segment
  // edges; the failing byte at the start, the end and inside segments.
  const std::size_t segment = 997, size = 12 * segment;
  std::mt19937_64 rng(7);
  std::vector<std::vector<unsigned char>> files(3, std::vector<unsigned char>(size));
  for (auto& b : files[0]) b = static_cast<unsigned char>(rng() % 4);
  for (std::size_t k = 1; k < 3; ++k) {
    files[k] = files[k - 1];
    for (std::size_t i = 0; i < size; i += 1 + rng() % 20) files[k][i] ^= 1;
  }
  SeriesRequest r;
  r.series.format = {3, ValueType::Unsigned, ByteOrder::Little};
  r.series.tests = {{TestKind::Any}, {TestKind::Changed}, {TestKind::Any}};
  r.paths = {"one", "two", "three"};
  r.outputPath = "report";
  const std::size_t failures[] = {0,           1,           segment - 1,     segment,
                                  segment + 1, 5 * segment, 5 * segment + 2, 7 * segment - 3,
                                  size - 2};
  struct Reader {
    const char* name;
    bool positioned;
    testing::Faults::Change change;
  };
  const Reader readers[] = {
      {"positioned reads, read error", true, testing::Faults::Change::ReadError},
      {"reads in order, read error", false, testing::Faults::Change::ReadError},
      {"reads in order, shrinking", false, testing::Faults::Change::Shrink}};
  for (const Reader& reader : readers) {
    for (int threads : kThreads) {
      for (std::size_t failAt : failures) {
        for (std::size_t failing = 0; failing < 3; ++failing) {
          SCOPED_TRACE(std::string(reader.name) + ", " + std::to_string(threads) +
                       " threads, failing at " + std::to_string(failAt) + " of " +
                       r.paths[failing]);
          MemoryFileAccess memory;
          for (std::size_t k = 0; k < 3; ++k) memory.files[r.paths[k]] = text(files[k]);
          // A stream keeps what was written before a failure; a file would
          // be left as it was.
          memory.streams.insert("report");
          PositionedAccess positioned(memory);
          RunOptions options;
          options.threads = threads;
          options.segmentBytes = segment;
          if (reader.positioned) {
            positioned.failing = r.paths[failing];
            positioned.failAt = failAt;
            options.access = &positioned;
          } else {
            memory.faults.changing = r.paths[failing];
            memory.faults.changeAfter = failAt;
            memory.faults.change = reader.change;
            memory.faults.readChunk = 500;  // short reads, across segment edges
            options.access = &memory;
          }
          // The lines before the failing point: those of the offsets whose
          // bytes all come before it.
          std::vector<std::vector<unsigned char>> before = files;
          for (auto& f : before) f.resize(failAt);
          const std::string expected = testing::modelSeriesReport(before, r.series);
          NullProgress progress;
          const RunResult result = runSeries(r, progress, options);
          ASSERT_FALSE(result.ok());
          EXPECT_EQ(result.error().file, inputName(failing));
          EXPECT_EQ(result.error().path, r.paths[failing]);
          EXPECT_EQ(result.error().operation, "read");
          ASSERT_TRUE(memory.files["report"] == expected)
              << "the report does not hold exactly the lines before the failing point; it "
                 "differs first at byte "
              << testing::firstDifference(memory.files["report"], expected);
          EXPECT_EQ(memory.openInputs + memory.openReports, 0) << "a file was left open";
        }
      }
    }
  }
}

TEST(SeriesPipelineTest, AWithinReportRefusedMidwayIsToldOnEveryThreadCount) {
  // Offsets in order up to the middle of the files, then one that goes
  // back: the run fails naming the --within report and the line, whatever
  // the threads and the segment the line's offsets fall in.
  std::vector<std::uint64_t> offsets;
  for (std::uint64_t offset = 5; offset < 6000; offset += 37) offsets.push_back(offset);
  std::string listing = reportListing(offsets, "\r\n");
  listing += std::to_string(offsets.size() + 1) + "\t10\t0\r\n";
  const std::string message = "Cannot read --within report \"earlier\": line " +
                              std::to_string(offsets.size() + 2) +
                              ": offset 10 does not come after " + std::to_string(offsets.back()) +
                              " (a report lists offsets in increasing order)";
  for (int threads : kThreads) {
    for (std::size_t segment : {64u, 1000u, 0u}) {
      SCOPED_TRACE(std::to_string(threads) + " threads, segments of " + std::to_string(segment));
      MemoryFileAccess memory;
      memory.files["a"] = std::string(12000, '\x07');
      memory.files["earlier"] = listing;
      memory.files["report"] = "an old report\r\n";
      SeriesRequest r;
      r.series.format = {1, ValueType::Unsigned, ByteOrder::Little};
      r.series.tests = {{TestKind::Equal, 7}};
      r.paths = {"a"};
      r.outputPath = "report";
      r.withinPath = "earlier";
      RunOptions options;
      options.threads = threads;
      options.segmentBytes = segment;
      options.access = &memory;
      NullProgress progress;
      const RunResult result = runSeries(r, progress, options);
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.message(), message);
      EXPECT_EQ(memory.files["report"], "an old report\r\n");
      EXPECT_EQ(memory.openInputs + memory.openReports, 0) << "a file was left open";
    }
  }
}

}  // namespace
}  // namespace vantrel
