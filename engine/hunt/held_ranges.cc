// Held ranges live in blocks of a fixed size, never moved once written, so
// that a pointer find() gives stays good while more are added, and the
// memory held is what the blocks take, counted against the budget with
// the entries that say where each range is. The follow reads its ranges
// in offset order, a batch at a time: a range that meets the one before is
// joined to it, so that the neighbourhoods kept for the next step (joined
// where they meet) are found whole. Ranges read at a shift come after
// those of their batch; the entries are sorted once reading is done.
#include "engine/hunt/held_ranges.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace vantrel {
namespace {

constexpr std::size_t kBlockBytes = std::size_t{1} << 20;
// How many entries before the one that starts at or before an offset are
// looked at for one that holds it (ranges read at a shift may lie inside
// others).
constexpr std::size_t kLookBack = 4;

}  // namespace

void HeldRanges::reset(const std::string& path, std::uint64_t size) {
  clear();
  path_ = path;
  size_ = size;
  open_ = true;
}

void HeldRanges::clear() {
  held_.clear();
  held_.shrink_to_fit();
  blocks_.clear();
  blockUsed_ = blockSize_ = 0;
  used_ = blocksBytes_ = 0;
  sorted_ = true;
  open_ = false;
  path_.clear();
  size_ = 0;
}

unsigned char* HeldRanges::room(std::size_t n) {
  if (!blocks_.empty() && blockSize_ - blockUsed_ >= n) {
    unsigned char* at = blocks_.back().get() + blockUsed_;
    blockUsed_ += n;
    return at;
  }
  const std::size_t size = std::max(n, kBlockBytes);
  if (used_ > most_ || size > most_ - used_) return nullptr;
  std::unique_ptr<unsigned char[]> block(new (std::nothrow) unsigned char[size]);
  if (!block) return nullptr;
  try {
    blocks_.push_back(std::move(block));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  used_ += size;
  blocksBytes_ += size;
  blockSize_ = size;
  blockUsed_ = n;
  return blocks_.back().get();
}

void HeldRanges::add(std::span<const ByteRange> ranges, const unsigned char* bytes) {
  if (!open_) return;
  for (const ByteRange& r : ranges) {
    const unsigned char* from = bytes;
    bytes += r.length;
    if (r.length == 0 || r.offset > size_ || r.length > size_ - r.offset) continue;
    if (!held_.empty()) {
      Held& last = held_.back();
      const std::uint64_t lastEnd = last.offset + last.length;
      const bool atBlockEnd =
          !blocks_.empty() && last.bytes + last.length == blocks_.back().get() + blockUsed_;
      if (r.offset >= last.offset && r.offset <= lastEnd) {
        const std::uint64_t end = r.offset + r.length;
        if (end <= lastEnd) continue;  // held already
        const auto more = static_cast<std::size_t>(end - lastEnd);
        if (atBlockEnd && blockSize_ - blockUsed_ >= more) {
          std::memcpy(last.bytes + last.length, from + (lastEnd - r.offset), more);
          blockUsed_ += more;
          last.length += more;
          continue;
        }
      }
    }
    // An entry of its own, where the entries' room (twice as many once they
    // fill what they have) stays within the budget too.
    const std::size_t entries = held_.size() < held_.capacity()
                                    ? held_.capacity()
                                    : std::max<std::size_t>(2 * held_.capacity(), 64);
    const std::size_t entryBytes = entries * sizeof(Held);
    if (entryBytes > most_ || blocksBytes_ > most_ - entryBytes) return;
    used_ = blocksBytes_ + entryBytes;
    unsigned char* at = room(r.length);
    if (at == nullptr) return;
    try {
      if (held_.size() == held_.capacity()) held_.reserve(entries);
      held_.push_back({r.offset, r.length, at});
    } catch (const std::bad_alloc&) {
      return;
    }
    std::memcpy(at, from, r.length);
    if (held_.size() >= 2 && r.offset < held_[held_.size() - 2].offset) sorted_ = false;
  }
}

void HeldRanges::seal() {
  if (sorted_) return;
  std::stable_sort(held_.begin(), held_.end(),
                   [](const Held& a, const Held& b) { return a.offset < b.offset; });
  sorted_ = true;
}

const unsigned char* HeldRanges::find(std::uint64_t offset, std::size_t n) const {
  if (!open_ || !sorted_ || held_.empty()) return nullptr;
  // The first entry that starts after `offset`; those before it may hold it.
  auto it = std::upper_bound(held_.begin(), held_.end(), offset,
                             [](std::uint64_t o, const Held& h) { return o < h.offset; });
  for (std::size_t k = 0; k < kLookBack && it != held_.begin(); ++k) {
    --it;
    if (offset - it->offset <= it->length && n <= it->length - (offset - it->offset))
      return it->bytes + (offset - it->offset);
  }
  return nullptr;
}

bool HeldSnapshot::read(std::uint64_t offset, std::size_t n, unsigned char* out) {
  if (!keep_) {
    if (const unsigned char* at = held_.find(offset, n)) {
      std::memcpy(out, at, n);
      return true;
    }
  }
  return file_.read(offset, n, out);
}

bool HeldSnapshot::readMany(std::span<const ByteRange> ranges, unsigned char* out) {
  if (keep_) {
    if (!file_.readMany(ranges, out)) return false;
    held_.add(ranges, out);
    return true;
  }
  // The ranges held are copied; the others read together, as the file
  // reads many.
  missing_.clear();
  targets_.clear();
  std::size_t total = 0;
  for (const ByteRange& r : ranges) {
    if (const unsigned char* at = held_.find(r.offset, r.length)) {
      if (r.length != 0) std::memcpy(out, at, r.length);
    } else {
      missing_.push_back(r);
      targets_.push_back(out);
      total += r.length;
    }
    out += r.length;
  }
  if (missing_.empty()) return true;
  bytes_.resize(total);
  if (!file_.readMany(missing_, bytes_.data())) return false;
  const unsigned char* from = bytes_.data();
  for (std::size_t k = 0; k < missing_.size(); ++k) {
    if (missing_[k].length != 0) std::memcpy(targets_[k], from, missing_[k].length);
    from += missing_[k].length;
  }
  return true;
}

}  // namespace vantrel
