// How a hunt reads and scans: where files come from, threads, and the sizes
// tests choose.
#ifndef VANTREL_ENGINE_HUNT_HUNT_OPTIONS_H_
#define VANTREL_ENGINE_HUNT_HUNT_OPTIONS_H_

#include <cstddef>
#include <cstdint>

#include "engine/hunt/hunt_vocabulary.h"
#include "engine/io/file_access.h"
#include "engine/pipeline/progress_sink.h"

namespace vantrel {

// Progress of a step, with a way to stop it: a step whose sink says
// cancelled() stops within a segment of reading and leaves the hunt at its
// previous step (HuntFailure::Cancelled).
using HuntProgress = ProgressSink;

struct HuntOptions {
  // Where files come from; null for the real file system.
  FileAccess* access = nullptr;
  static constexpr int kAutomatic = -1;
  int threads = kAutomatic;
  // Positions per segment of reading; 0 chooses. Tests choose small ones.
  std::size_t segmentBytes = 0;
  HuntScanPath path = HuntScanPath::Fast;
  // The most bytes a step keeps its candidates in as a list before it keeps
  // bitmaps and a copy of the snapshot instead; 0 chooses (the size the
  // bitmaps would take). Any limit leaves the same candidates.
  std::uint64_t listBytes = 0;
  // At start only: the most bytes of a snapshot the hunt keeps, for the
  // checksums write keeps true (the folder records it); 0 chooses
  // kDefaultKeepBytes.
  std::uint64_t keepBytes = 0;
};

}  // namespace vantrel

#endif  // VANTREL_ENGINE_HUNT_HUNT_OPTIONS_H_
