// OffsetMap::around: the map of a list's places only.
//
// A list's candidates are few next to a snapshot's bytes, and what a step
// needs to know is where each of them went, not where every byte did. So
// nothing of the whole old snapshot is indexed or read: each place's
// neighbourhood is read, and its two anchors (the blocks just before and
// just after the place) are looked for in the new snapshot, cheapest first:
//   - at the shifts other places moved by (0, then the latest): an edit
//     near the start of a file moves everything behind it alike, so one
//     search serves every place behind the edit;
//   - near the place (a window each side), for as many new bytes in all as
//     the options allow;
//   - then in one pass over the whole new snapshot for every place still
//     not found whole, all of their anchors at once.
// Most places did not move: every place is first tested at shift 0, the new
// bytes of a batch of places read at once (a file at several offsets at
// once), and only those not found there go on, in order, as above; a place
// found at shift 0 learns nothing and costs the others nothing, so the sides
// are those of one place at a time. A small new snapshot is read once,
// whole, and looked through in place; a window is then searched for the
// anchor's bytes themselves.
// Of the copies of an anchor, the one whose equal bytes reach furthest
// through the neighbourhood is taken, then the nearest to the old place,
// then the first: the choice does not depend on the order in which copies
// are met. A copy found whole on its own side (the left anchor's bytes
// equal back to the neighbourhood's start, the right one's forward to its
// end) stops the search for its place.
#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>
#include <new>
#include <optional>

#include "engine/hunt/offset_map.h"

namespace vantrel {
namespace {

// The shifts tried before a place is searched for: 0 and the latest.
constexpr std::size_t kMostShifts = 8;
// The places tested at shift 0 at once, and their old bytes at most (past
// a place's own).
constexpr std::size_t kSweepPlaces = 2048;
constexpr std::size_t kFirstSweepPlaces = 32;
constexpr std::size_t kSweepBytes = std::size_t{256} << 10;
// A hood's new bytes at a shift not read ahead.
constexpr std::size_t kNotRead = ~std::size_t{0};
// The largest new snapshot held whole, whatever the options.
constexpr std::uint64_t kMostHeld = std::uint64_t{1} << 31;

// A random word for each byte value (splitmix64 of it).
struct GearTable {
  std::uint64_t word[256];
  constexpr GearTable() : word() {
    for (std::uint64_t b = 0; b < 256; ++b) {
      std::uint64_t z = (b + 1) * 0x9E3779B97F4A7C15ull;
      z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
      z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
      word[b] = z ^ (z >> 31);
    }
  }
};
constexpr GearTable kGear;

// The rolling hash of a block of `block` bytes (a power of two up to 64):
// each byte's word shifted on by 64 / block bits a byte, so that a byte
// leaves the 64 bits exactly when it leaves the block, and rolling costs a
// shift and an add. Its top bits depend on every byte of the block.
std::uint64_t hashOf(const unsigned char* p, std::size_t n, unsigned shift) {
  std::uint64_t h = 0;
  for (std::size_t i = 0; i < n; ++i) h = (h << shift) + kGear.word[p[i]];
  return h;
}

// The largest power of two up to 64 that `bytes` reaches (at least 1).
std::size_t blockOf(std::size_t bytes) {
  std::size_t b = 1;
  while (b * 2 <= std::min<std::size_t>(bytes, 64)) b *= 2;
  return b;
}

std::uint64_t distance(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : b - a; }

// The bytes just before a and b that are equal, counted back from them (at
// most `most`); eight at a time where words are little-endian.
std::uint64_t equalBefore(const unsigned char* a, const unsigned char* b, std::uint64_t most) {
  std::uint64_t n = 0;
  if constexpr (std::endian::native == std::endian::little) {
    for (; most - n >= 8; n += 8) {
      std::uint64_t x, y;
      std::memcpy(&x, a - n - 8, 8);
      std::memcpy(&y, b - n - 8, 8);
      // The byte nearest a is the word's most significant.
      if (x != y) return n + static_cast<std::uint64_t>(std::countl_zero(x ^ y) / 8);
    }
  }
  while (n < most && *(a - n - 1) == *(b - n - 1)) ++n;
  return n;
}

// The bytes from a and b on that are equal (at most `most`).
std::uint64_t equalAfter(const unsigned char* a, const unsigned char* b, std::uint64_t most) {
  std::uint64_t n = 0;
  if constexpr (std::endian::native == std::endian::little) {
    for (; most - n >= 8; n += 8) {
      std::uint64_t x, y;
      std::memcpy(&x, a + n, 8);
      std::memcpy(&y, b + n, 8);
      if (x != y) return n + static_cast<std::uint64_t>(std::countr_zero(x ^ y) / 8);
    }
  }
  while (n < most && a[n] == b[n]) ++n;
  return n;
}

// A block beside a place, and the best copy of it found so far.
struct Anchor {
  std::uint64_t at = 0;  // its old offset
  std::uint64_t hash = 0;
  bool present = false;
  bool found = false;
  bool search = false;     // not found at a shift tried: looked for
  bool ambiguous = false;  // another copy reaches as far
  std::uint64_t newAt = 0;
  std::uint64_t back = 0, forward = 0;  // equal bytes before and after the block
};

// A place's neighbourhood [lo, hi) of the old snapshot and its anchors;
// `pool` is where its old bytes are kept while it waits for the pass.
struct Hood {
  std::size_t index = 0;  // the place's
  std::uint64_t offset = 0, width = 1;
  std::uint64_t lo = 0, hi = 0;
  Anchor left, right;
  std::size_t pool = 0;
  // Where the sweep read its new bytes at the latest shift, in shiftPool_.
  std::size_t shifted = kNotRead;
};

class Around {
 public:
  Around(SnapshotBytes& oldBytes, SnapshotBytes& newBytes, const AroundOptions& options,
         const ProgressSink* progress)
      : old_(oldBytes),
        new_(newBytes),
        options_(options),
        block_(blockOf(options.blockBytes)),
        shift_(static_cast<unsigned>(64 / block_)),
        reach_(std::max(options.reachBytes, block_)),
        progress_(progress) {}

