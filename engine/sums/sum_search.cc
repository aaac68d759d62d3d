// The search for the checksums that guard written bytes.
//
// Every CRC, sum and XOR here is affine in the range's bytes, which lets one
// pass over the file test every start against every end at once: from the
// state after each prefix, a key of the start alone and a key of the end
// and the field alone are equal exactly where the field holds the range's
// checksum. For a CRC with register Q(x) after the prefix [0, x) (from the
// initial register I), the register over [a, b) is
//   R(a, b) = Q(b) ^ Z^(b-a) (Q(a) ^ I),
// Z being one zero byte (a multiplication by x^8 modulo the polynomial,
// which is invertible), so R(a, b) == T' (the field's value as a register)
// exactly where
//   Z^-a (Q(a) ^ I) == Z^-b (Q(b) ^ T').
// For a sum it is S(a) == S(b) - T; for a XOR of words, per position of a
// within a word, the XOR of the lanes; for Adler-32 its first half (the
// byte sum) is a key and the second is checked from two prefix sums.
// Starts go into a sorted table of keys; each end and field is one lookup.
#include "engine/sums/sum_search.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <tuple>

#include "engine/sums/digest.h"

namespace vantrel {
namespace {

using Bytes = std::span<const unsigned char>;

// Sorts and removes repeats. The position lists are runs of consecutive
// offsets with a few anchors after them, so the sorted head is kept and
// only the tail is sorted and merged into it.
void sortUnique(std::vector<std::uint64_t>* v) {
  const auto mid = std::is_sorted_until(v->begin(), v->end());
  if (mid != v->end()) {
    if (!std::is_sorted(mid, v->end())) std::sort(mid, v->end());
    std::inplace_merge(v->begin(), mid, v->end());
  }
  v->erase(std::unique(v->begin(), v->end()), v->end());
}

constexpr std::size_t kPlacesPerWidth = 32;
// A scheme found, with how far it stands above chance: its field's bits
// less the bits of the number of fields and ranges it was tried against.
struct Found {
  SumScheme scheme;
  double surprise = 0;
};
// Schemes found, by algorithm, order and place: their index in the result.
using FoundPlaces = std::map<std::tuple<int, int, std::uint64_t>, std::size_t>;
constexpr std::size_t kDigestStarts = 4;
constexpr std::uint32_t kAdlerBase = 65521;
// A scheme stands where log2 of the chance that the fields tried matched by
// chance is at most this.
constexpr double kChanceBits = -8.0;
// The algorithm and order pairs a field is tried with, as the chance counts
// them: 2^5.
constexpr double kFamilyBits = 5.0;

constexpr SumAlgorithm kCrcAlgorithms[] = {SumAlgorithm::Crc32,       SumAlgorithm::Crc32c,
                                           SumAlgorithm::Crc16Arc,    SumAlgorithm::Crc16Ccitt,
                                           SumAlgorithm::Crc16Xmodem, SumAlgorithm::Crc16Modbus};
constexpr int kCrcCount = 6;
constexpr int kArc = 2, kCcitt = 3, kXmodem = 4, kModbus = 5;  // in kCrcAlgorithms
// The stretch from which a 16-bit CRC is derived from its pair's rather
// than computed: a power of x^8 costs some 2,000 instructions.
constexpr std::size_t kDeriveBytes = 4096;

struct Prefix {
  std::uint32_t crc[kCrcCount];
  std::uint32_t sum;                   // modulo 2^32
  std::uint32_t adlerS;                // the bytes' sum modulo 65521
  std::uint32_t adlerP;                // the sum of adlerS after each byte, modulo 65521
  std::array<unsigned char, 4> lanes;  // XOR of the bytes at 4k + j
};

std::uint32_t readInteger(Bytes bytes, std::uint64_t at, std::size_t width, SumOrder order) {
  std::uint32_t value = 0;
  for (std::size_t k = 0; k < width; ++k) {
    const std::size_t shift = 8 * (order == SumOrder::Big ? width - 1 - k : k);
    value |= std::uint32_t{bytes[static_cast<std::size_t>(at) + k]} << shift;
  }
  return value;
}

// The first offset in [from, until) where a and b differ, or until; equal
// stretches are passed over eight bytes at a time.
std::size_t nextDifference(Bytes a, Bytes b, std::size_t from, std::size_t until) {
  std::size_t i = from;
  for (; i + 8 <= until; i += 8) {
    std::uint64_t x, y;
    std::memcpy(&x, a.data() + i, 8);
    std::memcpy(&y, b.data() + i, 8);
    if (x != y) break;
  }
  while (i < until && a[i] == b[i]) ++i;
  return i;
}

bool overlaps(std::uint64_t start, std::uint64_t end, std::span<const ByteSpan> spans) {
  for (const ByteSpan& s : spans)
    if (start < s.end && s.start < end) return true;
  return false;
}

// A start's key, in the table each end and field is looked up in.
struct Entry {
  std::uint64_t residue;
  std::uint32_t key;
  std::uint64_t start;
  bool operator<(const Entry& o) const {
    return residue != o.residue ? residue < o.residue : key < o.key;
  }
};

// One search: the written span `w`, with every span written kept clear of
// fields.
class Search {
 public:
  Search(std::span<const Bytes> versions, ByteSpan w, std::span<const ByteSpan> written)
      : versions_(versions), newest_(versions.back()), w_(w), written_(written) {
    n_ = newest_.size();
  }

  void run(FoundPlaces* found, std::vector<Found>* out);

