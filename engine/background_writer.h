// Writes pieces of a report on a thread of its own, so that a run formats
// the next piece while the system stores the last one: a long report costs
// about what its writes cost, not that plus its formatting. Pieces may also
// be jobs, whose bytes are made on formatting threads of their own, several
// at once, and still written in the order they were handed over.
#ifndef VANTREL_ENGINE_BACKGROUND_WRITER_H_
#define VANTREL_ENGINE_BACKGROUND_WRITER_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/file_access.h"

namespace vantrel {

// Pieces are written whole and in the order given. Each hand-over returns a
// ticket; waitWritten(ticket) returns once that piece, and so every piece
// before it, has been written (or dropped after a failure), and only then
// may the caller reuse what the piece points at. After a failed write
// nothing more is written. The threads start with the first piece that
// needs them and end in finish() or the destructor, which waits for every
// piece handed over. Where no thread can be had, pieces are written, and
// jobs formatted, at once, in the hand-over itself. A hand-over never
// allocates once the threads run (a few dozen pieces wait at most; a further
// one waits for room), so a piece is either queued whole or written at once.
// Never throws.
class BackgroundWriter {
 public:
  using Ticket = std::uint64_t;

  // A piece whose bytes are made on a formatting thread, just before it is
  // written. format() runs once and must not throw; the bytes it returns
  // must stay valid until the piece is written.
  class Job {
   public:
    struct Bytes {
      const char* data;
      std::size_t length;
    };
    virtual Bytes format() = 0;

   protected:
    ~Job() = default;
  };

  // formatThreads: how many threads format jobs; with none, jobs are
  // formatted in submitJob() itself.
  explicit BackgroundWriter(ReportFile& file, int formatThreads = 0);
  ~BackgroundWriter();
  BackgroundWriter(const BackgroundWriter&) = delete;
  BackgroundWriter& operator=(const BackgroundWriter&) = delete;

  // Hands over `length` bytes at `data`, ready to be written. `last` says
  // that nothing follows before finish(): when no thread has started, the
  // piece is then written at once, so that a short report starts none.
  Ticket submit(const char* data, std::size_t length, bool last = false);
  // Hands over a job; `job` must outlive its piece.
  Ticket submitJob(Job& job);
  // Waits until the piece of `ticket` has been written or dropped.
  void waitWritten(Ticket ticket);
  // Waits until everything handed over is written. True when every write
  // succeeded.
  [[nodiscard]] bool finish();

  // The number of formatting threads jobs get (none where threads cannot
  // be had).
  int formatThreads() const { return formatThreads_; }
  // True once a write has failed.
  bool failed() const { return failed_.load(std::memory_order_acquire); }
  // What failed; meaningful once failed() is true.
  const IoFailure& failure() const { return failure_; }

 private:
  struct Workers;

  void writeNow(const char* data, std::size_t length);
  // Starts the writer's thread, and with `formatters` the formatting threads,
  // unless they are running; false where no thread can be had.
  bool startThreads(bool formatters);

  ReportFile& file_;
  int formatThreads_;
  std::unique_ptr<Workers> workers_;
  bool noThreads_ = false;  // no thread could be had
  Ticket nextTicket_ = 1;
  std::atomic<bool> failed_{false};
  IoFailure failure_;
};

// How many formatting threads a report gets here: none on a machine with
// fewer than four processors, where they would compete with the run and
// the writer, and at most three.
int reportFormatThreads();

}  // namespace vantrel

#endif  // VANTREL_ENGINE_BACKGROUND_WRITER_H_