  OffsetMapFailure run(const std::vector<MapPlace>& places, std::vector<OffsetMap::Sides>* sides) {
    sides_ = sides;
    sides->assign(places.size(), OffsetMap::Sides{});
    const std::uint64_t oldSize = old_.size(), newSize = new_.size();
    if (oldSize < block_ || newSize < block_) return OffsetMapFailure::None;
    // The widest neighbourhood sets the margin every buffer keeps around a
    // block, so that a copy's bytes are all at hand.
    std::uint64_t widest = 0;
    for (const MapPlace& p : places)
      widest = std::max<std::uint64_t>(widest, std::max<std::uint64_t>(p.width, 1));
    margin_ = static_cast<std::size_t>(std::min<std::uint64_t>(widest, options_.passBytes) +
                                       2 * reach_ + block_);
    try {
      // Each read: the margin each side of a chunk of blocks' starts, and
      // the last block's bytes.
      buffer_.resize(std::max<std::size_t>(options_.bufferBytes, block_) + 2 * margin_ + block_);
      hoodNew_.resize(margin_);
      here_.resize(block_);
    } catch (const std::bad_alloc&) {
      return OffsetMapFailure::OutOfMemory;
    }
    if (newSize <= std::min<std::uint64_t>(options_.holdBytes, kMostHeld)) {
      // Read once, whole: every place's new bytes are then at hand.
      try {
        held_.resize(static_cast<std::size_t>(newSize));
      } catch (const std::bad_alloc&) {
        return OffsetMapFailure::OutOfMemory;
      }
      if (!new_.read(0, held_.size(), held_.data())) return OffsetMapFailure::NewUnreadable;
      holding_ = true;
    }
    // A held snapshot's bytes at shift 0 are at hand: its places go one at
    // a time.
    const bool sweeping = options_.sweep && !holding_;
    std::vector<Hood> batch;
    try {
      batch.reserve(sweeping ? std::min(places.size(), kSweepPlaces) : 1);
    } catch (const std::bad_alloc&) {
      return OffsetMapFailure::OutOfMemory;
    }
    // The first batches are short, so that a shift the first places find
    // is read ahead for the others.
    std::size_t most = kFirstSweepPlaces;
    for (std::size_t index = 0; index < places.size(); most = std::min(2 * most, kSweepPlaces)) {
      // A batch of places with their old bytes, in offset order.
      batch.clear();
      oldPool_.clear();
      while (index < places.size() && batch.size() < most && oldPool_.size() < kSweepBytes) {
        const MapPlace& place = places[index];
        const std::size_t at = index++;
        if (place.offset >= oldSize) continue;
        if (progress_ != nullptr && at % 1024 == 0 && progress_->cancelled())
          return OffsetMapFailure::Cancelled;
        const std::uint64_t width =
            std::min<std::uint64_t>(std::max<std::uint64_t>(place.width, 1), margin_ - 2 * reach_);
        Hood h;
        h.index = at;
        h.offset = place.offset;
        h.width = std::max<std::uint64_t>(place.width, 1);
        h.lo = place.offset - std::min<std::uint64_t>(place.offset, reach_);
        h.hi = std::min(oldSize, place.offset + std::min(width, oldSize - place.offset) + reach_);
        if (place.offset >= block_) h.left = anchorAt(place.offset - block_);
        if (place.offset + width + block_ <= oldSize) h.right = anchorAt(place.offset + width);
        if (!h.left.present && !h.right.present) continue;
        if (!old_.holds(h.lo, static_cast<std::size_t>(h.hi - h.lo))) continue;
        try {
          h.pool = oldPool_.size();
          oldPool_.resize(oldPool_.size() + static_cast<std::size_t>(h.hi - h.lo));
          batch.push_back(h);
        } catch (const std::bad_alloc&) {
          return OffsetMapFailure::OutOfMemory;
        }
        Hood& b = batch.back();
        unsigned char* bytes = oldPool_.data() + b.pool;
        if (!old_.read(b.lo, static_cast<std::size_t>(b.hi - b.lo), bytes))
          return OffsetMapFailure::OldUnreadable;
        b.left.hash = b.left.present ? hashOf(oldAt(b, bytes, b.left.at), block_, shift_) : 0;
        b.right.hash = b.right.present ? hashOf(oldAt(b, bytes, b.right.at), block_, shift_) : 0;
        if (!sweeping) break;  // one place at a time
      }
      if (sweeping) {
        const OffsetMapFailure f = sweep(batch);
        if (f != OffsetMapFailure::None) return f;
      }
      for (Hood& h : batch) {
        const unsigned char* bytes = oldPool_.data() + h.pool;
        // Found at shift 0 on every side it has: nothing else is tried, and
        // nothing learnt, just as one place at a time.
        const OffsetMapFailure f = sweeping && taken(h.left) && taken(h.right)
                                       ? emit(h, bytes)
                                       : place1(h, bytes, sweeping ? 1 : 0);
        if (f != OffsetMapFailure::None) return f;
      }
    }
    return pass();
  }

