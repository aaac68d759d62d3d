#include "engine/hunt/offset_map.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <new>

namespace vantrel {

bool MemorySnapshot::read(std::uint64_t offset, std::size_t n, unsigned char* out) {
  if (offset > size_ || n > size_ - offset) return false;
  if (n > 0) std::memcpy(out, data_ + offset, n);
  return true;
}

bool SnapshotBytes::readMany(std::span<const ByteRange> ranges, unsigned char* out) {
  for (const ByteRange& r : ranges) {
    if (r.length > 0 && !read(r.offset, r.length, out)) return false;
    out += r.length;
  }
  return true;
}

namespace {

class StreamIndexer;
void feedIndexer(StreamIndexer* indexer, std::uint64_t at, const unsigned char* p, std::size_t n);

// A window of a snapshot's bytes, moved forward (or anywhere) on demand. The
// bytes kept are [start_, start_ + length_).
class Window {
 public:
  Window(SnapshotBytes& source, std::size_t capacity) : source_(source), capacity_(capacity) {}

  bool allocate() {
    try {
      buffer_.resize(capacity_);
    } catch (const std::bad_alloc&) {
      return false;
    }
    return true;
  }

  // Makes [at, at + need) available (clipped to the snapshot's end), keeping
  // at least `back` bytes before `at` where the snapshot has them. `need`
  // plus `back` must fit the capacity. False where the bytes cannot be read.
  bool ensure(std::uint64_t at, std::size_t need, std::size_t back) {
    const std::uint64_t size = source_.size();
    const std::uint64_t want = std::min<std::uint64_t>(size, at + need);
    const std::uint64_t keepFrom = at > back ? at - back : 0;
    if (keepFrom >= start_ && want <= start_ + length_) return true;
    std::uint64_t from = keepFrom;
    std::size_t kept = 0;
    if (keepFrom >= start_ && keepFrom < start_ + length_) {
      // Moving forward: keep what is already read.
      kept = static_cast<std::size_t>(start_ + length_ - keepFrom);
      std::memmove(buffer_.data(), buffer_.data() + (keepFrom - start_), kept);
    }
    const std::size_t more =
        static_cast<std::size_t>(std::min<std::uint64_t>(capacity_ - kept, size - from - kept));
    if (more > 0 && !source_.read(from + kept, more, buffer_.data() + kept)) {
      start_ = 0;
      length_ = 0;
      return false;
    }
    if (more > 0 && indexer_ != nullptr)
      feedIndexer(indexer_, from + kept, buffer_.data() + kept, more);
    start_ = from;
    length_ = kept + more;
    return true;
  }

  // Every byte read from now on also goes to `indexer`, in the order read.
  void feedTo(StreamIndexer* indexer) { indexer_ = indexer; }

  // The byte at `offset`, which ensure() made available.
  const unsigned char* at(std::uint64_t offset) const { return buffer_.data() + (offset - start_); }
  std::uint64_t start() const { return start_; }
  std::uint64_t end() const { return start_ + length_; }

 private:
  SnapshotBytes& source_;
  std::size_t capacity_;
  std::vector<unsigned char> buffer_;
  std::uint64_t start_ = 0;
  std::size_t length_ = 0;
  StreamIndexer* indexer_ = nullptr;
};

constexpr std::uint64_t kMultiplier = 0x100000001B3ull;

// The rolling hash of a block: a polynomial in kMultiplier over the bytes
// (each plus one, so that runs of zeros differ by length), modulo 2^64;
// mixed before use, since its low bits depend only on the bytes' low bits.
std::uint64_t hashBlock(const unsigned char* p, std::size_t n) {
  std::uint64_t h = 0;
  for (std::size_t i = 0; i < n; ++i) h = h * kMultiplier + p[i] + 1;
  return h;
}

std::uint64_t mix(std::uint64_t h) {
  h ^= h >> 31;
  h *= 0xBF58476D1CE4E5B9ull;
  h ^= h >> 29;
  h *= 0x94D049BB133111EBull;
  return h ^ (h >> 32);
}

class Roller {
 public:
  explicit Roller(std::size_t block) {
    for (std::size_t i = 1; i < block; ++i) power_ *= kMultiplier;
  }
  // The hash of the block one byte on: `out` leaves it, `in` joins it.
  std::uint64_t roll(std::uint64_t h, unsigned char out, unsigned char in) const {
    return (h - (std::uint64_t{out} + 1) * power_) * kMultiplier + in + 1;
  }

