// vantrel-bench-offset-map: the offset map of two snapshots, as a hunt's
// step builds it, for timing and peak memory.
//
//   vantrel-bench-offset-map OLD NEW [BUFFER [INDEX]]
//       Prints the shared runs' count and bytes; BUFFER: each reading
//       buffer's bytes, INDEX: the old snapshot's index at most (the map's
//       own choices without them). Exits 2 on any failure.
#include <cstdio>
#include <memory>
#include <string>

#include "engine/hunt/file_snapshot.h"
#include "engine/hunt/offset_map.h"
#include "engine/io/file_access.h"

int main(int argc, char** argv) {
  using namespace vantrel;
  if (argc < 3 || argc > 5) {
    std::fprintf(stderr, "usage: vantrel-bench-offset-map OLD NEW [BUFFER [INDEX]]\n");
    return 2;
  }
  FileAccess& access = systemFileAccess();
  IoFailure failure;
  std::unique_ptr<InputFile> oldFile = access.openInput(argv[1], &failure);
  if (!oldFile) {
    std::fprintf(stderr, "vantrel-bench-offset-map: cannot open %s: %s\n", argv[1],
                 failure.reason.c_str());
    return 2;
  }
  std::unique_ptr<InputFile> newFile = access.openInput(argv[2], &failure);
  if (!newFile) {
    std::fprintf(stderr, "vantrel-bench-offset-map: cannot open %s: %s\n", argv[2],
                 failure.reason.c_str());
    return 2;
  }
  FileSnapshot oldBytes(*oldFile), newBytes(*newFile);
  OffsetMapOptions options;
  if (argc >= 4) options.bufferBytes = std::stoul(argv[3]);
  if (argc >= 5) options.indexBytes = std::stoul(argv[4]);
  OffsetMap map;
  if (OffsetMap::build(oldBytes, newBytes, options, nullptr, &map) != OffsetMapFailure::None) {
    std::fprintf(stderr, "vantrel-bench-offset-map: failed: %s %s\n",
                 oldBytes.failure().reason.c_str(), newBytes.failure().reason.c_str());
    return 2;
  }
  unsigned long long shared = 0;
  for (const SharedRun& r : map.runs()) shared += r.length;
  std::printf("%zu runs, %llu bytes shared\n", map.runs().size(), shared);
  return 0;
}