 private:
  Anchor anchorAt(std::uint64_t at) const {
    Anchor a;
    a.at = at;
    a.present = true;
    return a;
  }
  static const unsigned char* oldAt(const Hood& h, const unsigned char* bytes, std::uint64_t at) {
    return bytes + (at - h.lo);
  }
  bool whole(const Hood& h, const Anchor& a, bool left) const {
    if (!a.present) return true;
    if (!a.found) return false;
    return left ? a.back == a.at - h.lo : a.forward == h.hi - a.at - block_;
  }
  static bool taken(const Anchor& a) { return !a.present || a.found; }
  bool settled(const Hood& h) const { return whole(h, h.left, true) && whole(h, h.right, false); }

  // The copy of `a` at new offset q, where the new bytes [bs, be) are in
  // `buf` and [q, q + block) among them: kept where it is better than the
  // best so far.
  void consider(const Hood& h, const unsigned char* oldBytes, Anchor& a, std::uint64_t q,
                const unsigned char* buf, std::uint64_t bs, std::uint64_t be, bool searched) {
    const unsigned char* o = oldAt(h, oldBytes, a.at);
    const unsigned char* n = buf + (q - bs);
    if (std::memcmp(o, n, block_) != 0) return;
    // A copy elsewhere whose bytes the old snapshot holds at that very
    // place stayed where it was: it is that place's, not this one's.
    if (searched && q != a.at && q + block_ <= old_.size() && old_.holds(q, block_)) {
      if (!old_.read(q, block_, here_.data())) {
        oldFailed_ = true;
        return;
      }
      if (std::memcmp(here_.data(), n, block_) == 0) return;
    }
    const std::uint64_t back = equalBefore(o, n, std::min(a.at - h.lo, q - bs));
    const std::uint64_t forward =
        equalAfter(o + block_, n + block_, std::min(h.hi - a.at - block_, be - q - block_));
    const std::uint64_t length = back + forward;
    if (a.found) {
      const std::uint64_t had = a.back + a.forward;
      if (length < had) return;
      if (length == had) {
        if (q != a.newAt) a.ambiguous = true;
        const std::uint64_t was = distance(a.newAt, a.at), now = distance(q, a.at);
        if (now > was || (now == was && q >= a.newAt)) return;
      } else {
        a.ambiguous = false;
      }
    }
    a.found = true;
    a.newAt = q;
    a.back = back;
    a.forward = forward;
  }

