// Where the bytes of one snapshot went in the next: the content the two
// share, found as a binary delta finds it, and from it the new offset of an
// old one.
//
// The new snapshot is read once, front to back. While its bytes go on
// matching the old ones at the current shift they extend the current run;
// where they stop, the bytes that follow are looked for at the same shift
// (a value changed in place), where the old bytes resume (an insertion),
// and through a rolling hash among blocks of the old snapshot, near the
// break first (a deletion) and then anywhere (a block that moved); a block
// found is extended both ways, byte by byte. Only runs of at least
// `blockBytes` equal bytes count as shared, so unrelated snapshots share
// nothing.
//
// Memory is bounded whatever the sizes: the old snapshot's blocks are
// indexed within `indexBytes` (at every offset, or for a large snapshot
// every s-th, so that a run that moved and is shorter than s + blockBytes
// may go unfound), the reading
// buffers are fixed, and past `maxRuns` shared runs the rest of the new
// snapshot maps nothing.
#ifndef VANTREL_ENGINE_HUNT_OFFSET_MAP_H_
#define VANTREL_ENGINE_HUNT_OFFSET_MAP_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "engine/pipeline/progress_sink.h"

namespace vantrel {

// Bytes [offset, offset + length) of a snapshot.
struct ByteRange {
  std::uint64_t offset = 0;
  std::size_t length = 0;
};

// A snapshot's bytes, read where asked (the previous snapshot as the hunt
// keeps it, or the new one as a file).
class SnapshotBytes {
 public:
  virtual std::uint64_t size() const = 0;
  // Reads [offset, offset + n), which lies within size(); false where the
  // bytes cannot be had (the reader keeps why).
  [[nodiscard]] virtual bool read(std::uint64_t offset, std::size_t n, unsigned char* out) = 0;
  // Whether [offset, offset + n) is there to be read at all: false for the
  // bytes a hunt did not keep of a snapshot it kept only in part.
  virtual bool holds(std::uint64_t offset, std::size_t n) const {
    return offset <= size() && n <= size() - offset;
  }
  // Reads each of `ranges` (each within size(), in offset order) into
  // `out`, one after the other; false where one cannot be read. One read()
  // each, unless the bytes can be had better (a file read at several
  // offsets at once).
  [[nodiscard]] virtual bool readMany(std::span<const ByteRange> ranges, unsigned char* out);

 protected:
  ~SnapshotBytes() = default;
};

// Bytes in memory.
class MemorySnapshot final : public SnapshotBytes {
 public:
  MemorySnapshot(const unsigned char* data, std::size_t size) : data_(data), size_(size) {}
  std::uint64_t size() const override { return size_; }
  bool read(std::uint64_t offset, std::size_t n, unsigned char* out) override;

 private:
  const unsigned char* data_;
  std::size_t size_;
};

struct OffsetMapOptions {
  // The shortest run of equal bytes that counts as shared.
  std::size_t blockBytes = 16;
  // The old snapshot's block index, at most.
  std::size_t indexBytes = std::size_t{4} << 20;
  // Each reading buffer (one for each snapshot).
  std::size_t bufferBytes = std::size_t{64} << 10;
  std::size_t maxRuns = std::size_t{1} << 19;
};

// One run of bytes the two snapshots share.
struct SharedRun {
  std::uint64_t oldStart = 0;
  std::uint64_t newStart = 0;
  std::uint64_t length = 0;
};

// What a step keeps of a snapshot for the next step's map, so that the map
// need not read the whole old snapshot to index it: the hashes of its
// blocks, built while the snapshot was read as the new one. Slots are 0 or
// (check << 32 | block number + 1), open addressing in a power of two of
// them; block k starts at k * stride. An index that is not the old
// snapshot's costs only time: every block it points to is checked.
struct SnapshotIndex {
  std::uint64_t snapshotSize = 0;
  std::uint64_t blockBytes = 0;
  std::uint64_t stride = 1;
  std::vector<std::uint64_t> slots;  // empty: no index
};

enum class OffsetMapFailure { None, OldUnreadable, NewUnreadable, OutOfMemory, Cancelled };

// A value of the old snapshot whose new place is wanted: `width` bytes (at
// least 1) at `offset`.
struct MapPlace {
  std::uint64_t offset = 0;
  std::uint64_t width = 1;
};

// The map around given places only (OffsetMap::around).
struct AroundOptions {
  // The shortest run of equal bytes that counts as shared (taken down to a
  // power of two, at most 64).
  std::size_t blockBytes = 16;
  // The old bytes on each side of a place that are compared with the new
  // snapshot (its neighbourhood); the only old bytes read.
  std::size_t reachBytes = 64;
  // The new bytes looked through on each side of a place before its
  // neighbourhood is looked for in the whole new snapshot.
  std::size_t windowBytes = 32 * 1024;
  // The new bytes looked through near places, at most, before the rest are
  // left to the pass over the whole new snapshot.
  std::uint64_t nearBytes = 4 * 1024 * 1024;
  // The neighbourhoods one pass over the whole new snapshot looks for, at
  // most (more take more passes).
  std::size_t passBytes = 4 * 1024 * 1024;
  // The reading buffer of the new snapshot.
  std::size_t bufferBytes = 64 * 1024;
  // A new snapshot of at most this many bytes is read once, whole, and its
  // blocks indexed where a place is looked for beyond the shifts tried;
  // else it is read where asked (0: always where asked). The sides found
  // are the same either way.
  std::uint64_t holdBytes = 2 * 1024 * 1024;
  // Whether every place is first tested at shift 0 in one ordered sweep,
  // many places' bytes read at once; only those not found there go on.
  // The sides found are the same either way.
  bool sweep = true;
};

class OffsetMap {
 public:
  // The map of two snapshots that share nothing.
  OffsetMap() = default;

