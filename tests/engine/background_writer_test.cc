// The writer thread behind the report: pieces whole and in order, jobs
// formatted on threads of their own and written in their place, and a
// failure kept and reported, with nothing written after it.
#include "engine/background_writer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <thread>
#include <vector>

// While set, every allocation on this thread fails, so that a test can
// show what a hand-over does when memory runs out.
thread_local bool allocationsFail = false;

void* allocate(std::size_t size) {
  if (allocationsFail) throw std::bad_alloc();
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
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

// A job that makes `length` copies of a letter when formatted, slowly or
// not, and remembers on which thread.
class LetterJob final : public BackgroundWriter::Job {
 public:
  void set(char letter, std::size_t length, bool slow) {
    letter_ = letter;
    length_ = length;
    slow_ = slow;
    formats = 0;
  }
  Bytes format() override {
    if (slow_) std::this_thread::sleep_for(std::chrono::microseconds(300));
    text_.assign(length_, letter_);
    ++formats;
    thread = std::this_thread::get_id();
    return {text_.data(), text_.size()};
  }
  int formats = 0;
  std::thread::id thread;

 private:
  std::string text_;
  char letter_ = 0;
  std::size_t length_ = 0;
  bool slow_ = false;
};

// Hands over ready pieces and jobs mixed, reusing a few of each as soon as
// their tickets say so, and finishes; returns what the file must hold.
struct Mixed {
  std::string all;
  bool finished;
};
Mixed submitMixed(BackgroundWriter& writer, std::vector<LetterJob>& jobs, int pieces) {
  std::vector<std::string> buffers(2);
  std::vector<BackgroundWriter::Ticket> bufferTickets(2, 0), jobTickets(jobs.size(), 0);
  std::string all;
  std::size_t nextBuffer = 0, nextJob = 0;
  for (int k = 0; k < pieces; ++k) {
    const char letter = static_cast<char>('a' + k % 26);
    const std::size_t length = 1 + static_cast<std::size_t>(k * 37 % 300);
    all.append(length, letter);
    if (k % 5 < 3) {  // runs of jobs, some slow, so that they finish out of order
      writer.waitWritten(jobTickets[nextJob]);
      if (jobTickets[nextJob] != 0 && !writer.failed()) {
        EXPECT_EQ(jobs[nextJob].formats, 1) << "a job written was formatted, once";
      }
      jobs[nextJob].set(letter, length, k % 7 == 0);
      jobTickets[nextJob] = writer.submitJob(jobs[nextJob]);
      nextJob = (nextJob + 1) % jobs.size();
    } else {
      writer.waitWritten(bufferTickets[nextBuffer]);
      buffers[nextBuffer].assign(length, letter);
      bufferTickets[nextBuffer] = writer.submit(buffers[nextBuffer].data(), length);
      nextBuffer = 1 - nextBuffer;
    }
  }
  // The buffers must outlive the pieces in flight.
  const bool finished = writer.finish();
  return {all, finished};
}

TEST(BackgroundWriterTest, JobsAreFormattedAsideAndWrittenInTheirPlace) {
  for (int threads : {0, 1, 3}) {
    SCOPED_TRACE(std::to_string(threads) + " formatting threads");
    SlowReport file;
    BackgroundWriter writer(file, threads);
    std::vector<LetterJob> jobs(5);
    const Mixed mixed = submitMixed(writer, jobs, 300);
    ASSERT_TRUE(mixed.finished);
    ASSERT_EQ(file.bytes.size(), mixed.all.size());
    EXPECT_TRUE(file.bytes == mixed.all) << "the pieces are not whole and in order";
    EXPECT_EQ(writer.formatThreads(), threads);
    for (const LetterJob& job : jobs) {
      EXPECT_EQ(job.formats, 1);
      EXPECT_EQ(job.thread == std::this_thread::get_id(), threads == 0)
          << "jobs are formatted aside exactly when there are threads for them";
    }
  }
}

TEST(BackgroundWriterTest, AFailureAmongJobsLeavesAPrefixAndReleasesEveryone) {
  SlowReport file(5000);
  BackgroundWriter writer(file, 2);
  std::vector<LetterJob> jobs(4);
  const Mixed mixed = submitMixed(writer, jobs, 200);
  EXPECT_FALSE(mixed.finished);
  EXPECT_EQ(writer.failure().reason, "No space left on device");
  EXPECT_LE(file.bytes.size(), 5000u);
  EXPECT_TRUE(file.bytes == mixed.all.substr(0, file.bytes.size()))
      << "what was written is a prefix";
}

TEST(BackgroundWriterTest, AShortReportStartsNoThread) {
  // The last piece, with no thread running, is written in the hand-over.
  SlowReport file;
  BackgroundWriter writer(file, 2);
  writer.submit("abc", 3, true);
  EXPECT_EQ(file.bytes, "abc");
  EXPECT_TRUE(writer.finish());
}

TEST(BackgroundWriterTest, RunningOutOfMemoryInAHandOverLosesNoPiece) {
  // Out of memory from the first hand-over (no thread can start: everything
  // is written in the hand-over), or once the threads run (pieces and jobs
  // must still be queued whole, more of them than wait at once). Either way
  // finish() returns, and every piece is written in order.
  for (bool threadsFirst : {false, true}) {
    SCOPED_TRACE(threadsFirst ? "threads running" : "no thread yet");
    SlowReport file;
    file.bytes.reserve(4096);  // so that the fake itself needs no memory
    BackgroundWriter writer(file, 2);
    std::vector<LetterJob> jobs(150);
    std::string all;
    if (threadsFirst) {
      jobs[0].set('#', 10, false);
      writer.submitJob(jobs[0]);
      all.append(10, '#');
    }
    static const char kPiece[] = "piece;";
    for (std::size_t k = 1; k < jobs.size(); ++k) {
      if (k % 2 == 0) {
        all += kPiece;
      } else {
        jobs[k].set(static_cast<char>('a' + k % 26), 1 + k % 5, false);
        all.append(1 + k % 5, static_cast<char>('a' + k % 26));
      }
    }
    {
      const FailingAllocations failing;
      for (std::size_t k = 1; k < jobs.size(); ++k) {
        if (k % 2 == 0) {
          writer.submit(kPiece, sizeof kPiece - 1);
        } else {
          writer.submitJob(jobs[k]);
        }
      }
    }
    ASSERT_TRUE(writer.finish());
    EXPECT_TRUE(file.bytes == all) << "the pieces are not whole and in order";
  }
}

}  // namespace
}  // namespace vantrel