  // Looks at every block that starts in [from, to) of the new snapshot:
  // where maybe(hash) says so, calls hit(q, hash, buf, bs, be) with the
  // bytes [bs, be) around it. (maybe() is the tight loop's only work, on
  // values it holds itself.)
  template <typename Maybe, typename Hit>
  OffsetMapFailure scan(std::uint64_t from, std::uint64_t to, Maybe maybe, Hit hit) {
    const std::uint64_t newSize = new_.size();
    to = std::min(to, newSize - block_ + 1);
    // A held snapshot is looked through in place, in one piece: every
    // copy's bytes are at hand, as they are within a buffer's margins.
    const std::uint64_t chunk = holding_ ? newSize : buffer_.size() - 2 * margin_ - block_;
    const unsigned shift = shift_;
    for (std::uint64_t cs = from; cs < to;) {
      const std::uint64_t ce = std::min<std::uint64_t>(to, cs + chunk);
      const std::uint64_t bs = holding_ ? 0 : cs > margin_ ? cs - margin_ : 0;
      const std::uint64_t be =
          holding_ ? newSize : std::min<std::uint64_t>(newSize, ce + block_ - 1 + margin_);
      if (!holding_ && !new_.read(bs, static_cast<std::size_t>(be - bs), buffer_.data()))
        return OffsetMapFailure::NewUnreadable;
      if (progress_ != nullptr && progress_->cancelled()) return OffsetMapFailure::Cancelled;
      const unsigned char* buf = holding_ ? held_.data() : buffer_.data();
      // Block q's hash is h once the byte at q + block - 1 is in.
      const unsigned char* in = buf + (cs - bs);
      std::uint64_t h = hashOf(in, block_ - 1, shift);
      in += block_ - 1;
      const unsigned char* const end = buf + (ce - bs) + block_ - 1;
      for (; in < end; ++in) {
        h = (h << shift) + kGear.word[*in];
        if (!maybe(h)) continue;
        const std::uint64_t q = static_cast<std::uint64_t>(in - buf) + bs + 1 - block_;
        hit(q, h, buf, bs, be);
      }
      if (oldFailed_) return OffsetMapFailure::OldUnreadable;
      cs = ce;
    }
    return OffsetMapFailure::None;
  }

