// Runs that cannot be done: each says which file, which operation and why,
// none is reported as success, and no input or earlier report is harmed.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#ifndef _WIN32
#include <sys/wait.h>
#endif

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>

#include "engine/io/file_access.h"
#include "engine/pair/compare_run.h"
#include "engine/pair/scan.h"
#include "tests/run/held_file.h"
#include "tests/support/file_roles.h"
#include "tests/support/memory_files.h"
#include "tests/support/system_reasons.h"
#include "tests/support/temp_dir.h"

namespace vantrel {
namespace {

using testing::Bytes;
using testing::fileExists;
using testing::readFile;
using testing::TempDir;

// Both inputs are eight bytes long and differ in two places: offset 3 (4 against 0) and offset 7
// (8 against 9). At width 1 that is a valid request with real differences, so a failure in a test
// comes from the one thing that test spoils.
const Bytes kOne = {1, 2, 3, 4, 5, 6, 7, 8};
const Bytes kTwo = {1, 2, 3, 0, 5, 6, 7, 9};
// Tests compare the report file with this text after a failed run, so truncating it or writing
// even one byte shows up.
const std::string kOldReport = "an earlier report\r\n";

// Starts each test from a request that could run: two real inputs and an existing report in a
// folder of its own. A test then spoils one part before calling run(). The folder is declared
// before the request because the constructor body writes through it to get the paths.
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
  // Goes by the names in the folder, not by the request's paths, because tests point those paths
  // elsewhere. EXPECT lets the second file be checked even when the first was damaged.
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
      {"File 1 missing", FileRole::File1, testing::missingFileReason()},
      {"File 2 missing", FileRole::File2, testing::missingFileReason()},
      {"File 1 is a directory", FileRole::File1, "Is a directory"},
      {"File 2 is a directory", FileRole::File2, "Is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    // A reference, so the assignment below changes the request itself and the later checks still
    // see the path that was used.
    std::string& path = c.role == FileRole::File1 ? f.request.file1Path : f.request.file2Path;
    // The expected reason also chooses the setup: "Is a directory" passes the test folder itself,
    // anything else a name that was never written.
    path = c.reason == "Is a directory" ? f.dir.path().string() : f.dir.file("missing.bin");
    const RunResult result = f.run();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().file, roleName(c.role));
    EXPECT_EQ(result.error().path, path);
    EXPECT_EQ(result.error().operation, "open");
    EXPECT_EQ(result.error().reason, c.reason);
    EXPECT_EQ(result.message(),
              std::string("Cannot open ") + roleName(c.role) + " \"" + path + "\": " + c.reason);
    // Holds only if the report is left untouched until both inputs are open. The File 2 cases
    // matter most here, since File 1 is good in them.
    EXPECT_EQ(readFile(f.request.outputPath), kOldReport);
  }
}

TEST(FailureTest, UnreadableInputIsRefused) {
#ifdef _WIN32
  GTEST_SKIP() << "a Windows file has no read permission that chmod can take away";
#else
  // Permissions do not bind root, which is how the tests often run: the run
  // is then made in a child that has given up root for "nobody".
  Fixture f;
  ASSERT_EQ(chmod(f.request.file2Path.c_str(), 0), 0);
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  // The child gets its own copy of the fixture and of the test program. It must leave through
  // _exit, or it would run destructors and carry on with the remaining tests beside the parent.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(pipeFds[0]);
    // The group goes first, because a process that has given up root can no longer change it.
    // Without root to begin with, the test short-circuits and the child runs as it is. Exit code 3
    // is what the parent's status check catches.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
    const RunResult result = f.run();
    // An expectation that failed in the child would not reach the parent's test result, so the
    // outcome travels as text. "ok" can never equal the message expected below.
    const std::string said = result.ok() ? "ok" : result.message();
    (void)!write(pipeFds[1], said.data(), said.size());
    _exit(0);
  }
  // While the parent holds a write end open, read never reports end of file and the loop below
  // would hang.
  close(pipeFds[1]);
  std::string said;
  char buffer[512];
  for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;)
    said.append(buffer, static_cast<std::size_t>(n));
  close(pipeFds[0]);
  int status = 0;
  // Waiting comes after the pipe is drained, so the child cannot be stuck writing while the parent
  // waits for it.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child could not drop root";
  // The message names File 2, so File 1 must still open for the child after it drops root.
  EXPECT_EQ(said, "Cannot open File 2 \"" + f.request.file2Path + "\": Permission denied");
  EXPECT_EQ(readFile(f.request.outputPath), kOldReport);
