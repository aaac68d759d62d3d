// Writes pieces of a report on a thread of its own, so that a run makes the
// next piece while the system stores the last one: a long report costs about
// what its writes cost, not that plus its making.
#ifndef VANTREL_ENGINE_PIPELINE_BACKGROUND_WRITER_H_
#define VANTREL_ENGINE_PIPELINE_BACKGROUND_WRITER_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "engine/io/file_access.h"

namespace vantrel {

// What the owner of a piece is told once it has been written or dropped: on
// the writer's thread, or in the hand-over where the piece is written at once,
// and before waitWritten() returns for it, so that what the piece held can go
// back to its owner without waiting for the thread that handed it over. It
// must not throw, nor hand a piece over.
class PieceWritten {
 public:
  virtual void pieceWritten() = 0;

 protected:
  ~PieceWritten() = default;
};

// Pieces are written whole and in the order given, by one thread at a time.
// Each hand-over returns a ticket; waitWritten(ticket) returns once that
// piece, and so every piece before it, has been written (or dropped after a
// failure), and only then may the caller reuse what the piece points at.
// After a failed write nothing more is written. The thread starts with the
// first piece that needs it and ends in finish() or the destructor, which
// waits for every piece handed over. Where no thread can be had, pieces are
// written at once, in the hand-over itself. A hand-over never allocates once
// the thread runs (a few dozen pieces wait at most; a further one waits for
// room), so a piece is either queued whole or written at once. One thread
// hands pieces over. Never throws.
class BackgroundWriter {
 public:
  using Ticket = std::uint64_t;

  explicit BackgroundWriter(ReportFile& file);
  ~BackgroundWriter();
  BackgroundWriter(const BackgroundWriter&) = delete;
  BackgroundWriter& operator=(const BackgroundWriter&) = delete;

  // Hands over `length` bytes at `data`, ready to be written. `last` says
  // that nothing follows before finish(): when no thread has started, the
  // piece is then written at once, so that a short report starts none.
  Ticket submit(const char* data, std::size_t length, bool last = false);
  // Hands over one piece made of `parts`, written as by
  // ReportFile::writeParts. The parts themselves (the array, not only the
  // bytes they point at) must stay as they are until the piece is written.
  // `done`, where given, is told when it is.
  Ticket submitParts(std::span<const ReportPart> parts, bool last = false,
                     PieceWritten* done = nullptr);
  // Waits until the piece of `ticket` has been written or dropped.
  void waitWritten(Ticket ticket);
  // Waits until everything handed over is written. True when every write
  // succeeded.
  [[nodiscard]] bool finish();

  // True once a write has failed.
  bool failed() const { return failed_.load(std::memory_order_acquire); }
  // What failed; meaningful once failed() is true.
  const IoFailure& failure() const { return failure_; }

 private:
  struct Workers;

  struct Piece;
  // Writes the piece (unless a write failed before) and tells its owner.
  void writeNow(const Piece& piece);
  void write(const Piece& piece);
  Ticket hand(const Piece& piece, bool last);
  // Starts the writer's thread unless it runs; false where none can be had.
  bool startThread();

  ReportFile& file_;
  std::unique_ptr<Workers> workers_;
  bool noThreads_ = false;  // no thread could be had
  Ticket nextTicket_ = 1;
  std::atomic<bool> failed_{false};
  IoFailure failure_;
};

}  // namespace vantrel

#endif  // VANTREL_ENGINE_PIPELINE_BACKGROUND_WRITER_H_
