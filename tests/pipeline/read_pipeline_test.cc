// The reading pipeline on any number of threads and segment sizes: runs
// whose segment edges fall inside values, on the first and last position of
// a segment, and around a dense segment between sparse ones, all against the
// reference model; failures injected in any segment, reported for the right
// file with exactly the lines before the failing point, also inside segments
// of many blocks that idle threads share; the threads a pass starts for the
// work it has; and a scan over three inputs.
#include "engine/pipeline/read_pipeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/pair/compare_run.h"
#include "engine/pair/scan.h"
#include "engine/pipeline/progress_sink.h"
#include "tests/support/memory_files.h"
#include "tests/support/reference_model.h"

namespace vantrel {
namespace {

using testing::Bytes;
using testing::Faults;
using testing::MemoryFileAccess;

const int kThreads[] = {1, 2, 3, 8};

// The memory files each test fills in.
struct OwnFiles {
  MemoryFileAccess memory;
};

// Inputs held in memory that read at any offset, from any thread, and fail
// with an error from byte `failAt` of `failing` on; a report that keeps each
// write's thread and length, and is a slow stream rather than a file where
// `stream` says so.
class PositionedFiles final : private OwnFiles, public testing::PositionedAccess {
 public:
  PositionedFiles() : PositionedAccess(memory) {}

  void add(const std::string& path, const Bytes& bytes) {
    memory.files[path].assign(bytes.begin(), bytes.end());
  }

  std::string report;
  std::vector<std::thread::id> writers;  // the thread of each report write
  std::vector<std::size_t> writeLengths;
  bool stream = false;
  // Every write takes a millisecond, so that a text given back before it
  // was written would be formatted over while the writer still reads it.
  bool slow = false;

  std::unique_ptr<ReportFile> createReport(const std::string&, std::span<const FileIdentity>,
                                           IoFailure*) override {
    report.clear();
    writers.clear();
    writeLengths.clear();
    return std::make_unique<Report>(report, writers, writeLengths, stream, slow);
  }