  // The copy of `a` at shift s, where there is one.
  OffsetMapFailure tryShift(const Hood& h, const unsigned char* oldBytes, Anchor& a,
                            std::int64_t s) {
    const std::uint64_t newSize = new_.size();
    if (s < 0 && static_cast<std::uint64_t>(-s) > h.lo) return OffsetMapFailure::None;
    const std::uint64_t bs = static_cast<std::uint64_t>(static_cast<std::int64_t>(h.lo) + s);
    if (bs >= newSize) return OffsetMapFailure::None;
    const std::uint64_t be = std::min(newSize, bs + (h.hi - h.lo));
    const std::uint64_t q = a.at - h.lo + bs;
    if (q + block_ > be) return OffsetMapFailure::None;
    const unsigned char* bytes = holding_ ? held_.data() + bs : nullptr;
    if (!holding_ && h.shifted != kNotRead && s == readAhead_) {
      bytes = shiftPool_.data() + h.shifted;
    } else if (!holding_) {
      if (!new_.read(bs, static_cast<std::size_t>(be - bs), hoodNew_.data()))
        return OffsetMapFailure::NewUnreadable;
      bytes = hoodNew_.data();
    }
    consider(h, oldBytes, a, q, bytes, bs, be, false);
    return OffsetMapFailure::None;
  }

  // Every place of the batch tested at shift 0, as place1() tests it first,
  // the new bytes of all of them read at once.
  OffsetMapFailure sweep(std::vector<Hood>& batch) {
    const std::uint64_t newSize = new_.size();
    ranges_.clear();
    std::size_t total = 0;
    try {
      for (const Hood& h : batch) {
        if (h.lo >= newSize) continue;
        const auto n = static_cast<std::size_t>(std::min(newSize, h.hi) - h.lo);
        ranges_.push_back({h.lo, n});
        total += n;
      }
      newPool_.resize(total);
    } catch (const std::bad_alloc&) {
      return OffsetMapFailure::OutOfMemory;
    }
    if (!new_.readMany(ranges_, newPool_.data())) return OffsetMapFailure::NewUnreadable;
    std::size_t at = 0;
    for (Hood& h : batch) {
      if (h.lo >= newSize) continue;
      const std::uint64_t be = std::min(newSize, h.hi);
      const unsigned char* bytes = newPool_.data() + at;
      at += static_cast<std::size_t>(be - h.lo);
      for (Anchor* a : {&h.left, &h.right})
        if (a->present && a->at + block_ <= be)
          consider(h, oldPool_.data() + h.pool, *a, a->at, bytes, h.lo, be, false);
    }
    // Those not found there are tried next at the latest shift another
    // place moved by (an edit before them moves them all alike): their
    // bytes there are read ahead, at once too.
    if (shifts_.size() < 2) return OffsetMapFailure::None;
    const std::int64_t s = shifts_[1];
    shiftRanges_.clear();
    total = 0;
    try {
      for (Hood& h : batch) {
        if (taken(h.left) && taken(h.right)) continue;
        if (s < 0 && static_cast<std::uint64_t>(-s) > h.lo) continue;
        const auto bs = static_cast<std::uint64_t>(static_cast<std::int64_t>(h.lo) + s);
        if (bs >= newSize) continue;
        const auto n = static_cast<std::size_t>(std::min(newSize, bs + (h.hi - h.lo)) - bs);
        shiftRanges_.push_back({bs, n});
        h.shifted = total;
        total += n;
      }
      shiftPool_.resize(total);
    } catch (const std::bad_alloc&) {
      return OffsetMapFailure::OutOfMemory;
    }
    if (!new_.readMany(shiftRanges_, shiftPool_.data())) return OffsetMapFailure::NewUnreadable;
    readAhead_ = s;
    return OffsetMapFailure::None;
  }

  // Every copy of `a`'s block that starts in [from, to) of the held
  // snapshot, considered in offset order as scan() meets them: the block's
  // bytes themselves looked for, which skips ahead where scan() hashes
  // every byte.
  OffsetMapFailure copiesOf(const Hood& h, const unsigned char* oldBytes, Anchor& a,
                            std::uint64_t from, std::uint64_t to) {
    const std::uint64_t newSize = held_.size();
    to = std::min(to, newSize - block_ + 1);
    if (from >= to) return OffsetMapFailure::None;
    const unsigned char* const base = held_.data();
    const unsigned char* const block = oldAt(h, oldBytes, a.at);
    const std::boyer_moore_horspool_searcher search(block, block + block_);
    const unsigned char* const end = base + (to + block_ - 1);
    for (const unsigned char* p = base + from;;) {
      const unsigned char* const q = search(p, end).first;
      if (q == end) break;
      consider(h, oldBytes, a, static_cast<std::uint64_t>(q - base), base, 0, newSize, true);
      if (oldFailed_) return OffsetMapFailure::OldUnreadable;
      p = q + 1;
    }
    return OffsetMapFailure::None;
  }

