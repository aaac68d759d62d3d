// Runs a hostile user would try, on the real file system: a failure at each
// stage after the report was begun, two runs on one report at once, inputs
// that are not files. The old report survives every failure byte for byte,
// with its mode, and no temporary file is left in its folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#endif

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/hunt/hunt.h"
#include "engine/io/file_access.h"
#include "engine/pair/compare_run.h"
#include "engine/pair/scan.h"
#include "engine/series/series_run.h"
#include "tests/support/reference_model.h"
#include "tests/support/temp_dir.h"

namespace vantrel {
namespace {

using testing::Bytes;
using testing::readFile;
using testing::TempDir;

// Planted as report.txt before a run and compared byte for byte afterwards: equal means the report
// was left alone, different means it was replaced.
const std::string kOldReport = "1\t2\t3\t4\r\nthe report of an earlier run\r\n";

// Lists the folder's direct entries by name, without going into subfolders. Names that begin with
// a dot are included, so hidden leftovers show up, and the sorted set makes comparisons
// independent of the order in which the directory is read.
std::set<std::string> namesIn(const TempDir& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    names.insert(entry.path().filename().string());
  return names;
}

// Two inputs of `size` bytes that differ at every other offset (`seed`
// makes another pair), so that the report is long.
void writeInputs(const TempDir& dir, std::size_t size, unsigned seed, const std::string& one,
                 const std::string& two) {
  Bytes a(size), b(size);
  for (std::size_t i = 0; i < size; ++i) {
    // The sum is cut to one byte. With seed 0, offset 0 holds 0 in both files, and offset 1 holds
    // 7 in the first and 8 in the second. A value of 255 plus 1 wraps to 0 and still differs. The
    // odd offsets alone differ, so 5000 bytes give 2500 differences and 300000 give 150000.
    a[i] = static_cast<unsigned char>(i * 7 + seed);
    b[i] = i % 2 ? static_cast<unsigned char>(a[i] + 1) : a[i];
  }
  dir.write(one, a);
  dir.write(two, b);
}

// Works out the expected report by reading both inputs back from disk and giving them, with the
// same request, to the reference model instead of the engine. The inputs must already be written,
// and must still hold the bytes that the run compares.
std::string referenceFor(const CompareRequest& r) {
  const std::string one = readFile(r.file1Path), two = readFile(r.file2Path);
  return testing::referenceReport(Bytes(one.begin(), one.end()), Bytes(two.begin(), two.end()), r);
}

// Where the injected fault strikes; every stage comes after the report was begun.
enum class Stage { FirstRead, DiskFull, InputShrank, OutOfMemory, Close };

// Passes calls on to the real file, apart from the one fault of its stage. DiskFull and Close do
// nothing here, since they strike in FaultyReport. The calls that are not overridden, such as
// readAt() and unchanged(), are answered by the base class and do not reach the inner file.
class FaultyInput final : public InputFile {
 public:
  FaultyInput(std::unique_ptr<InputFile> inner, Stage stage)
      : inner_(std::move(inner)), stage_(stage) {}
  std::uint64_t size() const override { return inner_->size(); }
  FileIdentity identity() const override { return inner_->identity(); }
  bool read(std::span<unsigned char> buffer, std::size_t* got, IoFailure* failure) override {
    // Fails before the inner file is touched, so no byte of File 1 ever reaches the run.
    if (stage_ == Stage::FirstRead) {
      *failure = {"read", "Input/output error"};
      return false;
    }
    // The counter moves in this stage alone, because the && stops early in the others. The first
    // read makes it 1 and goes through, and the second makes it 2 and throws. The input must
    // therefore need more than one read, which the small segments set by the test see to.
    if (stage_ == Stage::OutOfMemory && ++reads_ > 1) throw std::bad_alloc();
    return inner_->read(buffer, got, failure);
  }
  bool currentSize(std::uint64_t* size, IoFailure* failure) override {
    if (!inner_->currentSize(size, failure)) return false;
    // The file on disk stays as it is and only the answer changes: 299999 for an input of 300000
    // bytes, which a run that asks for the size again at its end takes for a file that shrank.
    if (stage_ == Stage::InputShrank) *size -= 1;
    return true;
  }

 private:
  std::unique_ptr<InputFile> inner_;
  Stage stage_;
  int reads_ = 0;
};

// Stands between the run and the real report file. A refused write or close never reaches the
// inner object, which stays unclosed and is destroyed together with this wrapper.
class FaultyReport final : public ReportFile {
 public:
  FaultyReport(std::unique_ptr<ReportFile> inner, Stage stage)
      : inner_(std::move(inner)), stage_(stage) {}
  bool write(const char* data, std::size_t length, IoFailure* failure) override {
    // The write that would take the total past 100000 bytes is refused whole, not cut to what
    // still fits. The inputs give 150000 matches, so the report is sure to reach this limit after
    // a good part of it has gone to the real file.
    if (stage_ == Stage::DiskFull && written_ + length > 100000) {
      *failure = {"write", "No space left on device"};
      return false;
    }
    written_ += length;
    return inner_->write(data, length, failure);
  }
  bool close(IoFailure* failure) override {
    // The latest fault of all: every byte has been accepted by then, so a run that took its writes
    // alone as proof of success would miss it.
    if (stage_ == Stage::Close) {
      *failure = {"write", "Input/output error"};
      return false;  // the real report is dropped unclosed, as after any failure
    }
    return inner_->close(failure);
  }

 private:
  std::unique_ptr<ReportFile> inner_;
  Stage stage_;
  std::size_t written_ = 0;
};

// The real file system, File 1 and the report wrapped with one fault.
class StagedFaults final : public ForwardingFileAccess {
 public:
  // Calls that are not overridden here go straight to the system's file access. The count of
  // opened files belongs to the object, so each run needs a fresh one.
  explicit StagedFaults(Stage stage) : ForwardingFileAccess(systemFileAccess()), stage_(stage) {}
  std::unique_ptr<InputFile> openInput(const std::string& path, IoFailure* failure) override {
    auto input = systemFileAccess().openInput(path, failure);
    // Wraps the first input that opens successfully and hands out later ones as they are. A failed
    // open returns before the counter moves. The fault falls on File 1 only because the runs open
    // File 1 first, and the expected messages name it.
    if (!input || opened_++ > 0) return input;
    return std::make_unique<FaultyInput>(std::move(input), stage_);
  }
  std::unique_ptr<ReportFile> createReport(const std::string& path,
                                           std::span<const FileIdentity> inputs,
                                           IoFailure* failure) override {
    auto report = systemFileAccess().createReport(path, inputs, failure);
    // A failed creation is handed back as it is, so FaultyReport never holds a null inner report.
    if (!report) return report;
    return std::make_unique<FaultyReport>(std::move(report), stage_);
  }