 private:
  void markChanged();
  std::vector<std::uint64_t> placesOfWidth(std::size_t width, bool everyByte) const;
  void collectPositions();
  // The windows' starts and ends beside the anchors, made when first
  // needed (a search of one version, or phase 2).
  void addWindows();
  void usePositions(bool windows);
  void prefixPass();
  void advance(Prefix* state, std::uint64_t from, std::uint64_t to) const;
  // Phase 1 (window false): starts and ends at anchors only (the file's
  // start and end, the changed fields); phase 2: the windows too, for the
  // changed fields phase 1 left unexplained.
  void linearFamily(SumAlgorithm algorithm, SumOrder order, bool window);
  std::uint32_t inverseAt(int crc, const CrcEngine& engine, std::size_t index);
  void digestFamily(SumAlgorithm algorithm);
  void consider(const SumScheme& scheme, double triedBits);
  int plainness(const SumScheme& scheme) const;
  const Prefix& at(std::uint64_t x) const {
    return prefixes_[static_cast<std::size_t>(
        std::lower_bound(positions_.begin(), positions_.end(), x) - positions_.begin())];
  }

  std::span<const Bytes> versions_;
  Bytes newest_;
  ByteSpan w_;
  std::span<const ByteSpan> written_;
  std::uint64_t n_ = 0;
  bool multi_ = false;
  std::vector<std::uint64_t> changed_;  // a bit per byte of the newest
  bool isChanged(std::uint64_t i) const {
    return (changed_[static_cast<std::size_t>(i >> 6)] >> (i & 63)) & 1;
  }
  std::vector<std::uint64_t> changedList_;
  std::vector<std::uint64_t> starts_, ends_;  // sorted, unique
  bool windowsAdded_ = false;
  // The families whose prefix states are wanted: those of 16-bit CRCs
  // only where a field of 2 bytes changed; the 32-bit ones (CRCs,
  // Adler-32) only where one of 4 did, or with one version.
  bool want16_ = false, want32_ = false;
  std::vector<std::uint64_t> anchorStarts_, anchorEnds_;
  std::vector<std::uint64_t> positions_;  // starts_ and ends_ together
  std::vector<Prefix> prefixes_;
  std::vector<std::uint32_t> inverses_[kCrcCount];                 // Z^-x at each position, per CRC
  std::map<std::size_t, std::uint32_t> knownInverses_[kCrcCount];  // or at some
  mutable std::map<std::pair<std::size_t, bool>, std::vector<std::uint64_t>> placesCache_;
  std::vector<Found>* out_ = nullptr;
  FoundPlaces* found_ = nullptr;
};

void Search::markChanged() {
  const auto n = static_cast<std::size_t>(n_);
  changed_.assign((n + 63) / 64, 0);
  auto mark = [&](std::size_t i) {
    changed_[i >> 6] |= std::uint64_t{1} << (i & 63);
    multi_ = true;
  };
  for (std::size_t v = 0; v + 1 < versions_.size(); ++v) {
    const Bytes other = versions_[v];
    const std::size_t common = std::min(n, other.size());
    for (std::size_t i = nextDifference(other, newest_, 0, common); i < common;
         i = nextDifference(other, newest_, i + 1, common))
      mark(i);
    for (std::size_t i = common; i < n; ++i) mark(i);
  }
  // The changed bytes outside the written ones, in order; a file of another
  // size changes every byte past it, of which the nearest are enough.
  for (std::size_t word = 0; word < changed_.size(); ++word)
    for (std::uint64_t bits = changed_[word]; bits != 0; bits &= bits - 1) {
      const std::uint64_t i = word * 64 + static_cast<std::uint64_t>(std::countr_zero(bits));
      if (!overlaps(i, i + 1, written_)) changedList_.push_back(i);
    }
}

// The fields of `width` bytes with a byte that changed (a sum's high bytes
// may never change) or, for a digest, every byte, clear of the written
// bytes, nearest to the span first.
std::vector<std::uint64_t> Search::placesOfWidth(std::size_t width, bool everyByte) const {
  const auto known = placesCache_.find({width, everyByte});
  if (known != placesCache_.end()) return known->second;
  std::vector<std::uint64_t>& places = placesCache_[{width, everyByte}];
  if (n_ < width) return places;
  auto whole = [&](std::uint64_t p) {
    std::size_t count = 0;
    for (std::size_t k = 0; k < width; ++k) count += isChanged(p + k);
    return (everyByte ? count == width : count > 0) && !overlaps(p, p + width, written_);
  };
  // From the changed bytes outwards: a field holds one of them.
  std::vector<std::uint64_t> before, after;
  auto firstChanged = std::lower_bound(changedList_.begin(), changedList_.end(), w_.start);
  for (auto it = firstChanged; it != changedList_.begin() && before.size() < kPlacesPerWidth;) {
    --it;
    const std::uint64_t c = *it;
    for (std::uint64_t p = c + 1; p-- > (c + 1 >= width ? c + 1 - width : 0);) {
      if (p + width > w_.start || (!before.empty() && p >= before.back())) continue;
      if (whole(p)) before.push_back(p);
      if (p == 0) break;
    }
  }
  for (auto it = std::lower_bound(changedList_.begin(), changedList_.end(), w_.end);
       it != changedList_.end() && after.size() < kPlacesPerWidth; ++it) {
    const std::uint64_t c = *it;
    for (std::uint64_t p = c + 1 >= width ? c + 1 - width : 0; p <= c; ++p) {
      if (p < w_.end || p + width > n_ || (!after.empty() && p <= after.back())) continue;
      if (whole(p)) after.push_back(p);
    }
  }
  if (before.size() > kPlacesPerWidth) before.resize(kPlacesPerWidth);
  if (after.size() > kPlacesPerWidth) after.resize(kPlacesPerWidth);
  // The nearest of both sides.
  std::size_t i = 0, j = 0;
  while (places.size() < kPlacesPerWidth && (i < before.size() || j < after.size())) {
    const bool takeBefore =
        j == after.size() ||
        (i < before.size() && w_.start - (before[i] + width) <= after[j] - w_.end);
    places.push_back(takeBefore ? before[i++] : after[j++]);
  }
  return places;
}

void Search::collectPositions() {
  anchorStarts_ = {0};
  anchorEnds_ = {n_};
  if (multi_) {
    for (std::size_t width : {std::size_t{1}, std::size_t{2}, std::size_t{4}})
      for (std::uint64_t p : placesOfWidth(width, false)) {
        if (p + width <= w_.start) anchorStarts_.push_back(p + width);
        if (p >= w_.end) anchorEnds_.push_back(p);
      }
  }
  for (auto* v : {&anchorStarts_, &anchorEnds_}) sortUnique(v);
  starts_ = anchorStarts_;
  ends_ = anchorEnds_;
  want16_ = multi_ && !placesOfWidth(2, false).empty();
  want32_ = !multi_ || !placesOfWidth(4, false).empty();
  if (!multi_) addWindows();
  usePositions(!multi_);
}

void Search::addWindows() {
  if (windowsAdded_) return;
  windowsAdded_ = true;
  // Each list: the union of its ranges, in order, then the anchors merged
  // in.
  using Range = std::pair<std::uint64_t, std::uint64_t>;  // [first, last]
  auto fill = [](std::vector<std::uint64_t>* to, std::vector<Range> ranges,
                 const std::vector<std::uint64_t>& anchors) {
    std::sort(ranges.begin(), ranges.end());
    std::vector<Range> joined;
    for (const Range& r : ranges) {
      if (!joined.empty() && r.first <= joined.back().second + 1)
        joined.back().second = std::max(joined.back().second, r.second);
      else
        joined.push_back(r);
    }
    std::uint64_t count = anchors.size();
    for (const Range& r : joined) count += r.second - r.first + 1;
    to->clear();
    to->reserve(static_cast<std::size_t>(count));
    for (const Range& r : joined)
      for (std::uint64_t x = r.first; x <= r.second; ++x) to->push_back(x);
    to->insert(to->end(), anchors.begin(), anchors.end());
    sortUnique(to);
  };
  const std::uint64_t startFrom = w_.start > kSearchWindow ? w_.start - kSearchWindow : 0;
  const std::uint64_t endUntil = n_ - w_.end > kSearchWindow ? w_.end + kSearchWindow : n_;
  std::vector<Range> starts = {{startFrom, w_.start}};
  std::vector<Range> ends = {{w_.end, endUntil}};
  if (!multi_) {
    // Fields right before a range to the end (start = field + width) and
    // right after a range from the start (end = field), near W or near the
    // file's ends.
    starts.push_back({0, std::min(w_.start, kSearchWindow)});
    ends.push_back({n_ - std::min(n_ - w_.end, kSearchWindow), n_});
  }
  fill(&starts_, std::move(starts), anchorStarts_);
  fill(&ends_, std::move(ends), anchorEnds_);
}

// The prefix states kept: at the anchors alone, or at the windows too.
void Search::usePositions(bool windows) {
  positions_ = windows ? starts_ : anchorStarts_;
  const std::vector<std::uint64_t>& ends = windows ? ends_ : anchorEnds_;
  positions_.insert(positions_.end(), ends.begin(), ends.end());
  sortUnique(&positions_);
  for (auto& inverse : inverses_) inverse.clear();
  for (auto& known : knownInverses_) known.clear();
}

void Search::prefixPass() {
  Prefix state{};
  // The start of each CRC, as crcModel() gives it (an unwanted one's
  // engine is never made).
  for (int c = 0; c < kCrcCount; ++c) state.crc[c] = crcModel(kCrcAlgorithms[c])->init;
  prefixes_.resize(positions_.size());
  std::uint64_t x = 0;
  for (std::size_t next = 0; next < positions_.size(); ++next) {
    advance(&state, x, positions_[next]);
    x = positions_[next];
    prefixes_[next] = state;
  }
}

// The state after [0, to) from the state after [0, from): a few bytes one
// at a time, a longer stretch by each checksum's own bulk update (zlib's
// CRC-32 and Adler-32, the CRC tables eight bytes at a time, the sum and
// the XOR lanes by words).
void Search::advance(Prefix* state, std::uint64_t from, std::uint64_t to) const {
  const unsigned char* p = newest_.data() + static_cast<std::size_t>(from);
  const auto length = static_cast<std::size_t>(to - from);
  const int firstCrc = want32_ ? 0 : 2;  // CRC-32 and CRC-32C first, the 16-bit ones after
  const int lastCrc = want16_ ? kCrcCount : 2;
  const CrcEngine* engines[kCrcCount] = {};
  for (int c = firstCrc; c < lastCrc; ++c) engines[c] = crcEngine(kCrcAlgorithms[c]);
  if (length < 32) {
    for (std::size_t i = 0; i < length; ++i) {
      const unsigned char b = p[i];
      for (int c = firstCrc; c < lastCrc; ++c)
        state->crc[c] = engines[c]->updateByte(state->crc[c], b);
      state->sum += b;
      state->adlerS += b;
      if (state->adlerS >= kAdlerBase) state->adlerS -= kAdlerBase;
      state->adlerP += state->adlerS;
      if (state->adlerP >= kAdlerBase) state->adlerP -= kAdlerBase;
      state->lanes[static_cast<std::size_t>((from + i) & 3)] ^= b;
    }
    return;
  }
  constexpr std::size_t kPiece = std::size_t{1} << 30;  // zlib takes lengths as uInt
  // CRC-16/MODBUS is CRC-16/ARC from another register, CRC-16/CCITT is
  // XMODEM's: over a long stretch the two registers' difference only
  // meets zero bytes (times x^8 each), so the second follows from the first.
  const bool derive = want16_ && length >= kDeriveBytes;
  std::uint32_t before[kCrcCount];
  std::copy(state->crc, state->crc + kCrcCount, before);
  const CrcEngine* together[kCrcCount];
  std::uint32_t regs[kCrcCount];
  std::size_t count = 0;
  for (int c = firstCrc; c < lastCrc; ++c) {
    if (derive && (c == kModbus || c == kCcitt)) continue;  // below, after its pair
    if (c == 0) {
      // zlib continues a CRC-32 from its value.
      const CrcEngine& e = *engines[0];
      uLong value = e.valueOf(state->crc[0]);
      for (std::size_t at = 0; at < length; at += kPiece)
        value = crc32(value, p + at, static_cast<uInt>(std::min(kPiece, length - at)));
      state->crc[0] = e.registerOf(static_cast<std::uint32_t>(value));
    } else {
      together[count] = engines[c];
      regs[count++] = state->crc[c];
    }
  }
  CrcEngine::updateTogether({together, count}, regs, {p, length});
  for (int c = firstCrc, k = 0; c < lastCrc; ++c)
    if (c != 0 && !(derive && (c == kModbus || c == kCcitt)))
      state->crc[c] = regs[static_cast<std::size_t>(k++)];
  if (derive) {
    for (const auto& [c, pair] : {std::pair{kModbus, kArc}, std::pair{kCcitt, kXmodem}}) {
      const CrcEngine& e = *engines[c];
      state->crc[c] = state->crc[pair] ^ e.multiply(before[c] ^ before[pair], e.xPow8(length));
    }
  }
  if (want32_) {
    // zlib's Adler-32 keeps A = 1 + the bytes' sum and B = the sum of A
    // after each byte: from A = adlerS + 1, B = adlerP it ends at A' =
    // adlerS' + 1, B' = adlerP' + the length.
    for (std::size_t at = 0; at < length; at += kPiece) {
      const std::size_t n = std::min(kPiece, length - at);
      const uLong packed = (uLong{state->adlerP} << 16) | ((state->adlerS + 1) % kAdlerBase);
      const uLong after = adler32(packed, p + at, static_cast<uInt>(n));
      state->adlerS = static_cast<std::uint32_t>(((after & 0xFFFF) + kAdlerBase - 1) % kAdlerBase);
      state->adlerP = static_cast<std::uint32_t>(
          ((after >> 16) + kAdlerBase - static_cast<std::uint32_t>(n % kAdlerBase)) % kAdlerBase);
    }
  }
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < length; ++i) sum += p[i];
  state->sum += sum;
  // The lanes by 8-byte words: byte k of their XOR is lane (from + k) mod 4.
  std::uint64_t words = 0;
  std::size_t i = 0;
  for (; i + 8 <= length; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, p + i, 8);
    words ^= word;
  }
  unsigned char folded[8];
  std::memcpy(folded, &words, 8);
  for (std::size_t k = 0; k < 8; ++k)
    state->lanes[static_cast<std::size_t>((from + k) & 3)] ^= folded[k];
  for (; i < length; ++i) state->lanes[static_cast<std::size_t>((from + i) & 3)] ^= p[i];
}