 private:
  std::uint64_t power_ = 1;
};

// Blocks of a range of a snapshot, every stride-th offset (SnapshotIndex
// gives the slots' form), the first block of each hash kept.
class BlockIndex {
 public:
  // Room for the blocks that start in [from, end - block] at every
  // stride-th offset, as many as half of the slots `indexBytes` holds (a
  // power of two, at least 1024); every offset where the budget allows: the
  // first copy of a block past `from` is then the nearest one, which for a
  // piece the snapshot repeats (a record's padding, a tag) is the one that
  // belongs there. False where memory is short.
  bool prepare(std::uint64_t from, std::uint64_t end, std::size_t block, std::size_t indexBytes) {
    from_ = from;
    const std::uint64_t positions = end - from - block + 1;
    std::size_t slots = 1024;
    while (slots < 2 * positions && slots * 2 * sizeof(std::uint64_t) <= indexBytes &&
           slots < (std::size_t{1} << 30))
      slots *= 2;
    const std::uint64_t most = slots / 2;
    own_.snapshotSize = end;
    own_.blockBytes = block;
    own_.stride = std::max<std::uint64_t>(1, (positions + most - 1) / most);
    blocks_ = (positions + own_.stride - 1) / own_.stride;
    if (own_.slots.size() != slots) {
      try {
        own_.slots.assign(slots, 0);
      } catch (const std::bad_alloc&) {
        return false;
      }
    } else {
      std::fill(own_.slots.begin(), own_.slots.end(), 0);
    }
    use_ = &own_;
    return true;
  }

  // Indexes the range prepare() was given, reading it from `old`. False,
  // with *readFailed, where it cannot be read.
  bool fill(Window& old, std::size_t block, const Roller& roller, bool* readFailed) {
    const std::uint64_t stride = own_.stride;
    for (std::uint64_t k = 0; k < blocks_;) {
      if (!old.ensure(from_ + k * stride, block, 0)) {
        *readFailed = true;
        return false;
      }
      // Every block that lies wholly in the window, with one rolling hash
      // where the blocks are every offset.
      const std::uint64_t windowEnd = old.end();
      std::uint64_t h = 0;
      bool rolling = false;
      for (; k < blocks_ && from_ + k * stride + block <= windowEnd; ++k) {
        const std::uint64_t p = from_ + k * stride;
        if (stride == 1 && rolling) {
          h = roller.roll(h, *old.at(p - 1), *old.at(p + block - 1));
        } else {
          h = hashBlock(old.at(p), block);
          rolling = true;
        }
        insert(mix(h), k);
      }
    }
    built_ = true;
    return true;
  }

  // Uses an index kept from before, which outlives this one.
  void adopt(const SnapshotIndex& kept) {
    from_ = 0;
    use_ = &kept;
    built_ = true;
  }

  bool built() const { return built_; }
  std::uint64_t stride() const { return use_->stride; }
  std::uint64_t blocks() const { return blocks_; }
  SnapshotIndex release() { return std::move(own_); }

  void insert(std::uint64_t mixed, std::uint64_t block) {
    std::vector<std::uint64_t>& slots = own_.slots;
    const std::size_t mask = slots.size() - 1;
    const std::uint32_t check = static_cast<std::uint32_t>(mixed >> 32) | 1u;
    for (std::size_t s = static_cast<std::size_t>(mixed & mask);; s = (s + 1) & mask) {
      const std::uint64_t e = slots[s];
      if (e == 0) {
        slots[s] = std::uint64_t{check} << 32 | (block + 1);
        return;
      }
      if (static_cast<std::uint32_t>(e >> 32) == check) return;
    }
  }

