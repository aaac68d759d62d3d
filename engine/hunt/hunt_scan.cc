#include "engine/hunt/hunt_scan.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "engine/kernels/byte_masks.h"
#include "engine/text/float_step.h"

namespace vantrel {
namespace {

// Bitmap words in one chunk. Chunks start on word boundaries only if kEvaluateChunk is a multiple
// of 64.
constexpr std::size_t kWords = kEvaluateChunk / 64;

// A thread's working bitmaps: the byte masks a chunk's numbers need (one
// per byte value, with 7 words of look-ahead for the shifted ones), the
// changed bytes, and "changed within w bytes" for each width.
struct Scratch {
  std::uint64_t byteMask[kEncodingCount][kWords + 2];
  int byteOf[kEncodingCount];
  int masks = 0;
  std::uint64_t pairMask[kEncodingCount][kWords + 1];
  std::uint32_t pairOf[kEncodingCount];
  int pairs = 0;
  std::uint64_t changed[kWords + 2];
  std::uint64_t changedWithin[9][kWords + 1];
  std::uint64_t previous[kWords * kEncodingCount];
  std::uint64_t rows[kEncodingCount][kWords];
  TextClasses textClasses;
  std::vector<TextHit> textHits;
};

// Allocated at a thread's first use and kept for its later chunks. Null when memory runs out,
// which callers must check; the next call tries again.
Scratch* threadScratch() {
  thread_local std::unique_ptr<Scratch> scratch;
  if (!scratch) scratch.reset(new (std::nothrow) Scratch);
  return scratch.get();
}

// Bit j is set where j is a multiple of the alignment. One pattern fits every word because each
// word starts at a multiple of 64, which 2, 4 and 8 all divide.
std::uint64_t alignPattern(int align) {
  switch (align) {
    case 2:
      return 0x5555555555555555ull;
    case 4:
      return 0x1111111111111111ull;
    case 8:
      return 0x0101010101010101ull;
    default:
      return ~std::uint64_t{0};
  }
}

// Bits j of word w (positions offset + 64w + j) where p + width <= limit.
std::uint64_t limitWord(std::uint64_t offset, std::size_t w, std::size_t n, int width,
                        std::uint64_t limit) {
  const std::uint64_t first = offset + 64 * w;
  if (limit < static_cast<std::uint64_t>(width)) return 0;
  const std::uint64_t end =
      std::min<std::uint64_t>(limit - static_cast<std::uint64_t>(width) + 1, offset + n);
  if (end <= first) return 0;
  const std::uint64_t bits = end - first;
  return bits >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << bits) - 1;
}

std::uint32_t f32BitsToward(double magnitude, bool up) {
  float f = static_cast<float>(magnitude);
  if (up && static_cast<double>(f) < magnitude)
    f = nextFloatToward(f, std::numeric_limits<float>::infinity());
  if (!up && static_cast<double>(f) > magnitude) f = nextFloatToward(f, 0.0f);
  return std::bit_cast<std::uint32_t>(f);
}

// The raw bits every match of a number or range lies between, where they
// are one interval.
bool rawInterval(const EncodingTest& t, std::uint64_t* low, std::uint64_t* high) {
  // Width 8 is separate because a shift by 64 is undefined.
  const std::uint64_t mask =
      t.width == 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * t.width)) - 1;
  if (!t.isFloat) {
    if (!t.isSigned) {
      *low = t.unsignedLow;
      *high = t.unsignedHigh;
      return true;
    }
    // Numbers of one sign keep their order as raw bits, but a range across zero is two intervals:
    // in i8, -1..1 is FF and then 00 to 01.
    if ((t.signedLow >= 0) != (t.signedHigh >= 0)) return false;
    *low = static_cast<std::uint64_t>(t.signedLow) & mask;
    *high = static_cast<std::uint64_t>(t.signedHigh) & mask;
    return true;
  }
  // For floats of one sign, raw bits grow with the magnitude, so an interval of values is an
  // interval of bits.
  const std::uint64_t sign = std::uint64_t{1} << (8 * t.width - 1);
  auto bits = [&](double magnitude, bool up) -> std::uint64_t {
    if (t.width == 4) return f32BitsToward(magnitude, up);
    return std::bit_cast<std::uint64_t>(magnitude);
  };
  if (t.floatLow > 0) {
    *low = bits(t.floatLow, false);
    *high = bits(t.floatHigh, true);
    return true;
  }
  // Below zero the ends swap: the bound nearer to zero has the smaller magnitude and so the lower
  // bits.
  if (t.floatHigh < 0) {
    *low = sign | bits(-t.floatHigh, false);
    *high = sign | bits(-t.floatLow, true);
    return true;
  }
  // An interval that touches or spans zero has no single run of bits, and the caller then tests
  // each candidate in full.
  return false;
}

