// Runs a hostile user would try, on the real file system: a failure at each
// stage after the report was begun, two runs on one report at once, inputs
// that are not files. The old report survives every failure byte for byte,
// with its mode, and no temporary file is left in its folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <new>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/compare_run.h"
#include "engine/scan.h"
#include "engine/file_access.h"
#include "tests/support/reference_model.h"
#include "tests/support/temp_dir.h"

namespace vantrel {
namespace {

using testing::Bytes;
using testing::readFile;
using testing::TempDir;

const std::string kOldReport = "1\t2\t3\t4\r\nthe report of an earlier run\r\n";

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
    a[i] = static_cast<unsigned char>(i * 7 + seed);
    b[i] = i % 2 ? static_cast<unsigned char>(a[i] + 1) : a[i];
  }
  dir.write(one, a);
  dir.write(two, b);
}

std::string referenceFor(const CompareRequest& r) {
  const std::string one = readFile(r.file1Path), two = readFile(r.file2Path);
  return testing::referenceReport(Bytes(one.begin(), one.end()), Bytes(two.begin(), two.end()), r);
}

// Where the injected fault strikes; every stage comes after the report was begun.
enum class Stage { FirstRead, DiskFull, InputShrank, OutOfMemory, Close };

class FaultyInput final : public InputFile {
 public:
  FaultyInput(std::unique_ptr<InputFile> inner, Stage stage)
      : inner_(std::move(inner)), stage_(stage) {}
  std::uint64_t size() const override { return inner_->size(); }
  FileIdentity identity() const override { return inner_->identity(); }
  bool read(std::span<unsigned char> buffer, std::size_t* got, IoFailure* failure) override {
    if (stage_ == Stage::FirstRead) {
      *failure = {"read", "Input/output error"};
      return false;
    }
    if (stage_ == Stage::OutOfMemory && ++reads_ > 1) throw std::bad_alloc();
    return inner_->read(buffer, got, failure);
  }
  bool currentSize(std::uint64_t* size, IoFailure* failure) override {
    if (!inner_->currentSize(size, failure)) return false;
    if (stage_ == Stage::InputShrank) *size -= 1;
    return true;
  }

 private:
  std::unique_ptr<InputFile> inner_;
  Stage stage_;
  int reads_ = 0;
};

class FaultyReport final : public ReportFile {
 public:
  FaultyReport(std::unique_ptr<ReportFile> inner, Stage stage)
      : inner_(std::move(inner)), stage_(stage) {}
  bool write(const char* data, std::size_t length, IoFailure* failure) override {
    if (stage_ == Stage::DiskFull && written_ + length > 100000) {
      *failure = {"write", "No space left on device"};
      return false;
    }
    written_ += length;
    return inner_->write(data, length, failure);
  }
  bool close(IoFailure* failure) override {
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
class StagedFaults final : public FileAccess {
 public:
  explicit StagedFaults(Stage stage) : stage_(stage) {}
  std::unique_ptr<InputFile> openInput(const std::string& path, IoFailure* failure) override {
    auto input = systemFileAccess().openInput(path, failure);
    if (!input || opened_++ > 0) return input;
    return std::make_unique<FaultyInput>(std::move(input), stage_);
  }
  std::unique_ptr<ReportFile> createReport(const std::string& path,
                                           std::span<const FileIdentity> inputs,
                                           IoFailure* failure) override {
    auto report = systemFileAccess().createReport(path, inputs, failure);
    if (!report) return report;
    return std::make_unique<FaultyReport>(std::move(report), stage_);
  }

 private:
  Stage stage_;
  int opened_ = 0;
};

TEST(HostileCaseTest, AFailureAtAnyStageLeavesTheOldReportAndNoStrayFile) {
  struct Case {
    const char* name;
    Stage stage;
    FailureKind kind;
    std::string message;  // after the folder's path
  };
  const Case cases[] = {
      {"File 1 fails at its first read", Stage::FirstRead, FailureKind::Io,
       "Cannot read File 1 \"<dir>one.bin\": Input/output error"},
      {"the disk fills mid-report", Stage::DiskFull, FailureKind::Io,
       "Cannot write report \"<dir>report.txt\": No space left on device"},
      {"File 1 shrank by the end", Stage::InputShrank, FailureKind::Io,
       "Cannot read File 1 \"<dir>one.bin\": the file became shorter while it was being read"},
      {"memory runs out mid-run", Stage::OutOfMemory, FailureKind::OutOfMemory,
       "Cannot compare: out of memory"},
      {"the report's close fails", Stage::Close, FailureKind::Io,
       "Cannot write report \"<dir>report.txt\": Input/output error"},
  };
  for (const Case& c : cases) {
    for (const bool oldReport : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (oldReport ? ", over an old report" : ", a new report"));
      TempDir dir;
      writeInputs(dir, 300000, 0, "one.bin", "two.bin");
      std::set<std::string> before = {"one.bin", "two.bin"};
      if (oldReport) {
        dir.write("report.txt", kOldReport);
        std::filesystem::permissions(dir.file("report.txt"), std::filesystem::perms(0640));
        before.insert("report.txt");
      }
      CompareRequest r;
      r.width = 1;
      r.file1Path = dir.file("one.bin");
      r.file2Path = dir.file("two.bin");
      r.outputPath = dir.file("report.txt");
      StagedFaults access(c.stage);
      NullProgress progress;
      RunOptions options;
      options.access = &access;
      options.segmentBytes = 1 << 16;  // several segments, so that a read comes mid-run
      const RunResult result = runCompare(r, progress, options);
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.kind(), c.kind);
      std::string expected = c.message;
      if (const auto at = expected.find("<dir>"); at != std::string::npos)
        expected.replace(at, 5, dir.file(""));
      EXPECT_EQ(result.message(), expected);
      EXPECT_EQ(namesIn(dir), before) << "a temporary file was left, or the report made";
      if (oldReport) {
        EXPECT_EQ(readFile(r.outputPath), kOldReport);
#ifndef _WIN32
        EXPECT_EQ(std::filesystem::status(r.outputPath).permissions(),
                  std::filesystem::perms(0640));
#endif
      }
    }
  }
}