  // One place (its old bytes `oldBytes`): the shifts tried, from
  // shifts_[firstShift] on, then its window, then the pass.
  OffsetMapFailure place1(Hood& h, const unsigned char* oldBytes, std::size_t firstShift) {
    const std::uint64_t newSize = new_.size();
    // An anchor found at a tried shift is taken there, as a delta goes on
    // at the shift it had: a copy elsewhere whose bytes reach further is
    // most often a piece the snapshot repeats.
    for (std::size_t k = firstShift; k < shifts_.size() && !(taken(h.left) && taken(h.right));
         ++k) {
      for (Anchor* a : {&h.left, &h.right}) {
        if (taken(*a)) continue;
        const OffsetMapFailure f = tryShift(h, oldBytes, *a, shifts_[k]);
        if (f != OffsetMapFailure::None) return f;
      }
    }
    if (taken(h.left) && taken(h.right)) return emit(h, oldBytes);
    const std::uint64_t window = options_.windowBytes;
    const std::uint64_t from = h.lo > window ? h.lo - window : 0;
    const std::uint64_t to = std::min(newSize, h.hi + window);
    const bool searchLeft = !taken(h.left), searchRight = !taken(h.right);
    h.left.search = searchLeft;
    h.right.search = searchRight;
    if (nearUsed_ < options_.nearBytes && from < to) {
      nearUsed_ += to - from;
      const std::uint64_t leftHash = searchLeft ? h.left.hash : ~h.right.hash;
      const std::uint64_t rightHash = searchRight ? h.right.hash : leftHash;
      OffsetMapFailure f = OffsetMapFailure::None;
      if (holding_) {
        if (searchLeft) f = copiesOf(h, oldBytes, h.left, from, to);
        if (f == OffsetMapFailure::None && searchRight)
          f = copiesOf(h, oldBytes, h.right, from, to);
      } else {
        f = scan(
            from, to,
            [leftHash, rightHash](std::uint64_t hash) {
              return hash == leftHash || hash == rightHash;
            },
            [&](std::uint64_t q, std::uint64_t hash, const unsigned char* buf, std::uint64_t bs,
                std::uint64_t be) {
              if (searchLeft && hash == h.left.hash)
                consider(h, oldBytes, h.left, q, buf, bs, be, true);
              if (searchRight && hash == h.right.hash)
                consider(h, oldBytes, h.right, q, buf, bs, be, true);
            });
      }
      if (f != OffsetMapFailure::None) return f;
      // Settled, or looked for everywhere already.
      if (settled(h) || (from == 0 && to == newSize)) return emit(h, oldBytes);
    }
    // Its old bytes are kept for the pass, which runs once they fill the
    // pool.
    try {
      h.pool = pool_.size();
      h.shifted = kNotRead;  // the batch's bytes are gone by the pass
      pool_.insert(pool_.end(), oldBytes, oldBytes + (h.hi - h.lo));
      waiting_.push_back(h);
    } catch (const std::bad_alloc&) {
      return OffsetMapFailure::OutOfMemory;
    }
    if (pool_.size() >= options_.passBytes) return pass();
    return OffsetMapFailure::None;
  }

  void learn(std::int64_t s) {
    if (s == 0) return;
    auto it = std::find(shifts_.begin() + 1, shifts_.end(), s);
    if (it != shifts_.end()) shifts_.erase(it);
    shifts_.insert(shifts_.begin() + 1, s);
    if (shifts_.size() > kMostShifts) shifts_.pop_back();
  }