// The lanes of a XOR of `width` bytes over a range starting at a, from the
// absolute lanes of a prefix: lane k is the XOR of the absolute lanes j
// with j = a + k modulo the width.
std::uint32_t xorKey(const std::array<unsigned char, 4>& lanes, std::size_t width,
                     std::uint64_t a) {
  std::uint32_t key = 0;
  for (std::size_t k = 0; k < width; ++k) {
    unsigned char lane = 0;
    for (std::size_t j = 0; j < 4; ++j)
      if (j % width == (a + k) % width) lane ^= lanes[j];
    key |= std::uint32_t{lane} << (8 * k);
  }
  return key;
}

int crcIndex(SumAlgorithm algorithm) {
  for (int c = 0; c < kCrcCount; ++c)
    if (kCrcAlgorithms[c] == algorithm) return c;
  return -1;
}

std::uint32_t Search::inverseAt(int crc, const CrcEngine& engine, std::size_t index) {
  std::vector<std::uint32_t>& inverse = inverses_[crc];
  if (!inverse.empty()) return inverse[index];
  const auto known = knownInverses_[crc].find(index);
  if (known != knownInverses_[crc].end()) return known->second;
  return knownInverses_[crc][index] = engine.xInversePow8(positions_[index]);
}

void Search::linearFamily(SumAlgorithm algorithm, SumOrder order, bool window) {
  const std::size_t width = sumWidth(algorithm);
  if (!multi_ && width < 4) return;  // one version cannot tell them from chance
  const int crc = crcIndex(algorithm);
  const CrcEngine* engine = crc >= 0 ? crcEngine(algorithm) : nullptr;
  const std::uint32_t mask = width == 4 ? 0xFFFFFFFFu : (std::uint32_t{1} << (8 * width)) - 1;
  const std::uint64_t residues = algorithm == SumAlgorithm::Xor16   ? 2
                                 : algorithm == SumAlgorithm::Xor32 ? 4
                                                                    : 1;

  // Z^-x for every position, from one power and steps between neighbours.
  std::vector<std::uint32_t>& inverse = inverses_[crc >= 0 ? crc : 0];
  if (engine && inverse.empty() && (window || !multi_)) {
    inverse.resize(positions_.size());
    std::uint32_t power = engine->xInversePow8(positions_[0]);
    const std::uint32_t step = engine->xInversePow8(1);
    for (std::size_t i = 0; i < positions_.size(); ++i) {
      if (i > 0) {
        const std::uint64_t gap = positions_[i] - positions_[i - 1];
        power = engine->multiply(power, gap == 1 ? step : engine->xInversePow8(gap));
      }
      inverse[i] = power;
    }
  }
  auto indexOf = [&](std::uint64_t x) {
    return static_cast<std::size_t>(std::lower_bound(positions_.begin(), positions_.end(), x) -
                                    positions_.begin());
  };
  // By the start's index among the positions, found once per start.
  auto startKeyAt = [&](std::size_t index, std::uint64_t a) -> std::uint32_t {
    const Prefix& s = prefixes_[index];
    if (engine)
      return engine->multiply(s.crc[crc] ^ engine->start(), inverseAt(crc, *engine, index));
    switch (algorithm) {
      case SumAlgorithm::Adler32:
        return s.adlerS;
      case SumAlgorithm::Xor8:
      case SumAlgorithm::Xor16:
      case SumAlgorithm::Xor32:
        return xorKey(s.lanes, width, a);
      default:
        return s.sum & mask;
    }
  };
  auto startKey = [&](std::uint64_t a) { return startKeyAt(indexOf(a), a); };
  auto endKey = [&](std::uint64_t b, std::uint32_t field, std::uint64_t residue) -> std::uint32_t {
    const Prefix& s = at(b);
    if (engine)
      return engine->multiply(s.crc[crc] ^ engine->registerOf(field),
                              inverseAt(crc, *engine, indexOf(b)));
    switch (algorithm) {
      case SumAlgorithm::Adler32:
        return static_cast<std::uint32_t>(
            (s.adlerS + 1 + kAdlerBase - ((field & 0xFFFF) % kAdlerBase)) % kAdlerBase);
      case SumAlgorithm::Xor8:
      case SumAlgorithm::Xor16:
      case SumAlgorithm::Xor32:
        return xorKey(s.lanes, width, residue) ^ field;
      default:
        return (s.sum - field) & mask;
    }
  };
  // Adler-32's second half, from the prefix sums: over [a, b) of length L,
  // B = L + P(b) - P(a) - L * S(a).
  auto adlerSecondHalf = [&](std::uint64_t a, std::uint64_t b) -> std::uint32_t {
    const Prefix& sa = at(a);
    const Prefix& sb = at(b);
    const std::uint64_t length = (b - a) % kAdlerBase;
    const std::uint64_t value = length + sb.adlerP + kAdlerBase - sa.adlerP +
                                kAdlerBase * kAdlerBase - (length * sa.adlerS) % kAdlerBase;
    return static_cast<std::uint32_t>(value % kAdlerBase);
  };
  auto fieldValue = [&](std::uint64_t p) {
    return readInteger(newest_, p, width, order == SumOrder::Bytes ? SumOrder::Little : order);
  };
  auto matches = [&](std::uint64_t a, std::uint64_t b, std::uint64_t p) {
    const std::uint32_t field = fieldValue(p);
    if (startKey(a) != endKey(b, field, a % residues)) return false;
    return algorithm != SumAlgorithm::Adler32 || adlerSecondHalf(a, b) == field >> 16;
  };
  auto scheme = [&](std::uint64_t a, std::uint64_t b, std::uint64_t p) {
    return SumScheme{algorithm, order, a, b, p};
  };

  if (!multi_) {
    const double tried = std::log2(static_cast<double>(starts_.size() + ends_.size()));
    for (std::uint64_t b : ends_)
      if (b + width <= n_ && !overlaps(b, b + width, written_) && matches(0, b, b))
        consider(scheme(0, b, b), tried);
    for (std::uint64_t a : starts_)
      if (a >= width && !overlaps(a - width, a, written_) && matches(a, n_, a - width))
        consider(scheme(a, n_, a - width), tried);
    return;
  }

  std::vector<std::uint64_t> places = placesOfWidth(width, false);
  const std::vector<std::uint64_t>& starts = window ? starts_ : anchorStarts_;
  const std::vector<std::uint64_t>& ends = window ? ends_ : anchorEnds_;
  if (window) {
    // Only the fields that no field found so far takes in whole (a window
    // over part of a found field is the part of it the search saw).
    std::erase_if(places, [&](std::uint64_t p) {
      for (const Found& f : *out_) {
        const std::uint64_t w = sumWidth(f.scheme.algorithm);
        if (f.scheme.place <= p && p + width <= f.scheme.place + w) return true;
        if (p < f.scheme.place + w && f.scheme.place < p + width && w >= width) return true;
      }
      return false;
    });
  }
  if (places.empty()) return;
  // No field of this width could stand above chance with these versions.
  const double most = 8.0 * static_cast<double>(width) * static_cast<double>(versions_.size());
  if (std::log2(static_cast<double>(places.size())) +
          std::log2(static_cast<double>(std::max(starts.size(), ends.size()))) + kFamilyBits -
          most >
      kChanceBits)
    return;
  const bool weak = !engine && algorithm != SumAlgorithm::Adler32 && width <= 2;
  const double adjacentBits = std::log2(static_cast<double>(places.size())) +
                              std::log2(static_cast<double>(std::max(starts.size(), ends.size())));
  const double elsewhereBits = std::log2(static_cast<double>(places.size())) +
                               std::log2(static_cast<double>(starts.size())) +
                               std::log2(static_cast<double>(ends.size()));
  // A CRC's end key is Z^-b Q(b) ^ Z^-b T'(p): the first once per end, the
  // second from a table per field of T' times each byte of Z^-b.
  std::vector<std::array<std::array<std::uint32_t, 256>, 4>> fieldTables;
  if (engine) {
    fieldTables.resize(places.size());
    for (std::size_t i = 0; i < places.size(); ++i) {
      const std::uint32_t t = engine->registerOf(fieldValue(places[i]));
      // Multiplying is linear: each byte's entry is the XOR of its bits'.
      for (std::size_t k = 0; k < width; ++k) {
        fieldTables[i][k][0] = 0;
        for (std::uint32_t bit = 0; bit < 8; ++bit) {
          const std::uint32_t one = engine->multiply(t, std::uint32_t{1} << (8 * k + bit));
          for (std::uint32_t byte = 1u << bit; byte < (2u << bit); ++byte)
            fieldTables[i][k][byte] = fieldTables[i][k][byte ^ (1u << bit)] ^ one;
        }
      }
    }
  }
  // Every end and field's key, and every start's: the fewer go into a
  // sorted table that the others are looked up in.
  struct Probe {
    std::uint64_t residue;
    std::uint32_t key;
    std::uint32_t end;    // index in ends
    std::uint32_t place;  // index in places
    bool operator<(const Probe& o) const {
      return residue != o.residue ? residue < o.residue : key < o.key;
    }
  };
  std::vector<Probe> probes;
  probes.reserve(ends.size() * places.size() * static_cast<std::size_t>(residues));
  for (std::size_t e = 0; e < ends.size(); ++e) {
    const std::uint64_t b = ends[e];
    std::uint32_t endPart = 0, inv = 0;
    if (engine) {
      inv = inverseAt(crc, *engine, indexOf(b));
      endPart = engine->multiply(at(b).crc[crc], inv);
    }
    for (std::size_t i = 0; i < places.size(); ++i) {
      const std::uint32_t field = fieldValue(places[i]);
      for (std::uint64_t r = 0; r < residues; ++r) {
        std::uint32_t key = 0;
        if (engine) {
          key = endPart;
          for (std::size_t k = 0; k < width; ++k) key ^= fieldTables[i][k][(inv >> (8 * k)) & 0xFF];
        } else {
          key = endKey(b, field, r);
        }
        probes.push_back({r, key, static_cast<std::uint32_t>(e), static_cast<std::uint32_t>(i)});
      }
    }
  }
  auto hit = [&](std::uint64_t a, const Probe& probe) {
    const std::uint64_t b = ends[probe.end];
    const std::uint64_t p = places[probe.place];
    if (a >= b || !(p >= b || p + width <= a)) return;
    if (algorithm == SumAlgorithm::Adler32 && adlerSecondHalf(a, b) != fieldValue(p) >> 16) return;
    const bool adjacent = p == b || p + width == a;
    const bool anchored = a == 0 || b == n_;
    // An 8- or 16-bit sum or XOR of a range tied to nothing cannot be told
    // from one over a window overlapping a real checksum.
    if (weak && !adjacent && !anchored) return;
    consider(scheme(a, b, p), adjacent ? adjacentBits : elsewhereBits);
  };
  if (probes.size() <= starts.size()) {
    std::sort(probes.begin(), probes.end());
    for (std::size_t k = 0, index = 0; k < starts.size(); ++k) {
      const std::uint64_t a = starts[k];
      while (positions_[index] != a) ++index;  // both sorted, starts among positions
      const Probe key{a % residues, startKeyAt(index, a), 0, 0};
      for (auto it = std::lower_bound(probes.begin(), probes.end(), key);
           it != probes.end() && it->residue == key.residue && it->key == key.key; ++it)
        hit(a, *it);
    }
  } else {
    std::vector<Entry> table;
    table.reserve(starts.size());
    for (std::uint64_t a : starts) table.push_back({a % residues, startKey(a), a});
    std::sort(table.begin(), table.end());
    for (const Probe& probe : probes)
      for (auto it =
               std::lower_bound(table.begin(), table.end(), Entry{probe.residue, probe.key, 0});
           it != table.end() && it->residue == probe.residue && it->key == probe.key; ++it)
        hit(it->start, probe);
  }
}

