// The writer thread behind the report: pieces whole and in order, and a
// failure kept and reported, with nothing written after it.
#include "engine/background_writer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace vantrel {
namespace {

// Records the pieces; slow, so that the writer is still busy when the next
// piece comes; fails the write that would pass `failAt` bytes.
class SlowReport final : public ReportFile {
 public:
  explicit SlowReport(std::size_t failAt = SIZE_MAX) : failAt_(failAt) {}
  bool write(const char* data, std::size_t length, IoFailure* failure) override {
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    if (bytes.size() + length > failAt_) {
      *failure = {"write", "No space left on device"};
      return false;
    }
    bytes.append(data, length);
    ++writes;
    return true;
  }
  bool close(IoFailure*) override { return true; }
  std::string bytes;
  int writes = 0;

 private:
  std::size_t failAt_;
};

// Fills one of two buffers with piece k and hands it over, as the report does.
std::string submitPieces(BackgroundWriter& writer, int pieces) {
  std::vector<std::string> buffers(2);
  std::string all;
  for (int k = 0; k < pieces; ++k) {
    std::string& buffer = buffers[static_cast<std::size_t>(k % 2)];
    buffer.assign(100 + static_cast<std::size_t>(k % 7), static_cast<char>('a' + k % 26));
    all += buffer;
    if (!writer.submit(buffer.data(), buffer.size())) break;
  }
  // The last buffer must outlive the piece in flight.
  EXPECT_TRUE(writer.finish() || writer.failed());
  return all;
}

TEST(BackgroundWriterTest, WritesEveryPieceWholeAndInOrder) {
  SlowReport file;
  BackgroundWriter writer(file);
  const std::string all = submitPieces(writer, 200);
  EXPECT_FALSE(writer.failed());
  EXPECT_EQ(file.writes, 200);
  EXPECT_EQ(file.bytes, all);
}

TEST(BackgroundWriterTest, KeepsTheFailureAndWritesNothingAfterIt) {
  SlowReport file(1000);
  BackgroundWriter writer(file);
  const std::string all = submitPieces(writer, 50);
  EXPECT_TRUE(writer.failed());
  EXPECT_FALSE(writer.finish());
  EXPECT_EQ(writer.failure().operation, "write");
  EXPECT_EQ(writer.failure().reason, "No space left on device");
  EXPECT_LE(file.bytes.size(), 1000u);
  EXPECT_EQ(file.bytes, all.substr(0, file.bytes.size())) << "what was written is a prefix";
  EXPECT_FALSE(writer.submit("more", 4));
  EXPECT_LE(file.bytes.size(), 1000u);
}

TEST(BackgroundWriterTest, DestroyingWaitsForThePieceInFlight) {
  SlowReport file;
  const std::string piece(5000, 'x');
  {
    BackgroundWriter writer(file);
    ASSERT_TRUE(writer.submit(piece.data(), piece.size()));
  }
  EXPECT_EQ(file.bytes, piece);
}

}  // namespace
}  // namespace vantrel
