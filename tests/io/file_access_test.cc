// The file seam on the real file system, at its edges: report names as long
// as the folder allows, the one refusal of a report that is an input (by the
// input's index), names that stand for open descriptors, inputs that change
// while they are open, and earlier reports read back from streams.
#include "engine/io/file_access.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine/io/input_reading.h"
#include "engine/io/temporary_name.h"
#include "tests/support/temp_dir.h"

#ifdef _WIN32
#include <io.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace vantrel {
namespace {

using testing::readFile;
using testing::TempDir;

// "." + name + suffix (GCC 12 warns wrongly on "." + std::string).
std::string hidden(const std::string& name, const std::string& suffix) {
  std::string s(1, '.');
  s += name;
  s += suffix;
  return s;
}

TEST(TemporaryNameTest, FitsTheLimitAndNeverCutsACharacter) {
  const std::string suffix = ".vantrel-1-2-3";  // 14 bytes
  const std::string e = "\xC3\xA9";             // two bytes, one character
  struct Case {
    const char* name;
    std::string report;
    std::size_t most;
    std::string expected;
  };
  const Case cases[] = {
      {"a short name is kept whole", "r.txt", 255, hidden("r.txt", suffix)},
      {"a name that just fits", std::string(240, 'b'), 255, hidden(std::string(240, 'b'), suffix)},
      {"a long name is cut to the limit", std::string(255, 'b'), 255,
       hidden(std::string(240, 'b'), suffix)},
      {"the cut falls before a character", "a" + e + e, 1 + 2 + suffix.size() + 1,
       hidden("a" + e, suffix)},
      {"only the suffix fits", "report", 1 + suffix.size(), hidden("", suffix)},
      {"nothing fits", "report", suffix.size(), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string got = fittedTemporaryName(c.report, suffix, c.most);
    EXPECT_EQ(got, c.expected);
    EXPECT_LE(got.size(), c.most);
  }
}

// A file of a hunt's own folder is read only where it is a regular file
// standing there itself: a folder, or (where the system has them and the
// test may make one) a link to a file elsewhere, is refused as not its own.
TEST(FileAccessTest, AnOwnFileIsARegularFileNeverALink) {
  TempDir dir;
  const std::string own = dir.write("own", "abc");
  const std::string outside = dir.write("outside", "not the folder's");
  FileAccess& access = systemFileAccess();
  IoFailure failure;
  std::unique_ptr<InputFile> in = access.openOwnFile(own, &failure);
  ASSERT_TRUE(in) << failure.reason;
  EXPECT_EQ(in->size(), 3u);
  std::filesystem::create_directory(dir.path() / "folder");
  EXPECT_FALSE(access.openOwnFile((dir.path() / "folder").string(), &failure));
  EXPECT_EQ(failure.reason, kNotOwnFile);
  std::error_code linked;
  std::filesystem::create_symlink(outside, dir.path() / "link", linked);
  if (linked) GTEST_SKIP() << "no symbolic link can be made here: " << linked.message();
  failure = {};
  EXPECT_FALSE(access.openOwnFile((dir.path() / "link").string(), &failure));
  EXPECT_EQ(failure.reason, kNotOwnFile);
}

TEST(FileAccessTest, AnEarlierReportOnADescriptorIsReadFromWhereItStands) {
  // Standard input redirected from a file, a line of it already read.
  TempDir dir;
  const std::string report = "##\tOffset\tFile1\r\n1\t5\t0\r\n";
  const std::string path = dir.write("earlier.txt", "skipped\n" + report);
#ifdef _WIN32
  const int fd = _open(path.c_str(), _O_RDONLY | _O_BINARY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(_lseek(fd, 8, SEEK_SET), 8);
#else
  const int fd = open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(lseek(fd, 8, SEEK_SET), 8);
#endif
  IoFailure failure;
  auto input = reportToReadOnDescriptor(fd, &failure);
  ASSERT_TRUE(input) << failure.reason;
  EXPECT_FALSE(input->isStream());
  EXPECT_TRUE(input->identity().readBack);
  EXPECT_EQ(input->size(), report.size());
  std::string got;
  unsigned char buffer[7];
  std::size_t n = 0;
  while (input->read(buffer, &n, &failure) && n > 0)
    got.append(reinterpret_cast<const char*>(buffer), n);
  EXPECT_EQ(got, report);
  EXPECT_TRUE(unchangedSinceOpened(*input, &failure)) << failure.reason;
  input.reset();
  // The descriptor is still the caller's, open.
#ifdef _WIN32
  EXPECT_EQ(_close(fd), 0);
#else
  EXPECT_EQ(close(fd), 0);
#endif
}

#ifndef _WIN32
// Writes a report of `text` through the seam to `path`; the failure, if any.
IoFailure writeReport(const std::string& path, const std::string& text,
                      std::span<const FileIdentity> inputs = {}) {
  IoFailure failure;
  auto report = systemFileAccess().createReport(path, inputs, &failure);
  if (!report) return failure;
  if (!report->write(text.data(), text.size(), &failure) || !report->close(&failure))
    return failure;
  return {};
}

TEST(FileAccessTest, ReportNamesAsLongAsTheFolderAllowsWork) {
  // The longest name the folder takes, and names near it; two-byte
  // characters so that the temporary's name is cut inside a run of them.
  TempDir dir;
  const auto longest = static_cast<std::size_t>(pathconf(dir.path().c_str(), _PC_NAME_MAX));
  ASSERT_GT(longest, 40u);
  struct Case {
    const char* name;
    std::string report;
    bool old;
  };
  const Case cases[] = {
      {"a name that leaves no room for a suffix", std::string(longest - 20, 'b'), false},
      {"the longest name, new", std::string(longest, 'b'), false},
      {"the longest name, over an old report", std::string(longest, 'c'), true},
      {"the longest name in two-byte characters",
       [&] {
         std::string s;
         while (s.size() + 2 <= longest) s += "\xC3\xA9";
         return s;
       }(),
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file(c.report);
    if (c.old) dir.write(c.report, "an old report\r\n");
    const IoFailure failure = writeReport(path, "1\t2\r\n");
    EXPECT_EQ(failure.reason, "");
    EXPECT_EQ(readFile(path), "1\t2\r\n");
    std::size_t names = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      (void)entry;
      ++names;
    }
    EXPECT_EQ(names, &c - cases + 1u) << "a temporary file was left";
  }
  // One byte more cannot be a name there: refused before anything is made.
  const std::string tooLong = dir.file(std::string(longest + 1, 'd'));
  IoFailure failure;
  EXPECT_EQ(systemFileAccess().createReport(tooLong, {}, &failure), nullptr);
  EXPECT_EQ(failure.operation, "create");
  EXPECT_EQ(failure.reason, "File name too long");
}

TEST(FileAccessTest, AFailedReplacementSaysCreateForANewReportAndReplaceForAnOldOne) {
  // Between the start and the end of the report its name becomes a folder,
  // which no file can be moved over.
  for (const bool old : {false, true}) {
    SCOPED_TRACE(old ? "an old report" : "a new report");
    TempDir dir;
    const std::string path = dir.file("report.txt");
    if (old) dir.write("report.txt", "an old report\r\n");
    IoFailure failure;
    auto report = systemFileAccess().createReport(path, {}, &failure);
    ASSERT_TRUE(report) << failure.reason;
    ASSERT_TRUE(report->write("1\r\n", 3, &failure)) << failure.reason;
    std::filesystem::remove(path);
    std::filesystem::create_directory(path);
    std::filesystem::create_directory(path + "/inside");  // a folder that is not empty
    EXPECT_FALSE(report->close(&failure));
    EXPECT_EQ(failure.operation, old ? "replace" : "create");
    report.reset();
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1)
        << "a temporary file was left";
  }
}

TEST(FileAccessTest, AReportThatIsAnInputIsRefusedByTheInputsIndex) {
  TempDir dir;
  const std::string one = dir.write("one.bin", "abc"), two = dir.write("two.bin", "def");
  const std::string earlier = dir.write("earlier.txt", "##\tOffset\tFile1\r\n");
  IoFailure failure;
  auto input1 = systemFileAccess().openInput(one, &failure);
  auto input2 = systemFileAccess().openInput(two, &failure);
  auto readBack = systemFileAccess().openReportToRead(earlier, &failure);
  ASSERT_TRUE(input1 && input2 && readBack) << failure.reason;
  EXPECT_TRUE(readBack->identity().readBack);
  const FileIdentity inputs[] = {input1->identity(), input2->identity(), readBack->identity()};
  const int appending = open(earlier.c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(appending, 0);
  const std::string named = "/dev/fd/" + std::to_string(appending);
  struct Case {
    const char* name;
    std::string report;
    bool viaDescriptor;  // reportOnDescriptor() of `appending`
    std::size_t index;   // the input refused, or kNoInput
    std::string operation;
  };
  const Case cases[] = {
      {"File 2 by its path", two, false, 1, "create"},
      {"File 1 through a link",
       [&] {
         std::filesystem::create_symlink(one, dir.file("link"));
         return dir.file("link");
       }(),
       false, 0, "create"},
      {"the earlier report read back, replaced whole", earlier, false, IoFailure::kNoInput, ""},
      {"the earlier report written in place by name", named, false, 2, "write"},
      {"the earlier report written in place on its descriptor", "", true, 2, "write"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    failure = {};
    auto report = c.viaDescriptor ? reportOnDescriptor(appending, inputs, &failure)
                                  : systemFileAccess().createReport(c.report, inputs, &failure);
    EXPECT_EQ(report == nullptr, c.index != IoFailure::kNoInput);
    EXPECT_EQ(failure.sameAsInput, c.index);
    EXPECT_EQ(failure.operation, c.operation);
    if (c.index != IoFailure::kNoInput) {
      EXPECT_EQ(failure.reason, kSameFileReason);
    }
  }
  close(appending);
  EXPECT_EQ(readFile(earlier), "##\tOffset\tFile1\r\n");
  EXPECT_EQ(readFile(one), "abc");
  EXPECT_EQ(readFile(two), "def");
}

TEST(FileAccessTest, ANameForAnOpenDescriptorIsWrittenWhereItStands) {
  // A file opened to append, and one opened to write at a place: the report
  // goes on from there, the file is neither replaced nor cut.
  struct Case {
    const char* name;
    const char* prefix;
    int flags;
    std::string expected;
  };
  const Case cases[] = {
      {"/dev/fd/N appending", "/dev/fd/", O_WRONLY | O_APPEND, "old line\nREPORT"},
      {"/proc/self/fd/N appending", "/proc/self/fd/", O_WRONLY | O_APPEND, "old line\nREPORT"},
      {"/dev/fd/N at its place", "/dev/fd/", O_WRONLY, "old REPORT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string log = dir.write("log", "old line\n");
    const int fd = open(log.c_str(), c.flags);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(lseek(fd, 4, SEEK_SET), 4);
    const IoFailure failure = writeReport(c.prefix + std::to_string(fd), "REPORT");
    EXPECT_EQ(failure.reason, "");
    close(fd);
    EXPECT_EQ(readFile(log), c.expected);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
  }
  // A descriptor that is not open is named as such.
  const IoFailure failure = writeReport("/dev/fd/987654", "REPORT");
  EXPECT_EQ(failure.operation, "write");
  EXPECT_EQ(failure.reason, "Bad file descriptor");
}

TEST(FileAccessTest, AnInputTellsWhetherItChangedSinceItWasOpened) {
  struct Case {
    const char* name;
    std::function<void(const std::string&)> change;
    std::string reason;  // empty: unchanged
  };
  const Case cases[] = {
      {"left alone", [](const std::string&) {}, ""},
      {"read by another", [](const std::string& p) { (void)readFile(p); }, ""},
      {"a byte written in place",
       [](const std::string& p) {
         const int fd = open(p.c_str(), O_WRONLY);
         EXPECT_EQ(pwrite(fd, "X", 1, 5), 1);
         close(fd);
       },
       kChangedReason},
      {"cut short", [](const std::string& p) { std::filesystem::resize_file(p, 3); },
       kShrankReason},
      {"grown", [](const std::string& p) { std::filesystem::resize_file(p, 20); }, kGrewReason},
  };
  for (const Case& c : cases) {
    for (const bool readBack : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (readBack ? ", read back" : ", an input"));
      TempDir dir;
      const std::string path = dir.write("input.bin", "0123456789");
      // Times of long ago, so that a change now cannot fall in the same tick.
      const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
      ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), old, 0), 0);
      IoFailure failure;
      auto input = readBack ? systemFileAccess().openReportToRead(path, &failure)
                            : systemFileAccess().openInput(path, &failure);
      ASSERT_TRUE(input) << failure.reason;
      c.change(path);
      failure = {};
      EXPECT_EQ(unchangedSinceOpened(*input, &failure), c.reason.empty());
      EXPECT_EQ(failure.reason, c.reason);
    }
  }
}

TEST(FileAccessTest, AnEarlierReportIsReadBackFromAStream) {
  const std::string text = "##\tOffset\tFile1\r\n" + std::string(200000, '7');
  // A FIFO whose writer comes after the open has begun, and a pipe on a
  // descriptor; each read once, whole, in order.
  struct Case {
    const char* name;
    bool fifo;
  };
  for (const Case& c : {Case{"a FIFO", true}, Case{"a pipe's descriptor", false}}) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    int fds[2] = {-1, -1};
    std::string fifo;
    if (c.fifo) {
      fifo = dir.file("fifo");
      ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    } else {
      ASSERT_EQ(pipe(fds), 0);
    }
    std::thread writer([&] {
      const int fd = c.fifo ? open(fifo.c_str(), O_WRONLY) : fds[1];
      for (std::size_t at = 0; at < text.size();) {
        const auto n = write(fd, text.data() + at, std::min<std::size_t>(7000, text.size() - at));
        if (n <= 0) break;
        at += static_cast<std::size_t>(n);
      }
      close(fd);
    });
    IoFailure failure;
    auto input = c.fifo ? systemFileAccess().openReportToRead(fifo, &failure)
                        : reportToReadOnDescriptor(fds[0], &failure);
    std::string got;
    if (input) {
      EXPECT_TRUE(input->isStream());
      EXPECT_FALSE(input->identity().known);
      unsigned char buffer[65536];
      std::size_t n = 0;
      while (input->read(buffer, &n, &failure) && n > 0)
        got.append(reinterpret_cast<const char*>(buffer), n);
      EXPECT_TRUE(unchangedSinceOpened(*input, &failure)) << failure.reason;
    }
    writer.join();
    if (!c.fifo) close(fds[0]);
    ASSERT_TRUE(input) << failure.reason;
    EXPECT_TRUE(got == text) << got.size() << " bytes of " << text.size();
  }
}
#endif

}  // namespace
}  // namespace vantrel