TEST(HostileCaseTest, TwoRunsOnOneReportLeaveOneWholeReport) {
  TempDir dir;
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
  const std::string reportA = referenceFor(ra), reportB = referenceFor(rb);
  ASSERT_NE(reportA, reportB);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    RunResult resultA = RunResult::success(0), resultB = RunResult::success(0);
    std::thread other([&] {
      NullProgress progress;
      resultB = runCompare(rb, progress);
    });
    {
      NullProgress progress;
      resultA = runCompare(ra, progress);
    }
    other.join();
    EXPECT_TRUE(resultA.ok()) << resultA.message();
    EXPECT_TRUE(resultB.ok()) << resultB.message();
    const std::string after = readFile(ra.outputPath);
    EXPECT_TRUE(after == reportA || after == reportB)
        << "the report is neither run's (" << after.size() << " bytes)";
    EXPECT_EQ(namesIn(dir),
              (std::set<std::string>{"a1.bin", "a2.bin", "b1.bin", "b2.bin", "report.txt"}));
  }
}

#ifndef _WIN32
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
         fs::permissions(d.file("sub/target.txt"), fs::perms(0600));
         fs::create_symlink("sub/target.txt", d.file("link.txt"));
         return d.file("link.txt");
       },
       "sub/target.txt", fs::perms(0600)},
      {"a link to a report not yet made",
       [](const TempDir& d) {
         fs::create_symlink("later.txt", d.file("link.txt"));
         return d.file("link.txt");
       },
       "later.txt", fs::perms(0666 & ~027)},
  };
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
    const bool throughLink = fs::is_symlink(r.outputPath);
    NullProgress progress;
    const RunResult result = runCompare(r, progress);
    ASSERT_TRUE(result.ok()) << result.message();
    EXPECT_EQ(readFile(dir.file(c.stored)), referenceFor(r));
    EXPECT_EQ(fs::status(dir.file(c.stored)).permissions(), c.mode);
    if (throughLink) {
      EXPECT_TRUE(fs::is_symlink(r.outputPath));
    }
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
    if (stat(path, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 4096) return path;
  }
  return {};
}

TEST(HostileCaseTest, InputsThatAreNotFilesAreRefusedBeforeTheReport) {
  struct Case {
    const char* name;
    std::function<std::string(const TempDir&)> input;  // empty: not on this system
    std::string reason;                                // empty: the run succeeds
  };
  const Case cases[] = {
      {"a FIFO without writer",
       [](const TempDir& d) {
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
    if (running.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
      ADD_FAILURE() << "the run blocked";
      const int fd = open(r.file1Path.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) close(fd);
    }
    const RunResult result = running.get();
    if (c.reason.empty()) {
      EXPECT_TRUE(result.ok()) << result.message();
      EXPECT_EQ(readFile(r.outputPath), "");
      continue;
    }
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().role, FileRole::File1);
    EXPECT_EQ(result.error().reason, c.reason);
    EXPECT_EQ(readFile(r.outputPath), kOldReport);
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
  EXPECT_EQ(result.matchCount(), 2500u);
}
#endif

}  // namespace
}  // namespace vantrel
