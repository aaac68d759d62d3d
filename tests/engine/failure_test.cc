// Runs that cannot be done: each says which file, which operation and why,
// none is reported as success, and no input or earlier report is harmed.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>

#include "engine/compare_run.h"
#include "engine/file_access.h"
#include "engine/scan.h"
#include "tests/support/temp_dir.h"

namespace vantrel {
namespace {

using testing::Bytes;
using testing::fileExists;
using testing::readFile;
using testing::TempDir;

// Drives runCompare into failures and checks the role, operation and reason it reports, then what
// is left on disk. Fixture lays out two small inputs and an old report in a folder of its own; a
// test alters the request or a file and calls run(). Conditions that need a misbehaving input go
// through ScriptedAccess, which serves one special path from memory as a ScriptedInput and passes
// every other call to systemFileAccess().
const Bytes kOne = {1, 2, 3, 4, 5, 6, 7, 8};
const Bytes kTwo = {1, 2, 3, 0, 5, 6, 7, 9};
const std::string kOldReport = "an earlier report\r\n";

// Starts with both inputs present and a report already in place, so that a failure comes from the
// one thing the test changes.
struct Fixture {
  TempDir dir;
  CompareRequest request;
  Fixture() {
    request.width = 1;
    request.file1Path = dir.write("one.bin", kOne);
    request.file2Path = dir.write("two.bin", kTwo);
    request.outputPath = dir.write("report.txt", kOldReport);
  }
  RunResult run() {
    NullProgress progress;
    return runCompare(request, progress);
  }
  // Looks the inputs up by their names in the folder and not through the request, whose paths the
  // tests may have redirected.
  void expectInputsIntact() const {
    EXPECT_EQ(readFile(dir.file("one.bin")), std::string(kOne.begin(), kOne.end()));
    EXPECT_EQ(readFile(dir.file("two.bin")), std::string(kTwo.begin(), kTwo.end()));
  }
};

TEST(FailureTest, InputThatCannotBeOpenedLeavesTheOldReport) {
  struct Case {
    const char* name;
    FileRole role;
    std::string reason;
  };
  const Case cases[] = {
      {"File 1 missing", FileRole::File1, "No such file or directory"},
      {"File 2 missing", FileRole::File2, "No such file or directory"},
      {"File 1 is a directory", FileRole::File1, "Is a directory"},
      {"File 2 is a directory", FileRole::File2, "Is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    // A reference into the request, so the assignment below changes what run() opens, and the
    // later checks compare against that same path.
    std::string& path = c.role == FileRole::File1 ? f.request.file1Path : f.request.file2Path;
    path = c.reason == "Is a directory" ? f.dir.path().string() : f.dir.file("missing.bin");
    const RunResult result = f.run();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().role, c.role);
    EXPECT_EQ(result.error().path, path);
    EXPECT_EQ(result.error().operation, "open");
    EXPECT_EQ(result.error().reason, c.reason);
    EXPECT_EQ(result.message(), std::string("Cannot open ") + roleName(c.role) + " \"" + path +
                                    "\": " + c.reason);
    // This holds only if the inputs are opened before an existing report is emptied.
    EXPECT_EQ(readFile(f.request.outputPath), kOldReport);
  }
}

TEST(FailureTest, UnreadableInputIsRefused) {
#ifdef _WIN32
  GTEST_SKIP() << "a Windows file has no read permission that chmod can take away";
#else
  // Root may open a file whatever its mode, so the run would succeed and the test would fail for
  // no fault of the engine.
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
  Fixture f;
  ASSERT_EQ(chmod(f.request.file2Path.c_str(), 0), 0);
  const RunResult result = f.run();
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().role, FileRole::File2);
  EXPECT_EQ(result.error().reason, "Permission denied");
  EXPECT_EQ(readFile(f.request.outputPath), kOldReport);
#endif
}

TEST(FailureTest, ReportThatCannotBeCreatedOrWritten) {
  struct Case {
    const char* name;
    std::string path;  // relative names are made in the test folder
    std::string operation, reason;
  };
  // The first row shows that missing folders are not created on the way; in the second, the dot
  // names the test folder itself.
  const Case cases[] = {
      {"missing folder", "no/such/folder/report.txt", "create", "No such file or directory"},
      {"a directory", ".", "create", "Is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.request.outputPath = f.dir.file(c.path);
    const RunResult result = f.run();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().role, FileRole::Report);
    EXPECT_EQ(result.error().operation, c.operation);
    EXPECT_EQ(result.error().reason, c.reason);
    f.expectInputsIntact();
  }
}

TEST(FailureTest, ReportOnAFullDiskIsAWriteFailure) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no device that is always full, like /dev/full";
#else
  Fixture f;
  // This device can be opened but refuses every write for lack of space, so the failure must be
  // reported as a write and not as a create.
  f.request.outputPath = "/dev/full";
  const RunResult result = f.run();
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().role, FileRole::Report);
  EXPECT_EQ(result.error().operation, "write");
  EXPECT_EQ(result.error().reason, "No space left on device");
  f.expectInputsIntact();
#endif
}

// The report path is a function because it depends on a Fixture that exists only once
// expectReportRefused runs. The function may also create the link it names, inside that Fixture's
// folder.
struct SameFileCase {
  const char* name;
  FileRole input;
  std::function<std::string(const Fixture&)> reportPath;
};

