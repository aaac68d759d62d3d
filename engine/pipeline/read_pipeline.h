// The reading pipeline every run goes through: N inputs read side by side,
// cut into segments that workers read and scan, their matches numbered and
// written strictly in offset order. What a run looks for is a SegmentScan;
// the pipeline knows nothing of values, tests or the report's lines.
#ifndef VANTREL_ENGINE_PIPELINE_READ_PIPELINE_H_
#define VANTREL_ENGINE_PIPELINE_READ_PIPELINE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "engine/io/file_access.h"
#include "engine/pipeline/pipeline_failure.h"

namespace vantrel {

class ChunkSchedule;
class ProgressSink;

// A scan over N aligned in-memory blocks, one per input. Block k of a call
// holds the bytes of input k from absolute offset `offset` on: `count`
// positions and `lookahead` bytes more (the pipeline's lookahead, width - 1
// for values of `width` bytes), so position j may read bytes j to
// j + lookahead of every block. Both calls run on any of the pipeline's
// threads, several at once on different segments, so they must leave shared
// state alone. Neither may throw.
class SegmentScan {
 public:
  // The most bytes format() writes for one line, and the most it writes
  // before line number 1 (a header, say).
  virtual std::size_t maxLineBytes() const = 0;
  virtual std::size_t leadBytes() const = 0;

  // Sets bit j of `bits` (word j / 64, least significant bit first) where
  // position j matches and clears it where it does not: writes all
  // (count + 63) / 64 words, with the bits past count clear. Returns the
  // number of matches; when there is none, it may leave the bits as they
  // were (the pipeline then never reads them).
  virtual std::uint64_t mark(const unsigned char* const* blocks, std::size_t count,
                             std::uint64_t offset, std::uint64_t* bits) const = 0;

  // Writes at `out` the lines of the positions marked in [from, to) (from a
  // multiple of 64), numbered on from firstNumber in offset order; the blocks
  // and bits are those mark() saw and left. `out` has room for leadBytes()
  // and maxLineBytes() per line, plus decimal::kOvershoot. Returns the end.
  virtual char* format(const unsigned char* const* blocks, const std::uint64_t* bits,
                       std::size_t from, std::size_t to, std::uint64_t offset,
                       std::uint64_t firstNumber, char* out) const = 0;

 protected:
  ~SegmentScan() = default;
};

struct PipelineOptions {
  // Threads in all at most, the calling one included; 1 reads (in file
  // order), scans and formats on the calling thread alone. Values below 1 mean 1. A pass never
  // starts more threads than it has segments, and where it chooses the
  // segments it starts no more than the work pays for: a few MiB of input
  // are read on the calling thread alone.
  int threads = 1;
  // Positions per segment; 0 chooses, from the work, the threads and the
  // number of inputs, a size that keeps the run's memory bounded. Any size
  // works.
  std::size_t segmentBytes = 0;
};

// One pass over the inputs. The constructor allocates every buffer the pass
// needs (and throws std::bad_alloc when it cannot), so that a caller can
// build the pipeline before it creates the report and a shortage of memory
// never touches the report. Inputs, the scan and what run() is given must
// outlive the pipeline, and each input must stand at its start: a pass on
// one thread, and one over an input that cannot read at an offset, reads in
// file order from where the input stands. Memory: the segments in flight hold about 32 MiB of
// input whatever the number of inputs and threads; lines are formatted in
// pieces of a few thousand.
class ReadPipeline {
 public:
  ReadPipeline(std::span<InputFile* const> inputs, std::uint64_t positionCount,
               std::size_t lookahead, const SegmentScan& scan, PipelineOptions options);
  ~ReadPipeline();
  ReadPipeline(const ReadPipeline&) = delete;
  ReadPipeline& operator=(const ReadPipeline&) = delete;

  // Reads every input from offset 0 up to positionCount + lookahead bytes,
  // scans every position and writes the lines to `report` in offset order.
  // Progress: schedule.advanceTo(positions done, progress) on the calling
  // thread only, in order, as the lines of each segment have been handed to
  // the report. On a failure (a read error, an input shorter than measured,
  // a failed write) the report receives exactly the lines of the positions
  // whose bytes were all read before the failing point (none after a failed
  // write), and the failure is returned. Every thread the pass started has
  // been joined when it returns. Called once. Never throws.
  [[nodiscard]] bool run(ReportFile& report, ChunkSchedule& schedule, ProgressSink& progress,
                         std::uint64_t* matches, PipelineFailure* failure);

  int threads() const;
  std::size_t segmentBytes() const;
  // The most segments in flight at once: segment k + segmentsInFlight() is
  // claimed only once segment k's lines have been written.
  std::size_t segmentsInFlight() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The number of threads a run uses when left to choose: the processors this
// process may run on, at most 16 (reading from the page cache is then bound
// by memory, not by the processors).
int automaticThreads();

}  // namespace vantrel

#endif  // VANTREL_ENGINE_PIPELINE_READ_PIPELINE_H_
