// The writer thread behind the report: pieces whole and in order, a failure
// kept and reported with nothing written after it, and no piece lost when
// memory runs out.
#include "engine/pipeline/background_writer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/memory_files.h"

// While set, every allocation on this thread fails, so that a test can
// show what a hand-over does when memory runs out.
thread_local bool allocationsFail = false;

void* allocate(std::size_t size) {
  if (allocationsFail) throw std::bad_alloc();
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}

// The whole family is replaced, the forms that return null included, so
// that everything this binary allocates is freed by the delete beside it.
void* allocateOrNull(std::size_t size) noexcept {
  if (allocationsFail) return nullptr;
  return std::malloc(size == 0 ? 1 : size);
}

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return allocateOrNull(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return allocateOrNull(size);
}
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace vantrel {
namespace {

struct FailingAllocations {
  FailingAllocations() { allocationsFail = true; }
  ~FailingAllocations() { allocationsFail = false; }
};

// Records the pieces; slow, so that the writer is still busy when the next
// piece comes; fails the write that would pass its space.
struct SlowReport final : testing::MemoryReport {
  explicit SlowReport(std::size_t space = testing::Faults::kNever)
      : MemoryReport(space, std::chrono::microseconds(200)) {}
};

// Fills one of two buffers with piece k and hands it over, as the report does.
std::string submitPieces(BackgroundWriter& writer, int pieces) {
  std::vector<std::string> buffers(2);
  BackgroundWriter::Ticket tickets[2] = {0, 0};
  std::string all;
  for (int k = 0; k < pieces && !writer.failed(); ++k) {
    const auto which = static_cast<std::size_t>(k % 2);
    writer.waitWritten(tickets[which]);
    std::string& buffer = buffers[which];
    buffer.assign(100 + static_cast<std::size_t>(k % 7), static_cast<char>('a' + k % 26));
    all += buffer;
    tickets[which] = writer.submit(buffer.data(), buffer.size());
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
  writer.waitWritten(writer.submit("more", 4));
  EXPECT_LE(file.bytes.size(), 1000u);
}

TEST(BackgroundWriterTest, DestroyingWaitsForThePieceInFlight) {
  SlowReport file;
  const std::string piece(5000, 'x');
  {
    BackgroundWriter writer(file);
    writer.submit(piece.data(), piece.size());
  }
  EXPECT_EQ(file.bytes, piece);
}

TEST(BackgroundWriterTest, AShortReportStartsNoThread) {
  // The last piece, with no thread running, is written in the hand-over.
  SlowReport file;
  BackgroundWriter writer(file);
  writer.submit("abc", 3, true);
  EXPECT_EQ(file.bytes, "abc");
  EXPECT_TRUE(writer.finish());
}

// Records, when it is told, how many bytes the report held by then.
struct Owner final : PieceWritten {
  const SlowReport* file = nullptr;
  std::atomic<int> told{0};
  std::atomic<std::size_t> bytesWhenTold{0};
  void pieceWritten() override {
    bytesWhenTold = file->bytes.size();
    ++told;
  }
};

TEST(BackgroundWriterTest, TellsAPiecesOwnerOnceItIsWrittenOrDropped) {
  // Told once per piece, after its bytes are in the report and before
  // waitWritten() returns for it: on the writer's thread, in a hand-over
  // that writes at once, and for a piece dropped after a failed write.
  struct Case {
    const char* name;
    std::size_t space;
    bool lastAtOnce;  // a lone last piece, written in the hand-over
  };
  const Case cases[] = {
      {"on the writer's thread", testing::Faults::kNever, false},
      {"written in the hand-over", testing::Faults::kNever, true},
      {"dropped after a full disk", 250, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SlowReport file(c.space);
    BackgroundWriter writer(file);
    const std::string text(100, 'x');
    const ReportPart part{text.data(), text.size()};
    const int pieces = c.lastAtOnce ? 1 : 5;
    Owner owners[5];
    for (int k = 0; k < pieces; ++k) {
      owners[k].file = &file;
      writer.waitWritten(writer.submitParts({&part, 1}, c.lastAtOnce, &owners[k]));
      EXPECT_EQ(owners[k].told, 1) << "piece " << k << " not told before its wait returned";
      const std::size_t end =
          std::min<std::size_t>(text.size() * static_cast<std::size_t>(k + 1), c.space);
      EXPECT_EQ(owners[k].bytesWhenTold, end) << "piece " << k << " told before it was written";
    }
    EXPECT_EQ(writer.finish(), c.space == testing::Faults::kNever);
    for (int k = 0; k < pieces; ++k) EXPECT_EQ(owners[k].told, 1) << "piece " << k;
  }
}

TEST(BackgroundWriterTest, RunningOutOfMemoryInAHandOverLosesNoPiece) {
  // Out of memory from the first hand-over (no thread can start: everything
  // is written in the hand-over), or once the thread runs (pieces must still
  // be queued whole, more of them than wait at once). Either way finish()
  // returns, and every piece is written in order.
  for (bool threadFirst : {false, true}) {
    SCOPED_TRACE(threadFirst ? "thread running" : "no thread yet");
    SlowReport file;
    file.bytes.reserve(8192);  // so that the fake itself needs no memory
    BackgroundWriter writer(file);
    static const char kFirst[] = "first;";
    if (threadFirst) writer.submit(kFirst, sizeof kFirst - 1);
    const std::string pieces = "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ+-*/";
    {
      const FailingAllocations failing;
      for (int round = 0; round < 3; ++round) {
        for (std::size_t k = 0; k < pieces.size(); ++k) writer.submit(pieces.data() + k, 1);
      }
    }
    ASSERT_TRUE(writer.finish());
    EXPECT_EQ(file.bytes, (threadFirst ? std::string(kFirst) : "") + pieces + pieces + pieces)
        << "the pieces are not whole and in order";
  }
}

}  // namespace
}  // namespace vantrel