  // The place's sides from its own anchors only (a neighbour's copy says
  // nothing of it). A copy looked for that another copy equals is no copy:
  // a piece the snapshot repeats, which says nothing of where the place
  // went.
  OffsetMapFailure emit(Hood& h, const unsigned char* oldBytes) {
    const auto usable = [&](const Anchor& a) {
      return a.present && a.found && !(a.search && a.ambiguous);
    };
    const auto shiftOf = [](const Anchor& a) {
      return static_cast<std::int64_t>(a.newAt) - static_cast<std::int64_t>(a.at);
    };
    // A side whose copies are many is taken at the other side's shift
    // where its block is found there (else it is not found): what lies
    // between the two did not move apart.
    for (int side = 0; side < 2; ++side) {
      Anchor& a = side == 0 ? h.left : h.right;
      const Anchor& other = side == 0 ? h.right : h.left;
      if (!a.present || usable(a) || !usable(other)) continue;
      const std::int64_t shift = shiftOf(other);
      a.found = a.ambiguous = a.search = false;
      const OffsetMapFailure f = tryShift(h, oldBytes, a, shift);
      if (f != OffsetMapFailure::None) return f;
    }
    const bool l = usable(h.left), r = usable(h.right);
    // A shift found by a search is tried first for the places after, where
    // both sides agree on it (or the place has one side).
    if (h.left.search || h.right.search) {
      if (l && r && shiftOf(h.left) == shiftOf(h.right))
        learn(shiftOf(h.left));
      else if (l && !h.right.present && whole(h, h.left, true))
        learn(shiftOf(h.left));
      else if (r && !h.left.present && whole(h, h.right, false))
        learn(shiftOf(h.right));
    }
    const std::uint64_t w = h.width;
    OffsetMap::Sides& s = (*sides_)[h.index];
    // What each side says of the value: its start, its end, and whether
    // its equal bytes reach over the value.
    struct Says {
      std::optional<std::uint64_t> start, end;
      bool whole = false;
    };
    Says left, right;
    if (l) {
      left.start = h.left.newAt + block_;
      left.whole = h.left.forward >= w;
      if (left.whole) left.end = h.left.newAt + block_ + w;
    }
    if (r) {
      right.end = h.right.newAt;
      right.whole = h.right.back >= w;
      if (right.whole) right.start = h.right.newAt - w;
    }
    // Where the two disagree, a side found at a shift tried (as the bytes
    // before went on) speaks before one found by a search (a copy
    // elsewhere); else the left one.
    const bool rightFirst = r && !h.right.search && !(l && !h.left.search);
    const Says& first = rightFirst ? right : left;
    const Says& second = rightFirst ? left : right;
    if (first.whole || second.whole) {
      s.whole = true;
      s.start = first.whole ? first.start : second.start;
    } else {
      s.start = first.start ? first.start : second.start;
    }
    if (!s.start && h.offset == 0) s.start = 0;
    s.end = first.end ? first.end : second.end;
    if (!s.end && h.offset + w == old_.size()) s.end = new_.size();
    return OffsetMapFailure::None;
  }