// Bytes every match has, at memory positions k[0] and k[1] past the
// offset: the two least significant of the leading bytes all matches share
// that are neither 00 nor FF (those are common in files), else the least
// significant shared ones. Returns how many were found (0, 1 or 2).
int anchorBytes(const EncodingTest& t, int* k, int* value) {
  std::uint64_t low, high;
  if (!rawInterval(t, &low, &high)) return 0;
  int shared = 0;  // leading bytes, from the most significant
  // Compares whole prefixes, not single bytes. For 97.5 as f32 the bounds are 42C2E666 and
  // 42C3199A, which share only the leading 42.
  while (shared < t.width) {
    const int shift = 8 * (t.width - 1 - shared);
    if ((low >> shift) != (high >> shift)) break;
    ++shared;
  }
  int chosen[2], n = 0;
  auto byteAt = [&](int b) { return static_cast<int>((low >> (8 * (t.width - 1 - b))) & 0xFF); };
  // Walks from the least significant shared byte upwards. For 300 as u32le the bytes are 00 00 01
  // 2C, and 2C and 01 are taken.
  for (int b = shared - 1; b >= 0 && n < 2; --b)
    if (byteAt(b) != 0 && byteAt(b) != 0xFF) chosen[n++] = b;
  // Fills what is still open with 00 or FF: 5 as u16be gives 05 first and then 00.
  for (int b = shared - 1; b >= 0 && n < 2; --b)
    if ((byteAt(b) == 0 || byteAt(b) == 0xFF) && (n == 0 || chosen[0] != b)) chosen[n++] = b;
  for (int j = 0; j < n; ++j) {
    value[j] = byteAt(chosen[j]);
    // chosen counts from the most significant byte, k from the lowest address, so little-endian
    // turns it round: 2C in 300 as u32le stands at k = 0.
    k[j] = t.order == ByteOrder::Little ? t.width - 1 - chosen[j] : chosen[j];
  }
  return n;
}

bool holdsAt(const ScanPlan& plan, const EncodingTest& t, const unsigned char* const* blocks,
             std::size_t i) {
  const std::uint64_t value = rawValueAt(blocks[0] + i, t.width, t.order);
  // blocks[1] is null unless the plan compares with the previous snapshot, so it must not be read
  // otherwise.
  const std::uint64_t previous = plan.relation ? rawValueAt(blocks[1] + i, t.width, t.order) : 0;
  return huntHolds(t, previous, value);
}

// Keeps the bits of `candidates` where the test holds.
inline std::uint64_t verifyWord(const ScanPlan& plan, const EncodingTest& t,
                                const unsigned char* const* blocks, std::size_t w,
                                std::uint64_t candidates) {
  if (candidates == 0) return 0;
  std::uint64_t kept = 0;
  // c &= c - 1 clears the lowest set bit, so the loop runs once per candidate, not 64 times.
  for (std::uint64_t c = candidates; c != 0; c &= c - 1) {
    const int j = std::countr_zero(c);
    if (holdsAt(plan, t, blocks, 64 * w + static_cast<std::size_t>(j)))
      kept |= std::uint64_t{1} << j;
  }
  return kept;
}

