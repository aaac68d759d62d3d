// Many ranges of a snapshot file read at once give the file's bytes, one
// range after the other, however they lie (apart, close enough to be read
// as one, overlapping, empty) and on one thread or several; a file that
// became shorter fails the read and says why.
#include "engine/hunt/snapshot_reader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace vantrel {
namespace {

using testing::Bytes;
using testing::TempDir;

TEST(SnapshotReader, ReadsManyRangesAsTheFileHoldsThem) {
  TempDir dir;
  std::mt19937_64 random(38);
  Bytes file(3 << 20);
  for (auto& b : file) b = static_cast<unsigned char>(random());
  const std::string path = dir.write("snapshot.bin", file);
  // Ranges of each kind, in offset order.
  const auto spread = [&](std::size_t count, std::uint64_t gap, std::size_t most) {
    std::vector<ByteRange> r;
    std::uint64_t at = 0;
    for (std::size_t k = 0; k < count; ++k) {
      const std::size_t n = random() % (most + 1);
      at += random() % (gap + 1);
      if (at + n > file.size()) break;
      r.push_back({at, n});
    }
    return r;
  };
  struct Case {
    const char* name;
    std::vector<ByteRange> ranges;
  };
  const Case cases[] = {
      {"none", {}},
      {"one", {{1000, 132}}},
      {"the first and the last bytes", {{0, 1}, {file.size() - 1, 1}}},
      {"empty ones among others", {{10, 0}, {10, 5}, {20, 0}, {5000, 0}}},
      {"overlapping", {{100, 300}, {150, 50}, {200, 400}, {200, 400}}},
      {"close together, read as one", spread(3000, 600, 140)},
      {"far apart", spread(2000, 20000, 140)},
      {"long ones", spread(40, 80000, 200000)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const int threads : {1, 4}) {
      SCOPED_TRACE(threads);
      RandomAccessReader reader(systemFileAccess(), path);
      SnapshotReader snapshot(reader, threads);
      std::size_t total = 0;
      for (const ByteRange& r : c.ranges) total += r.length;
      Bytes out(total + 1, 0xEE);
      ASSERT_TRUE(snapshot.readMany(c.ranges, out.data())) << snapshot.failure().reason;
      Bytes expected;
      for (const ByteRange& r : c.ranges)
        expected.insert(expected.end(), file.begin() + static_cast<std::ptrdiff_t>(r.offset),
                        file.begin() + static_cast<std::ptrdiff_t>(r.offset + r.length));
      expected.push_back(0xEE);  // nothing written past them
      EXPECT_TRUE(out == expected);
      EXPECT_EQ(snapshot.size(), file.size());
    }
  }
}

TEST(SnapshotReader, AFileThatBecameShorterFailsTheRead) {
  TempDir dir;
  const std::string path = dir.write("snapshot.bin", Bytes(1 << 20, 7));
  for (const int threads : {1, 4}) {
    SCOPED_TRACE(threads);
    RandomAccessReader reader(systemFileAccess(), path);
    SnapshotReader snapshot(reader, threads);
    std::vector<ByteRange> ranges;
    for (std::uint64_t at = 0; at + 100 < (1 << 20); at += 1000) ranges.push_back({at, 100});
    Bytes out(ranges.size() * 100);
    ASSERT_TRUE(snapshot.readMany(ranges, out.data()));
    std::filesystem::resize_file(path, 500000);
    EXPECT_FALSE(snapshot.readMany(ranges, out.data()));
    EXPECT_FALSE(snapshot.failure().reason.empty());
    std::filesystem::resize_file(path, 1 << 20);
  }
}

}  // namespace
}  // namespace vantrel