void expectReportRefused(const SameFileCase& c) {
  SCOPED_TRACE(c.name);
  Fixture f;
  // The folder must exist for the path with sub/.. in it: a POSIX system looks up each part in
  // turn and would fail on a missing one before reaching two.bin.
  std::filesystem::create_directory(f.dir.file("sub"));
  f.request.outputPath = c.reportPath(f);
  const RunResult result = f.run();
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().role, FileRole::Report);
  EXPECT_EQ(result.error().operation, "create");
  EXPECT_EQ(result.error().reason, std::string("it is the same file as ") + roleName(c.input));
  // Catches a refusal that comes too late, after opening the report for writing has already
  // emptied the input.
  f.expectInputsIntact();
}

TEST(FailureTest, RefusesReportThatIsAnInput) {
  namespace fs = std::filesystem;
  // The rows get steadily harder to detect by text: equal strings, then strings equal only after
  // normalizing, then a hard link, whose name has nothing in common with the input and which only
  // the identity of the file gives away.
  const SameFileCase cases[] = {
      {"the same path", FileRole::File1, [](const Fixture& f) { return f.request.file1Path; }},
      {"spelled with ./ and ..", FileRole::File2,
       [](const Fixture& f) { return f.dir.file("./sub/../two.bin"); }},
      {"through a hard link", FileRole::File2,
       [](const Fixture& f) {
         fs::create_hard_link(f.request.file2Path, f.dir.file("hard.txt"));
         return f.dir.file("hard.txt");
       }},
  };
  for (const SameFileCase& c : cases) expectReportRefused(c);
}

TEST(FailureTest, RefusesReportThatIsAnInputThroughASymlink) {
#ifdef _WIN32
  GTEST_SKIP() << "symbolic links need a privilege on Windows, and Wine does not make them";
#else
  expectReportRefused({"through a symlink", FileRole::File1, [](const Fixture& f) {
                         std::filesystem::create_symlink(f.request.file1Path,
                                                         f.dir.file("link.txt"));
                         return f.dir.file("link.txt");
                       }});
#endif
}

// Files whose content the test decides, for conditions a real file cannot be
// put in on demand.
class ScriptedInput final : public InputFile {
 public:
  // The claimed size and the content are independent, so the input can promise more bytes than it
  // will deliver.
  ScriptedInput(std::uint64_t claimedSize, Bytes content, bool failRead)
      : size_(claimedSize), content_(std::move(content)), failRead_(failRead) {}
  std::uint64_t size() const override { return size_; }
  FileIdentity identity() const override { return {}; }
  // Follows the read contract used here: true with a count, which is 0 once the content is used
  // up, or false with the failure filled in.
  bool read(std::span<unsigned char> buffer, std::size_t* got, IoFailure* failure) override {
    // The first read succeeds and moves at_ forward, so the error strikes in the middle of the run
    // and not at its start.
    if (failRead_ && at_ > 0) {
      *failure = {"read", "Input/output error"};
      return false;
    }
    // Hands out at most 4096 bytes a call, so a short read does not mean the end and the caller
    // has to ask again. With large buffers, 70000 bytes come as 17 full pieces, then 368 bytes,
    // then 0. at_ never passes the content size, so the subtraction cannot wrap.
    const std::size_t n = std::min(buffer.size(), std::min<std::size_t>(content_.size() - at_, 4096));
    std::copy_n(content_.begin() + static_cast<std::ptrdiff_t>(at_), n, buffer.begin());
    at_ += n;
    *got = n;
    return true;
  }

 private:
  std::uint64_t size_;
  Bytes content_;
  bool failRead_;
  std::size_t at_ = 0;
};

class ScriptedAccess final : public FileAccess {
 public:
  std::uint64_t claimedSize = 0;
  bool failRead = false;
  Bytes content;
  std::unique_ptr<InputFile> openInput(const std::string& path, IoFailure* failure) override {
    // The name is a marker and not a file on disk. Each opening gets its own copy of the content
    // and starts from its beginning.
    if (path == "scripted") return std::make_unique<ScriptedInput>(claimedSize, content, failRead);
    return systemFileAccess().openInput(path, failure);
  }
  std::unique_ptr<ReportFile> createReport(const std::string& path,
                                           std::span<const FileIdentity> inputs,
                                           IoFailure* failure) override {
    return systemFileAccess().createReport(path, inputs, failure);
  }
};

TEST(FailureTest, ReadErrorsAndShrinkingInputsAreFailures) {
  struct Case {
    const char* name;
    std::uint64_t claimedSize;
    std::size_t realSize;
    bool failRead;
    std::string reason;
  };
  // In the first row the sizes agree, so only failRead can cause the failure. In the second every
  // read succeeds, and the run has to notice by itself that 30000 of the promised bytes never
  // came.
  const Case cases[] = {
      {"read error", 100000, 100000, true, "Input/output error"},
      {"shrinks while read", 100000, 70000, false, "the file became shorter while it was being read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    ScriptedAccess access;
    access.claimedSize = c.claimedSize;
    access.content = Bytes(c.realSize, 3);
    access.failRead = c.failRead;
    CompareRequest r;
    r.width = 2;
    // File 1 is real and longer than the claimed size of File 2, so it cannot be the one that runs
    // short.
    r.file1Path = dir.write("one.bin", Bytes(200000, 3));
    r.file2Path = "scripted";
    r.outputPath = dir.file("report.txt");
    NullProgress progress;
    const RunResult result = runCompare(r, progress, {ScanPath::Fast, &access});
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().role, FileRole::File2);
    EXPECT_EQ(result.error().operation, "read");
    EXPECT_EQ(result.error().reason, c.reason);
  }
}

}  // namespace
}  // namespace vantrel
