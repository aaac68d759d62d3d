#include "engine/pipeline/progress_sink.h"

namespace vantrel {

// A 6000-byte chunked reader examines 6000 - width positions per full chunk
// (the next chunk starts width bytes before the end of the previous one) and
// takes what is left, fewer than 6000 positions, as its final chunk.
ChunkSchedule::ChunkSchedule(std::uint64_t positionCount, int width)
    : positionCount_(positionCount),
      stride_(static_cast<std::uint64_t>(kChunkBytes - width)),
      fullChunks_(positionCount >= static_cast<std::uint64_t>(kChunkBytes)
                      ? (positionCount - kChunkBytes) / stride_ + 1
                      : 0),
      chunkCount_(positionCount == 0 ? 0 : fullChunks_ + 1),
      progressMax_(static_cast<std::int64_t>(positionCount / kChunkBytes) + 5) {}

void ChunkSchedule::advanceTo(std::uint64_t done, ProgressSink& sink) {
  std::uint64_t due = done >= positionCount_ ? chunkCount_ : done / stride_;
  if (due > fullChunks_ && done < positionCount_) due = fullChunks_;
  for (; stepped_ < due; ++stepped_) sink.stepProgress();
}

}  // namespace vantrel