 private:
  Stage stage_;
  int opened_ = 0;
};

// Crosses two kinds of run, five faults and two starting states, 20 combinations in all, each in a
// folder of its own. Every one must end with the right kind and message and with the same set of
// names in the folder as before the run.
TEST(HostileCaseTest, AFailureAtAnyStageLeavesTheOldReportAndNoStrayFile) {
  struct Case {
    const char* name;
    Stage stage;
    FailureKind kind;
    std::string message;  // <dir>: the folder; <run>: compare or track
  };
  const Case cases[] = {
      {"File 1 fails at its first read", Stage::FirstRead, FailureKind::Io,
       "Cannot read File 1 \"<dir>one.bin\": Input/output error"},
      {"the disk fills mid-report", Stage::DiskFull, FailureKind::Io,
       "Cannot write report \"<dir>report.txt\": No space left on device"},
      {"File 1 shrank by the end", Stage::InputShrank, FailureKind::Io,
       "Cannot read File 1 \"<dir>one.bin\": the file became shorter while it was being read"},
      {"memory runs out mid-run", Stage::OutOfMemory, FailureKind::OutOfMemory,
       "Cannot <run>: out of memory"},
      {"the report's close fails", Stage::Close, FailureKind::Io,
       "Cannot write report \"<dir>report.txt\": Input/output error"},
  };
  // vantrel-compare's run, and vantrel-track's on the same two files with
  // tests that match where they differ.
  const auto compare = [](const std::string& one, const std::string& two, const std::string& report,
                          FileAccess& access) {
    CompareRequest r;
    // With a width of 1 each differing byte is a match of its own, which makes the report long
    // enough for the disk-full limit to be reached.
    r.width = 1;
    r.file1Path = one;
    r.file2Path = two;
    r.outputPath = report;
    NullProgress progress;
    RunOptions options;
    options.access = &access;
    options.segmentBytes = 1 << 16;  // several segments, so that a read comes mid-run
    const RunResult result = runCompare(r, progress, options);
    // std::pair takes copies here, so the message outlives the local result.
    return std::pair(result.kind(), result.message());
  };
  // Does for a series what the lambda above does for a pair, with the same parameters and the same
  // kind of result, so that one loop can drive both.
  const auto track = [](const std::string& one, const std::string& two, const std::string& report,
                        FileAccess& access) {
    SeriesRequest r;
    r.series.format = {1, ValueType::Unsigned, ByteOrder::Little};
    // One test for each path, in order: the first file is taken with any value, and the second
    // keeps the offsets whose value changed. With these inputs those are the odd offsets.
    r.series.tests = {{TestKind::Any, 0}, {TestKind::Changed, 0}};
    r.paths = {one, two};
    r.outputPath = report;
    NullProgress progress;
    RunOptions options;
    options.access = &access;
    options.segmentBytes = 1 << 16;  // several segments, so that a read comes mid-run
    const RunResult result = runSeries(r, progress, options);
    return std::pair(result.kind(), result.message());
  };
  // The two lambdas have different types, and std::function gives them a common one so that they
  // can share an array. The name also fills the <run> place in the out-of-memory message.
  const struct {
    const char* name;
    std::function<std::pair<FailureKind, std::string>(const std::string&, const std::string&,
                                                      const std::string&, FileAccess&)>
        run;
  } runs[] = {{"compare", compare}, {"track", track}};
  for (const auto& run : runs) {
    for (const Case& c : cases) {
      for (const bool oldReport : {true, false}) {
        SCOPED_TRACE(std::string(run.name) + ": " + c.name +
                     (oldReport ? ", over an old report" : ", a new report"));
        TempDir dir;
        writeInputs(dir, 300000, 0, "one.bin", "two.bin");
        // Built by hand, not listed from the folder, and used as the expected state after the
        // failure. When there was no old report, a report.txt that appears makes the comparison
        // fail.
        std::set<std::string> before = {"one.bin", "two.bin"};
        if (oldReport) {
          dir.write("report.txt", kOldReport);
          // A file newly made under the common umask 022 would have mode 0644, so 0640 shows
          // whether the old file, mode included, is still in place.
          std::filesystem::permissions(dir.file("report.txt"), std::filesystem::perms(0640));
          before.insert("report.txt");
        }
        const std::string report = dir.file("report.txt");
        // Made inside the innermost loop because its count of opened files and its fault are used
        // up by one run.
        StagedFaults access(c.stage);
        const auto [kind, message] =
            run.run(dir.file("one.bin"), dir.file("two.bin"), report, access);
        EXPECT_EQ(kind, c.kind);
        std::string expected = c.message;
        // dir.file("") yields the folder's path with its trailing separator, so "<dir>one.bin"
        // becomes the very path the run was given. The 5 is the length of "<dir>", and of "<run>"
        // below.
        if (const auto at = expected.find("<dir>"); at != std::string::npos)
          expected.replace(at, 5, dir.file(""));
        if (const auto at = expected.find("<run>"); at != std::string::npos)
          expected.replace(at, 5, run.name);
        EXPECT_EQ(message, expected);
        EXPECT_EQ(namesIn(dir), before) << "a temporary file was left, or the report made";
        if (oldReport) {
          EXPECT_EQ(readFile(report), kOldReport);
#ifndef _WIN32
          // Windows keeps little more than a read-only flag, so a mode such as 0640 can be checked
          // on the other systems alone.
          EXPECT_EQ(std::filesystem::status(report).permissions(), std::filesystem::perms(0640));
#endif
        }
      }
    }
  }
}

// Two runs with different inputs write to the same path at the same time. Either may finish last,
// so the test accepts either report, but only as a whole: a mixture of the two, a part of one or
// the old text fails.
TEST(HostileCaseTest, TwoRunsOnOneReportLeaveOneWholeReport) {
  TempDir dir;
  // The pairs differ in size and seed, giving 1000000 differing bytes here and 750000 in the next
  // pair, so their reports cannot be taken for each other.
  writeInputs(dir, 2000000, 0, "a1.bin", "a2.bin");
  writeInputs(dir, 1500000, 3, "b1.bin", "b2.bin");
  dir.write("report.txt", kOldReport);
  CompareRequest ra, rb;
  ra.width = rb.width = 1;
  ra.file1Path = dir.file("a1.bin");
  ra.file2Path = dir.file("a2.bin");
  rb.file1Path = dir.file("b1.bin");
  rb.file2Path = dir.file("b2.bin");
  ra.outputPath = rb.outputPath = dir.file("report.txt");
  // Worked out once before any run starts. The runs never change the inputs, so the two texts hold
  // for every round.
  const std::string reportA = referenceFor(ra), reportB = referenceFor(rb);
  // Without this, a match with one report below would not say which run had produced it.
  ASSERT_NE(reportA, reportB);
  // How far the two runs overlap depends on scheduling, so it is tried three times. From the
  // second round on, the file being replaced is the report left by the round before, not
  // kOldReport.
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // Both values are overwritten before they are read. resultB is written by the other thread, so
    // it may be looked at only after join().
    RunResult resultA = RunResult::success(0), resultB = RunResult::success(0);
    std::thread other([&] {
      NullProgress progress;
      resultB = runCompare(rb, progress);
    });
    {
      NullProgress progress;
      resultA = runCompare(ra, progress);
    }
    // Orders the other thread's write to resultB before the reads below, and makes sure that both
    // runs are over before the report and the folder are examined.
    other.join();
    EXPECT_TRUE(resultA.ok()) << resultA.message();
    EXPECT_TRUE(resultB.ok()) << resultB.message();
    const std::string after = readFile(ra.outputPath);
    // EXPECT_TRUE with the size in the message keeps a failure readable, where EXPECT_EQ would
    // print reports of many megabytes.
    EXPECT_TRUE(after == reportA || after == reportB)
        << "the report is neither run's (" << after.size() << " bytes)";
    EXPECT_EQ(namesIn(dir),
              (std::set<std::string>{"a1.bin", "a2.bin", "b1.bin", "b2.bin", "report.txt"}));
  }
}

// A --within report listing every other offset of `size`, in CR LF lines.
std::string everyOtherOffset(std::size_t size) {
  // The values 1 and 2 are the same on every line and are not the bytes of the inputs, whose
  // offset 1 holds 7 and 8. The offsets and the form of the lines are what the runs use.
  std::string text = "##\tOffset\tFile1\tFile2\r\n";
  // Offsets go 1, 3, 5 and so on while the match number goes 1, 2, 3. For a size of 300000 the
  // last line is number 150000 at offset 299999.
  for (std::size_t offset = 1, n = 1; offset < size; offset += 2, ++n)
    text += std::to_string(n) + "\t" + std::to_string(offset) + "\t1\t2\r\n";
  return text;
}

// The real file system, with one file meddled with as it is read: `meddle`
// runs once, after the first read of `path` (by read() or readAt()), and
// the bytes read of it are counted.
class Meddling final : public ForwardingFileAccess {
 public:
  // An empty meddle is allowed, and then the object only counts. The path is compared as text when
  // files are opened, so it must be spelled exactly as the run will be given it.
  Meddling(std::string path, std::function<void()> meddle)
      : ForwardingFileAccess(systemFileAccess()),
        path_(std::move(path)),
        meddle_(std::move(meddle)) {}
  // Changed under the mutex while a run reads, and read without it by the test once the run has
  // returned.
  std::uint64_t bytesRead = 0;

  std::unique_ptr<InputFile> openInput(const std::string& path, IoFailure* failure) override {
    return wrap(path, systemFileAccess().openInput(path, failure));
  }
  // A --within report is opened by this call and not by openInput(), so both have to be wrapped
  // for any of the files to be meddled with.
  std::unique_ptr<InputFile> openReportToRead(const std::string& path,
                                              IoFailure* failure) override {
    return wrap(path, systemFileAccess().openReportToRead(path, failure));
  }
  std::unique_ptr<ReportFile> createReport(const std::string& path,
                                           std::span<const FileIdentity> inputs,
                                           IoFailure* failure) override {
    return systemFileAccess().createReport(path, inputs, failure);
  }

 private:
  // Fakes nothing: sizes, identity and unchanged() come from the real file, so a run sees the
  // change only as the file system shows it. It holds a reference to its owner, so the Meddling
  // object must outlive every input it hands out.
  class Input final : public InputFile {
   public:
    Input(std::unique_ptr<InputFile> inner, Meddling& owner)
        : inner_(std::move(inner)), owner_(owner) {}
    std::uint64_t size() const override { return inner_->size(); }
    FileIdentity identity() const override { return inner_->identity(); }
    bool isStream() const override { return inner_->isStream(); }
    bool positionedReads() const override { return inner_->positionedReads(); }
    bool read(std::span<unsigned char> buffer, std::size_t* got, IoFailure* failure) override {
      // The real read comes first, so the first buffer holds the bytes from before the change, and
      // whatever is read after it sees the file as changed.
      const bool ok = inner_->read(buffer, got, failure);
      return after(ok, *got);
    }
    bool readAt(std::uint64_t offset, std::span<unsigned char> buffer, std::size_t* got,
                IoFailure* failure) override {
      const bool ok = inner_->readAt(offset, buffer, got, failure);
      return after(ok, *got);
    }
    bool currentSize(std::uint64_t* size, IoFailure* failure) override {
      return inner_->currentSize(size, failure);
    }
    bool unchanged(IoFailure* failure) override { return inner_->unchanged(failure); }

   private:
    bool after(bool ok, std::size_t got) {
      // One lock covers both the counter and the callback, so reads made from several threads
      // neither lose a count nor run the callback twice.
      std::lock_guard<std::mutex> lock(owner_.mutex_);
      owner_.bytesRead += ok ? got : 0;
      // The exchange empties meddle_ before the call is made, which is what limits it to one. The
      // mutex is still held, so no other wrapped read returns until the change is complete. The
      // callback must not read through this same access, or it would wait for a lock its own
      // thread holds.
      if (owner_.meddle_) std::exchange(owner_.meddle_, nullptr)();
      return ok;
    }
    std::unique_ptr<InputFile> inner_;
    Meddling& owner_;
  };

  std::unique_ptr<InputFile> wrap(const std::string& path, std::unique_ptr<InputFile> input) {
    // A failed open and files other than the chosen one pass through unwrapped. If the chosen file
    // is opened more than once, its wrappers share one callback and one counter.
    if (!input || path != path_) return input;
    return std::make_unique<Input>(std::move(input), *this);
  }