  // The offsets of blocks whose hash is `mixed`, for the caller to check:
  // calls f(offset) until it returns true.
  template <typename F>
  bool find(std::uint64_t mixed, F f) const {
    const std::vector<std::uint64_t>& slots = use_->slots;
    const std::size_t mask = slots.size() - 1;
    const std::uint32_t check = static_cast<std::uint32_t>(mixed >> 32) | 1u;
    for (std::size_t s = static_cast<std::size_t>(mixed & mask);; s = (s + 1) & mask) {
      const std::uint64_t e = slots[s];
      if (e == 0) return false;
      if (static_cast<std::uint32_t>(e >> 32) == check &&
          f(from_ + ((e & 0xFFFFFFFFu) - 1) * use_->stride))
        return true;
    }
  }

 private:
  SnapshotIndex own_;
  const SnapshotIndex* use_ = &own_;
  std::uint64_t from_ = 0;
  std::uint64_t blocks_ = 0;
  bool built_ = false;
};

// The index of the new snapshot, built from its bytes as the map reads
// them, in order, for the next step's map.
class StreamIndexer {
 public:
  StreamIndexer(std::size_t block, const Roller& roller) : block_(block), roller_(roller) {}

  bool start(std::uint64_t size, std::size_t indexBytes) {
    size_ = size;
    if (size < block_) return true;
    active_ = true;
    try {
      ring_.assign(block_, 0);
    } catch (const std::bad_alloc&) {
      return false;
    }
    return index_.prepare(0, size, block_, indexBytes);
  }

  // The snapshot's bytes [at, at + n), in order: `at` at most where the
  // bytes fed so far end.
  void feed(std::uint64_t at, const unsigned char* p, std::size_t n) {
    if (!active_ || broken_) return;
    // Bytes read again (a window moved back for its look-back) were fed
    // already; a gap would leave blocks out.
    if (at > fed_) {
      broken_ = true;
      return;
    }
    if (at + n <= fed_) return;
    p += fed_ - at;
    n -= static_cast<std::size_t>(fed_ - at);
    const std::uint64_t stride = index_.stride();
    if (stride >= block_) {
      // Blocks apart: each folded in as its bytes come, one at a time.
      const std::uint64_t end = fed_ + n;
      while (next_ < index_.blocks()) {
        const std::uint64_t start = next_ * stride;
        if (start + got_ >= end) break;
        const std::uint64_t from = std::max(start + got_, fed_);
        const std::uint64_t to = std::min<std::uint64_t>(start + block_, end);
        for (std::uint64_t x = from; x < to; ++x) h_ = h_ * kMultiplier + p[x - fed_] + 1;
        got_ = to - start;
        if (got_ < block_) break;
        index_.insert(mix(h_), next_++);
        got_ = 0;
        h_ = 0;
      }
    } else {
      // Blocks that overlap: one rolling hash over every offset.
      for (std::size_t i = 0; i < n; ++i) {
        const std::uint64_t pos = fed_ + i;  // the byte joining the block
        const std::size_t slot = static_cast<std::size_t>(pos % block_);
        h_ = pos < block_ ? h_ * kMultiplier + p[i] + 1 : roller_.roll(h_, ring_[slot], p[i]);
        ring_[slot] = p[i];
        if (pos + 1 < block_) continue;
        const std::uint64_t start = pos + 1 - block_;
        if (start % stride == 0 && start / stride < index_.blocks())
          index_.insert(mix(h_), start / stride);
      }
    }
    fed_ += n;
  }

  // The index, where every byte was fed in order.
  bool finish(SnapshotIndex* out) {
    if (!active_ || broken_ || fed_ != size_) return false;
    *out = index_.release();
    return true;
  }

