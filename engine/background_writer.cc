#include "engine/background_writer.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/processors.h"

namespace vantrel {

// Everything the threads share, guarded by `mutex`; every change is
// announced on `changed`. Pieces sit in a ring of fixed size, allocated when
// the threads start, so that handing one over never allocates: a piece is
// either queued whole (and then written or dropped) or not queued at all. A
// piece leaves the ring once written; a job's piece is ready once formatted.
struct BackgroundWriter::Workers {
  static constexpr std::size_t kSlots = 64;

  struct Piece {
    const char* data = nullptr;
    std::size_t length = 0;
    Job* job = nullptr;
    bool ready = true;
  };

  std::mutex mutex;
  std::condition_variable changed;
  std::vector<Piece> ring = std::vector<Piece>(kSlots);
  std::size_t first = 0;  // the oldest piece not yet written
  std::size_t count = 0;  // pieces handed over and not yet written
  // Jobs no formatting thread has taken yet, as slots of the ring, oldest
  // first; never more than the ring holds.
  std::vector<std::size_t> toFormat = std::vector<std::size_t>(kSlots);
  std::size_t firstToFormat = 0;
  std::size_t countToFormat = 0;
  Ticket written = 0;  // every ticket up to this one is written
  bool stop = false;
  std::thread writer;
  std::vector<std::thread> formatters;

  // Waits for a free slot, then queues the piece. Allocates nothing.
  void push(std::unique_lock<std::mutex>& lock, Piece piece) {
    changed.wait(lock, [&] { return count < kSlots; });
    const std::size_t slot = (first + count) % kSlots;
    ring[slot] = piece;
    ++count;
    if (!piece.ready) toFormat[(firstToFormat + countToFormat++) % kSlots] = slot;
    changed.notify_all();
  }
};

int reportFormatThreads() {
  const int processors = usableProcessors();
  if (processors < 4) return 0;
  return std::min(3, processors - 2);
}

BackgroundWriter::BackgroundWriter(ReportFile& file, int formatThreads)
    : file_(file), formatThreads_(std::max(formatThreads, 0)) {}

BackgroundWriter::~BackgroundWriter() { (void)finish(); }

void BackgroundWriter::writeNow(const char* data, std::size_t length) {
  if (failed() || length == 0) return;
  // Nothing may escape the writer's thread: an exception there would end
  // the program.
  try {
    IoFailure failure;
    if (file_.write(data, length, &failure)) return;
    failure_ = std::move(failure);
  } catch (const std::exception& e) {
    failure_ = {"write", e.what()};
  }
  failed_.store(true, std::memory_order_release);
}

bool BackgroundWriter::startThreads(bool formatters) {
  if (noThreads_) return false;
  if (!workers_) {
    try {
      auto workers = std::make_unique<Workers>();
      workers->written = nextTicket_ - 1;
      Workers* w = workers.get();
      w->writer = std::thread([this, w] {
        std::unique_lock<std::mutex> lock(w->mutex);
        for (;;) {
          w->changed.wait(lock, [&] {
            return (w->count != 0 && w->ring[w->first].ready) || (w->stop && w->count == 0);
          });
          if (w->count == 0) return;
          // Only this thread removes pieces, so the oldest stays put.
          const Workers::Piece piece = w->ring[w->first];
          lock.unlock();
          writeNow(piece.data, piece.length);
          lock.lock();
          w->first = (w->first + 1) % Workers::kSlots;
          --w->count;
          ++w->written;
          w->changed.notify_all();
        }
      });
      workers_ = std::move(workers);
    } catch (const std::exception&) {
      noThreads_ = true;
      formatThreads_ = 0;
      return false;
    }
  }
  // Formatting threads: as many as can be had, up to the number asked for.
  Workers* w = workers_.get();
  if (formatters && w->formatters.empty()) {
    try {
      w->formatters.reserve(static_cast<std::size_t>(formatThreads_));
      while (static_cast<int>(w->formatters.size()) < formatThreads_) {
        w->formatters.emplace_back([this, w] {
          std::unique_lock<std::mutex> lock(w->mutex);
          for (;;) {
            w->changed.wait(lock, [&] { return w->countToFormat != 0 || w->stop; });
            if (w->countToFormat == 0) return;
            const std::size_t slot = w->toFormat[w->firstToFormat];
            w->firstToFormat = (w->firstToFormat + 1) % Workers::kSlots;
            --w->countToFormat;
            Job* const job = w->ring[slot].job;
            lock.unlock();
            // After a failure nothing more is written, so nothing need be made.
            const Job::Bytes bytes = failed() ? Job::Bytes{nullptr, 0} : job->format();
            lock.lock();
            // The slot is not reused before it is written, and it is not
            // written before it is ready.
            Workers::Piece& piece = w->ring[slot];
            piece.data = bytes.data;
            piece.length = bytes.length;
            piece.ready = true;
            w->changed.notify_all();
          }
        });
      }
    } catch (const std::exception&) {
    }
    formatThreads_ = static_cast<int>(w->formatters.size());
  }
  return true;
}

BackgroundWriter::Ticket BackgroundWriter::submit(const char* data, std::size_t length, bool last) {
  // A lone last piece is not worth a thread.
  if ((workers_ || !last) && startThreads(false)) {
    std::unique_lock<std::mutex> lock(workers_->mutex);
    workers_->push(lock, {data, length, nullptr, true});
    return nextTicket_++;
  }
  writeNow(data, length);
  return nextTicket_++;
}

BackgroundWriter::Ticket BackgroundWriter::submitJob(Job& job) {
  // Starting the threads settles how many formatting threads there are.
  if (formatThreads_ > 0 && startThreads(true) && formatThreads_ > 0) {
    std::unique_lock<std::mutex> lock(workers_->mutex);
    workers_->push(lock, {nullptr, 0, &job, false});
    return nextTicket_++;
  }
  const Job::Bytes bytes = failed() ? Job::Bytes{nullptr, 0} : job.format();
  return submit(bytes.data, bytes.length);
}

void BackgroundWriter::waitWritten(Ticket ticket) {
  if (!workers_) return;  // everything was written in the hand-over
  std::unique_lock<std::mutex> lock(workers_->mutex);
  workers_->changed.wait(lock, [&] { return workers_->written >= ticket; });
}

bool BackgroundWriter::finish() {
  if (workers_) {
    {
      std::unique_lock<std::mutex> lock(workers_->mutex);
      workers_->changed.wait(lock, [&] { return workers_->count == 0; });
      workers_->stop = true;
      workers_->changed.notify_all();
    }
    workers_->writer.join();
    for (std::thread& t : workers_->formatters) t.join();
    workers_.reset();
  }
  return !failed();
}

}  // namespace vantrel