// The previous step's slot of `e` in its layout, or -1.
int slotOf(EncodingSet layout, int e) {
  if (((layout >> e) & 1) == 0) return -1;
  // Words are packed without gaps, so the slot is the number of layout encodings before e: with u8
  // and u16be in the layout, u16be has slot 1.
  return std::popcount(layout & ((EncodingSet{1} << e) - 1));
}

// Whether up:N or down:N holds where the value stayed the same (N is 0, or
// a float range about 0).
bool passesWithoutChange(const EncodingTest& t) {
  return (t.kind == HuntTestKind::UpBy || t.kind == HuntTestKind::DownBy) &&
         (t.isFloat ? t.floatLow <= 0 && 0 <= t.floatHigh : t.by == 0);
}

// Whether every test of the plan holds only where a byte of its value
// changed (changed, up, down, and up:N and down:N but where they pass
// without a change), so that positions whose bytes all stayed have no
// candidate in any encoding.
bool onlyWhereChanged(const ScanPlan& plan) {
  if (!plan.relation || plan.active == 0) return false;
  for (EncodingSet left = plan.active; left != 0; left &= left - 1) {
    const EncodingTest& t = plan.tests[std::countr_zero(left)];
    switch (t.kind) {
      case HuntTestKind::Changed:
      case HuntTestKind::Up:
      case HuntTestKind::Down:
        break;
      case HuntTestKind::UpBy:
      case HuntTestKind::DownBy:
        if (passesWithoutChange(t)) return false;
        break;
      default:
        return false;
    }
  }
  return true;
}

// Bit p of `within` where a byte of p .. p + width - 1 changed.
void changedWithinWidth(const std::uint64_t* changed, std::size_t words, int width,
                        std::uint64_t* within) {
  for (std::size_t w = 0; w < words; ++w) {
    std::uint64_t c = changed[w];
    // Bits for the top positions come from the next word, so changed needs one word more than
    // words. If only byte 66 changed and width is 4, positions 63 to 66 are set, 63 of them in the
    // word before.
    for (int b = 1; b < width; ++b) c |= (changed[w] >> b) | (changed[w + 1] << (64 - b));
    within[w] = c;
  }
}

}  // namespace