  // Reads both snapshots and finds what they share. `progress` (or null) is
  // asked whether to stop once per buffer of the new snapshot; it is not
  // stepped. `oldIndex`, where given, is the old snapshot's index as the
  // step before kept it (one of another size or block is not used);
  // `newIndex`, where given, receives the new snapshot's, for the next step
  // (the map then reads all of the new snapshot; empty where it could not
  // be built). On failure *out and *newIndex are left as they were.
  [[nodiscard]] static OffsetMapFailure build(SnapshotBytes& oldBytes, SnapshotBytes& newBytes,
                                              const OffsetMapOptions& options,
                                              const ProgressSink* progress, OffsetMap* out,
                                              const SnapshotIndex* oldIndex = nullptr,
                                              SnapshotIndex* newIndex = nullptr);

  // A map from runs already known (in any order; where two runs hold the
  // same old bytes, the longer one is kept there) between snapshots of
  // `oldSize` and `newSize` bytes.
  static OffsetMap fromRuns(std::vector<SharedRun> runs, std::uint64_t oldSize,
                            std::uint64_t newSize);

  // Where the value of `width` bytes (at least 1) at old offset `offset`
  // is found again, side by side:
  //   whole: its bytes lie in one shared run (start is then its place);
  //   start: the new offset of its start, from the run that holds the byte
  //          before it (or its first byte), or 0 for a value at the start of
  //          the old snapshot;
  //   end:   the new offset just past it, from the run that holds the byte
  //          after it (or its last byte), or the new snapshot's size for a
  //          value at the old snapshot's end.
  // A side not found, or one that would fall before the start of the file,
  // is nothing.
  struct Sides {
    bool whole = false;
    std::optional<std::uint64_t> start, end;
  };
  Sides sides(std::uint64_t offset, std::uint64_t width) const;

  // The new offset of a value of a fixed width: its start where it is found
  // whole or on both sides (a value changed in place keeps its place after
  // what precedes it). Nothing otherwise: the value is then tested where it
  // was. The value may pass the end of the new snapshot; the caller checks.
  std::optional<std::uint64_t> map(std::uint64_t offset, std::uint64_t width) const;

  // Each place's sides (as sides() gives them), found around it alone: the
  // block of `blockBytes` just before the place and the one just after it
  // (its anchors) are looked for in the new snapshot; each side is given by
  // its own anchor's copy, and the value's bytes are whole where either
  // copy's equal bytes reach over them. An anchor is looked for at the
  // shifts tried so far (0, then those other places moved by), where it is
  // taken as a delta goes on at its shift; else near the place, then, for
  // what is not found whole, once through the whole new snapshot: the copy
  // whose equal bytes reach furthest through the neighbourhood, the nearest
  // of those that reach its end; a copy equalled by another that does not
  // reach it is a piece the snapshot repeats, and no side. Only the
  // neighbourhoods of the old snapshot are read (a place whose
  // neighbourhood the old bytes do not hold is not found), and where a copy
  // lies elsewhere, the old bytes there where held. Of the new snapshot,
  // the places' bytes at shift 0 are read many at once (readMany()), or the
  // whole of it once where it is small (holdBytes). `places` in offset
  // order; *out one for each. Memory is bounded by the options, whatever
  // the sizes. On failure *out is left as it was.
  [[nodiscard]] static OffsetMapFailure around(SnapshotBytes& oldBytes, SnapshotBytes& newBytes,
                                               const std::vector<MapPlace>& places,
                                               const AroundOptions& options,
                                               const ProgressSink* progress,
                                               std::vector<Sides>* out);
  // The new offset of a value of a fixed width from its sides, as map()
  // gives it.
  static std::optional<std::uint64_t> placeOf(const Sides& sides);

  // The shared runs, in old-offset order, none overlapping in old offsets.
  const std::vector<SharedRun>& runs() const { return runs_; }

 private:
  const SharedRun* runAt(std::uint64_t oldOffset) const;
  std::vector<SharedRun> runs_;
  std::uint64_t oldSize_ = 0, newSize_ = 0;
};

}  // namespace vantrel

#endif  // VANTREL_ENGINE_HUNT_OFFSET_MAP_H_