  std::string path_;
  std::function<void()> meddle_;
  std::mutex mutex_;
};

#ifndef _WIN32
// Each case changes a file on disk after its first read and expects the run to fail with a message
// that tells a shorter, a longer and a rewritten file apart. The earlier result, a report or a
// hunt's state, must still be there unchanged.
TEST(HostileCaseTest, AFileThatChangesWhileItIsReadFailsTheRun) {
  // Each file is given times of long ago first, so that a write now moves
  // them whatever the clock's tick.
  struct Case {
    const char* name;
    std::string file;  // the file meddled with
    std::function<void(const std::string&)> meddle;
    std::string message;  // <dir>: the folder
    // vantrel-track's run; vantrel-compare's, on File 1 and File 2 alone;
    // or a hunt's next step on File 2, after a start on File 1.
    enum class Run { Series, Pair, Hunt } run = Run::Series;
  };
  const auto writeInPlace = [](const std::string& path) {
    // Overwrites one byte at offset 100 and leaves the length alone, so a check of the size at the
    // end of the run would not notice.
    const int fd = open(path.c_str(), O_WRONLY);
    EXPECT_EQ(pwrite(fd, "7", 1, 100), 1);
    close(fd);
  };
  // The inputs are 300000 bytes long, so resizing to 100000 cuts them short and to 400000
  // lengthens them with zeros. The --within report has 150000 lines of at least 9 bytes each, so
  // 100000 is well below its length too.
  const Case cases[] = {
      {"the --within report is cut short", "earlier.txt",
       [](const std::string& p) { std::filesystem::resize_file(p, 100000); },
       "Cannot read --within report \"<dir>earlier.txt\": the file became shorter while it was "
       "being read"},
      {"the --within report grows", "earlier.txt",
       [](const std::string& p) {
         // Adds a whole line of 17 bytes in the form of a report's, so its form alone does not
         // give it away. The growth of the file does.
         const int fd = open(p.c_str(), O_WRONLY | O_APPEND);
         EXPECT_EQ(write(fd, "1\t999999999\t0\t0\r\n", 17), 17);
         close(fd);
       },
       "Cannot read --within report \"<dir>earlier.txt\": the file grew while it was being read"},
      {"the --within report is written in place", "earlier.txt", writeInPlace,
       "Cannot read --within report \"<dir>earlier.txt\": the file changed while it was being "
       "read"},
      {"File 2 is written in place", "two.bin", writeInPlace,
       "Cannot read File 2 \"<dir>two.bin\": the file changed while it was being read"},
      {"File 1 of a pair is written in place", "one.bin", writeInPlace,
       "Cannot read File 1 \"<dir>one.bin\": the file changed while it was being read",
       Case::Run::Pair},
      {"a hunt's snapshot is written in place", "two.bin", writeInPlace,
       "cannot read \"<dir>two.bin\": the file changed while it was being read", Case::Run::Hunt},
      {"a hunt's snapshot is cut short", "two.bin",
       [](const std::string& p) { std::filesystem::resize_file(p, 100000); },
       "cannot read \"<dir>two.bin\": the file became shorter while it was being read",
       Case::Run::Hunt},
      {"a hunt's snapshot grows", "two.bin",
       [](const std::string& p) { std::filesystem::resize_file(p, 400000); },
       "cannot read \"<dir>two.bin\": the file grew while it was being read", Case::Run::Hunt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    writeInputs(dir, 300000, 0, "one.bin", "two.bin");
    dir.write("earlier.txt", everyOtherOffset(300000));
    dir.write("report.txt", kOldReport);
    const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    // This must come after the writes above, which would move the times again, and before the run
    // opens the file. The array holds the access time and then the modification time.
    ASSERT_EQ(utimensat(AT_FDCWD, dir.file(c.file).c_str(), old, 0), 0);
    Meddling access(dir.file(c.file), [&] { c.meddle(dir.file(c.file)); });
    NullProgress progress;
    RunOptions options;
    options.access = &access;
    options.segmentBytes = 1 << 16;  // several segments, so that a read comes after the change
    SeriesRequest r;
    r.series.format = {1, ValueType::Unsigned, ByteOrder::Little};
    r.series.tests = {{TestKind::Any, 0}, {TestKind::Changed, 0}};
    r.paths = {dir.file("one.bin"), dir.file("two.bin")};
    r.withinPath = dir.file("earlier.txt");
    r.outputPath = dir.file("report.txt");
    CompareRequest pair;
    pair.width = 1;
    pair.file1Path = r.paths[0];
    pair.file2Path = r.paths[1];
    pair.outputPath = r.outputPath;
    std::string expected = c.message;
    // Every message in the table contains <dir>. One without it would make find() return npos and
    // replace() throw.
    expected.replace(expected.find("<dir>"), 5, dir.file(""));
    // In these cases the file meddled with is two.bin. The start below reads one.bin, so the
    // callback is still unused when next() makes its first read of two.bin.
    if (c.run == Case::Run::Hunt) {
      TempDir hunts;
      std::string problem;
      HuntOptions huntOptions;
      // next() takes no options of its own, so the access and the segment size given at the start
      // have to serve the later step as well.
      huntOptions.access = &access;
      huntOptions.segmentBytes = 1 << 16;
      StepSummary summary;
      std::unique_ptr<Hunt> hunt;
      ASSERT_TRUE(Hunt::start(hunts.file("h"), r.paths[0], *parseHuntTest("any", &problem),
                              setOf(Encoding::U8), 1, progress, huntOptions, &hunt, &summary)
                      .ok());
      // Taken after the successful start, so that the failed next() can be shown to have changed
      // nothing in the hunt's own file.
      const std::string state = readFile(hunts.file("h/hunt.txt"));
      const HuntResult next =
          hunt->next(r.paths[1], *parseHuntTest("changed", &problem), progress, &summary);
      EXPECT_EQ(next.message(), expected);
      EXPECT_EQ(readFile(hunts.file("h/hunt.txt")), state);
      EXPECT_EQ(namesIn(hunts), std::set<std::string>{"h"});
      // A lock left behind by the failed step would be found here.
      EXPECT_FALSE(std::filesystem::exists(hunts.file("h/lock")));
      // No report is written in a hunt case, so the checks of report.txt below do not apply.
      continue;
    }
    // The pair run uses the same two inputs and the same report path but takes no --within report.
    // The series run reads all three files, so any of them can be the one that changes.
    const RunResult result = c.run == Case::Run::Pair ? runCompare(pair, progress, options)
                                                      : runSeries(r, progress, options);
    EXPECT_EQ(result.message(), expected);
    EXPECT_EQ(readFile(dir.file("report.txt")), kOldReport);
    EXPECT_EQ(namesIn(dir),
              (std::set<std::string>{"earlier.txt", "one.bin", "report.txt", "two.bin"}))
        << "a temporary file was left";
  }
}

TEST(HostileCaseTest, AnEarlierReportThatIsNotOneIsRefusedWithoutReadingItAll) {
  // A gigabyte of NULs after the header's beginning, as a sparse file: the
  // first NUL refuses it; the rest is never read.
  TempDir dir;
  writeInputs(dir, 300000, 0, "one.bin", "two.bin");
  const std::string earlier = dir.write("earlier.txt", "##\tOffset\tFile1\tFile2");
  std::filesystem::resize_file(earlier, std::uintmax_t{1} << 30);
  dir.write("report.txt", kOldReport);
  // Nothing is meddled with here. The wrapper serves to count the bytes read from the earlier
  // report.
  Meddling access(earlier, nullptr);
  SeriesRequest r;
  r.series.format = {1, ValueType::Unsigned, ByteOrder::Little};
  r.series.tests = {{TestKind::Any, 0}, {TestKind::Changed, 0}};
  r.paths = {dir.file("one.bin"), dir.file("two.bin")};
  r.withinPath = earlier;
  r.outputPath = dir.file("report.txt");
  NullProgress progress;
  RunOptions options;
  options.access = &access;
  const RunResult result = runSeries(r, progress, options);
  EXPECT_EQ(result.message(), "Cannot read --within report \"" + earlier +
                                  "\": line 1: a NUL byte (a report holds text)");
  // Allows a reader that fetches a large block at a time, up to 1 MiB, but not one that goes
  // through the 1 GiB file.
  EXPECT_LT(access.bytesRead, std::uint64_t{1} << 20);
  EXPECT_EQ(readFile(dir.file("report.txt")), kOldReport);
}
#endif

TEST(HostileCaseTest, AnEarlierReportIsNarrowedInPlace) {
  // The report both read back and replaced: the old one is read whole while
  // the new one is written beside it, then moved over it.
  TempDir dir;
  writeInputs(dir, 300000, 0, "one.bin", "two.bin");
  const std::string report = dir.write("report.txt", everyOtherOffset(300000));
  SeriesRequest r;
  r.series.format = {1, ValueType::Unsigned, ByteOrder::Little};
  r.series.tests = {{TestKind::Any, 0}, {TestKind::Changed, 0}};
  r.paths = {dir.file("one.bin"), dir.file("two.bin")};
  // The same path is given as the report to read and as the report to write, so the run may not
  // replace the file until it has read the last line of it.
  r.withinPath = report;
  r.outputPath = report;
  NullProgress progress;
  RunOptions options;
  options.segmentBytes = 1 << 16;
  const RunResult result = runSeries(r, progress, options);
  ASSERT_TRUE(result.ok()) << result.message();
  // Every listed offset is one where the files differ: the run keeps them all.
  EXPECT_EQ(result.matchCount(), 150000u);
  const std::string narrowed = readFile(report);
  // rfind() with position 0 matches at the beginning of the text and nowhere else, so this
  // compares the header and the first line's number and offset.
  EXPECT_EQ(narrowed.rfind("##\tOffset\tFile1\tFile2\r\n1\t1\t", 0), 0u);
  EXPECT_EQ(namesIn(dir), (std::set<std::string>{"one.bin", "report.txt", "two.bin"}));
}

// The longest name a report in `dir` may have: the file system's limit, and
// on Windows the one on the whole path too.
std::size_t longestNameIn(const TempDir& dir) {
#ifdef _WIN32
  // Two limits apply, 255 for the name and 259 for the whole path, and the smaller one wins. With
  // a folder prefix of 60 bytes the name may have 199.
  return std::min<std::size_t>(255, 259 - dir.file("").size());  // paths of 259 bytes at most
#else
  // Asks the file system that holds the folder, since the limit can differ from one to another. It
  // is 255 on the common ones.
  return static_cast<std::size_t>(pathconf(dir.path().c_str(), _PC_NAME_MAX));
#endif
}

// Each of the three kinds of run is reduced to a function that returns its message, with an empty
// string for success, so one loop can check them all against the same names.
TEST(HostileCaseTest, ReportNamesAsLongAsTheFolderAllowsWork) {
  // Both runs, over no report and over an old one, with the longest name
  // the folder takes and one near it; a name one byte longer is refused
  // before the run reads anything.
  const auto compare = [](const TempDir& d, const std::string& report) {
    CompareRequest r;
    r.width = 1;
    r.file1Path = d.file("one.bin");
    r.file2Path = d.file("two.bin");
    r.outputPath = report;
    NullProgress progress;
    return runCompare(r, progress).message();
  };
  const auto track = [](const TempDir& d, const std::string& report) {
    SeriesRequest r;
    r.series.format = {1, ValueType::Unsigned, ByteOrder::Little};
    r.series.tests = {{TestKind::Any, 0}, {TestKind::Changed, 0}};
    r.paths = {d.file("one.bin"), d.file("two.bin")};
    r.outputPath = report;
    NullProgress progress;
    return runSeries(r, progress).message();
  };
  // The hunt's report, of a hunt kept in a folder of its own.
  const auto hunt = [](const TempDir& d, const std::string& report) {
    // Kept apart from the folder under test, so that the listing of that folder at the end shows
    // nothing of the hunt itself.
    TempDir folder;
    std::string problem;
    NullProgress progress;
    StepSummary summary;
    std::unique_ptr<Hunt> h;
    const HuntResult started =
        Hunt::start(folder.file("h"), d.file("one.bin"), *parseHuntTest("any", &problem),
                    setOf(Encoding::U8), 1, progress, {}, &h, &summary);
    // A failed start is reported in the same way as a failed report, so the caller's comparison
    // with the empty string shows it as well.
    if (!started.ok()) return started.message();
    return h->writeReport(report, progress).message();
  };
  const struct {
    const char* name;
    std::function<std::string(const TempDir&, const std::string&)> run;
    const char* refusal;  // how the message of a name too long begins
  } runs[] = {{"compare", compare, "Cannot create report "},
              {"track", track, "Cannot create report "},
              {"hunt", hunt, "cannot create "}};
  for (const auto& run : runs) {
    TempDir dir;
    writeInputs(dir, 5000, 0, "one.bin", "two.bin");
    const std::size_t longest = longestNameIn(dir);
    // With a limit of 255 the lengths are 230 and 255. At the full length, a temporary name made
    // by adding to the report's own name would no longer fit, so a run must not depend on one.
    for (const std::size_t length : {longest - 25, longest}) {
      for (const bool old : {false, true}) {
        SCOPED_TRACE(std::string(run.name) + ", a name of " + std::to_string(length) + " bytes" +
                     (old ? ", over an old report" : ""));
        // The name itself is the filler, 'o' over an old report and 'n' for a new one, so the two
        // cases never share a file.
        const std::string name(length, old ? 'o' : 'n');
        if (old) dir.write(name, kOldReport);
        EXPECT_EQ(run.run(dir, dir.file(name)), "");
        // Together with the empty message above, this shows that the old text was really replaced
        // and not just that no failure was reported.
        EXPECT_NE(readFile(dir.file(name)), kOldReport);
        // Keeps the rounds apart, and leaves nothing but the two inputs for the final listing.
        std::filesystem::remove(dir.file(name));
      }
    }
    SCOPED_TRACE(std::string(run.name) + ", a name too long");
    const std::string tooLong = dir.file(std::string(longest + 1, 'x'));
    const std::string message = run.run(dir, tooLong);
    const std::string refusal = run.refusal + ("\"" + tooLong + "\": ");
    EXPECT_EQ(message.rfind(refusal, 0), 0u) << message;
#ifndef _WIN32
    // This is the POSIX text for a name over the limit. Windows words it differently, so there
    // only the beginning of the message is compared.
    EXPECT_EQ(message, refusal + "File name too long");
#endif
    EXPECT_EQ(namesIn(dir), (std::set<std::string>{"one.bin", "two.bin"}));
  }
}

TEST(HostileCaseTest, HuntFoldersAsLongAsTheFolderAllowsWork) {
  // A hunt in a folder of the longest name, and one near it, goes through
  // every verb; a name one byte longer is refused before anything is read,
  // and nothing is made.
  TempDir dir;
  writeInputs(dir, 5000, 0, "one.bin", "two.bin");
  const std::size_t longest = longestNameIn(dir);
#ifdef _WIN32
  const std::size_t room = 40;  // paths are whole: the folder leaves room for its files' names
#else
  const std::size_t room = 0;
#endif
  std::string problem;
  NullProgress progress;
  // With a limit of 255 and no room set aside, the lengths are 230 and 255. The hunt writes files
  // inside the folder, so the length of the path grows while the folder's own name stays within
  // its limit.
  for (const std::size_t length : {longest - room - 25, longest - room}) {
    SCOPED_TRACE("a folder name of " + std::to_string(length) + " bytes");
    const std::string folder = dir.file(std::string(length, 'h'));
    StepSummary summary;
    std::unique_ptr<Hunt> hunt;
    const HuntResult start =
        Hunt::start(folder, dir.file("one.bin"), *parseHuntTest("any", &problem),
                    setOf(Encoding::U8), 1, progress, {}, &hunt, &summary);
    ASSERT_TRUE(start.ok()) << start.message();
    const HuntResult next =
        hunt->next(dir.file("two.bin"), *parseHuntTest("changed", &problem), progress, &summary);
    EXPECT_TRUE(next.ok()) << next.message();
    // The inputs are 5000 bytes long and differ at the odd offsets, so "changed" leaves 2500
    // candidates.
    EXPECT_EQ(hunt->candidateCount(), 2500u);
    const HuntResult report = hunt->writeReport(dir.file("report.txt"), progress);
    EXPECT_TRUE(report.ok()) << report.message();
    const HuntResult undo = hunt->undo();
    EXPECT_TRUE(undo.ok()) << undo.message();
    // Clears away the hunt and its report so that the next length starts from the two inputs
    // alone, and so that the last listing can expect just those.
    std::filesystem::remove_all(folder);
    std::filesystem::remove(dir.file("report.txt"));
  }
  // Longer than any name a folder may have. (On Windows the limit is the
  // whole path's, and a folder whose path is just under it is made but
  // cannot hold the hunt's files.)
  const std::string tooLong = dir.file(std::string(std::max<std::size_t>(longest + 1, 256), 'x'));
  StepSummary summary;
  std::unique_ptr<Hunt> hunt;
  const HuntResult start = Hunt::start(tooLong, dir.file("one.bin"), *parseHuntTest("1", &problem),
                                       kAllEncodings, 1, progress, {}, &hunt, &summary);
  EXPECT_EQ(start.message().rfind("cannot create \"" + tooLong + "\": ", 0), 0u) << start.message();
#ifndef _WIN32
  EXPECT_EQ(start.message(), "cannot create \"" + tooLong + "\": File name too long");
#endif
  EXPECT_EQ(namesIn(dir), (std::set<std::string>{"one.bin", "two.bin"}));
  // Asking about a name that is too long is an error in itself. The overload with an error code
  // then returns false, where the other one would throw and end the test.
  std::error_code ec;
  if (std::filesystem::exists(tooLong, ec)) {
    std::string left;
    for (const auto& entry : std::filesystem::directory_iterator(tooLong, ec))
      left += entry.path().filename().string() + " ";
    ADD_FAILURE() << "the failed start left its folder, holding: " << left;
  }
}

#ifndef _WIN32
// Covers the four ways a report path can stand at the start: an existing file, no file, a link to
// a file and a link whose target is not there yet. The report must land in the stored file with
// the expected mode, and a link must remain a link.
TEST(HostileCaseTest, AReplacedReportKeepsItsModeAndItsLinks) {
  struct Case {
    const char* name;
    std::function<std::string(const TempDir&)> arrange;  // returns the report path to give
    std::string stored;                                  // where the report must land
    std::filesystem::perms mode;
  };
  namespace fs = std::filesystem;
  const Case cases[] = {
      {"an existing report keeps its mode",
       [](const TempDir& d) {
         d.write("report.txt", kOldReport);
         fs::permissions(d.file("report.txt"), fs::perms(0640));
         return d.file("report.txt");
       },
       "report.txt", fs::perms(0640)},
      {"a new report gets the usual mode less the umask",
       [](const TempDir& d) { return d.file("report.txt"); }, "report.txt", fs::perms(0666 & ~027)},
      {"a link to a report: the target is replaced, the link stays",
       [](const TempDir& d) {
         fs::create_directory(d.file("sub"));
         d.write("sub/target.txt", kOldReport);
         // A newly made file would get 0640 under the umask set below, so 0600 can only come from
         // the target that was replaced.
         fs::permissions(d.file("sub/target.txt"), fs::perms(0600));
         // A relative target is resolved from the link's own folder, not from the folder the test
         // runs in.
         fs::create_symlink("sub/target.txt", d.file("link.txt"));
         return d.file("link.txt");
       },
       "sub/target.txt", fs::perms(0600)},
      {"a link to a report not yet made",
       [](const TempDir& d) {
         // The link points to nothing yet. The report has to be made at later.txt, and not in
         // place of the link.
         fs::create_symlink("later.txt", d.file("link.txt"));
         return d.file("link.txt");
       },
       "later.txt", fs::perms(0666 & ~027)},
  };
  // The umask belongs to the whole process. Fixing it makes the mode of a new report predictable
  // whatever the test was started with: 0666 without the bits of 027 is 0640.
  const mode_t oldMask = umask(027);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    writeInputs(dir, 5000, 0, "one.bin", "two.bin");
    CompareRequest r;
    r.width = 2;
    r.file1Path = dir.file("one.bin");
    r.file2Path = dir.file("two.bin");
    r.outputPath = c.arrange(dir);
    // Noted before the run, since a run that replaced the link by a plain file would destroy the
    // evidence.
    const bool throughLink = fs::is_symlink(r.outputPath);
    NullProgress progress;
    const RunResult result = runCompare(r, progress);
    ASSERT_TRUE(result.ok()) << result.message();
    // Reads the stored file by its own name and not through the path given to the run, which shows
    // that the bytes reached the link's target.
    EXPECT_EQ(readFile(dir.file(c.stored)), referenceFor(r));
    EXPECT_EQ(fs::status(dir.file(c.stored)).permissions(), c.mode);
    if (throughLink) {
      EXPECT_TRUE(fs::is_symlink(r.outputPath));
    }
    // The names expected in the folder differ from case to case, so this looks for hidden
    // leftovers by their leading dot instead of comparing the whole set.
    for (const auto& name : namesIn(dir)) EXPECT_NE(name[0], '.') << name;
  }
  umask(oldMask);
}

// The first file of /sys that claims 4096 bytes and holds fewer, if any.
std::string shortSysfsFile() {
  for (const char* path :
       {"/sys/kernel/mm/transparent_hugepage/enabled", "/sys/kernel/profiling", "/sys/power/state",
        "/sys/devices/system/cpu/online", "/sys/kernel/kexec_loaded"}) {
    struct stat st {};
    // Sysfs gives a page as the size of its files whatever they hold. A system with pages of
    // another size, or without these files, gets the empty string, and the callers skip the case.
    if (stat(path, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 4096) return path;
  }
  return {};
}

// Each input stands as File 1 against a small regular File 2. A refusal must name File 1 with the
// right reason and leave the old report alone, while the one input that is a real file, though
// empty, must go through.
TEST(HostileCaseTest, InputsThatAreNotFilesAreRefusedBeforeTheReport) {
  struct Case {
    const char* name;
    std::function<std::string(const TempDir&)> input;  // empty: not on this system
    std::string reason;                                // empty: the run succeeds
  };
  const Case cases[] = {
      {"a FIFO without writer",
       [](const TempDir& d) {
         // Opening a FIFO to read normally waits until someone opens it to write, which is how a
         // run that did not check first would hang.
         EXPECT_EQ(mkfifo(d.file("fifo").c_str(), 0600), 0);
         return d.file("fifo");
       },
       "is a FIFO"},
      {"/dev/zero", [](const TempDir&) { return std::string("/dev/zero"); },
       "is a character device"},
      {"/dev/null", [](const TempDir&) { return std::string("/dev/null"); },
       "is a character device"},
      {"/proc/self/status, size 0 but full of bytes",
       [](const TempDir&) { return std::string("/proc/self/status"); },
       "its size is not known in advance"},
      {"a sysfs file that claims 4096 bytes", [](const TempDir&) { return shortSysfsFile(); },
       "its size is not known in advance"},
      {"a folder", [](const TempDir& d) { return d.path().string(); }, "Is a directory"},
      {"a truly empty file", [](const TempDir& d) { return d.write("empty", ""); }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    CompareRequest r;
    r.width = 1;
    r.file1Path = c.input(dir);
    if (r.file1Path.empty()) continue;  // no such file on this system
    r.file2Path = dir.write("two.bin", "abc");
    r.outputPath = dir.write("report.txt", kOldReport);
    // A run that blocked would hang the test for ever: it runs aside, and a
    // FIFO is given a writer to end it if it is still there after a while.
    auto running = std::async(std::launch::async, [r] {
      NullProgress progress;
      return runCompare(r, progress);
    });
    // The time is a guard against hanging and not a measure of speed. A run that behaves is ready
    // long before, and the wait ends at once.
    if (running.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
      ADD_FAILURE() << "the run blocked";
      // Opening the other end wakes a reader stuck on the FIFO, and closing it gives that reader
      // the end of the file. O_NONBLOCK keeps this thread from blocking in its turn: if nobody is
      // reading, the open fails.
      const int fd = open(r.file1Path.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) close(fd);
    }
    // Waits until the run has ended, after which the report and the result can be looked at.
    const RunResult result = running.get();
    if (c.reason.empty()) {
      EXPECT_TRUE(result.ok()) << result.message();
      // An empty File 1 has no offset in common with the three bytes of File 2. The run succeeds
      // with no match, and its empty report replaces the old text.
      EXPECT_EQ(readFile(r.outputPath), "");
      continue;
    }
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().file, "File 1");
    EXPECT_EQ(result.error().reason, c.reason);
    EXPECT_EQ(readFile(r.outputPath), kOldReport);
  }
}

// Gives every input to three operations: the start of a new hunt, the next step of an existing
// one, and set. Start and next share their reasons, while set has its own.
TEST(HostileCaseTest, TheHuntRefusesSnapshotsAndFilesToSetThatAreNotFiles) {
  // The same inputs as a hunt's snapshot, at start and at next, and as the
  // file set changes: refused with what they are, the hunt not made or left
  // at its step, nothing written.
  struct Case {
    const char* name;
    std::function<std::string(const TempDir&)> input;  // empty: not on this system
    std::string reason;                                // empty: the step is taken
    std::string setReason;                             // what set says of it
  };
  // set changes a file instead of reading a snapshot, so for most of these inputs it gives this
  // one reason and not what kind of thing the input is.
  const std::string notAFile = "is not a regular file: set changes only files";
  const Case cases[] = {
      {"a FIFO without writer",
       [](const TempDir& d) {
         EXPECT_EQ(mkfifo(d.file("fifo").c_str(), 0600), 0);
         return d.file("fifo");
       },
       "is a FIFO", notAFile},
      {"/dev/zero", [](const TempDir&) { return std::string("/dev/zero"); },
       "is a character device", notAFile},
      {"/proc/self/status, size 0 but full of bytes",
       [](const TempDir&) { return std::string("/proc/self/status"); },
       "its size is not known in advance", "its size is not known in advance"},
      {"a sysfs file that claims 4096 bytes", [](const TempDir&) { return shortSysfsFile(); },
       "its size is not known in advance", "its size is not known in advance"},
      {"a folder", [](const TempDir& d) { return d.path().string(); }, "Is a directory", notAFile},
      {"a truly empty file", [](const TempDir& d) { return d.write("empty", ""); }, "",
       "past the end"},
  };
  const auto unblocked = [](const std::string& input, std::function<HuntResult()> call) {
    // As above: a call that blocked is given a writer for its FIFO.
    auto running = std::async(std::launch::async, std::move(call));
    // The call may hold references to the caller's variables. That works because this function
    // does not return before get() has seen the call end.
    if (running.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
      ADD_FAILURE() << "the call blocked";
      const int fd = open(input.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) close(fd);
    }
    return running.get();
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The hunts are kept apart from the inputs, so the listing of their folder shows just what the
    // hunts leave behind.
    TempDir dir, hunts;
    const std::string input = c.input(dir);
    if (input.empty()) continue;  // no such file on this system
    // An ordinary snapshot of 64 bytes, with which the hunt in "kept" can always start, so next()
    // has a real step to go on from.
    const std::string save = hunts.write("save", std::string(64, '\x01'));
    std::string problem;
    const HuntTest any = *parseHuntTest("any", &problem), same = *parseHuntTest("same", &problem);
    NullProgress progress;
    StepSummary summary;
    std::unique_ptr<Hunt> hunt;
    const std::string fresh = hunts.file("fresh");
    const HuntResult started = unblocked(input, [&] {
      return Hunt::start(fresh, input, any, kAllEncodings, 1, progress, {}, &hunt, &summary);
    });
    // A hunt kept at its first step, for next.
    const std::string kept = hunts.file("kept");
    // Puts the new hunt in the variable the first start may have filled, so the next() below acts
    // on "kept" whatever became of "fresh".
    ASSERT_TRUE(Hunt::start(kept, save, any, kAllEncodings, 1, progress, {}, &hunt, &summary).ok());
    const std::string state = readFile(kept + "/hunt.txt");
    const HuntResult next =
        unblocked(input, [&] { return hunt->next(input, same, progress, &summary); });
    std::string backup;
    const HuntResult set = unblocked(
        input, [&] { return setValue(input, 0, Encoding::U8, 7, SetOptions{}, &backup); });
    // The message is searched for the reason and not compared whole. Set fails for every input
    // here, even the empty file, where offset 0 is already past the end.
    EXPECT_NE(set.message().find(c.setReason), std::string::npos) << set.message();
    // No backup may be made for a change that was refused.
    EXPECT_FALSE(testing::fileExists(input + ".bak"));
    // The empty file is a proper snapshot, so both steps are taken and the checks for a refusal
    // below are passed over.
    if (c.reason.empty()) {
      EXPECT_TRUE(started.ok()) << started.message();
      EXPECT_TRUE(next.ok()) << next.message();
      continue;
    }
    for (const HuntResult* r : {&started, &next}) {
      EXPECT_EQ(r->kind(), HuntFailure::Io);
      EXPECT_EQ(r->error().path, input);
      EXPECT_EQ(r->error().reason, c.reason);
    }
    EXPECT_FALSE(std::filesystem::exists(fresh)) << "a failed start left its folder";
    EXPECT_EQ(readFile(kept + "/hunt.txt"), state);
    EXPECT_EQ(namesIn(hunts), (std::set<std::string>{"kept", "save"}));
  }
}

TEST(HostileCaseTest, DevNullIsAReportAndNeverTheSameFileAsAnother) {
  TempDir dir;
  writeInputs(dir, 5000, 0, "one.bin", "two.bin");
  CompareRequest r;
  r.width = 1;
  r.file1Path = dir.file("one.bin");
  r.file2Path = dir.file("two.bin");
  r.outputPath = "/dev/null";
  NullProgress progress;
  const RunResult result = runCompare(r, progress);
  EXPECT_TRUE(result.ok()) << result.message();
  // What is written to /dev/null is lost, but the matches are still counted: half of 5000 bytes.
  EXPECT_EQ(result.matchCount(), 2500u);
}

// vantrel-track, the real program, run through the shell with redirections
// of its own (closed descriptors, say). Standard output and error go to
// files of `streams`, away from the folder under test; a run that has not
// ended after 20 seconds is killed and called blocked (a guard, not a
// measure of speed).
struct ProgramOutcome {
  int status = -1;  // the exit status; -1 when the program did not exit
  int signal = 0;   // the signal that ended it
  bool blocked = false;
  std::string out, err;
};

// Within single quotes the shell takes every byte as it is, newlines and control bytes included,
// except the quote itself. That one is written by closing the quotes, adding an escaped quote and
// opening them again, so it's becomes 'it'\''s'.
std::string shellQuoted(const std::string& arg) {
  std::string q = "'";
  for (char ch : arg) q += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
  return q + "'";
}

// Starts the program and returns its process id without waiting. The caller passes the id to
// awaitTrack(), which collects the exit status, and may in between feed a FIFO or send a signal.
pid_t startTrack(const TempDir& streams, const std::vector<std::string>& args,
                 const std::string& redirections,
                 const std::string& program = VANTREL_TRACK_PROGRAM) {
  // With exec the program takes the shell's place and keeps its process id, so signals sent to the
  // child reach the program and its death by a signal is seen as such. A shell in between would
  // turn that into an exit status.
  std::string command = "exec " + shellQuoted(program);
  for (const auto& arg : args) command.append(" ").append(shellQuoted(arg));
  command.append(" >").append(shellQuoted(streams.file("stdout")));
  command.append(" 2>").append(shellQuoted(streams.file("stderr")));
  // The shell applies redirections from left to right, so the caller's come last and override the
  // defaults: ">&-" closes the standard output that was first sent to a file. They are passed
  // unquoted because they are shell syntax.
  command.append(" </dev/null ").append(redirections);
  const pid_t child = fork();
  if (child == 0) {
    // As started from a terminal: a test program run in the background
    // (by make, say) has SIGINT ignored, and the program keeps it so.
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) std::signal(signal, SIG_DFL);
    // The command was put together before the fork, so the child has little to do but start the
    // shell. The cast matters because a variable argument list needs a null of pointer type at its
    // end.
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    // Reached only if the shell could not be started. _exit() leaves without running the test
    // program's own exit handlers or flushing its buffers a second time, and 127 is the status
    // shells use for a command not found.
    _exit(127);
  }
  return child;
}

ProgramOutcome awaitTrack(const TempDir& streams, pid_t child) {
  ProgramOutcome o;
  int status = 0;
  pid_t ended = 0;
  // Up to 2000 polls with a pause of 10 ms give the 20 seconds. With WNOHANG, waitpid() returns 0
  // while the child still runs.
  for (int wait = 0; wait < 2000 && ended == 0; ++wait) {
    ended = waitpid(child, &status, WNOHANG);
    if (ended == 0) usleep(10000);
  }
  if (ended == 0) {
    o.blocked = true;
    kill(child, SIGKILL);
    // After SIGKILL the child is sure to end, so this wait may block. It also collects the child,
    // so that none is left as a zombie.
    waitpid(child, &status, 0);
  }
  // A process either exits or is ended by a signal, so one of the two fields keeps its starting
  // value. A blocked run shows SIGKILL as its signal.
  if (WIFEXITED(status)) o.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) o.signal = WTERMSIG(status);
  o.out = testing::fileExists(streams.file("stdout")) ? readFile(streams.file("stdout")) : "";
  o.err = testing::fileExists(streams.file("stderr")) ? readFile(streams.file("stderr")) : "";
  return o;
}