#endif
}

TEST(FailureTest, ReportThatCannotBeCreatedOrWritten) {
  struct Case {
    const char* name;
    std::string path;  // relative names are made in the test folder
    std::string operation, reason;
  };
  const Case cases[] = {
      {"missing folder", "no/such/folder/report.txt", "create", testing::missingFolderReason()},
      {"a directory", ".", "create", "Is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.request.outputPath = f.dir.file(c.path);
    const RunResult result = f.run();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().file, roleName(FileRole::Report));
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
  // This device opens normally and fails when written to, so the expected operation is "write" and
  // not "create".
  f.request.outputPath = "/dev/full";
  const RunResult result = f.run();
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().file, roleName(FileRole::Report));
  EXPECT_EQ(result.error().operation, "write");
  EXPECT_EQ(result.error().reason, "No space left on device");
  f.expectInputsIntact();
#endif
}

struct SameFileCase {
  const char* name;
  FileRole input;
  // A function, because the path depends on a fixture that exists only once the case runs. It may
  // also create the link it returns.
  std::function<std::string(const Fixture&)> reportPath;
};

void expectReportRefused(const SameFileCase& c) {
  SCOPED_TRACE(c.name);
  Fixture f;
  // The case spelled "./sub/../two.bin" passes through this folder, and POSIX resolves such a path
  // only if the folder exists.
  std::filesystem::create_directory(f.dir.file("sub"));
  f.request.outputPath = c.reportPath(f);
  const RunResult result = f.run();
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().file, roleName(FileRole::Report));
  EXPECT_EQ(result.error().operation, "create");
  EXPECT_EQ(result.error().reason, std::string("it is the same file as ") + roleName(c.input));
  // Opening the report for writing would already have emptied the input, so the refusal has to
  // come before that.
  f.expectInputsIntact();
}