 private:
  class Report final : public ReportFile {
   public:
    Report(std::string& bytes, std::vector<std::thread::id>& writers,
           std::vector<std::size_t>& lengths, bool stream, bool slow)
        : bytes_(bytes), writers_(writers), lengths_(lengths), stream_(stream), slow_(slow) {}
    bool write(const char* data, std::size_t length, IoFailure* failure) override {
      const ReportPart part{data, length};
      return writeParts({&part, 1}, failure);
    }
    // A piece of parts is one write, as a writev is one call.
    bool writeParts(std::span<const ReportPart> parts, IoFailure*) override {
      if (slow_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      std::size_t length = 0;
      for (const ReportPart& part : parts) {
        bytes_.append(part.data, part.length);
        length += part.length;
      }
      writers_.push_back(std::this_thread::get_id());
      lengths_.push_back(length);
      return true;
    }
    bool close(IoFailure*) override { return true; }
    bool prefersEqualPieces() const override { return !stream_; }

   private:
    std::string& bytes_;
    std::vector<std::thread::id>& writers_;
    std::vector<std::size_t>& lengths_;
    bool stream_;
    bool slow_;
  };
};

// Two files that differ sparsely, and at every position of the segment
// `denseSegment`, with differences on the first and last position of every
// segment from `edgesFrom` on and one byte before a segment edge (so that
// wider values straddle the edge).
struct Pair {
  Bytes one, two;
};
Pair pairAroundEdges(std::size_t size, std::size_t segment, std::size_t denseSegment) {
  std::mt19937_64 rng(segment * 7919 + size);
  Pair p{Bytes(size), Bytes(size)};
  for (std::size_t i = 0; i < size; ++i) p.one[i] = p.two[i] = static_cast<unsigned char>(rng());
  auto flip = [&](std::size_t i) {
    if (i < size) p.two[i] = static_cast<unsigned char>(p.one[i] ^ (1 + rng() % 255));
  };
  for (std::size_t edge = segment; edge < size; edge += segment) {
    if (rng() % 3 == 0) flip(edge);      // the first position of a segment
    if (rng() % 3 == 0) flip(edge - 1);  // the last one of the segment before
    if (rng() % 3 == 0 && edge >= 2) flip(edge - 2);
  }
  for (std::size_t i = denseSegment * segment; i < (denseSegment + 1) * segment; ++i) flip(i);
  return p;
}

// The Difference test of "one" and "two" at `width`.
CompareRequest differenceOfPair(int width) {
  CompareRequest r;
  r.file1Path = "one";
  r.file2Path = "two";
  r.width = width;
  return r;
}

// A run through `files` on `threads` threads with segments of `segment`
// positions (0 chooses).
RunOptions runOptions(FileAccess& files, int threads, std::size_t segment) {
  RunOptions options;
  options.access = &files;
  options.threads = threads;
  options.segmentBytes = segment;
  return options;
}

TEST(ReadPipelineTest, SegmentEdgesOnValueBoundariesGiveThePlainReport) {
  struct Case {
    const char* name;
    std::size_t size;
    std::size_t segment;
  };
  const Case cases[] = {
      {"one position per segment", 40, 1},
      {"segments shorter than a value", 61, 3},
      {"odd segments", 1000, 7},
      {"a word per segment", 2000, 64},
      {"segments of a few bitmap words", 9000, 200},
      {"segments across read blocks", 400000, 131075},
  };
  for (const Case& c : cases) {
    const Pair p = pairAroundEdges(c.size, c.segment, (c.size / c.segment) / 2);
    for (bool positioned : {true, false}) {
      for (int threads : kThreads) {
        for (int width = 1; width <= 4; ++width) {
          for (int mode = 0; mode < 3; ++mode) {
            SCOPED_TRACE(std::string(c.name) + (positioned ? ", positioned" : ", sequential") +
                         ", " + std::to_string(threads) + " threads, width " +
                         std::to_string(width) + ", mode " + std::to_string(mode));
            PositionedFiles positionedFiles;
            positionedFiles.add("one", p.one);
            positionedFiles.add("two", p.two);
            MemoryFileAccess memoryFiles;
            memoryFiles.files["one"].assign(p.one.begin(), p.one.end());
            memoryFiles.files["two"].assign(p.two.begin(), p.two.end());
            memoryFiles.files["report"];
            CompareRequest r;
            r.file1Path = "one";
            r.file2Path = "two";
            r.outputPath = "report";
            r.width = width;
            r.mode = static_cast<CompareMode>(mode);
            r.zeroValue = valueAt(p.one.data() + c.size / 2, width);
            r.exactValue1 = valueAt(p.one.data() + c.size / 3, width);
            r.exactValue2 = valueAt(p.two.data() + c.size / 3, width);
            RunOptions options;
            options.access = positioned ? static_cast<FileAccess*>(&positionedFiles) : &memoryFiles;
            options.threads = threads;
            options.segmentBytes = c.segment;
            NullProgress progress;
            const RunResult result = runCompare(r, progress, options);
            ASSERT_TRUE(result.ok()) << result.message();
            const std::string& report =
                positioned ? positionedFiles.report : memoryFiles.files["report"];
            ASSERT_TRUE(report == testing::referenceReport(p.one, p.two, r))
                << "the report differs from the plain one";
          }
        }
      }
    }
  }
}

// Counts the progress steps, and fails the test if one comes from a thread
// other than the one that started the run.
class CountingProgress final : public ProgressSink {
 public:
  void beginProgress(std::int64_t) override { EXPECT_EQ(std::this_thread::get_id(), caller_); }
  void stepProgress() override {
    EXPECT_EQ(std::this_thread::get_id(), caller_);
    ++steps;
  }
  std::uint64_t steps = 0;