void Search::digestFamily(SumAlgorithm algorithm) {
  const std::size_t width = sumWidth(algorithm);
  std::vector<std::uint64_t> places;
  std::vector<std::uint64_t> starts = {0};
  std::vector<std::uint64_t> ends;
  if (multi_) {
    places = placesOfWidth(width, true);
    if (places.empty()) return;
    addWindows();
    for (std::uint64_t p : places)
      if (p + width <= w_.start && starts.size() < kDigestStarts + 1) starts.push_back(p + width);
    // Every end of the window: a pass from a start finishes a copy of its
    // state at each.
    ends = ends_;
    for (std::uint64_t p : places)
      if (p >= w_.end) ends.push_back(p);
  } else {
    // From the start to right before the field, near W or the end; from
    // right after a field at the start to the end.
    ends = ends_;
    if (width <= w_.start) starts.push_back(width);
  }
  sortUnique(&starts);
  sortUnique(&ends);
  unsigned char digest[32];
  for (std::uint64_t a : starts) {
    if (a > w_.start) continue;
    std::unique_ptr<DigestComputer> computer = makeDigestComputer(algorithm);
    std::uint64_t x = a;
    for (std::uint64_t b : ends) {
      if (b < w_.end || b <= a) continue;
      computer->update(
          newest_.subspan(static_cast<std::size_t>(x), static_cast<std::size_t>(b - x)));
      x = b;
      computer->finish(SumOrder::Bytes, digest);
      auto holdsAt = [&](std::uint64_t p) {
        return p + width <= n_ && (p >= b || p + width <= a) && !overlaps(p, p + width, written_) &&
               std::equal(digest, digest + width, newest_.begin() + static_cast<std::ptrdiff_t>(p));
      };
      if (multi_) {
        for (std::uint64_t p : places)
          if (holdsAt(p)) consider(SumScheme{algorithm, SumOrder::Bytes, a, b, p}, 16.0);
      } else {
        if (a == 0 && holdsAt(b)) consider(SumScheme{algorithm, SumOrder::Bytes, a, b, b}, 20.0);
        if (a == width && b == n_ && holdsAt(0))
          consider(SumScheme{algorithm, SumOrder::Bytes, a, b, 0}, 20.0);
      }
    }
  }
}