bool evaluateCandidates(const ScanPlan& plan, const unsigned char* const* blocks, std::size_t n,
                        std::uint64_t offset, const std::uint64_t* previousWords,
                        std::uint64_t* const* rows) {
  Scratch* s = threadScratch();
  if (s == nullptr) return false;
  const std::size_t words = (n + 63) / 64;
  const std::uint64_t pattern = alignPattern(plan.align);
  const EncodingSet layout = plan.previous ? plan.previous->layout() : 0;
  const auto layoutCount = static_cast<std::size_t>(std::popcount(layout));
  const bool fast = plan.path == HuntScanPath::Fast;
  s->masks = 0;
  s->pairs = 0;
  bool changedDone = false;
  bool withinDone[9] = {};

  for (int e = 0; e < kEncodingCount; ++e) {
    if (((plan.active >> e) & 1) == 0) continue;
    const EncodingTest& t = plan.tests[e];
    std::uint64_t* row = rows[e];
    const int slot = previousWords ? slotOf(layout, e) : 0;
    // The offsets the test is asked about.
    // Words wholly before the limit need no mask of it.
    const std::uint64_t end =
        plan.limit < static_cast<std::uint64_t>(t.width)
            ? 0
            : std::min<std::uint64_t>(plan.limit - static_cast<std::uint64_t>(t.width) + 1,
                                      offset + n);
    const std::size_t whole =
        end <= offset ? 0
                      : std::min<std::size_t>(words, static_cast<std::size_t>((end - offset) / 64));
    if (previousWords == nullptr) {
      std::fill(row, row + whole, pattern);
    } else if (slot < 0) {
      std::fill(row, row + whole, 0);
    } else {
      for (std::size_t w = 0; w < whole; ++w)
        row[w] = pattern & previousWords[w * layoutCount + static_cast<std::size_t>(slot)];
    }
    for (std::size_t w = whole; w < words; ++w) {
      std::uint64_t a = pattern & limitWord(offset, w, n, t.width, plan.limit);
      if (previousWords)
        a &= slot < 0 ? 0 : previousWords[w * layoutCount + static_cast<std::size_t>(slot)];
      row[w] = a;
    }
    if (t.kind == HuntTestKind::Any) continue;
    if (!fast) {
      for (std::size_t w = 0; w < words; ++w)
        if (row[w] != 0) row[w] = verifyWord(plan, t, blocks, w, row[w]);
      continue;
    }
    if (t.kind == HuntTestKind::Number || t.kind == HuntTestKind::Range) {
      int k[2] = {}, byte[2] = {};
      const int anchors = anchorBytes(t, k, byte);
      if (anchors == 0) {
        for (std::size_t w = 0; w < words; ++w)
          if (row[w] != 0) row[w] = verifyWord(plan, t, blocks, w, row[w]);
        continue;
      }
      if (anchors == 2) {
        // Two bytes: a mask of positions p where both stand at p + k.
        const std::uint32_t key =
            static_cast<std::uint32_t>(k[0] | k[1] << 3 | byte[0] << 6 | byte[1] << 14);
        int m = 0;
        while (m < s->pairs && s->pairOf[m] != key) ++m;
        if (m == s->pairs) {
          bytePairsEqualTo(blocks[0] + k[0], static_cast<unsigned char>(byte[0]), blocks[0] + k[1],
                           static_cast<unsigned char>(byte[1]), n, s->pairMask[m]);
          s->pairOf[m] = key;
          ++s->pairs;
        }
        const std::uint64_t* mask = s->pairMask[m];
        for (std::size_t w = 0; w < words; ++w)
          if (row[w] != 0) row[w] = verifyWord(plan, t, blocks, w, row[w] & mask[w]);
        continue;
      }
      int m = 0;
      while (m < s->masks && s->byteOf[m] != byte[0]) ++m;
      if (m == s->masks) {
        // Positions up to n + 7, so that any of the widths' bytes is covered.
        bytesEqualTo(blocks[0], static_cast<unsigned char>(byte[0]), n + 7, s->byteMask[m]);
        s->byteOf[m] = byte[0];
        ++s->masks;
      }
      const std::uint64_t* mask = s->byteMask[m];
      const int shift = k[0];
      for (std::size_t w = 0; w < words; ++w) {
        if (row[w] == 0) continue;
        const std::uint64_t shifted =
            shift == 0 ? mask[w] : (mask[w] >> shift) | (mask[w + 1] << (64 - shift));
        row[w] = verifyWord(plan, t, blocks, w, row[w] & shifted);
      }
      continue;
    }
    // Against the previous snapshot: bytes that changed within the width.
    if (!changedDone) {
      differingBytes(blocks[0], blocks[1], n + 7, s->changed);
      changedDone = true;
    }
    std::uint64_t* within = s->changedWithin[t.width];
    if (!withinDone[t.width]) {
      changedWithinWidth(s->changed, words, t.width, within);
      withinDone[t.width] = true;
    }
    const bool zeroDifference = passesWithoutChange(t);
    for (std::size_t w = 0; w < words; ++w) {
      const std::uint64_t a = row[w];
      if (a == 0) continue;
      switch (t.kind) {
        case HuntTestKind::Same:
          row[w] =
              (a & ~within[w]) | (t.isFloat ? verifyWord(plan, t, blocks, w, a & within[w]) : 0);
          break;
        case HuntTestKind::Changed:
          row[w] = t.isFloat ? verifyWord(plan, t, blocks, w, a & within[w]) : a & within[w];
          break;
        default:
          row[w] = verifyWord(plan, t, blocks, w, zeroDifference ? a : a & within[w]);
          break;
      }
    }
  }
  return true;
}

HuntSegmentScan::HuntSegmentScan(const ScanPlan& plan, ScanOutput output)
    : plan_(plan), output_(output), activeCount_(std::popcount(plan.active)) {}

