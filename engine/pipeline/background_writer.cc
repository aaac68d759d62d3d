#include "engine/pipeline/background_writer.h"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/pipeline/watch.h"

namespace vantrel {

// Bytes to write: `parts`, or where it is null the one part `single`.
struct BackgroundWriter::Piece {
  ReportPart single;
  const ReportPart* parts = nullptr;
  std::size_t count = 0;
  PieceWritten* done = nullptr;
};

// Everything the threads share, guarded by `mutex`; every change is
// announced on `changed`. Pieces sit in a ring of fixed size, allocated when
// the thread starts, so that handing one over never allocates: a piece is
// either queued whole (and then written or dropped) or not queued at all. A
// piece leaves the ring once written.
struct BackgroundWriter::Workers {
  static constexpr std::size_t kSlots = 64;

  std::mutex mutex;
  std::condition_variable changed;
  std::vector<Piece> ring = std::vector<Piece>(kSlots);
  std::size_t first = 0;  // the oldest piece not yet written
  std::size_t count = 0;  // pieces handed over and not yet written
  // Every ticket up to this one is written. Changed under `mutex`; read
  // without it by a wait that watches it first.
  std::atomic<Ticket> written{0};
  bool stop = false;
  std::thread writer;

  // Waits for a free slot, then queues the piece. Allocates nothing.
  void push(std::unique_lock<std::mutex>& lock, Piece piece) {
    changed.wait(lock, [&] { return count < kSlots; });
    ring[(first + count) % kSlots] = piece;
    ++count;
    changed.notify_all();
  }
};

BackgroundWriter::BackgroundWriter(ReportFile& file) : file_(file) {}

BackgroundWriter::~BackgroundWriter() { (void)finish(); }

void BackgroundWriter::writeNow(const Piece& piece) {
  write(piece);
  if (piece.done != nullptr) piece.done->pieceWritten();
}

void BackgroundWriter::write(const Piece& piece) {
  if (failed()) return;
  // Nothing may escape the writer's thread: an exception there would end
  // the program.
  try {
    IoFailure failure;
    if (piece.parts == nullptr) {
      if (piece.single.length == 0 || file_.write(piece.single.data, piece.single.length, &failure))
        return;
    } else if (file_.writeParts({piece.parts, piece.count}, &failure)) {
      return;
    }
    failure_ = std::move(failure);
  } catch (const std::exception& e) {
    failure_ = {"write", e.what()};
  }
  failed_.store(true, std::memory_order_release);
}

bool BackgroundWriter::startThread() {
  if (workers_) return true;
  if (noThreads_) return false;
  try {
    auto workers = std::make_unique<Workers>();
    workers->written.store(nextTicket_ - 1);
    Workers* w = workers.get();
    w->writer = std::thread([this, w] {
      std::unique_lock<std::mutex> lock(w->mutex);
      for (;;) {
        w->changed.wait(lock, [&] { return w->count != 0 || w->stop; });
        if (w->count == 0) return;
        // Only this thread removes pieces, so the oldest stays put.
        const Piece piece = w->ring[w->first];
        lock.unlock();
        writeNow(piece);
        lock.lock();
        w->first = (w->first + 1) % Workers::kSlots;
        --w->count;
        w->written.fetch_add(1, std::memory_order_release);
        w->changed.notify_all();
      }
    });
    workers_ = std::move(workers);
    return true;
  } catch (const std::exception&) {
    noThreads_ = true;
    return false;
  }
}

BackgroundWriter::Ticket BackgroundWriter::submit(const char* data, std::size_t length, bool last) {
  return hand(Piece{{data, length}, nullptr, 0}, last);
}

BackgroundWriter::Ticket BackgroundWriter::submitParts(std::span<const ReportPart> parts, bool last,
                                                       PieceWritten* done) {
  return hand(Piece{{}, parts.data(), parts.size(), done}, last);
}

BackgroundWriter::Ticket BackgroundWriter::hand(const Piece& piece, bool last) {
  // A lone last piece is not worth a thread.
  if ((workers_ || !last) && startThread()) {
    std::unique_lock<std::mutex> lock(workers_->mutex);
    workers_->push(lock, piece);
    return nextTicket_++;
  }
  writeNow(piece);
  return nextTicket_++;
}

void BackgroundWriter::waitWritten(Ticket ticket) {
  if (!workers_) return;  // everything was written in the hand-over
  // The wait is usually for the piece being written: watched, it costs the
  // writer no wake-up.
  Workers& w = *workers_;
  if (watchFor([&] { return w.written.load(std::memory_order_acquire) >= ticket; })) return;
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
    workers_.reset();
  }
  return !failed();
}

}  // namespace vantrel