// How plainly a scheme's range is tied to its field or the file: where
// several ranges give one field in every version (ranges that differ by
// bytes no version changed, whose checksum cancels), the plainest is kept.
int Search::plainness(const SumScheme& scheme) const {
  const std::uint64_t width = sumWidth(scheme.algorithm);
  if (scheme.place == scheme.end || scheme.place + width == scheme.start) return 0;
  if (scheme.start == 0 || scheme.end == n_) return 1;
  return 2;
}

void Search::consider(const SumScheme& scheme, double triedBits) {
  const auto key = std::make_tuple(static_cast<int>(scheme.algorithm),
                                   static_cast<int>(scheme.order), scheme.place);
  const auto known = found_->find(key);
  if (known != found_->end() && plainness((*out_)[known->second].scheme) <= plainness(scheme))
    return;
  // Unlikely to be chance: each distinct value the field holds is a test of
  // its full width (counted before the costlier check that it holds).
  std::set<std::string> values;
  const std::size_t width = sumWidth(scheme.algorithm);
  for (const Bytes& version : versions_) {
    if (scheme.place + width > version.size()) return;
    values.insert(std::string(reinterpret_cast<const char*>(version.data() + scheme.place), width));
  }
  const double evidence = 8.0 * static_cast<double>(std::min<std::size_t>(width, 8)) *
                          static_cast<double>(values.size());
  if (triedBits + kFamilyBits - evidence > kChanceBits) return;
  // And true in every version.
  for (const Bytes& version : versions_)
    if (!sumHolds(scheme, version)) return;
  const Found f{scheme, 8.0 * static_cast<double>(width) - triedBits};
  if (known != found_->end()) {
    (*out_)[known->second] = f;
    return;
  }
  found_->emplace(key, out_->size());
  out_->push_back(f);
}

