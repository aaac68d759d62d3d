// A whole series run through the file seam: the report's bytes, both scan
// paths against the model across block edges, --within, and the failures a
// run names.
#include "engine/series/series_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "tests/support/memory_files.h"
#include "tests/support/reference_model.h"
#include "tests/support/series_model.h"
#include "tests/support/series_random.h"

namespace vantrel {
namespace {

using testing::MemoryFileAccess;

// Keeps zero bytes, since the length comes from the two iterators and not from a terminator.
std::string text(const std::vector<unsigned char>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// Where two reports part (a large report's full diff would cost too much).
RunResult runIn(MemoryFileAccess& access, const SeriesRequest& request,
                ScanPath path = ScanPath::Fast) {
  // Only the scan path and the file access are set here; thread count and segment size stay at the
  // defaults of `RunOptions`. The access is borrowed, so the caller finds the finished report in
  // `access.files` under the request's output path.
  NullProgress progress;
  RunOptions options;
  options.path = path;
  options.access = &access;
  return runSeries(request, progress, options);
}

// Three saves with 300, 250 and 200 at offset 4 (width 2), 300 also at
// offset 9 of the first.
MemoryFileAccess threeSaves() {
  MemoryFileAccess access;
  // The length 12 has to be given: built from the literal alone, "tue" and "wed" would end at
  // their zero byte and hold 5 bytes. Values are little endian, so 2C 01 is 0x012C = 300, FA 00 is
  // 250 and C8 00 is 200. At offset 9 the three files hold 300, 300 and 301.
  access.files["mon"] = std::string("\x07\x07\x07\x07\x2C\x01\x07\x07\x07\x2C\x01\x07", 12);
  access.files["tue"] = std::string("\x07\x07\x07\x07\xFA\x00\x07\x07\x07\x2C\x01\x07", 12);
  access.files["wed"] = std::string("\x07\x07\x07\x07\xC8\x00\x07\x07\x07\x2D\x01\x07", 12);
  return access;
}

// Matches the saves at offset 4 alone: 300, then down to 250, then down to 200. Offset 9 also
// starts with 300 but stays at 300 in "tue", so the first Down drops it.
SeriesRequest goldRequest() {
  SeriesRequest r;
  r.series.format = {2, ValueType::Unsigned, ByteOrder::Little};
  r.series.tests = {{TestKind::Equal, 300}, {TestKind::Down}, {TestKind::Down}};
  r.paths = {"mon", "tue", "wed"};
  r.outputPath = "gold.txt";
  return r;
}

TEST(SeriesRunTest, ReportListsEveryFilesValue) {
  MemoryFileAccess access = threeSaves();
  const RunResult result = runIn(access, goldRequest());
  ASSERT_TRUE(result.ok()) << result.message();
  EXPECT_EQ(result.matchCount(), 1u);
  EXPECT_EQ(access.files["gold.txt"],
            "##\tOffset\tFile1\tFile2\tFile3\r\n"
            "1\t4\t300\t250\t200\r\n");
  EXPECT_EQ(access.openInputs + access.openReports, 0);
}

TEST(SeriesRunTest, NoMatchLeavesAnEmptyReport) {
  MemoryFileAccess access = threeSaves();
  // The old text gives the last check its force: looking up a name that is not in the map would
  // insert an empty string, and a run that wrote nothing would pass. With the old report in place,
  // the run itself has to empty it, and not even a header may remain.
  access.files["gold.txt"] = "an old report\r\n";
  SeriesRequest r = goldRequest();
  // The third value at offset 4 goes from 250 to 200, so asking for Up there leaves no match.
  r.series.tests[2] = {TestKind::Up};
  const RunResult result = runIn(access, r);
  ASSERT_TRUE(result.ok()) << result.message();
  EXPECT_EQ(result.matchCount(), 0u);
  EXPECT_EQ(access.files["gold.txt"], "");
}

TEST(SeriesRunTest, BothScansMatchTheModelAcrossBlockEdges) {
  // Blocks are 128 KiB: positions on both sides of their edges, files of
  // unequal lengths, short reads, and --within reports in both line ends.
  const std::size_t counts[] = {1, 5000, 131071, 131072, 131073, 262150};
  for (std::uint32_t seed = 1; seed <= 36; ++seed) {
    std::mt19937_64 rng(seed);
    // Six counts over 36 seeds use each count six times. The seed also decides on --within below:
    // seed 3 gives 131072 positions with a CR LF report, seed 6 gives one position with an LF
    // report.
    const std::size_t count = counts[seed % std::size(counts)];
    testing::RandomSeries s = testing::randomSeries(rng, count);
    // A run takes its permitted offsets from a --within report only, so the list made for calling
    // a scan directly is dropped.
    s.allowed.clear();
    SCOPED_TRACE("seed " + std::to_string(seed) + ": " + s.description);
    MemoryFileAccess access;
    SeriesRequest r;
    r.series = s.series;
    r.outputPath = "report";
    for (std::size_t k = 0; k < s.files.size(); ++k) {
      // Adds 0 to 99 zero bytes to about a quarter of the files. This changes `s.files` itself,
      // before both the stored copy and the model's report are made from it, so the two see the
      // same bytes.
      if (rng() % 4 == 0) s.files[k].resize(s.files[k].size() + rng() % 100);
      std::string name = "f";
      name += std::to_string(k);
      r.paths.push_back(name);
      access.files[r.paths.back()] = text(s.files[k]);
    }
    // About a third of the seeds limit a read to between 1 and 70000 bytes, less than one block,
    // so a full block has to be put together from several reads.
    access.faults.readChunk = rng() % 3 == 0 ? 1 + rng() % 70000 : testing::Faults::kNever;
    std::vector<std::uint64_t> within;
    if (seed % 3 == 0) {
      const char* end = seed % 2 ? "\r\n" : "\n";
      std::string listed = std::string("##\tOffset\tFile1\tFile2") + end;
      // Offsets start below 50 and grow by 1 to 4000, so the list is never empty and strictly
      // increases, as a report must. It runs on to `count + 200`, so some offsets may lie past the
      // last position. The values 1 and -2 are fillers: only the offsets go to the model.
      for (std::uint64_t offset = rng() % 50, n = 1; offset < count + 200;
           offset += 1 + rng() % 4000, ++n) {
        within.push_back(offset);
        listed += std::to_string(n) + "\t" + std::to_string(offset) + "\t1\t-2" + end;
      }
      access.files["earlier"] = listed;
      r.withinPath = "earlier";
    }
    // A null pointer means no restriction, which differs from a list that permits nothing. The
    // report is worked out once, and both scan paths must give exactly these bytes.
    const std::string expected =
        testing::modelSeriesReport(s.files, s.series, r.withinPath.empty() ? nullptr : &within);
    for (ScanPath path : {ScanPath::Plain, ScanPath::Fast}) {
      SCOPED_TRACE(path == ScanPath::Fast ? "fast" : "plain");
      const RunResult result = runIn(access, r, path);
      ASSERT_TRUE(result.ok()) << result.message();
      ASSERT_TRUE(access.files["report"] == expected)
          << "the report differs from the model first at byte "
          << testing::firstDifference(access.files["report"], expected);
    }
  }
}

TEST(SeriesRunTest, SixtyFourFilesSideBySide) {
  // Each file the one before with one value lowered; the 200000 bytes span
  // two blocks.
  MemoryFileAccess access;
  SeriesRequest r;
  r.series.format = {2, ValueType::Unsigned, ByteOrder::Little};
  r.series.align = 2;
  r.outputPath = "report";
  std::vector<std::vector<unsigned char>> files;
  std::vector<unsigned char> bytes(200000, 0x51);
  for (int k = 0; k < 64; ++k) {
    // The buffer carries over from file to file, so changes add up. The byte lowered is at 131070,
    // 131072 or 131074 for k % 3 of 0, 1 or 2, on either side of the block edge at 131072. Each is
    // lowered 21 times at most, from 0x51 to 0x3C, so none wraps around.
    if (k > 0) bytes[131070 + 2 * static_cast<std::size_t>(k % 3)] -= 1;
    files.push_back(bytes);
    std::string name = "s";
    name += std::to_string(k);
    r.paths.push_back(name);
    access.files[name] = std::string(bytes.begin(), bytes.end());
    // Down is asked just of the files with k % 3 == 1, the ones that lower the value at 131072, so
    // that is the aligned offset that passes all 64 tests. It is the first position of the second
    // block.
    r.series.tests.push_back(k == 0 ? FileTest{TestKind::Equal, 0x5151}
                                    : FileTest{k % 3 == 1 ? TestKind::Down : TestKind::Any});
  }
  const std::string expected = testing::modelSeriesReport(files, r.series);
  // Without a match in the model, the comparisons below would hold for two empty reports and show
  // nothing.
  ASSERT_NE(expected, "");
  for (ScanPath path : {ScanPath::Plain, ScanPath::Fast}) {
    SCOPED_TRACE(path == ScanPath::Fast ? "fast" : "plain");
    const RunResult result = runIn(access, r, path);
    ASSERT_TRUE(result.ok()) << result.message();
    EXPECT_TRUE(access.files["report"] == expected)
        << "first difference at byte "
        << testing::firstDifference(access.files["report"], expected);
  }
}

// A report narrowed in place (--within old.txt, written to old.txt) is the
// report the same run writes under a new name: the old one is read from its
// own open file while the new one is written beside it.
TEST(SeriesRunTest, AReportNarrowedInPlaceIsTheOneANewNameGets) {
  MemoryFileAccess access = threeSaves();
  // Lists offset 4 with two values, while the new run writes three. The old and new reports
  // therefore differ, and the last comparison cannot pass because old.txt was left untouched.
  access.files["old.txt"] = "##\tOffset\tFile1\tFile2\r\n1\t4\t300\t250\r\n";
  SeriesRequest r = goldRequest();
  r.withinPath = "old.txt";
  r.outputPath = "new.txt";
  const RunResult elsewhere = runIn(access, r);
  ASSERT_TRUE(elsewhere.ok()) << elsewhere.message();
  ASSERT_NE(access.files["new.txt"], access.files["old.txt"]);
  // This run has to come second: it replaces old.txt, which the run before still needed as its
  // --within report.
  r.outputPath = "old.txt";
  const RunResult inPlace = runIn(access, r);
  ASSERT_TRUE(inPlace.ok()) << inPlace.message();
  EXPECT_EQ(access.files["old.txt"], access.files["new.txt"]);
  EXPECT_EQ(access.openInputs + access.openReports, 0) << "a file was left open";
}

TEST(SeriesRunTest, FailuresNameTheFileByItsPlace) {
  struct Case {
    const char* name;
    std::string withinPath, outputPath, missing;
    std::string message;
    // False means only that gold.txt is not checked afterwards, not that it has to be lost.
    bool oldReportKept;
  };
  const Case cases[] = {
      {"File 3 is missing", "", "gold.txt", "wed",
       "Cannot open File 3 \"wed\": No such file or directory", true},
      {"the --within report is missing", "old.txt", "gold.txt", "old.txt",
       "Cannot open --within report \"old.txt\": No such file or directory", true},
      {"the report is File 2", "", "tue", "",
       "Cannot create report \"tue\": it is the same file as File 2", true},
      {"the --within report is not one", "tue", "gold.txt", "",
       "Cannot read --within report \"tue\": line 1: not the header of a report "
       "(\"##<TAB>Offset<TAB>...\")",
       false},
      {"the --within report goes wrong past the files' end", "late.txt", "gold.txt", "",
       "Cannot read --within report \"late.txt\": line 4: offset 800 does not come after 900 "
       "(a report lists offsets in increasing order)",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryFileAccess access = threeSaves();
    access.files["old.txt"] = "##\tOffset\tFile1\tFile2\r\n1\t4\t300\t250\r\n";
    access.files["late.txt"] = "##\tOffset\tFile1\r\n1\t4\t0\r\n2\t900\t0\r\n3\t800\t0\r\n";
    access.files["gold.txt"] = "an old report\r\n";
    if (!c.missing.empty()) access.files.erase(c.missing);
    // Taken after the erase, so a file missing on purpose is not in it and the loop below passes
    // over that name.
    const MemoryFileAccess before = access;
    SeriesRequest r = goldRequest();
    r.withinPath = c.withinPath;
    r.outputPath = c.outputPath;
    const RunResult result = runIn(access, r);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.message(), c.message);
    EXPECT_EQ(access.openInputs + access.openReports, 0) << "a file was left open";
    for (const char* input : {"mon", "tue", "wed", "old.txt"}) {
      if (before.files.count(input)) {
        EXPECT_EQ(access.files[input], before.files.at(input));
      }
    }
    if (c.oldReportKept) {
      EXPECT_EQ(access.files["gold.txt"], "an old report\r\n");
    }
  }
}

// A request that cannot run is refused as such, before any file is opened,
// and so is told from a failure of a file.
TEST(SeriesRunTest, ARequestThatCannotRunIsRefusedAsSuch) {
  struct Case {
    const char* name;
    std::function<void(SeriesRequest*)> spoil;
    std::string message;
  };
  const Case cases[] = {
      {"a test too few", [](SeriesRequest* r) { r->series.tests.pop_back(); },
       "Cannot track: there must be one test per file"},
      {"a float of width 2", [](SeriesRequest* r) { r->series.format.type = ValueType::Float; },
       "Cannot track: the value width does not suit the type"},
      {"a relation first",
       [](SeriesRequest* r) {
         // Up compares with the file before, and the first file has none.
         r->series.tests[0] = {TestKind::Up, 0};
       },
       "Cannot track: the first file's test must be a number or any"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryFileAccess access = threeSaves();
    SeriesRequest r = goldRequest();
    c.spoil(&r);
    const RunResult result = runIn(access, r);
    EXPECT_EQ(result.kind(), FailureKind::Request);
    EXPECT_EQ(result.message(), c.message);
    // Uses `count`, because looking the name up with [] would itself create the entry.
    EXPECT_EQ(access.files.count("gold.txt"), 0u) << "a report was created";
  }
}

TEST(SeriesRunTest, WithinGoesOnFromAnEarlierReport) {
  MemoryFileAccess access = threeSaves();
  // The earlier run found 300 then 250 at offset 4, and 300 then 300 at 9.
  access.files["old.txt"] = "##\tOffset\tFile1\tFile2\r\n1\t4\t300\t250\r\n2\t9\t300\t300\r\n";
  SeriesRequest r;
  r.series.format = {2, ValueType::Unsigned, ByteOrder::Little};
  // Any accepts every value, so the --within report alone narrows the result: "wed" has 11
  // two-byte positions, and just 4 and 9 are listed. The values come from "wed", 200 and 301, not
  // from the old columns.
  r.series.tests = {{TestKind::Any}};
  r.paths = {"wed"};
  r.outputPath = "next.txt";
  r.withinPath = "old.txt";
  const RunResult result = runIn(access, r);
  ASSERT_TRUE(result.ok()) << result.message();
  EXPECT_EQ(access.files["next.txt"], "##\tOffset\tFile1\r\n1\t4\t200\r\n2\t9\t301\r\n");
}

// Counts the steps of a run's progress.
class CountingProgress final : public ProgressSink {
 public:
  void beginProgress(std::int64_t max) override { max_ = max; }
  void stepProgress() override { ++steps_; }
  // Never asks to stop, so a run that takes fewer steps was cut short by its own failure.
  bool cancelled() const override { return false; }
  std::int64_t steps() const { return steps_; }

 private:
  std::int64_t max_ = 0;
  std::int64_t steps_ = 0;
};

// A --within report found wrong near its start stops the run there: the
// rest of the files is not read before the failure is said.
TEST(SeriesRunTest, AWithinReportWrongNearItsStartStopsTheRunThere) {
  MemoryFileAccess access;
  access.sparseFiles["big1"].size = 64 << 20;
  access.sparseFiles["big2"].size = 64 << 20;
  access.files["good.txt"] = "##\tOffset\tFile1\r\n1\t4\t0\r\n2\t60000000\t0\r\n";
  access.files["bad.txt"] = "##\tOffset\tFile1\r\n1\t4\t0\r\n2\t2\t0\r\n";
  SeriesRequest r;
  r.series.format = {1, ValueType::Unsigned, ByteOrder::Little};
  r.series.tests = {{TestKind::Any}, {TestKind::Any}};
  r.paths = {"big1", "big2"};
  r.outputPath = "next.txt";
  RunOptions options;
  options.access = &access;
  options.threads = 2;
  // Makes 1024 segments of each file, so stopping early leaves a great many unread.
  options.segmentBytes = 64 * 1024;
  CountingProgress whole, cut;
  r.withinPath = "good.txt";
  const RunResult good = runSeries(r, whole, options);
  ASSERT_TRUE(good.ok()) << good.message();
  r.withinPath = "bad.txt";
  const RunResult bad = runSeries(r, cut, options);
  ASSERT_FALSE(bad.ok());
  EXPECT_NE(bad.message().find("\"bad.txt\": line 3:"), std::string::npos) << bad.message();
  // The failing run must take less than a tenth of the full run's steps. A ratio leaves room for
  // segments already under way when the error is found.
  EXPECT_LT(cut.steps() * 10, whole.steps()) << "read " << cut.steps() << " of " << whole.steps();
  EXPECT_EQ(access.openInputs + access.openReports, 0) << "a file was left open";
}

}  // namespace
}  // namespace vantrel