std::size_t HuntSegmentScan::leadBytes() const {
  if (output_ != ScanOutput::Dense) return 0;
  // A last group of fewer than 64 offsets still writes its words whole, which the share per offset
  // in maxLineBytes does not cover. This is one group's words plus the record count: 24 bytes for
  // two encodings.
  return static_cast<std::size_t>(activeCount_) * 8 + 8;
}

std::size_t HuntSegmentScan::maxLineBytes() const {
  // Per offset: its share of a group's words and its byte, or its records
  // of changed floats (at most four float encodings).
  if (output_ == ScanOutput::Dense) return plan_.changedFloats ? 4 + 4 * kRecordBytes : 4;
  const int text = plan_.text ? plan_.text->count() : 0;
  return static_cast<std::size_t>(std::max(activeCount_ + text, 1)) * kRecordBytes;
}

// Several threads may report; the exchange succeeds only while nothing is noted, so the first
// trouble stays.
void HuntSegmentScan::note(Trouble t) const {
  Trouble none = Trouble::None;
  trouble_.compare_exchange_strong(none, t);
}

std::uint64_t HuntSegmentScan::mark(const unsigned char* const* blocks, std::size_t count,
                                    std::uint64_t offset, std::uint64_t* bits) const {
  const std::size_t words = (count + 63) / 64;
  if (offset % 64 != 0) {
    note(Trouble::Internal);
    std::fill(bits, bits + words, 0);
    return 0;
  }
  if (output_ == ScanOutput::Dense) {
    std::fill(bits, bits + words, ~std::uint64_t{0});
    if (count % 64 != 0) bits[words - 1] = (std::uint64_t{1} << (count % 64)) - 1;
    return count;
  }
  Scratch* s = threadScratch();
  if (s == nullptr) {
    note(Trouble::OutOfMemory);
    std::fill(bits, bits + words, 0);
    return 0;
  }
  std::uint64_t found = 0;
  const int layoutCount = plan_.previous ? std::popcount(plan_.previous->layout()) : 0;
  // A chunk whose bytes all stayed the same needs no test by test
  // evaluation where every test asks for a change: most of a snapshot after
  // `any` is such chunks, and evaluating them would cost several times the
  // reading.
  const bool changesOnly = plan_.path == HuntScanPath::Fast && onlyWhereChanged(plan_);
  for (std::size_t first = 0; first < count; first += kEvaluateChunk) {
    const std::size_t n = std::min(kEvaluateChunk, count - first);
    const std::size_t w0 = first / 64, nw = (n + 63) / 64;
    const unsigned char* at[2] = {blocks[0] + first, plan_.relation ? blocks[1] + first : nullptr};
    const std::uint64_t* previous = nullptr;
    if (plan_.previous) {
      if (!plan_.previous->read((offset + first) / 64, nw, s->previous)) {
        note(Trouble::PreviousUnreadable);
        std::fill(s->previous, s->previous + nw * static_cast<std::size_t>(layoutCount), 0);
      }
      previous = s->previous;
    }
    // The bytes of the chunk's values: its positions and the 7 after them.
    if (changesOnly && differingBytes(at[0], at[1], n + 7, s->changed) == 0) {
      std::fill(bits + w0, bits + w0 + nw, 0);
      continue;
    }
    std::uint64_t* rows[kEncodingCount];
    for (int e = 0; e < kEncodingCount; ++e) rows[e] = s->rows[e];
    if (!evaluateCandidates(plan_, at, n, offset + first, previous, rows)) {
      note(Trouble::OutOfMemory);
      std::fill(bits + w0, bits + w0 + nw, 0);
      continue;
    }
    std::fill(bits + w0, bits + w0 + nw, 0);
    for (EncodingSet left = plan_.active; left != 0; left &= left - 1) {
      const std::uint64_t* row = rows[std::countr_zero(left)];
      for (std::size_t w = 0; w < nw; ++w) bits[w0 + w] |= row[w];
    }
    for (std::size_t w = 0; w < nw; ++w)
      if (bits[w0 + w] != 0) found += static_cast<std::uint64_t>(countBits(bits[w0 + w]));
  }
  if (plan_.text) found += markText(blocks[0], count, offset, bits);
  return found;
}

