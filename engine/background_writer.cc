#include "engine/background_writer.h"

#include <exception>

// libstdc++ built without a thread model (MinGW's win32 one, say) has no
// std::thread; the writer then writes in the caller's thread.
#if defined(__GLIBCXX__) && !defined(_GLIBCXX_HAS_GTHREADS)
#define VANTREL_WRITER_THREAD 0
#else
#define VANTREL_WRITER_THREAD 1
#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#if defined(__linux__)
#include <sched.h>
#endif
#include <vector>
#endif

namespace vantrel {

#if VANTREL_WRITER_THREAD
// Everything the threads share, guarded by `mutex`; every change is
// announced on `changed`. A piece leaves `queue` once written; a job's
// piece is ready once formatted.
struct BackgroundWriter::Workers {
  struct Piece {
    const char* data;
    std::size_t length;
    Job* job;
    bool ready;
  };

  std::mutex mutex;
  std::condition_variable changed;
  std::deque<Piece> queue;      // handed over and not yet written, oldest first
  std::deque<Piece*> toFormat;  // jobs no formatting thread has taken yet
  Ticket written = 0;           // every ticket up to this one is written
  bool stop = false;
  std::thread writer;
  std::vector<std::thread> formatters;

  Ticket push(Ticket ticket, Piece piece) {
    queue.push_back(piece);
    // The elements of a deque stay where they are as it grows at its ends.
    if (!piece.ready) toFormat.push_back(&queue.back());
    changed.notify_all();
    return ticket;
  }
};
#else
struct BackgroundWriter::Workers {};
#endif

int reportFormatThreads() {
#if VANTREL_WRITER_THREAD
  unsigned processors = std::thread::hardware_concurrency();
#if defined(__linux__)
  // The processors this process may run on, which may be fewer.
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0)
    processors = static_cast<unsigned>(CPU_COUNT(&allowed));
#endif
  if (processors < 4) return 0;
  return static_cast<int>(std::min(3u, processors - 2));
#else
  return 0;
#endif
}

BackgroundWriter::BackgroundWriter(ReportFile& file, int formatThreads)
    : file_(file), formatThreads_(VANTREL_WRITER_THREAD ? std::max(formatThreads, 0) : 0) {}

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
#if VANTREL_WRITER_THREAD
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
            return (!w->queue.empty() && w->queue.front().ready) || (w->stop && w->queue.empty());
          });
          if (w->queue.empty()) return;
          // Only this thread removes pieces, so the front stays put.
          const Workers::Piece& piece = w->queue.front();
          lock.unlock();
          writeNow(piece.data, piece.length);
          lock.lock();
          w->queue.pop_front();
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
      while (static_cast<int>(w->formatters.size()) < formatThreads_) {
        w->formatters.emplace_back([this, w] {
          std::unique_lock<std::mutex> lock(w->mutex);
          for (;;) {
            w->changed.wait(lock, [&] { return !w->toFormat.empty() || w->stop; });
            if (w->toFormat.empty()) return;
            Workers::Piece* piece = w->toFormat.front();
            w->toFormat.pop_front();
            lock.unlock();
            // After a failure nothing more is written, so nothing need be made.
            const Job::Bytes bytes = failed() ? Job::Bytes{nullptr, 0} : piece->job->format();
            lock.lock();
            piece->data = bytes.data;
            piece->length = bytes.length;
            piece->ready = true;
            w->changed.notify_all();
          }
        });
      }
    } catch (const std::exception&) {
    }
    formatThreads_ = static_cast<int>(w->formatters.size());
  }
  return true;
#else
  (void)formatters;
  return false;
#endif
}

BackgroundWriter::Ticket BackgroundWriter::submit(const char* data, std::size_t length, bool last) {
#if VANTREL_WRITER_THREAD
  // A lone last piece is not worth a thread.
  if ((workers_ || !last) && startThreads(false)) {
    std::lock_guard<std::mutex> lock(workers_->mutex);
    return workers_->push(nextTicket_++, {data, length, nullptr, true});
  }
#endif
  writeNow(data, length);
  return nextTicket_++;
}

BackgroundWriter::Ticket BackgroundWriter::submitJob(Job& job) {
#if VANTREL_WRITER_THREAD
  // Starting the threads settles how many formatting threads there are.
  if (formatThreads_ > 0 && startThreads(true) && formatThreads_ > 0) {
    std::lock_guard<std::mutex> lock(workers_->mutex);
    return workers_->push(nextTicket_++, {nullptr, 0, &job, false});
  }
#endif
  const Job::Bytes bytes = failed() ? Job::Bytes{nullptr, 0} : job.format();
  return submit(bytes.data, bytes.length);
}

void BackgroundWriter::waitWritten(Ticket ticket) {
#if VANTREL_WRITER_THREAD
  if (!workers_) return;  // everything was written in the hand-over
  std::unique_lock<std::mutex> lock(workers_->mutex);
  workers_->changed.wait(lock, [&] { return workers_->written >= ticket; });
#else
  (void)ticket;
#endif
}

bool BackgroundWriter::finish() {
#if VANTREL_WRITER_THREAD
  if (workers_) {
    {
      std::unique_lock<std::mutex> lock(workers_->mutex);
      workers_->changed.wait(lock, [&] { return workers_->queue.empty(); });
      workers_->stop = true;
      workers_->changed.notify_all();
    }
    workers_->writer.join();
    for (std::thread& t : workers_->formatters) t.join();
    workers_.reset();
  }
#endif
  return !failed();
}

}  // namespace vantrel