void Search::run(FoundPlaces* found, std::vector<Found>* out) {
  found_ = found;
  out_ = out;
  markChanged();
  collectPositions();
  prefixPass();
  for (int k = 0; k < kSumAlgorithmCount; ++k) {
    const auto algorithm = static_cast<SumAlgorithm>(k);
    if (isDigest(algorithm)) {
      digestFamily(algorithm);
      continue;
    }
    for (SumOrder order : {SumOrder::Little, SumOrder::Big, SumOrder::Bytes})
      if (orderApplies(algorithm, order)) linearFamily(algorithm, order, false);
  }
  if (!multi_) return;
  // The windows, for the changed fields the anchors left unexplained.
  bool unexplained = false;
  for (std::size_t width : {std::size_t{1}, std::size_t{2}, std::size_t{4}})
    for (std::uint64_t p : placesOfWidth(width, false)) {
      bool explained = false;
      for (const Found& f : *out_) {
        const std::uint64_t w = sumWidth(f.scheme.algorithm);
        explained = explained || (p < f.scheme.place + w && f.scheme.place < p + width);
      }
      unexplained = unexplained || !explained;
    }
  if (!unexplained) return;
  addWindows();
  usePositions(true);
  prefixPass();
  for (int k = 0; k < kSumAlgorithmCount; ++k) {
    const auto algorithm = static_cast<SumAlgorithm>(k);
    if (isDigest(algorithm)) continue;
    for (SumOrder order : {SumOrder::Little, SumOrder::Big, SumOrder::Bytes})
      if (orderApplies(algorithm, order)) linearFamily(algorithm, order, true);
  }
}