// The numbers as text that start in [offset + kTextShift, offset + count +
// kTextShift), each marked kTextShift before its place; returns the bits it
// set that were clear.
std::uint64_t HuntSegmentScan::markText(const unsigned char* block, std::size_t count,
                                        std::uint64_t offset, std::uint64_t* bits) const {
  if (offset >= plan_.textEnd) return 0;
  Scratch* s = threadScratch();
  if (s == nullptr) {
    note(Trouble::OutOfMemory);
    return 0;
  }
  // The block's bytes and look-ahead, cut at the snapshot's end (the pass
  // reads it padded).
  const auto size = static_cast<std::size_t>(
      std::min<std::uint64_t>(count + kTextLookahead, plan_.textEnd - offset));
  const TextView view{block, size, offset == 0, offset + size == plan_.textEnd};
  s->textHits.clear();
  try {
    plan_.text->find(view, kTextShift, count + kTextShift, &s->textClasses, &s->textHits);
  } catch (const std::bad_alloc&) {
    note(Trouble::OutOfMemory);
    return 0;
  }
  std::uint64_t added = 0;
  for (const TextHit& h : s->textHits) {
    const std::size_t j = h.at - kTextShift;
    const std::uint64_t bit = std::uint64_t{1} << (j % 64);
    if ((bits[j / 64] & bit) != 0) continue;
    bits[j / 64] |= bit;
    ++added;
  }
  return added;
}

// The records of the numbers as text that start at `at` of the view (the
// segment's bytes from `offset`) and pass.
bool HuntSegmentScan::formatText(const TextView& view, std::size_t at, std::uint64_t offset,
                                 unsigned char** out) const {
  try {
    for (const Encoding e : {Encoding::Text, Encoding::Text16le}) {
      double value = 0;
      if (!plan_.text->holdsAt(view, at, e, &value)) continue;
      storeWord(*out, recordKey(offset + at, e));
      storeWord(*out + 8, std::bit_cast<std::uint64_t>(value));
      *out += kRecordBytes;
    }
  } catch (const std::bad_alloc&) {
    note(Trouble::OutOfMemory);
    return false;
  }
  return true;
}