 private:
  std::thread::id caller_ = std::this_thread::get_id();
};

TEST(ReadPipelineTest, ProgressStepsOncePerChunkOnTheCallingThread) {
  const Pair p = pairAroundEdges(100000, 4099, 3);
  for (int threads : kThreads) {
    for (int width : {1, 4}) {
      SCOPED_TRACE(std::to_string(threads) + " threads, width " + std::to_string(width));
      PositionedFiles files;
      files.add("one", p.one);
      files.add("two", p.two);
      CountingProgress progress;
      ASSERT_TRUE(
          runCompare(differenceOfPair(width), progress, runOptions(files, threads, 4099)).ok());
      const ChunkSchedule schedule(p.one.size() - static_cast<std::size_t>(width) + 1, width);
      EXPECT_EQ(progress.steps, schedule.chunkCount());
    }
  }
}

// A report short enough to be gathered whole is written in one piece by the
// calling thread: a small run on one thread starts no thread at all.
TEST(ReadPipelineTest, AShortReportOnOneThreadIsWrittenByTheCallingThread) {
  const Pair p = pairAroundEdges(20000, 4099, 100);  // sparse: no dense segment
  PositionedFiles files;
  files.add("one", p.one);
  files.add("two", p.two);
  const CompareRequest r = differenceOfPair(1);
  NullProgress progress;
  ASSERT_TRUE(runCompare(r, progress, runOptions(files, 1, 0)).ok());
  EXPECT_EQ(files.report, testing::referenceReport(p.one, p.two, r));
  ASSERT_EQ(files.writers.size(), 1u);
  EXPECT_EQ(files.writers[0], std::this_thread::get_id());
}

// A long report reaches a file in writes of one length, a multiple of the
// page, but the last: each starts at a multiple of that length, whatever the
// lengths of the pieces the threads formatted. A stream is given long pieces
// as they were formatted, in order. Long texts reach either uncopied, and
// each is reused only once written: the writes are slow, so a text given
// back early would be formatted over before it was written.
TEST(ReadPipelineTest, ALongReportIsWrittenInEqualPagedPiecesToAFileAndAsMadeToAStream) {
  std::mt19937_64 rng(5);
  Bytes one(300000), two(300000);
  for (std::size_t i = 0; i < one.size(); ++i) {
    one[i] = static_cast<unsigned char>(rng());
    two[i] = static_cast<unsigned char>(one[i] ^ (1 + i % 255));  // every position differs
  }
  for (const bool stream : {false, true}) {
    for (int threads : kThreads) {
      SCOPED_TRACE(std::to_string(threads) + " threads" + (stream ? ", a stream" : ", a file"));
      PositionedFiles files;
      files.add("one", one);
      files.add("two", two);
      files.stream = stream;
      files.slow = true;
      const CompareRequest r = differenceOfPair(3);
      NullProgress progress;
      ASSERT_TRUE(runCompare(r, progress, runOptions(files, threads, 4099)).ok());
      const std::string expected = testing::referenceReport(one, two, r);
      EXPECT_TRUE(files.report == expected)
          << "first difference at byte " << testing::firstDifference(files.report, expected);
      ASSERT_GE(files.writeLengths.size(), 3u);
      if (stream) continue;
      const std::size_t piece = files.writeLengths[0];
      EXPECT_EQ(piece % 4096, 0u);
      for (std::size_t k = 1; k + 1 < files.writeLengths.size(); ++k)
        EXPECT_EQ(files.writeLengths[k], piece) << "write " << k;
      EXPECT_LE(files.writeLengths.back(), piece);
    }
  }
}

// The plain report of the positions whose bytes lie wholly before `failAt`.
std::string linesBefore(const Pair& p, std::size_t failAt, const CompareRequest& r) {
  const std::size_t end = std::min(failAt, p.one.size());
  const auto length = static_cast<std::ptrdiff_t>(end);
  return testing::referenceReport(Bytes(p.one.begin(), p.one.begin() + length),
                                  Bytes(p.two.begin(), p.two.begin() + length), r);
}

TEST(ReadPipelineTest, AFailureInAnySegmentNamesTheFileAndKeepsExactlyTheLinesBefore) {
  // Dense enough that every segment has lines; the failing byte at the start,
  // the end and inside segments, and inside a value straddling two.
  const std::size_t segment = 997, size = 12 * segment;
  Pair p = pairAroundEdges(size, segment, 5);
  for (std::size_t i = 0; i < size; i += 13) p.two[i] = static_cast<unsigned char>(~p.one[i]);
  const std::size_t failures[] = {0,           1,           segment - 1,     segment,
                                  segment + 1, 5 * segment, 5 * segment + 2, 7 * segment - 3,
                                  size - 2};
  struct Reader {
    const char* name;
    bool positioned;
    Faults::Change change;
  };
  const Reader readers[] = {{"positioned reads, read error", true, Faults::Change::ReadError},
                            {"sequential reads, read error", false, Faults::Change::ReadError},
                            {"sequential reads, shrinking", false, Faults::Change::Shrink}};
  for (const Reader& reader : readers) {
    for (int threads : kThreads) {
      for (std::size_t failAt : failures) {
        for (const char* failing : {"one", "two"}) {
          SCOPED_TRACE(std::string(reader.name) + ", " + std::to_string(threads) +
                       " threads, failing at " + std::to_string(failAt) + " of " + failing);
          CompareRequest r;
          r.file1Path = "one";
          r.file2Path = "two";
          r.outputPath = "report";
          r.width = 3;
          RunOptions options;
          options.threads = threads;
          options.segmentBytes = segment;
          NullProgress progress;
          PositionedFiles positionedFiles;
          MemoryFileAccess memoryFiles;
          const std::string* report = nullptr;
          if (reader.positioned) {
            positionedFiles.add("one", p.one);
            positionedFiles.add("two", p.two);
            positionedFiles.failing = failing;
            positionedFiles.failAt = failAt;
            options.access = &positionedFiles;
            report = &positionedFiles.report;
          } else {
            memoryFiles.files["one"].assign(p.one.begin(), p.one.end());
            memoryFiles.files["two"].assign(p.two.begin(), p.two.end());
            memoryFiles.files["report"];
            // A stream keeps what was written before a failure; a file would
            // be left as it was.
            memoryFiles.streams.insert("report");
            memoryFiles.faults.changing = failing;
            memoryFiles.faults.changeAfter = failAt;
            memoryFiles.faults.change = reader.change;
            memoryFiles.faults.readChunk = 500;  // short reads, across segment edges
            options.access = &memoryFiles;
            report = &memoryFiles.files["report"];
          }
          const RunResult result = runCompare(r, progress, options);
          ASSERT_FALSE(result.ok());
          EXPECT_EQ(result.error().file, std::string(failing) == "one" ? "File 1" : "File 2");
          EXPECT_EQ(result.error().path, failing);
          EXPECT_EQ(result.error().operation, "read");
          ASSERT_TRUE(*report == linesBefore(p, failAt, r))
              << "the report does not hold exactly the lines before the failing point";
          if (!reader.positioned) {
            EXPECT_EQ(memoryFiles.openInputs, 0);
          }
        }
      }
    }
  }
}

TEST(ReadPipelineTest, AFailureInsideASegmentOfManyBlocksKeepsExactlyTheLinesBefore) {
  // Segments of several read blocks, which idle threads share: whichever
  // thread reads the failing block, and whatever blocks after it were read
  // meanwhile, the report ends where the first failing byte does.
  const std::size_t block = 128 * 1024;
  const std::size_t segment = 3 * block + 4099, size = 6 * segment + 777;
  Pair p = pairAroundEdges(size, segment, 2);
  for (std::size_t i = 0; i < size; i += 13) p.two[i] = static_cast<unsigned char>(~p.one[i]);
  const std::size_t failures[] = {block - 1, block + 1, 2 * segment + 2 * block + 5,
                                  5 * segment - 1, size - 2};
  for (int threads : {1, 3, 8}) {
    for (std::size_t failAt : failures) {
      for (const char* failing : {"one", "two"}) {
        SCOPED_TRACE(std::to_string(threads) + " threads, failing at " + std::to_string(failAt) +
                     " of " + failing);
        PositionedFiles files;
        files.add("one", p.one);
        files.add("two", p.two);
        files.failing = failing;
        files.failAt = failAt;
        CompareRequest r = differenceOfPair(2);
        r.outputPath = "report";
        NullProgress progress;
        const RunResult result = runCompare(r, progress, runOptions(files, threads, segment));
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().path, failing);
        ASSERT_TRUE(files.report == linesBefore(p, failAt, r))
            << "the report does not hold exactly the lines before the failing point";
      }
    }
  }
}

TEST(ReadPipelineTest, OneThreadReadsInFileOrderAndSeveralReadAtOffsets) {
  // Inputs that could read at offsets: one thread gains nothing from them
  // (and under Wine pays for each), so it reads in order; the report is the
  // same either way.
  const std::size_t segment = 4099, size = 9 * segment + 17;
  Pair p = pairAroundEdges(size, segment, 3);
  for (int threads : {1, 3}) {
    for (std::size_t chosen : {segment, std::size_t{0}}) {
      SCOPED_TRACE(std::to_string(threads) + " threads, segments of " + std::to_string(chosen));
      PositionedFiles files;
      files.add("one", p.one);
      files.add("two", p.two);
      CompareRequest r = differenceOfPair(2);
      r.outputPath = "report";
      NullProgress progress;
      const RunResult result = runCompare(r, progress, runOptions(files, threads, chosen));
      ASSERT_TRUE(result.ok()) << result.message();
      EXPECT_EQ(files.report, testing::referenceReport(p.one, p.two, r));
      if (threads == 1 || chosen == 0) {
        // A file this small is read on the calling thread alone.
        EXPECT_EQ(files.readsAt.load(), 0u);
      } else {
        EXPECT_GT(files.readsAt.load(), 0u);
      }
    }
  }
}

// An input of a given size that is never read: for looking at the choices a
// pipeline makes when it is built.
class UnreadInput final : public InputFile {
 public:
  explicit UnreadInput(std::uint64_t size) : size_(size) {}
  std::uint64_t size() const override { return size_; }
  FileIdentity identity() const override { return {}; }
  bool read(std::span<unsigned char>, std::size_t* got, IoFailure*) override {
    *got = 0;
    return true;
  }
  bool positionedReads() const override { return true; }

