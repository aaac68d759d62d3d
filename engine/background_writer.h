// Writes pieces of a report on a thread of its own, so that a run formats
// the next piece while the system stores the last one: a long report costs
// about what its writes cost, not that plus its formatting.
#ifndef VANTREL_ENGINE_BACKGROUND_WRITER_H_
#define VANTREL_ENGINE_BACKGROUND_WRITER_H_

#include <atomic>
#include <cstddef>
#include <memory>

#include "engine/file_access.h"

namespace vantrel {

// Pieces are written whole and in the order given. At most one piece is in
// flight: submit() first waits until the one before has been written, so a
// caller that alternates between two buffers may refill the other one as
// soon as submit() returns. After a failed write nothing more is written.
// The thread starts with the first piece and ends in finish() or the
// destructor, which waits for the piece in flight. Where no thread can be
// had, pieces are written at once, in submit() itself. Never throws.
class BackgroundWriter {
 public:
  explicit BackgroundWriter(ReportFile& file);
  ~BackgroundWriter();
  BackgroundWriter(const BackgroundWriter&) = delete;
  BackgroundWriter& operator=(const BackgroundWriter&) = delete;

  // Hands over `length` bytes at `data`, which must stay untouched until the
  // next submit() or finish() returns. False once a write has failed.
  bool submit(const char* data, std::size_t length);
  // Waits until everything submitted is written. True when every write
  // succeeded.
  [[nodiscard]] bool finish();

  // True once a write has failed (seen at the latest by the next submit()).
  bool failed() const { return failed_.load(std::memory_order_acquire); }
  // What failed; meaningful once failed() is true.
  const IoFailure& failure() const { return failure_; }

 private:
  struct Worker;

  void writeNow(const char* data, std::size_t length);

  ReportFile& file_;
  std::unique_ptr<Worker> worker_;
  [[maybe_unused]] bool noThread_ = false;
  std::atomic<bool> failed_{false};
  IoFailure failure_;
};

}  // namespace vantrel

#endif  // VANTREL_ENGINE_BACKGROUND_WRITER_H_