TEST(FailureTest, RefusesReportThatIsAnInput) {
  namespace fs = std::filesystem;
  const SameFileCase cases[] = {
      {"the same path", FileRole::File1, [](const Fixture& f) { return f.request.file1Path; }},
      {"spelled with ./ and ..", FileRole::File2,
       [](const Fixture& f) { return f.dir.file("./sub/../two.bin"); }},
      {"through a hard link", FileRole::File2,
       [](const Fixture& f) {
         // A hard link is a second name for the same file, so comparing path text, even
         // normalised, would not find the match.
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

TEST(FailureTest, AFileHeldWithoutSharingIsRefusedInTheSystemsWords) {
#ifndef _WIN32
  GTEST_SKIP() << "sharing modes are Windows'";
#else
  struct Case {
    const char* name;
    FileRole role;
    std::string operation;
  };
  const Case cases[] = {
      {"File 2 held open", FileRole::File2, "open"},
      {"the report held open", FileRole::Report, "create"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    const std::string& held =
        c.role == FileRole::File2 ? f.request.file2Path : f.request.outputPath;
    // Declared outside the block so that it outlives the holder. The starting success would fail
    // the check below if the run never replaced it.
    RunResult result = RunResult::success(0);
    {
      // The hold covers just the run. It must end before the files are read back, since those
      // reads would be refused too.
      const testing::HeldFile holder(held);
      ASSERT_TRUE(holder.held());
      result = f.run();
    }
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().file, roleName(c.role));
    EXPECT_EQ(result.error().operation, c.operation);
    EXPECT_EQ(result.error().reason, testing::sharingViolationReason());
    EXPECT_EQ(readFile(f.request.outputPath), kOldReport);
    f.expectInputsIntact();
  }
#endif
}

TEST(FailureTest, ABadWidthIsARequestThatCannotRunNotAFileFailure) {
  // Both sides of the allowed range 1 to 4, and a negative value.
  for (const int width : {0, 5, -1}) {
    SCOPED_TRACE(width);
    Fixture f;
    f.request.width = width;
    const RunResult result = f.run();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.kind(), FailureKind::Request);
    EXPECT_EQ(result.message(), "Cannot compare: the value width must be 1, 2, 3 or 4 bytes");
    EXPECT_EQ(readFile(f.request.outputPath), kOldReport);
  }
}

TEST(FailureTest, NamesInMessagesAreOneLineThatCannotDriveATerminal) {
  struct Case {
    const char* name;
    std::string path, shown;
  };
  // Line ends and tabs become letter escapes, other control bytes three octal digits (DEL, 127,
  // gives \177), and bytes that are not valid UTF-8 two hex digits each. The invalid cases sit at
  // the edges of the encoding: c0 af is a two-byte form of "/", ed a0 80 would be U+D800, and f4
  // 90 80 80 would be U+110000, one past the last code point.
  const Case cases[] = {
      {"plain", "a b/c.bin", "a b/c.bin"},
      {"ESC sequences", "\033]0;owned\007\033[2K", "\\033]0;owned\\007\\033[2K"},
      {"line ends and a tab", "one\ntwo\r\tthree", "one\\ntwo\\r\\tthree"},
      {"DEL", "x\177", "x\\177"},
#ifndef _WIN32
      {"UTF-8 is kept", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
       "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
      {"a stray byte", "x\xffy", "x\\xffy"},
      {"a sequence cut short", "x\xe2\x82", "x\\xe2\\x82"},
      {"an overlong slash", "\xc0\xaf", "\\xc0\\xaf"},
      {"a surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
      {"past U+10FFFF", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
#else
      {"code-page bytes are kept", "caf\xe9", "caf\xe9"},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(printableName(c.path), c.shown);
    // Built directly, with no run, so the names never have to exist on a disk.
    const RunResult result = RunResult::failure({"File 1", c.path, "open", "Permission denied"});
    EXPECT_EQ(result.message(), "Cannot open File 1 \"" + c.shown + "\": Permission denied");
  }
}

TEST(FailureTest, ReadErrorsAndShrinkingInputsAreFailures) {
  struct Case {
    const char* name;
    testing::Faults::Change change;
    std::string reason;
  };
  const Case cases[] = {
      {"read error", testing::Faults::Change::ReadError, "Input/output error"},
      {"shrinks while read", testing::Faults::Change::Shrink,
       "the file became shorter while it was being read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::MemoryFileAccess access;
    access.files["one.bin"] = std::string(200000, '\3');
    access.files["two.bin"] = std::string(100000, '\3');
    access.faults.changing = "two.bin";
    // 70000 lies inside the 100000 bytes of File 2, so the fault strikes after reading has begun
    // and must be reported as "read", not "open".
    access.faults.changeAfter = 70000;
    access.faults.change = c.change;
    CompareRequest r;
    r.width = 2;
    r.file1Path = "one.bin";
    r.file2Path = "two.bin";
    r.outputPath = "report.txt";
    NullProgress progress;
    // The in-memory files stand in for the disk here, which lets a fault happen at a chosen point.
    // The run gets a pointer to them, so they must outlive the call.
    const RunResult result = runCompare(r, progress, {ScanPath::Fast, &access});
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().file, roleName(FileRole::File2));
    EXPECT_EQ(result.error().operation, "read");
    EXPECT_EQ(result.error().reason, c.reason);
  }
}

}  // namespace
}  // namespace vantrel