 private:
  std::size_t block_;
  const Roller& roller_;
  BlockIndex index_;
  std::vector<unsigned char> ring_;
  std::uint64_t size_ = 0, fed_ = 0;
  std::uint64_t next_ = 0, got_ = 0, h_ = 0;
  bool active_ = false, broken_ = false;
};

void feedIndexer(StreamIndexer* indexer, std::uint64_t at, const unsigned char* p, std::size_t n) {
  indexer->feed(at, p, n);
}

std::int64_t shiftOf(const SharedRun& r) {
  return static_cast<std::int64_t>(r.newStart) - static_cast<std::int64_t>(r.oldStart);
}

// The old bytes a local index covers after a break, and its slots' bytes.
constexpr std::uint64_t kLocalWindow = 64 * 1024;
constexpr std::size_t kLocalIndexBytes = 2 * kLocalWindow * sizeof(std::uint64_t);

// The matcher's state over one pair of snapshots.
//
// Where a run breaks off (at old offset o), the next one is looked for in
// the order that costs least for the edits that are most common:
//   - the same shift: a value changed in place;
//   - the old bytes at o, wherever they come again: bytes inserted;
//   - once a block's worth of bytes has found neither, an index of the old
//     bytes just past o, which holds the nearest copy of a piece the
//     snapshots repeat (a tag, a key): bytes deleted, or a value that got
//     longer or shorter;
//   - and then an index of the whole old snapshot, built once and kept: a
//     block that moved from elsewhere.
// A snapshot whose bytes stayed in order (changed in place) is read once on
// each side and indexes nothing; the whole old snapshot is read a second
// time, for its index, only where a search outlasts a block.
// Only a long run (four blocks) moves the place the search starts from, so
// that pieces of text repeated everywhere do not lead it astray.
class Matcher {
 public:
  Matcher(SnapshotBytes& oldBytes, SnapshotBytes& newBytes, const OffsetMapOptions& options,
          const ProgressSink* progress)
      : oldSize_(oldBytes.size()),
        newSize_(newBytes.size()),
        block_(std::max<std::size_t>(1, options.blockBytes)),
        options_(options),
        buffer_(std::max(options.bufferBytes, 4 * block_ + 64)),
        progress_(progress),
        roller_(block_),
        indexer_(block_, roller_),
        oldRead_(oldBytes, buffer_),
        oldProbe_(oldBytes, buffer_),
        new_(newBytes, buffer_) {
    lookBack_ = buffer_ / 2;
  }

  OffsetMapFailure run(std::vector<SharedRun>* runs, const SnapshotIndex* oldIndex,
                       SnapshotIndex* newIndex) {
    if (!oldRead_.allocate() || !oldProbe_.allocate() || !new_.allocate())
      return OffsetMapFailure::OutOfMemory;
    if (newIndex != nullptr) {
      if (!indexer_.start(newSize_, options_.indexBytes)) return OffsetMapFailure::OutOfMemory;
      new_.feedTo(&indexer_);
    }
    if (oldIndex != nullptr && fits(*oldIndex)) global_.adopt(*oldIndex);
    const OffsetMapFailure f = match(runs);
    if (f != OffsetMapFailure::None) return f;
    if (newIndex != nullptr) {
      // The rest of the new snapshot, which the runs did not need, for its
      // index.
      while (new_.end() < newSize_) {
        if (!new_.ensure(new_.end(), 1, 0)) return OffsetMapFailure::NewUnreadable;
        if (progress_ != nullptr && progress_->cancelled()) return OffsetMapFailure::Cancelled;
      }
      if (!indexer_.finish(newIndex)) *newIndex = SnapshotIndex{};
    }
    return OffsetMapFailure::None;
  }

 private:
  // Whether a kept index is one of this old snapshot, as this map indexes.
  bool fits(const SnapshotIndex& kept) const {
    const std::size_t slots = kept.slots.size();
    return kept.snapshotSize == oldSize_ && kept.blockBytes == block_ && kept.stride >= 1 &&
           slots >= 1024 && (slots & (slots - 1)) == 0;
  }

