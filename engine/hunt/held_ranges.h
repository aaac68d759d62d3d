// The bytes of a step's new snapshot that one of its readers read, held for
// the others: the follow reads each candidate's neighbourhood at its old
// offset, and where the candidate did not move those are the very bytes the
// list's test and the neighbourhoods kept for the next step read again.
// What is held is what the file gave; a range not held is read as before,
// so that holding changes no result, only how often a byte is read.
#ifndef VANTREL_ENGINE_HUNT_HELD_RANGES_H_
#define VANTREL_ENGINE_HUNT_HELD_RANGES_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/hunt/offset_map.h"

namespace vantrel {

// The bytes held, at most this many (counting what says where each range
// is), whatever the snapshot's size or the list's length: with the rest
// of a step that follows the longest list, under 64 MiB.
inline constexpr std::size_t kMostHeldBytes = std::size_t{16} << 20;

// Ranges of one snapshot file and their bytes.
class HeldRanges {
 public:
  explicit HeldRanges(std::size_t mostBytes = kMostHeldBytes) : most_(mostBytes) {}

  // Forgets everything, and holds from now on the bytes of the file at
  // `path` of `size` bytes.
  void reset(const std::string& path, std::uint64_t size);
  // Forgets everything, and holds nothing.
  void clear();
  // Whether what is held is of the file at `path` as it was at `size` bytes.
  bool isOf(const std::string& path, std::uint64_t size) const {
    return open_ && path == path_ && size == size_;
  }

  // Holds `ranges` (each within the file), whose bytes are `bytes`, one
  // range after the other; ranges past the budget are not held. A range
  // that meets or overlaps the one held last, in offset order, extends it.
  void add(std::span<const ByteRange> ranges, const unsigned char* bytes);

  // Makes what is held ready to be found (once all of it is added).
  void seal();

  // The bytes [offset, offset + n) where held in one piece; else null
  // (also before seal(), where ranges were added out of order). Safe from
  // several threads while nothing is added.
  const unsigned char* find(std::uint64_t offset, std::size_t n) const;

  // The bytes held, with what says where each range is.
  std::size_t usedBytes() const { return used_; }

 private:
  struct Held {
    std::uint64_t offset = 0;
    std::size_t length = 0;
    unsigned char* bytes = nullptr;
  };
  // Room for n bytes right after the block's last, or in a new block.
  unsigned char* room(std::size_t n);

  std::size_t most_;
  std::string path_;
  std::uint64_t size_ = 0;
  bool open_ = false;
  // In the order added; `sorted_` while each starts after the one before.
  std::vector<Held> held_;
  bool sorted_ = true;
  std::vector<std::unique_ptr<unsigned char[]>> blocks_;
  std::size_t blockUsed_ = 0, blockSize_ = 0;
  std::size_t blocksBytes_ = 0;
  // The blocks' bytes and the entries' room.
  std::size_t used_ = 0;
};

// A snapshot read through `file` that serves the ranges `held` holds of it
// from memory, and, where `keep`, holds the ranges readMany() reads (a
// range read alone, by read(), is not held: those are the map's scans).
// `held` must be of `file`'s snapshot (HeldRanges::isOf).
class HeldSnapshot final : public SnapshotBytes {
 public:
  HeldSnapshot(SnapshotBytes& file, HeldRanges& held, bool keep)
      : file_(file), held_(held), keep_(keep) {}

  std::uint64_t size() const override { return file_.size(); }
  bool read(std::uint64_t offset, std::size_t n, unsigned char* out) override;
  bool readMany(std::span<const ByteRange> ranges, unsigned char* out) override;

 private:
  SnapshotBytes& file_;
  HeldRanges& held_;
  bool keep_;
  std::vector<ByteRange> missing_;
  std::vector<unsigned char*> targets_;
  std::vector<unsigned char> bytes_;
};

}  // namespace vantrel

#endif  // VANTREL_ENGINE_HUNT_HELD_RANGES_H_