 private:
  std::uint64_t size_;
};

TEST(ReadPipelineTest, StartsNoMoreThreadsThanTheWorkPaysFor) {
  class NoScan final : public SegmentScan {
   public:
    std::size_t maxLineBytes() const override { return 40; }
    std::size_t leadBytes() const override { return 0; }
    std::uint64_t mark(const unsigned char* const*, std::size_t, std::uint64_t,
                       std::uint64_t*) const override {
      return 0;
    }
    char* format(const unsigned char* const*, const std::uint64_t*, std::size_t, std::size_t,
                 std::uint64_t, std::uint64_t, char* out) const override {
      return out;
    }
  };
  struct Case {
    const char* name;
    std::uint64_t positions;
    int asked;
    std::size_t segment;
    bool calling;  // the calling thread alone, else as many as asked
  };
  const Case cases[] = {
      {"a 100 KB save file", 100 * 1000, 16, 0, true},
      {"a file of a few MiB", 3 * 1024 * 1024, 16, 0, true},
      {"a 1 GiB file", std::uint64_t{1} << 30, 16, 0, false},
      {"a 1 GiB file, four threads asked", std::uint64_t{1} << 30, 4, 0, false},
      {"one segment given", 5000, 8, 5000, true},
      {"small segments given", 5000, 8, 64, false},
  };
  const NoScan scan;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UnreadInput one(c.positions), two(c.positions);
    InputFile* const inputs[] = {&one, &two};
    const ReadPipeline pipeline(inputs, c.positions, 0, scan, {c.asked, c.segment});
    EXPECT_EQ(pipeline.threads(), c.calling ? 1 : c.asked);
    EXPECT_LE(pipeline.segmentBytes(), std::max<std::uint64_t>(c.positions, 1));
  }
}

// A scan over three inputs: position j matches where the bytes of the three
// are not all equal; its line is the offset and the three bytes.
class ThreeWayScan final : public SegmentScan {
 public:
  std::size_t maxLineBytes() const override { return 40; }
  std::size_t leadBytes() const override { return 5; }
  std::uint64_t mark(const unsigned char* const* blocks, std::size_t count, std::uint64_t,
                     std::uint64_t* bits) const override {
    std::uint64_t matches = 0;
    std::fill(bits, bits + (count + 63) / 64, 0);
    for (std::size_t j = 0; j < count; ++j) {
      if (differ(blocks, j)) {
        bits[j / 64] |= std::uint64_t{1} << (j % 64);
        ++matches;
      }
    }
    return matches;
  }
  char* format(const unsigned char* const* blocks, const std::uint64_t* bits, std::size_t from,
               std::size_t to, std::uint64_t offset, std::uint64_t firstNumber,
               char* out) const override {
    std::string text;
    for (std::size_t j = from; j < to; ++j) {
      if ((bits[j / 64] >> (j % 64) & 1) == 0) continue;
      if (firstNumber++ == 1) text += "head\n";
      text += line(offset + j, blocks[0][j], blocks[1][j], blocks[2][j]);
    }
    return std::copy(text.begin(), text.end(), out);
  }
  static bool differ(const unsigned char* const* b, std::size_t j) {
    return b[0][j] != b[1][j] || b[1][j] != b[2][j];
  }
  static std::string line(std::uint64_t offset, int a, int b, int c) {
    return std::to_string(offset) + " " + std::to_string(a) + " " + std::to_string(b) + " " +
           std::to_string(c) + "\n";
  }
};

TEST(ReadPipelineTest, ScansThreeInputsInOffsetOrder) {
  std::mt19937_64 rng(3);
  const std::size_t size = 50000;
  std::vector<Bytes> bytes(3, Bytes(size));
  for (std::size_t i = 0; i < size; ++i) {
    bytes[0][i] = static_cast<unsigned char>(rng() % 4);
    bytes[1][i] = rng() % 5 == 0 ? static_cast<unsigned char>(rng() % 4) : bytes[0][i];
    bytes[2][i] = rng() % 7 == 0 ? static_cast<unsigned char>(rng() % 4) : bytes[0][i];
  }
  std::string expected;
  std::uint64_t expectedMatches = 0;
  for (std::size_t i = 0; i < size; ++i) {
    const unsigned char* at[] = {&bytes[0][i], &bytes[1][i], &bytes[2][i]};
    if (!ThreeWayScan::differ(at, 0)) continue;
    if (++expectedMatches == 1) expected += "head\n";
    expected += ThreeWayScan::line(i, bytes[0][i], bytes[1][i], bytes[2][i]);
  }
  for (int threads : kThreads) {
    for (std::size_t segment : {std::size_t{0}, std::size_t{333}}) {
      SCOPED_TRACE(std::to_string(threads) + " threads, segment " + std::to_string(segment));
      PositionedFiles files;
      files.add("a", bytes[0]);
      files.add("b", bytes[1]);
      files.add("c", bytes[2]);
      IoFailure ignored;
      std::vector<std::unique_ptr<InputFile>> open;
      std::vector<InputFile*> inputs;
      for (const char* name : {"a", "b", "c"}) {
        open.push_back(files.openInput(name, &ignored));
        inputs.push_back(open.back().get());
      }
      const ThreeWayScan scan;
      ReadPipeline pipeline(inputs, size, 0, scan, {threads, segment});
      auto report = files.createReport("r", {}, &ignored);
      ChunkSchedule schedule(size, 1);
      NullProgress progress;
      std::uint64_t matches = 0;
      PipelineFailure failure;
      ASSERT_TRUE(pipeline.run(*report, schedule, progress, &matches, &failure))
          << failure.failure.reason;
      EXPECT_EQ(matches, expectedMatches);
      ASSERT_TRUE(files.report == expected) << "the lines are not whole and in offset order";
    }
  }
}

}  // namespace
}  // namespace vantrel