  OffsetMapFailure match(std::vector<SharedRun>* runs) {
    if (oldSize_ < block_ || newSize_ < block_) return OffsetMapFailure::None;
    std::uint64_t n = 0;
    std::uint64_t runEnd = 0;  // no run starts before the end of the last
    std::int64_t shift = 0;    // new - old of the last run
    // Where the last run broke off (at first, both starts).
    std::uint64_t breakNew = 0, breakOld = 0;
    std::uint64_t resumeHash = 0;
    bool resumable = false, localBuilt = false;
    if (!startSearch(0, &resumable, &resumeHash)) return failure_;
    std::uint64_t h = 0;
    bool hashed = false;
    std::uint64_t checkedAt = UINT64_MAX;
    while (n + block_ <= newSize_ && runs->size() < options_.maxRuns) {
      if (!new_.ensure(n, block_ + 1, lookBack_)) return OffsetMapFailure::NewUnreadable;
      if (new_.start() != checkedAt) {
        checkedAt = new_.start();
        if (progress_ != nullptr && progress_->cancelled()) return OffsetMapFailure::Cancelled;
      }
      std::uint64_t found = 0;
      bool have = false;
      const std::int64_t o = static_cast<std::int64_t>(n) - shift;
      if (o >= 0 && static_cast<std::uint64_t>(o) + block_ <= oldSize_) {
        const std::uint64_t uo = static_cast<std::uint64_t>(o);
        if (!oldProbe_.ensure(uo, block_, 0)) return OffsetMapFailure::OldUnreadable;
        if (*oldProbe_.at(uo) == *new_.at(n) &&
            std::memcmp(oldProbe_.at(uo), new_.at(n), block_) == 0) {
          found = uo;
          have = true;
        }
      }
      if (!have) {
        if (!hashed) {
          h = hashBlock(new_.at(n), block_);
          hashed = true;
        }
        const std::uint64_t mixed = mix(h);
        const auto check = [&](std::uint64_t at) {
          if (!oldRead_.ensure(at, block_, lookBack_)) {
            failure_ = OffsetMapFailure::OldUnreadable;
            return true;
          }
          if (std::memcmp(oldRead_.at(at), new_.at(n), block_) != 0) return false;
          found = at;
          have = true;
          return true;
        };
        if (resumable && mixed == resumeHash) check(breakOld);
        if (!have && failure_ == OffsetMapFailure::None && n - breakNew >= block_ &&
            breakOld + block_ <= oldSize_) {
          if (!localBuilt) {
            localBuilt = true;
            bool readFailed = false;
            if (!local_.prepare(breakOld, std::min(oldSize_, breakOld + kLocalWindow), block_,
                                kLocalIndexBytes))
              return OffsetMapFailure::OutOfMemory;
            if (!local_.fill(oldRead_, block_, roller_, &readFailed))
              return OffsetMapFailure::OldUnreadable;
          }
          local_.find(mixed, check);
        }
        // Then the whole old snapshot (where the nearest copy past the
        // break is not the one: a block that moved back).
        if (!have && failure_ == OffsetMapFailure::None && n - breakNew >= block_) {
          if (!global_.built()) {
            bool readFailed = false;
            if (!global_.prepare(0, oldSize_, block_, options_.indexBytes))
              return OffsetMapFailure::OutOfMemory;
            if (!global_.fill(oldRead_, block_, roller_, &readFailed))
              return OffsetMapFailure::OldUnreadable;
            if (!new_.ensure(n, block_ + 1, lookBack_)) return OffsetMapFailure::NewUnreadable;
          }
          global_.find(mixed, check);
        }
        if (failure_ != OffsetMapFailure::None) return failure_;
      }
      if (!have) {
        if (n + block_ >= newSize_) break;
        h = roller_.roll(h, *new_.at(n), *new_.at(n + block_));
        ++n;
        continue;
      }
      // A run reaches back over the short runs since the last long one (a
      // repeated piece found before the place it belongs to), which give
      // way to it.
      SharedRun r;
      if (!extend(n, found, breakNew, &r)) return failure_;
      while (!runs->empty() && runs->back().newStart >= r.newStart) runs->pop_back();
      if (!runs->empty() && runs->back().newStart + runs->back().length > r.newStart)
        runs->back().length = r.newStart - runs->back().newStart;
      runs->push_back(r);
      runEnd = r.newStart + r.length;
      n = runEnd;
      hashed = false;
      // A short run may be a piece of text the snapshots repeat everywhere
      // (a tag, a key): the search goes on from the last long one.
      if (r.length >= 4 * block_) {
        shift = shiftOf(r);
        breakNew = runEnd;
        breakOld = r.oldStart + r.length;
        localBuilt = false;
        if (!startSearch(breakOld, &resumable, &resumeHash)) return failure_;
      }
    }
    return OffsetMapFailure::None;
  }

