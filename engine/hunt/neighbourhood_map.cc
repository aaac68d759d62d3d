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
// Of the copies of an anchor, the one whose equal bytes reach furthest
// through the neighbourhood is taken, then the nearest to the old place,
// then the first: the choice does not depend on the order in which copies
// are met. A copy found whole on its own side (the left anchor's bytes
// equal back to the neighbourhood's start, the right one's forward to its
// end) stops the search for its place.
#include <algorithm>
#include <cstring>
#include <new>
#include <optional>

#include "engine/hunt/offset_map.h"

namespace vantrel {
namespace {

// The shifts tried before a place is searched for: 0 and the latest.
constexpr std::size_t kMostShifts = 8;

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
      hood_.resize(margin_);
      hoodNew_.resize(margin_);
      here_.resize(block_);
    } catch (const std::bad_alloc&) {
      return OffsetMapFailure::OutOfMemory;
    }
    for (std::size_t index = 0; index < places.size(); ++index) {
      const MapPlace& place = places[index];
      if (place.offset >= oldSize) continue;
      if (progress_ != nullptr && index % 1024 == 0 && progress_->cancelled())
        return OffsetMapFailure::Cancelled;
      const std::uint64_t width =
          std::min<std::uint64_t>(std::max<std::uint64_t>(place.width, 1), margin_ - 2 * reach_);
      Hood h;
      h.index = index;
      h.offset = place.offset;
      h.width = std::max<std::uint64_t>(place.width, 1);
      h.lo = place.offset - std::min<std::uint64_t>(place.offset, reach_);
      h.hi = std::min(oldSize, place.offset + std::min(width, oldSize - place.offset) + reach_);
      if (place.offset >= block_) h.left = anchorAt(place.offset - block_);
      if (place.offset + width + block_ <= oldSize) h.right = anchorAt(place.offset + width);
      if (!h.left.present && !h.right.present) continue;
      if (!old_.holds(h.lo, static_cast<std::size_t>(h.hi - h.lo))) continue;
      if (!old_.read(h.lo, static_cast<std::size_t>(h.hi - h.lo), hood_.data()))
        return OffsetMapFailure::OldUnreadable;
      h.left.hash = h.left.present ? hashOf(oldAt(h, hood_.data(), h.left.at), block_, shift_) : 0;
      h.right.hash =
          h.right.present ? hashOf(oldAt(h, hood_.data(), h.right.at), block_, shift_) : 0;
      const OffsetMapFailure f = place1(h);
      if (f != OffsetMapFailure::None) return f;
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
    std::uint64_t back = 0;
    const std::uint64_t backMost = std::min(a.at - h.lo, q - bs);
    while (back < backMost &&
           o[-1 - static_cast<std::ptrdiff_t>(back)] == n[-1 - static_cast<std::ptrdiff_t>(back)])
      ++back;
    std::uint64_t forward = 0;
    const std::uint64_t forwardMost = std::min(h.hi - a.at - block_, be - q - block_);
    while (forward < forwardMost && o[block_ + forward] == n[block_ + forward]) ++forward;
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
    const std::size_t chunk = buffer_.size() - 2 * margin_ - block_;
    const unsigned shift = shift_;
    for (std::uint64_t cs = from; cs < to;) {
      const std::uint64_t ce = std::min<std::uint64_t>(to, cs + chunk);
      const std::uint64_t bs = cs > margin_ ? cs - margin_ : 0;
      const std::uint64_t be = std::min<std::uint64_t>(newSize, ce + block_ - 1 + margin_);
      if (!new_.read(bs, static_cast<std::size_t>(be - bs), buffer_.data()))
        return OffsetMapFailure::NewUnreadable;
      if (progress_ != nullptr && progress_->cancelled()) return OffsetMapFailure::Cancelled;
      const unsigned char* buf = buffer_.data();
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
    if (!new_.read(bs, static_cast<std::size_t>(be - bs), hoodNew_.data()))
      return OffsetMapFailure::NewUnreadable;
    consider(h, oldBytes, a, q, hoodNew_.data(), bs, be, false);
    return OffsetMapFailure::None;
  }

  // One place: the shifts tried, then its window, then the pass.
  OffsetMapFailure place1(Hood& h) {
    const std::uint64_t newSize = new_.size();
    // An anchor found at a tried shift is taken there, as a delta goes on
    // at the shift it had: a copy elsewhere whose bytes reach further is
    // most often a piece the snapshot repeats.
    for (std::size_t k = 0; k < shifts_.size() && !(taken(h.left) && taken(h.right)); ++k) {
      for (Anchor* a : {&h.left, &h.right}) {
        if (taken(*a)) continue;
        const OffsetMapFailure f = tryShift(h, hood_.data(), *a, shifts_[k]);
        if (f != OffsetMapFailure::None) return f;
      }
    }
    if (taken(h.left) && taken(h.right)) return emit(h, hood_.data());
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
      const OffsetMapFailure f = scan(
          from, to,
          [leftHash, rightHash](std::uint64_t hash) {
            return hash == leftHash || hash == rightHash;
          },
          [&](std::uint64_t q, std::uint64_t hash, const unsigned char* buf, std::uint64_t bs,
              std::uint64_t be) {
            if (searchLeft && hash == h.left.hash)
              consider(h, hood_.data(), h.left, q, buf, bs, be, true);
            if (searchRight && hash == h.right.hash)
              consider(h, hood_.data(), h.right, q, buf, bs, be, true);
          });
      if (f != OffsetMapFailure::None) return f;
      // Settled, or looked for everywhere already.
      if (settled(h) || (from == 0 && to == newSize)) return emit(h, hood_.data());
    }
    // Its old bytes are kept for the pass, which runs once they fill the
    // pool.
    try {
      h.pool = pool_.size();
      pool_.insert(pool_.end(), hood_.begin(),
                   hood_.begin() + static_cast<std::ptrdiff_t>(h.hi - h.lo));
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
  std::vector<unsigned char> buffer_, hood_, hoodNew_, here_, pool_;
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
