// Inputs read in place (InputFile::view()): the bytes as the file holds
// them across its windows, nothing past its measured end, a file that
// becomes shorter under a view read as zeros and said so (never SIGBUS), the
// segment reader reading such a segment again as the file is now, and a
// SIGBUS that is no view's still ending the program.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/io/file_access.h"
#include "engine/io/input_reading.h"
#include "engine/pipeline/segment_reader.h"
#include "tests/support/temp_dir.h"

namespace vantrel {
namespace {

using testing::Bytes;
using testing::TempDir;

Bytes pattern(std::size_t size, unsigned seed) {
  Bytes b(size);
  std::uint32_t x = seed * 2654435761u + 1;
  for (auto& c : b) {
    x = x * 1664525u + 1013904223u;
    c = static_cast<unsigned char>(x >> 24);
  }
  return b;
}

std::unique_ptr<InputFile> open(const std::string& path) {
  IoFailure failure;
  std::unique_ptr<InputFile> in = systemFileAccess().openInput(path, &failure);
  EXPECT_TRUE(in) << failure.reason;
  return in;
}

TEST(MappedViewTest, ViewsShowTheFileAsItIsAndNothingPastItsEnd) {
  TempDir dir;
  // Past two of the reader's windows (8 MiB), not a multiple of a page.
  const std::size_t size = (17 << 20) + 1234;
  const Bytes bytes = pattern(size, 1);
  const std::unique_ptr<InputFile> in = open(dir.write("f.bin", bytes));
  ASSERT_TRUE(in->viewsInPlace());
  struct Case {
    const char* name;
    std::uint64_t offset;
    std::size_t length;
    bool shown;
  };
  const Case cases[] = {
      {"the start", 0, 4096, true},
      {"an odd offset", 12345, 777, true},
      {"across the first window's end", (8 << 20) - 3, 100, true},
      {"far on", (16 << 20) + 5, 1 << 20, true},
      {"back near the start", 64, 64, true},
      {"the last bytes", size - 7, 7, true},
      {"nothing, at the end", size, 0, true},
      {"one byte past the end", size - 7, 8, false},
      {"wholly past the end", size + 1, 1, false},
      {"longer than a window", 0, 9 << 20, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const unsigned char* v = in->view(c.offset, c.length);
    if (!c.shown) {
      EXPECT_EQ(v, nullptr);
      continue;
    }
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(std::memcmp(v, bytes.data() + c.offset, c.length), 0);
  }
  IoFailure failure;
  EXPECT_TRUE(in->viewIntact(&failure));
  // Reads go on from where they stood: views leave read()'s position alone.
  unsigned char first[16];
  ASSERT_TRUE(readFully(*in, first, &failure));
  EXPECT_EQ(std::memcmp(first, bytes.data(), sizeof first), 0);
}

TEST(MappedViewTest, AFileThatBecomesShorterUnderAViewReadsAsZerosAndSaysSo) {
  TempDir dir;
  const std::size_t size = 256 * 1024, kept = 10000;
  const Bytes bytes = pattern(size, 2);
  const std::string path = dir.write("f.bin", bytes);
  const std::unique_ptr<InputFile> in = open(path);
  const unsigned char* v = in->view(0, size);
  ASSERT_NE(v, nullptr);
  ASSERT_EQ(::truncate(path.c_str(), kept), 0);
  // Every byte read, as a scan would: no SIGBUS.
  Bytes seen(v, v + size);
  EXPECT_EQ(std::memcmp(seen.data(), bytes.data(), kept), 0);
  std::size_t nonZero = 0;
  for (std::size_t k = kept; k < size; ++k) nonZero += seen[k] != 0;
  EXPECT_EQ(nonZero, 0u);
  IoFailure failure;
  EXPECT_FALSE(in->viewIntact(&failure));
  EXPECT_EQ(failure.operation, "read");
  EXPECT_EQ(failure.reason, kShrankReason);
  // Views are given up: what is read now is read.
  EXPECT_EQ(in->view(0, 16), nullptr);
}

TEST(MappedViewTest, AReaderInOrderReadsInPlaceAndReadsAgainWhereAFileShrank) {
  TempDir dir;
  const std::size_t size = 1 << 20, count = 256 * 1024, lookahead = 7;
  const Bytes a = pattern(size, 3), b = pattern(size, 4);
  const std::string pathB = dir.write("b.bin", b);
  const std::unique_ptr<InputFile> inA = open(dir.write("a.bin", a)), inB = open(pathB);
  InputFile* const inputs[] = {inA.get(), inB.get()};
  SegmentReader reader(inputs, lookahead);
  reader.readInOrder();
  std::vector<unsigned char> bufA(count + lookahead), bufB(count + lookahead);
  unsigned char* const dest[] = {bufA.data(), bufB.data()};
  const unsigned char* at[2] = {};
  RangeRead read = reader.readNext(count, dest, at);
  ASSERT_TRUE(read.ok);
  EXPECT_EQ(read.whole, count);
  EXPECT_NE(at[0], bufA.data());  // in place, not copied
  EXPECT_EQ(std::memcmp(at[0], a.data(), count + lookahead), 0);
  EXPECT_EQ(std::memcmp(at[1], b.data(), count + lookahead), 0);
  RangeRead again;
  EXPECT_TRUE(reader.keptInPlace(count, dest, at, &again));

  read = reader.readNext(count, dest, at);
  ASSERT_TRUE(read.ok);
  EXPECT_EQ(std::memcmp(at[1], b.data() + count, count + lookahead), 0);
  // File 2 ends inside the segment while it is scanned.
  const std::size_t ends = count + 1000;
  ASSERT_EQ(::truncate(pathB.c_str(), static_cast<off_t>(ends)), 0);
  volatile unsigned sum = 0;
  for (std::size_t k = 0; k < count + lookahead; ++k) sum = sum + (at[0][k] ^ at[1][k]);
  EXPECT_FALSE(reader.keptInPlace(count, dest, at, &again));
  EXPECT_FALSE(again.ok);
  EXPECT_EQ(again.failure.input, 1u);
  EXPECT_EQ(again.failure.failure.reason, kShrankReason);
  EXPECT_EQ(again.whole, ends - count - lookahead);
  EXPECT_EQ(at[1], bufB.data());
  EXPECT_EQ(std::memcmp(at[1], b.data() + count, ends - count), 0);
}

TEST(MappedViewDeathTest, ABusErrorThatIsNoViewsStillEndsTheProgram) {
  TempDir dir;
  const std::string path = dir.write("f.bin", pattern(64 * 1024, 5));
  struct Case {
    const char* name;
    void (*cause)(const std::string& path);
  };
  const Case cases[] = {
      {"a signal sent", [](const std::string&) { ::raise(SIGBUS); }},
      {"a mapping of someone else's past its file's end",
       [](const std::string& file) {
         const int fd = ::open(file.c_str(), O_RDONLY);
         auto* p = static_cast<volatile unsigned char*>(
             ::mmap(nullptr, 64 * 1024, PROT_READ, MAP_PRIVATE, fd, 0));
         if (::truncate(file.c_str(), 100) != 0) return;
         (void)p[32 * 1024];
       }},
  };
  // Ended by the signal (or, under a sanitizer, by its report of it): not
  // exited normally (0), nor for want of a view (3).
  const auto ended = [](int status) {
    return WIFSIGNALED(status) ||
           (WIFEXITED(status) && WEXITSTATUS(status) != 0 && WEXITSTATUS(status) != 3);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(
        {
          // The guard installed, as by any run that reads in place.
          const std::unique_ptr<InputFile> in = open(path);
          if (in->view(0, 16) == nullptr) std::exit(3);
          c.cause(path);
          std::exit(0);
        },
        ended, "");
  }
}

}  // namespace
}  // namespace vantrel