  // The hash of the old block at `breakOld`, where the search resumes.
  bool startSearch(std::uint64_t breakOld, bool* resumable, std::uint64_t* resumeHash) {
    *resumable = breakOld + block_ <= oldSize_;
    if (!*resumable) return true;
    if (!oldRead_.ensure(breakOld, block_, lookBack_)) return fail(OffsetMapFailure::OldUnreadable);
    *resumeHash = mix(hashBlock(oldRead_.at(breakOld), block_));
    return true;
  }

  // The run through new n and old o, which share a block: extended back to
  // (not before) newFloor, and forward as far as the bytes stay equal.
  bool extend(std::uint64_t n, std::uint64_t o, std::uint64_t newFloor, SharedRun* r) {
    std::uint64_t ns = n, os = o;
    while (ns > newFloor && os > 0) {
      if (ns - 1 < new_.start()) break;  // beyond the look-back
      if (!oldRead_.ensure(os - 1, 1, lookBack_)) return fail(OffsetMapFailure::OldUnreadable);
      if (*oldRead_.at(os - 1) != *new_.at(ns - 1)) break;
      --ns;
      --os;
    }
    std::uint64_t ne = n + block_, oe = o + block_;
    while (ne < newSize_ && oe < oldSize_) {
      if (!new_.ensure(ne, 1, 0)) return fail(OffsetMapFailure::NewUnreadable);
      if (!oldRead_.ensure(oe, 1, 0)) return fail(OffsetMapFailure::OldUnreadable);
      const std::size_t piece =
          static_cast<std::size_t>(std::min(new_.end() - ne, oldRead_.end() - oe));
      const unsigned char* a = new_.at(ne);
      const unsigned char* b = oldRead_.at(oe);
      if (std::memcmp(a, b, piece) == 0) {
        ne += piece;
        oe += piece;
        continue;
      }
      std::size_t k = 0;
      while (a[k] == b[k]) ++k;
      ne += k;
      oe += k;
      break;
    }
    r->oldStart = os;
    r->newStart = ns;
    r->length = ne - ns;
    return true;
  }

  bool fail(OffsetMapFailure f) {
    failure_ = f;
    return false;
  }

