// How a run reports its progress.
#ifndef VANTREL_ENGINE_PIPELINE_PROGRESS_SINK_H_
#define VANTREL_ENGINE_PIPELINE_PROGRESS_SINK_H_

#include <cstdint>

namespace vantrel {

// A run counts its work in logical chunks of 6000 bytes: it calls
// beginProgress(positionCount / 6000 + 5) once, before reading, then
// stepProgress() once per chunk, however it really reads. For large files the
// steps outnumber that maximum (each chunk advances 6000 - width positions);
// a display should keep its bar full rather than wrap.
class ProgressSink {
 public:
  virtual ~ProgressSink() = default;
  virtual void beginProgress(std::int64_t max) = 0;
  virtual void stepProgress() = 0;
  // True when whoever watches the run wants it to stop: the reading
  // pipeline asks once per segment, on the thread that started the run, and
  // stops as after a failure (PipelineFailure::cancelled).
  virtual bool cancelled() const { return false; }
};

// A sink that shows nothing.
class NullProgress final : public ProgressSink {
 public:
  void beginProgress(std::int64_t) override {}
  void stepProgress() override {}
};

// Counts the chunk steps of a run of `positionCount` positions of `width`
// bytes, so that a reader with buffers of any size can call stepProgress() at
// the moments a 6000-byte chunked reader would have.
class ChunkSchedule {
 public:
  static constexpr std::int64_t kChunkBytes = 6000;

  ChunkSchedule(std::uint64_t positionCount, int width);

  // The maximum handed to beginProgress.
  std::int64_t progressMax() const { return progressMax_; }
  // The number of chunks, and so of steps, in the whole run.
  std::uint64_t chunkCount() const { return chunkCount_; }
  // Calls stepProgress() for every chunk that ends at or before `done`
  // positions and has not been stepped yet.
  void advanceTo(std::uint64_t done, ProgressSink& sink);

 private:
  std::uint64_t positionCount_;
  std::uint64_t stride_;      // positions in a full chunk
  std::uint64_t fullChunks_;  // chunks of 6000 bytes before the final one
  std::uint64_t chunkCount_;
  std::uint64_t stepped_ = 0;
  std::int64_t progressMax_;
};

}  // namespace vantrel

#endif  // VANTREL_ENGINE_PIPELINE_PROGRESS_SINK_H_