char* HuntSegmentScan::format(const unsigned char* const* blocks, const std::uint64_t* bits,
                              std::size_t from, std::size_t to, std::uint64_t offset, std::uint64_t,
                              char* out) const {
  Scratch* s = threadScratch();
  if (s == nullptr) {
    note(Trouble::OutOfMemory);
    return out;
  }
  const auto layoutCount =
      static_cast<std::size_t>(plan_.previous ? std::popcount(plan_.previous->layout()) : 0);
  auto* o = reinterpret_cast<unsigned char*>(out);
  for (std::size_t first = from; first < to; first += kEvaluateChunk) {
    const std::size_t n = std::min(kEvaluateChunk, to - first);
    const std::size_t nw = (n + 63) / 64;
    const std::uint64_t base = offset + first;
    const unsigned char* at[2] = {blocks[0] + first, plan_.relation ? blocks[1] + first : nullptr};
    const std::uint64_t* previous = nullptr;
    if (plan_.previous) {
      if (!plan_.previous->read(base / 64, nw, s->previous)) {
        note(Trouble::PreviousUnreadable);
        std::fill(s->previous, s->previous + nw * static_cast<std::size_t>(layoutCount), 0);
      }
      previous = s->previous;
    }
    if (output_ == ScanOutput::Dense) {
      std::uint64_t* rows[kEncodingCount];
      for (int e = 0; e < kEncodingCount; ++e) rows[e] = s->rows[e];
      if (!evaluateCandidates(plan_, at, n, base, previous, rows)) {
        note(Trouble::OutOfMemory);
        return reinterpret_cast<char*>(o);
      }
      if (plan_.changedFloats) {
        // Whatever path evaluated the rows, the changed bytes afresh.
        differingBytes(at[0], at[1], n + 7, s->changed);
        changedWithinWidth(s->changed, nw, 4, s->changedWithin[4]);
        changedWithinWidth(s->changed, nw, 8, s->changedWithin[8]);
      }
      for (std::size_t w = 0; w < nw; ++w) {
        for (int e = 0; e < kEncodingCount; ++e) {
          if (((plan_.active >> e) & 1) == 0) continue;
          storeWord(o, rows[e][w]);
          o += 8;
        }
        if (!plan_.changedFloats) {
          const std::size_t bytes = std::min<std::size_t>(64, n - 64 * w);
          std::memcpy(o, at[0] + 64 * w, bytes);
          o += bytes;
          continue;
        }
        unsigned char* count = o;
        o += 8;
        std::uint64_t records = 0;
        // In offset order, then encoding order, as a list is.
        std::uint64_t changedAny = 0;
        for (int e = 0; e < kEncodingCount; ++e)
          if (((plan_.active >> e) & 1) && plan_.tests[e].isFloat)
            changedAny |= rows[e][w] & s->changedWithin[plan_.tests[e].width][w];
        for (; changedAny != 0; changedAny &= changedAny - 1) {
          const int j = std::countr_zero(changedAny);
          const std::size_t i = 64 * w + static_cast<std::size_t>(j);
          for (int e = 0; e < kEncodingCount; ++e) {
            if (((plan_.active >> e) & 1) == 0 || !plan_.tests[e].isFloat) continue;
            const EncodingTest& t = plan_.tests[e];
            if (((rows[e][w] & s->changedWithin[t.width][w]) >> j & 1) == 0) continue;
            storeWord(o, recordKey(base + i, static_cast<Encoding>(e)));
            storeWord(o + 8, rawValueAt(at[0] + i, t.width, t.order));
            o += kRecordBytes;
            ++records;
          }
        }
        storeWord(count, records);
      }
      continue;
    }
    // Sparse: the marked positions, each encoding tested as defined (the
    // text encodings at any offset, kTextShift on).
    const EncodingSet layout = plan_.previous ? plan_.previous->layout() : 0;
    const std::uint64_t pattern = alignPattern(plan_.align);
    TextView textView;
    if (plan_.text && offset < plan_.textEnd) {
      const auto size = static_cast<std::size_t>(
          std::min<std::uint64_t>(to + kTextLookahead, plan_.textEnd - offset));
      textView = {blocks[0], size, offset == 0, offset + size == plan_.textEnd};
    }
    for (std::size_t w = 0; w < nw; ++w) {
      const std::uint64_t marked = bits[(first - from) / 64 + from / 64 + w];
      if (marked == 0) continue;
      for (std::uint64_t c = plan_.text ? marked : marked & pattern; c != 0; c &= c - 1) {
        const int bit = std::countr_zero(c);
        const std::size_t i = 64 * w + static_cast<std::size_t>(bit);
        const std::uint64_t p = base + i;
        if (plan_.text && !formatText(textView, first + i + kTextShift, offset, &o))
          return reinterpret_cast<char*>(o);
        if (((pattern >> bit) & 1) == 0) continue;
        for (int e = 0; e < kEncodingCount; ++e) {
          if (((plan_.active >> e) & 1) == 0) continue;
          const EncodingTest& t = plan_.tests[e];
          if (p + static_cast<std::uint64_t>(t.width) > plan_.limit) continue;
          if (previous) {
            const int slot = slotOf(layout, e);
            if (slot < 0 ||
                ((previous[w * layoutCount + static_cast<std::size_t>(slot)] >> (i % 64)) & 1) == 0)
              continue;
          }
          if (!holdsAt(plan_, t, at, i)) continue;
          storeWord(o, recordKey(p, static_cast<Encoding>(e)));
          storeWord(o + 8, rawValueAt(at[0] + i, t.width, t.order));
          o += kRecordBytes;
        }
      }
    }
  }
  return reinterpret_cast<char*>(o);
}

}  // namespace vantrel