  std::uint64_t oldSize_, newSize_;
  std::size_t block_;
  OffsetMapOptions options_;
  std::size_t buffer_;  // each window's capacity: room for a block and the look-back
  const ProgressSink* progress_;
  Roller roller_;
  StreamIndexer indexer_;
  Window oldRead_;   // blocks found, and the runs' forward reading
  Window oldProbe_;  // the same shift as the last run, which moves forward
  Window new_;
  BlockIndex local_, global_;
  std::size_t lookBack_ = 0;
  OffsetMapFailure failure_ = OffsetMapFailure::None;
};

}  // namespace

OffsetMapFailure OffsetMap::build(SnapshotBytes& oldBytes, SnapshotBytes& newBytes,
                                  const OffsetMapOptions& options, const ProgressSink* progress,
                                  OffsetMap* out, const SnapshotIndex* oldIndex,
                                  SnapshotIndex* newIndex) {
  std::vector<SharedRun> runs;
  try {
    Matcher matcher(oldBytes, newBytes, options, progress);
    SnapshotIndex index;
    const OffsetMapFailure f = matcher.run(&runs, oldIndex, newIndex != nullptr ? &index : nullptr);
    if (f != OffsetMapFailure::None) return f;
    *out = fromRuns(std::move(runs), oldBytes.size(), newBytes.size());
    if (newIndex != nullptr) *newIndex = std::move(index);
  } catch (const std::bad_alloc&) {
    return OffsetMapFailure::OutOfMemory;
  }
  return OffsetMapFailure::None;
}

OffsetMap OffsetMap::fromRuns(std::vector<SharedRun> runs, std::uint64_t oldSize,
                              std::uint64_t newSize) {
  // Longest first, so that where two runs hold the same old bytes (a block
  // the new snapshot has twice) the one with more context keeps them; then
  // the smaller shift, then the earlier place.
  std::sort(runs.begin(), runs.end(), [](const SharedRun& a, const SharedRun& b) {
    if (a.length != b.length) return a.length > b.length;
    const std::int64_t sa = shiftOf(a), sb = shiftOf(b);
    const std::uint64_t ma = static_cast<std::uint64_t>(sa < 0 ? -sa : sa);
    const std::uint64_t mb = static_cast<std::uint64_t>(sb < 0 ? -sb : sb);
    if (ma != mb) return ma < mb;
    return a.newStart < b.newStart;
  });
  std::map<std::uint64_t, SharedRun> placed;
  for (const SharedRun& r : runs) {
    if (r.length == 0) continue;
    const std::uint64_t end = r.oldStart + r.length;
    std::uint64_t cur = r.oldStart;
    auto it = placed.upper_bound(cur);
    if (it != placed.begin()) {
      const auto& before = std::prev(it)->second;
      cur = std::max(cur, before.oldStart + before.length);
    }
    while (cur < end) {
      it = placed.lower_bound(cur);
      const std::uint64_t stop = it == placed.end() ? end : std::min(end, it->first);
      if (stop > cur) {
        placed.emplace(cur, SharedRun{cur, r.newStart + (cur - r.oldStart), stop - cur});
      }
      if (it == placed.end() || it->first >= end) break;
      cur = it->first + it->second.length;
    }
  }
  OffsetMap map;
  map.oldSize_ = oldSize;
  map.newSize_ = newSize;
  map.runs_.reserve(placed.size());
  for (const auto& [start, run] : placed) map.runs_.push_back(run);
  return map;
}

const SharedRun* OffsetMap::runAt(std::uint64_t oldOffset) const {
  auto it = std::upper_bound(runs_.begin(), runs_.end(), oldOffset,
                             [](std::uint64_t x, const SharedRun& r) { return x < r.oldStart; });
  if (it == runs_.begin()) return nullptr;
  --it;
  return oldOffset - it->oldStart < it->length ? &*it : nullptr;
}

OffsetMap::Sides OffsetMap::sides(std::uint64_t offset, std::uint64_t width) const {
  if (width == 0) width = 1;
  // The new offset of old offset `at` by the shift of run r.
  const auto moved = [](const SharedRun& r, std::uint64_t at) -> std::optional<std::uint64_t> {
    const std::int64_t shift = shiftOf(r);
    if (shift < 0 && static_cast<std::uint64_t>(-shift) > at) return std::nullopt;
    return static_cast<std::uint64_t>(static_cast<std::int64_t>(at) + shift);
  };
  Sides s;
  const SharedRun* inside = runAt(offset);
  const SharedRun* left = offset > 0 ? runAt(offset - 1) : nullptr;
  if (left == nullptr) left = inside;
  if (left != nullptr) {
    s.start = moved(*left, offset);
  } else if (offset == 0) {
    s.start = 0;
  }
  s.whole = inside != nullptr && offset + width - inside->oldStart <= inside->length;
  if (s.whole) s.start = moved(*inside, offset);
  const SharedRun* right = runAt(offset + width);
  if (right == nullptr) right = runAt(offset + width - 1);
  if (right != nullptr) {
    s.end = moved(*right, offset + width);
  } else if (offset + width == oldSize_) {
    s.end = newSize_;
  }
  return s;
}

std::optional<std::uint64_t> OffsetMap::map(std::uint64_t offset, std::uint64_t width) const {
  const Sides s = sides(offset, width);
  if (s.whole || (s.start && s.end)) return s.start;
  return std::nullopt;
}

}  // namespace vantrel