// Runs of bytes that changed between the newest and one version of its size
// where they are the only change besides the written bytes and the fields
// found: what else could they be but the value's own checksum?
std::vector<ByteSpan> unexplainedChanges(std::span<const Bytes> versions,
                                         std::span<const ByteSpan> written,
                                         std::span<const SumScheme> schemes) {
  std::vector<ByteSpan> out;
  const Bytes newest = versions.back();
  auto explained = [&](std::uint64_t i) {
    for (const ByteSpan& s : written)
      if (i >= s.start && i < s.end) return true;
    for (const SumScheme& s : schemes)
      if (i >= s.place && i < s.place + sumWidth(s.algorithm)) return true;
    return false;
  };
  for (std::size_t v = 0; v + 1 < versions.size(); ++v) {
    const Bytes other = versions[v];
    if (other.size() != newest.size()) continue;
    std::vector<ByteSpan> runs;
    for (std::size_t i = nextDifference(other, newest, 0, newest.size()); i < newest.size();
         i = nextDifference(other, newest, i + 1, newest.size())) {
      if (explained(i)) continue;
      if (!runs.empty() && runs.back().end == i)
        runs.back().end = i + 1;
      else
        runs.push_back({i, i + 1});
      if (runs.size() > 1) break;
    }
    if (runs.size() == 1 && runs[0].end - runs[0].start >= 2) {
      bool known = false;
      for (const ByteSpan& s : out)
        known = known || (s.start == runs[0].start && s.end == runs[0].end);
      if (!known) out.push_back(runs[0]);
    }
  }
  return out;
}

}  // namespace