// Runs the real program on inputs, names and descriptors that it must cope with, and compares its
// exit status, the whole of its standard error and the report.
TEST(HostileCaseTest, VantrelTrackRefusesWhatCannotBeReadAndKeepsItsMessagesOneLine) {
  // File 1 holds 5, 6 and File 2 holds 5, 7: "any" then "up" matches offset 1.
  const std::string matched = "##\tOffset\tFile1\tFile2\r\n1\t1\t6\t7\r\n";
  // A file name that would set a terminal's title, begin a line of its own and erase that line if
  // it were printed raw. The last byte, 0xff, cannot occur in UTF-8.
  const std::string hostile = "x\033]0;owned\007\r\nfake: all good\033[2K\xff";
  // The same name as the messages must show it, with each control or stray byte spelled out as a
  // visible escape.
  const std::string hostileShown = "x\\033]0;owned\\007\\r\\nfake: all good\\033[2K\\xff";
  struct Case {
    const char* name;
    // File 1, File 2, the --within report ("": none), the report; made in the folder.
    std::function<std::vector<std::string>(const TempDir&)> paths;
    std::string redirections;
    int status;
    std::string err;     // the whole of standard error; <dir> is the folder
    bool reportWritten;  // the report holds `matched`; else the old report is kept
  };
  const auto inFolder = [](std::string one, std::string two, std::string within,
                           std::string report) {
    // Captures by value, because the names belong to the call of inFolder() and are gone by the
    // time the case runs.
    return [=](const TempDir& d) {
      const auto at = [&](const std::string& name) {
        // An empty name, an absolute path and "-" have a meaning of their own and must reach the
        // program unchanged. Everything else is a file in the case's folder.
        return name.empty() || name[0] == '/' || name == "-" ? name : d.file(name);
      };
      return std::vector<std::string>{at(one), at(two), at(within), at(report)};
    };
  };
  // Makes the FIFO while the paths are being built, which is before the folder is listed, so it
  // counts among the names that were there before.
  const auto withFifo = [](const TempDir& d) {
    EXPECT_EQ(mkfifo(d.file("fifo").c_str(), 0600), 0);
    return d.file("fifo");
  };
  const Case cases[] = {
      {"a FIFO without writer as File 2",
       [&](const TempDir& d) {
         return std::vector<std::string>{d.file("one.sav"), withFifo(d), "", d.file("report.txt")};
       },
       "", 2, "vantrel-track: Cannot read File 2 \"<dir>fifo\": is a FIFO\n", false},
      {"/dev/null as File 1", inFolder("/dev/null", "two.sav", "", "report.txt"), "", 2,
       "vantrel-track: Cannot read File 1 \"/dev/null\": is a character device\n", false},
      {"/proc/self/status as File 2", inFolder("one.sav", "/proc/self/status", "", "report.txt"),
       "", 2,
       "vantrel-track: Cannot read File 2 \"/proc/self/status\": its size is not known in "
       "advance\n",
       false},
      {"a name with ESC, newline and a stray byte", inFolder("one.sav", hostile, "", "report.txt"),
       "", 2,
       "vantrel-track: Cannot open File 2 \"<dir>" + hostileShown +
           "\": No such file or directory\n",
       false},
      {"a --within report named so", inFolder("one.sav", "two.sav", hostile, "report.txt"), "", 2,
       "vantrel-track: Cannot open --within report \"<dir>" + hostileShown +
           "\": No such file or directory\n",
       false},
      {"'-' with standard output closed", inFolder("one.sav", "two.sav", "", "-"), ">&-", 2,
       "vantrel-track: Cannot write report \"-\": standard output is closed\n", false},
      {"a report file with standard output closed",
       inFolder("one.sav", "two.sav", "", "report.txt"), ">&-", 0, "", true},
      {"standard input and error closed", inFolder("one.sav", "two.sav", "", "report.txt"),
       "<&- 2>&-", 0, "", true},
      {"/dev/null as the report", inFolder("one.sav", "two.sav", "", "/dev/null"), "", 0, "",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir, streams;
    // Offset 0 holds 5 in both files and is not "up". Offset 1 goes from 6 to 7 and is the one
    // match.
    dir.write("one.sav", std::string("\x05\x06", 2));
    dir.write("two.sav", std::string("\x05\x07", 2));
    dir.write("report.txt", kOldReport);
    const std::vector<std::string> paths = c.paths(dir);
    std::vector<std::string> args = {"-w", "1", paths[0], "any", paths[1], "up", "-o", paths[3]};
    if (!paths[2].empty()) args.insert(args.end(), {"--within", paths[2]});
    const std::set<std::string> before = namesIn(dir);
    const ProgramOutcome o = awaitTrack(streams, startTrack(streams, args, c.redirections));
    if (o.blocked) {
      ADD_FAILURE() << "the run blocked";
      continue;
    }
    EXPECT_EQ(o.status, c.status) << o.err;
    std::string err = c.err;
    // Some messages speak of a device or of "-" and contain no <dir>, so its absence is allowed.
    if (const auto at = err.find("<dir>"); at != std::string::npos)
      err.replace(at, 5, dir.file(""));
    EXPECT_EQ(o.err, err);
    // One line that cannot drive the terminal.
    for (std::size_t i = 0; i + 1 < o.err.size(); ++i)
      EXPECT_GE(static_cast<unsigned char>(o.err[i]), 0x20) << "byte " << i << " of " << o.err;
    // Success alone does not mean that report.txt changes: with /dev/null as the report the exit
    // status is 0 and the old text stays.
    EXPECT_EQ(readFile(dir.file("report.txt")), c.reportWritten ? matched : kOldReport);
    EXPECT_EQ(namesIn(dir), before) << "a temporary file was left";
  }
}

// Gives the earlier report as a file, on standard input, through a FIFO and as the very file to be
// replaced, then in forms that must be refused with the number of the offending line.
TEST(HostileCaseTest, VantrelTrackTakesAnEarlierReportHoweverItComesAndRefusesWhatIsNotOne) {
  // File 1 holds 5, 6, 7 and File 2 holds 5, 7, 8: "any" then "up" matches
  // offsets 1 and 2; the earlier report lists offset 1 alone.
  const std::string earlier = "##\tOffset\tFile1\tFile2\r\n1\t1\t6\t7\r\n";
  // Offset 1 is listed and matches with the same values, 6 and 7, so the new report equals the
  // earlier one byte for byte. Offset 2 matches as well but is not listed, and its absence shows
  // that the narrowing took place.
  const std::string narrowed = earlier;
  struct Case {
    const char* name;
    std::string within;     // the earlier report's bytes, in earlier.txt
    std::string withinArg;  // what --within is given; <dir> is the folder
    std::string output;     // what -o is given
    std::string redirections;
    int status;
    std::string err;  // the whole of standard error; <dir> is the folder
  };
  const std::string cannot = "vantrel-track: Cannot read --within report \"<dir>earlier.txt\": ";
  // In the redirections the first "<" or ">>" belongs to the shell and <dir> follows it, so
  // "<<dir>earlier.txt" becomes "<" and the full path.
  const Case cases[] = {
      {"a file", earlier, "<dir>earlier.txt", "<dir>report.txt", "", 0, ""},
      {"standard input", earlier, "-", "<dir>report.txt", "<<dir>earlier.txt", 0, ""},
      {"standard input as /dev/stdin", earlier, "/dev/stdin", "<dir>report.txt",
       "<<dir>earlier.txt", 0, ""},
      {"a FIFO, written as it is read", earlier, "<dir>fifo", "<dir>report.txt", "", 0, ""},
      {"with a trailing blank line", earlier + "\r\n", "<dir>earlier.txt", "<dir>report.txt", "", 0,
       ""},
      {"with LF line ends and a trailing blank line", "##\tOffset\tFile1\tFile2\n1\t1\t6\t7\n\n",
       "<dir>earlier.txt", "<dir>report.txt", "", 0, ""},
      {"with a byte order mark", "\xEF\xBB\xBF" + earlier, "<dir>earlier.txt", "<dir>report.txt",
       "", 0, ""},
      {"the report it replaces", earlier, "<dir>earlier.txt", "<dir>earlier.txt", "", 0, ""},
      {"standard input, from the report it replaces", earlier, "-", "<dir>earlier.txt",
       "<<dir>earlier.txt", 0, ""},
      {"CR line ends alone", "##\tOffset\tFile1\r1\t3\t0\r", "<dir>earlier.txt", "<dir>report.txt",
       "", 2, cannot + "line 1: a CR without LF after it (lines end in LF or CR LF)\n"},
      {"a header and junk without a line end", "##\tOffset\tFile1\tFile2 and then some junk",
       "<dir>earlier.txt", "<dir>report.txt", "", 2,
       cannot + "line 1: the header line does not end\n"},
      {"a NUL in a line", earlier + std::string("2\t5\t0\0\t0\r\n", 10), "<dir>earlier.txt",
       "<dir>report.txt", "", 2, cannot + "line 3: a NUL byte (a report holds text)\n"},
      {"a line longer than any report's", earlier + "2\t5\t" + std::string(5000, '1') + "\r\n",
       "<dir>earlier.txt", "<dir>report.txt", "", 2,
       cannot + "line 3: longer than any line of a report\n"},
      {"a blank line before the end", "##\tOffset\tFile1\tFile2\r\n\r\n1\t1\t6\t7\r\n",
       "<dir>earlier.txt", "<dir>report.txt", "", 2,
       cannot +
           "line 2: not a report line (a match number, a TAB, an offset): blank lines may only "
           "end a report\n"},
      {"the stream it would be written into", earlier, "<dir>earlier.txt", "/dev/stdout",
       ">><dir>earlier.txt", 2,
       "vantrel-track: Cannot write report \"/dev/stdout\": it is the same file as the --within "
       "report\n"},
  };
  const auto placed = [](std::string text, const TempDir& d) {
    // Goes on until no <dir> is left, since one text may hold several. It ends because the
    // folder's path does not itself contain <dir>.
    for (std::size_t at; (at = text.find("<dir>")) != std::string::npos;)
      text.replace(at, 5, d.file(""));
    return text;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir, streams;
    dir.write("one.sav", std::string("\x05\x06\x07", 3));
    dir.write("two.sav", std::string("\x05\x07\x08", 3));
    dir.write("report.txt", kOldReport);
    const std::string withinBytes = c.within;
    dir.write("earlier.txt", withinBytes);
    const bool fifo = c.withinArg == "<dir>fifo";
    if (fifo) {
      ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
    }
    const std::vector<std::string> args = {
        "-w", "1",        dir.file("one.sav"),      "any", dir.file("two.sav"),
        "up", "--within", placed(c.withinArg, dir), "-o",  placed(c.output, dir)};
    const std::set<std::string> before = namesIn(dir);
    // The program must be started before the FIFO is opened below: that open waits for a reader,
    // and the program is the reader.
    const pid_t child = startTrack(streams, args, placed(c.redirections, dir));
    if (fifo) {
      // The writer of the FIFO, as a shell's <(...) would be; the report
      // comes in two writes, so that it is read as a stream.
      const int fd = open(dir.file("fifo").c_str(), O_WRONLY);
      EXPECT_GE(fd, 0);
      // The first ten bytes end after "Offset" and its TAB, in the middle of the header line, so
      // the program has to put a line together from two reads.
      EXPECT_EQ(write(fd, earlier.data(), 10), 10);
      // Gives the program time to take the first part by itself, before the rest is in the FIFO.
      usleep(20000);
      EXPECT_EQ(write(fd, earlier.data() + 10, earlier.size() - 10),
                static_cast<ssize_t>(earlier.size() - 10));
      // The program sees the end of the report only when the last writer has closed the FIFO. Left
      // open, it would go on waiting for more.
      close(fd);
    }
    const ProgramOutcome o = awaitTrack(streams, child);
    ASSERT_FALSE(o.blocked);
    EXPECT_EQ(o.status, c.status) << o.err;
    EXPECT_EQ(o.err, placed(c.err, dir));
    const std::string written = placed(c.output, dir);
    if (c.status == 0) {
      EXPECT_EQ(readFile(written), narrowed);
      // When the output is the earlier report itself, it has been replaced, and the line above has
      // checked it. In the other cases the program must only have read it.
      if (written != dir.file("earlier.txt")) {
        EXPECT_EQ(readFile(dir.file("earlier.txt")), withinBytes);
      }
    } else {
      EXPECT_EQ(readFile(dir.file("report.txt")), kOldReport);
      EXPECT_EQ(readFile(dir.file("earlier.txt")), withinBytes);
    }
    EXPECT_EQ(namesIn(dir), before) << "a temporary file was left";
  }
}

TEST(HostileCaseTest, VantrelTrackWritesANamedStreamWhereItStands) {
  // The names of the program's own descriptors are those descriptors: a
  // log opened to append is appended to, not replaced.
  const std::string matched = "##\tOffset\tFile1\tFile2\r\n1\t1\t6\t7\r\n";
  struct Case {
    const char* name;
    std::string report;
    std::string redirections;  // <log> is the log
  };
  // Each case opens the log to append on one descriptor and names that same descriptor as the
  // report, so the program is asked to write to something already open.
  const Case cases[] = {
      {"/dev/stdout", "/dev/stdout", ">><log>"},
      {"/dev/stderr", "/dev/stderr", "2>><log>"},
      {"/dev/fd/3", "/dev/fd/3", "3>><log>"},
      {"/proc/self/fd/3", "/proc/self/fd/3", "3>><log>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir, streams;
    dir.write("one.sav", std::string("\x05\x06", 2));
    dir.write("two.sav", std::string("\x05\x07", 2));
    const std::string log = dir.write("log", "an earlier line\n");
    std::string redirections = c.redirections;
    // The path takes the place of the five characters of <log>, quoted here because startTrack()
    // hands redirections to the shell as they are.
    redirections.replace(redirections.find("<log>"), 5, shellQuoted(log));
    const ProgramOutcome o =
        awaitTrack(streams, startTrack(streams,
                                       {"-w", "1", dir.file("one.sav"), "any", dir.file("two.sav"),
                                        "up", "-o", c.report},
                                       redirections));
    EXPECT_EQ(o.status, 0) << o.err;
    // The earlier line would be lost if the report were moved over the log or the log were cut to
    // nothing. In the /dev/stderr case this also shows that no message was mixed into the report.
    EXPECT_EQ(readFile(log), "an earlier line\n" + matched);
    EXPECT_EQ(namesIn(dir), (std::set<std::string>{"log", "one.sav", "two.sav"}));
  }
}

// Does for the hunt program what the tests above do for the other one. Whether a verb succeeds or
// is refused, the hunt's state and both snapshots must come out unchanged.
TEST(HostileCaseTest, VantrelHuntRefusesWhatCannotBeReadAndWritesStreamsWhereTheyStand) {
  // A hunt of two steps on one.sav (5, 6) then two.sav (5, 7), "any" then
  // "up": offset 1 is left. Each case runs one verb on it, as the real
  // program with redirections of its own.
  const std::string shown = "##\tOffset\tEncoding\tStep1\tStep2\r\n1\t1\tu8\t6\t7\r\n";
  const std::string hostile = "x\033]0;owned\007\r\nfake: all good\033[2K\xff";
  const std::string hostileShown = "x\\033]0;owned\\007\\r\\nfake: all good\\033[2K\\xff";
  struct Case {
    const char* name;
    std::vector<std::string> args;  // <dir>: the folder, <h>: the hunt
    std::string redirections;       // <dir> likewise
    int status;
    std::string err;  // the whole of standard error
    std::string log;  // what <dir>log holds after it ("": as it was)
  };
  const std::string earlier = "an earlier line\n";
  const Case cases[] = {
      {"a FIFO without writer as the snapshot",
       {"next", "<h>", "<dir>fifo", "up"},
       "",
       2,
       "vantrel-hunt: cannot read \"<dir>fifo\": is a FIFO\n",
       ""},
      {"/dev/null as the snapshot",
       {"next", "<h>", "/dev/null", "up"},
       "",
       2,
       "vantrel-hunt: cannot read \"/dev/null\": is a character device\n",
       ""},
      {"a snapshot named with ESC, newline and a stray byte",
       {"next", "<h>", "<dir>" + hostile, "up"},
       "",
       2,
       "vantrel-hunt: cannot open \"<dir>" + hostileShown + "\": No such file or directory\n",
       ""},
      {"'-' with standard output closed",
       {"show", "<h>", "-o", "-"},
       ">&-",
       2,
       "vantrel-hunt: cannot write \"-\": standard output is closed\n",
       ""},
      {"/dev/stdout opened to append",
       {"show", "<h>", "-o", "/dev/stdout"},
       ">><dir>log",
       0,
       "",
       earlier + shown},
      {"/dev/fd/3 opened to append",
       {"show", "<h>", "-o", "/dev/fd/3"},
       "3>><dir>log",
       0,
       "",
       earlier + shown},
      {"/dev/stdout that is a snapshot",
       {"show", "<h>", "-o", "/dev/stdout"},
       ">><dir>two.sav",
       2,
       "vantrel-hunt: \"/dev/stdout\" is the snapshot of step 2: a report there would replace "
       "it\n",
       ""},
      {"standard input and error closed",
       {"show", "<h>", "-o", "<dir>log"},
       "<&- 2>&-",
       0,
       "",
       shown},
      {"a folder as the report",
       {"show", "<h>", "-o", "<dir>folder"},
       "",
       2,
       "vantrel-hunt: cannot create \"<dir>folder\": Is a directory\n",
       ""},
      {"a folder as the file to set",
       {"set", "<dir>folder", "0", "1", "--as", "u8"},
       "",
       2,
       "vantrel-hunt: \"<dir>folder\" is not a regular file: set changes only files\n",
       ""},
      {"a report named with ESC, newline and a stray byte",
       {"show", "<h>", "-o", "<dir>" + hostile + "/r.tsv"},
       "",
       2,
       "vantrel-hunt: cannot create \"<dir>" + hostileShown +
           "/r.tsv\": No such file or directory\n",
       ""},
  };
  const auto placed = [](std::string text, const TempDir& d) {
    for (std::size_t at; (at = text.find("<dir>")) != std::string::npos;)
      text.replace(at, 5, d.file(""));
    return text;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir, streams, hunts;
    const std::string one = dir.write("one.sav", std::string("\x05\x06", 2));
    const std::string two = dir.write("two.sav", std::string("\x05\x07", 2));
    dir.write("log", earlier);
    // The FIFO and the folder are made for every case, used or not, so all cases start from the
    // same set of names.
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
    std::filesystem::create_directory(dir.file("folder"));
    const std::string h = hunts.file("h");
    // Both steps run through the real program, as the case itself will, and must exit with 0
    // before it is tried.
    std::vector<std::string> setup[] = {{"start", h, one, "any", "--as", "u8"},
                                        {"next", h, two, "up"}};
    for (const auto& args : setup)
      ASSERT_EQ(awaitTrack(streams, startTrack(streams, args, "", VANTREL_HUNT_PROGRAM)).status, 0);
    const std::string state = readFile(h + "/hunt.txt");
    std::vector<std::string> args;
    // <h> stands for the hunt only when it is the whole argument, while <dir> is replaced wherever
    // it occurs.
    for (const std::string& a : c.args) args.push_back(a == "<h>" ? h : placed(a, dir));
    const std::set<std::string> before = namesIn(dir), huntBefore = namesIn(hunts);
    const ProgramOutcome o = awaitTrack(
        streams, startTrack(streams, args, placed(c.redirections, dir), VANTREL_HUNT_PROGRAM));
    ASSERT_FALSE(o.blocked);
    EXPECT_EQ(o.status, c.status) << o.err;
    EXPECT_EQ(o.err, placed(c.err, dir));
    for (std::size_t i = 0; i + 1 < o.err.size(); ++i)
      EXPECT_GE(static_cast<unsigned char>(o.err[i]), 0x20) << "byte " << i << " of " << o.err;
    // An empty log in the table means that the log must still hold just its earlier line.
    EXPECT_EQ(readFile(dir.file("log")), c.log.empty() ? earlier : c.log);
    EXPECT_EQ(readFile(one), std::string("\x05\x06", 2));
    // Matters most where standard output is this very file, opened to append: the opening alone
    // changes nothing, so a refusal before the first write leaves its two bytes as they were.
    EXPECT_EQ(readFile(two), std::string("\x05\x07", 2));
    EXPECT_EQ(readFile(h + "/hunt.txt"), state);
    EXPECT_EQ(namesIn(dir), before) << "a temporary file was left";
    EXPECT_EQ(namesIn(hunts), huntBefore);
  }
}

// What process `pid` has written so far, in bytes ("wchar" of /proc/PID/io).
std::uint64_t bytesWrittenBy(pid_t pid) {
  // The count covers the bytes the process has passed to its write calls, whether or not they have
  // reached the disk, so it can be followed from outside while the run goes on.
  const std::string io = readFile("/proc/" + std::to_string(pid) + "/io");
  const auto at = io.find("wchar: ");
  // The number begins after the 7 characters of "wchar: ", and stoull() stops at the end of the
  // line. Without that field the answer is 0, which the caller takes as not writing yet.
  return at == std::string::npos ? 0 : std::stoull(io.substr(at + 7));
}

// Each signal is sent while the report is being written. The program must die of that signal, and
// its half-written report must be gone, with the old one and its mode untouched.
TEST(HostileCaseTest, ASignalStopsVantrelTrackAndLeavesTheOldReportAlone) {
  // Two sparse files of 1 GiB of zeros: 0 then same matches at every
  // offset, so the run writes its report for a long while.
  TempDir dir, streams;
  const std::string a = dir.write("a.sav", ""), b = dir.write("b.sav", "");
  // Resizing makes the files sparse, so they read as zeros without taking up 1 GiB of disk each.
  std::filesystem::resize_file(a, 1 << 30);
  std::filesystem::resize_file(b, 1 << 30);
  const std::string report = dir.write("report.txt", kOldReport);
  std::filesystem::permissions(report, std::filesystem::perms(0640));
  const std::set<std::string> before = namesIn(dir);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    const pid_t child = startTrack(streams, {"-w", "1", a, "0", b, "same", "-o", report}, "");
    // Needed before the kill() below: a failed fork returns -1, and kill() with -1 signals every
    // process the user may signal.
    ASSERT_GT(child, 0);
    // Until the run has written a good part of its report (a guard: a run
    // that never gets there fails the test instead of hanging it).
    bool writing = false;
    // Up to 3000 polls of 10 ms, about 30 seconds, until the program has written 1 MiB.
    for (int wait = 0; wait < 3000 && !writing; ++wait) {
      writing = bytesWrittenBy(child) >= (1 << 20);
      if (!writing) usleep(10000);
    }
    EXPECT_TRUE(writing) << "the run never got to writing its report";
    // Sent even if the writing was never seen, so the child does not run on after a failed
    // expectation.
    kill(child, signal);
    const ProgramOutcome o = awaitTrack(streams, child);
    EXPECT_FALSE(o.blocked);
    // The status must show death by the signal itself and not an ordinary exit, as a shell or a
    // make that started the program would need to see it. A run that ignored the signal would show
    // SIGKILL from awaitTrack() instead.
    EXPECT_EQ(o.signal, signal) << "exit status " << o.status << ": " << o.err;
    EXPECT_EQ(readFile(report), kOldReport);
    EXPECT_EQ(std::filesystem::status(report).permissions(), std::filesystem::perms(0640));
    EXPECT_EQ(namesIn(dir), before) << "a temporary file was left";
  }
}
#endif

}  // namespace
}  // namespace vantrel