  // The places waiting, looked for through the whole new snapshot at once.
  OffsetMapFailure pass() {
    if (waiting_.empty()) return OffsetMapFailure::None;
    // Each hash of the anchors looked for once in a table of a power of two
    // slots, 32 times as many up to 2^20, by the hash's top bits: the slot
    // holds the hash and the first anchor that has it, (hood index * 2 +
    // side) + 1, and `next` the others (a block many places share, such as
    // a record's padding, is one slot, not a cluster every byte walks).
    std::size_t slots = 1024;
    while (slots < 32 * waiting_.size() && slots < (std::size_t{1} << 20)) slots *= 2;
    int bits = 0;
    while ((std::size_t{1} << bits) < slots) ++bits;
    std::vector<std::uint64_t> keys, first;
    std::vector<std::uint64_t> next;
    try {
      keys.assign(slots, 0);
      first.assign(slots, 0);
      next.assign(2 * waiting_.size(), 0);
    } catch (const std::bad_alloc&) {
      return OffsetMapFailure::OutOfMemory;
    }
    const auto slotOf = [&](std::uint64_t hash) {
      return static_cast<std::size_t>(hash >> (64 - bits));
    };
    for (std::size_t k = 0; k < waiting_.size(); ++k) {
      for (int side = 0; side < 2; ++side) {
        const Anchor& a = side == 0 ? waiting_[k].left : waiting_[k].right;
        if (!a.present || !a.search) continue;
        const std::uint64_t id = std::uint64_t{k} * 2 + static_cast<std::uint64_t>(side) + 1;
        std::size_t s = slotOf(a.hash);
        while (first[s] != 0 && keys[s] != a.hash) s = (s + 1) & (slots - 1);
        next[static_cast<std::size_t>(id - 1)] = first[s];
        keys[s] = a.hash;
        first[s] = id;
      }
    }
    const std::uint64_t* const firstOf = first.data();
    const std::uint64_t* const keyOf = keys.data();
    const int drop = 64 - bits;
    const std::size_t mask = slots - 1;
    const auto maybe = [firstOf, keyOf, drop, mask](std::uint64_t hash) {
      for (std::size_t s = static_cast<std::size_t>(hash >> drop); firstOf[s] != 0;
           s = (s + 1) & mask)
        if (keyOf[s] == hash) return true;
      return false;
    };
    const OffsetMapFailure f = scan(
        0, new_.size(), maybe,
        [&](std::uint64_t q, std::uint64_t hash, const unsigned char* buf, std::uint64_t bs,
            std::uint64_t be) {
          std::size_t s = slotOf(hash);
          while (first[s] != 0 && keys[s] != hash) s = (s + 1) & (slots - 1);
          for (std::uint64_t id = first[s]; id != 0; id = next[static_cast<std::size_t>(id - 1)]) {
            Hood& h = waiting_[static_cast<std::size_t>((id - 1) / 2)];
            Anchor& a = (id - 1) % 2 == 0 ? h.left : h.right;
            consider(h, pool_.data() + h.pool, a, q, buf, bs, be, true);
          }
        });
    if (f != OffsetMapFailure::None) return f;
    return emitWaiting();
  }

  OffsetMapFailure emitWaiting() {
    for (Hood& h : waiting_) {
      const OffsetMapFailure e = emit(h, pool_.data() + h.pool);
      if (e != OffsetMapFailure::None) return e;
    }
    waiting_.clear();
    pool_.clear();
    return OffsetMapFailure::None;
  }

  SnapshotBytes& old_;
  SnapshotBytes& new_;
  AroundOptions options_;
  std::size_t block_;
  unsigned shift_;
  std::size_t reach_;
  const ProgressSink* progress_;
  std::size_t margin_ = 0;
  std::vector<unsigned char> buffer_, hoodNew_, here_, pool_;
  // The batch's old bytes, and their new bytes at shift 0.
  std::vector<unsigned char> oldPool_, newPool_;
  std::vector<ByteRange> ranges_, shiftRanges_;
  // The batch's new bytes at shift readAhead_, where not found at 0.
  std::vector<unsigned char> shiftPool_;
  std::int64_t readAhead_ = 0;
  // The new snapshot whole, where it is small.
  std::vector<unsigned char> held_;
  bool holding_ = false;
  bool oldFailed_ = false;
  std::vector<Hood> waiting_;
  std::vector<std::int64_t> shifts_{0};
  std::uint64_t nearUsed_ = 0;
  std::vector<OffsetMap::Sides>* sides_ = nullptr;
};

}  // namespace

OffsetMapFailure OffsetMap::around(SnapshotBytes& oldBytes, SnapshotBytes& newBytes,
                                   const std::vector<MapPlace>& places,
                                   const AroundOptions& options, const ProgressSink* progress,
                                   std::vector<Sides>* out) {
  try {
    std::vector<Sides> sides;
    Around finder(oldBytes, newBytes, options, progress);
    const OffsetMapFailure f = finder.run(places, &sides);
    if (f != OffsetMapFailure::None) return f;
    *out = std::move(sides);
  } catch (const std::bad_alloc&) {
    return OffsetMapFailure::OutOfMemory;
  }
  return OffsetMapFailure::None;
}

std::optional<std::uint64_t> OffsetMap::placeOf(const Sides& sides) {
  if (sides.whole || (sides.start && sides.end)) return sides.start;
  return std::nullopt;
}

}  // namespace vantrel