std::string schemeText(const SumScheme& scheme) {
  std::string text = std::string("the ") + sumAlgorithmName(scheme.algorithm);
  if (scheme.order == SumOrder::Little) text += " (little-endian)";
  if (scheme.order == SumOrder::Big) text += " (big-endian)";
  char where[96];
  std::snprintf(where, sizeof where, " at %llu (0x%llx) over %llu..%llu",
                static_cast<unsigned long long>(scheme.place),
                static_cast<unsigned long long>(scheme.place),
                static_cast<unsigned long long>(scheme.start),
                static_cast<unsigned long long>(scheme.end - 1));
  return text + where;
}

bool sumHolds(const SumScheme& scheme, std::span<const unsigned char> bytes) {
  const std::size_t width = sumWidth(scheme.algorithm);
  if (scheme.end > bytes.size() || scheme.start >= scheme.end ||
      scheme.place + width > bytes.size())
    return false;
  unsigned char field[32];
  computeSum(scheme.algorithm, scheme.order,
             bytes.subspan(static_cast<std::size_t>(scheme.start),
                           static_cast<std::size_t>(scheme.end - scheme.start)),
             field);
  return std::equal(field, field + width,
                    bytes.begin() + static_cast<std::ptrdiff_t>(scheme.place));
}

bool sumsInOrder(std::vector<SumScheme>* schemes) {
  // X goes before Y when X's field lies inside Y's range: a depth-first
  // order of that relation, refused on a cycle.
  const std::size_t count = schemes->size();
  auto inside = [&](std::size_t x, std::size_t y) {
    const SumScheme& a = (*schemes)[x];
    const SumScheme& b = (*schemes)[y];
    return x != y && a.place < b.end && b.start < a.place + sumWidth(a.algorithm);
  };
  std::vector<int> mark(count, 0);
  std::vector<SumScheme> ordered;
  bool cyclic = false;
  std::function<void(std::size_t)> visit = [&](std::size_t y) {
    if (mark[y] == 2 || cyclic) return;
    if (mark[y] == 1) {
      cyclic = true;
      return;
    }
    mark[y] = 1;
    for (std::size_t x = 0; x < count; ++x)
      if (inside(x, y)) visit(x);
    mark[y] = 2;
    ordered.push_back((*schemes)[y]);
  };
  for (std::size_t y = 0; y < count; ++y) visit(y);
  if (cyclic) return false;
  *schemes = std::move(ordered);
  return true;
}

void rewriteSums(std::span<const SumScheme> ordered, std::span<unsigned char> bytes) {
  for (const SumScheme& s : ordered)
    computeSum(s.algorithm, s.order,
               std::span<const unsigned char>(bytes).subspan(
                   static_cast<std::size_t>(s.start), static_cast<std::size_t>(s.end - s.start)),
               bytes.data() + s.place);
}

SumSearchResult findSums(std::span<const std::span<const unsigned char>> versions,
                         std::span<const ByteSpan> written) {
  SumSearchResult result;
  FoundPlaces found;
  std::vector<Found> all;
  for (const ByteSpan& w : written) {
    Search search(versions, w, written);
    search.run(&found, &all);
  }
  // Fields that overlap: a window that takes in part of a real checksum's
  // field follows the written bytes as that field does, and so can hold a
  // checksum of some range in every version (the low byte of a sum, with the
  // byte beside it). The one that stands furthest above chance, then the
  // plainest, is the checksum.
  const std::uint64_t size = versions.back().size();
  auto plainness = [&](const SumScheme& s) {
    const std::uint64_t width = sumWidth(s.algorithm);
    if (s.place == s.end || s.place + width == s.start) return 0;
    return s.start == 0 || s.end == size ? 1 : 2;
  };
  std::stable_sort(all.begin(), all.end(), [&](const Found& a, const Found& b) {
    if (a.surprise != b.surprise) return a.surprise > b.surprise;
    return plainness(a.scheme) < plainness(b.scheme);
  });
  for (const Found& f : all) {
    const SumScheme& s = f.scheme;
    bool clear = true;
    for (const SumScheme& k : result.schemes)
      clear = clear && (s.place + sumWidth(s.algorithm) <= k.place ||
                        k.place + sumWidth(k.algorithm) <= s.place);
    if (clear) result.schemes.push_back(s);
  }
  result.unexplained = unexplainedChanges(versions, written, result.schemes);
  result.cyclic = !sumsInOrder(&result.schemes);
  return result;
}

}  // namespace vantrel
