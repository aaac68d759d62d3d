/*
 * Finds the positions where a value passes one test per block, the test of block k comparing with
 * the value at the same position in block k - 1. scanSeriesFast turns width, byte order and type
 * into template parameters, and scanPieces does the work piece by piece. A bitmap of candidates
 * starts from the alignment and `allowed`, and byte comparisons clear bits in it. These may let
 * through too much but must not drop a match, since no later step sets a bit again. Where they
 * leave doubt, Kit reads the values and decides.
 */
#include "engine/series_scan.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "engine/byte_masks.h"

namespace vantrel {
namespace {

// Positions per bitmap: small enough for the stack and the first-level
// cache. A multiple of 64, so that the pieces of a block start at whole
// words of `allowed`.
constexpr std::size_t kPiece = 16384;
// The spare word is for the bitmap of differing bytes, which covers n + W - 1 bytes: a full piece
// of 8-byte values needs 16391 bits, 257 words.
constexpr std::size_t kWords = kPiece / 64 + 1;

// How a value of one format is read and compared, fixed at compile time so
// that the loops over positions hold no switch.
template <int W, bool kBig, ValueType T>
struct Kit {
  static std::uint64_t raw(const unsigned char* p) {
    if constexpr (W == 1) {
      return p[0];
    } else if constexpr (W == 3) {
      // No integer type has three bytes, so they are put together singly: 01 02 03 gives 0x010203
      // in big order and 0x030201 in little.
      return kBig ? (std::uint64_t{p[0]} << 16) | (std::uint64_t{p[1]} << 8) | p[2]
                  : (std::uint64_t{p[2]} << 16) | (std::uint64_t{p[1]} << 8) | p[0];
    } else {
      using Word = std::conditional_t<W == 2, std::uint16_t,
                                      std::conditional_t<W == 4, std::uint32_t, std::uint64_t>>;
      Word w;
      // Positions need not be aligned for Word, so the bytes are copied rather than read through a
      // cast pointer.
      std::memcpy(&w, p, sizeof w);
      // Swaps only where the processor's byte order is not that of the format.
      if constexpr ((std::endian::native == std::endian::big) != kBig) {
        if constexpr (W == 2) w = static_cast<Word>(__builtin_bswap16(w));
        if constexpr (W == 4) w = __builtin_bswap32(w);
        if constexpr (W == 8) w = __builtin_bswap64(w);
      }
      return w;
    }
  }

  // The value as its type orders it.
  static auto typed(std::uint64_t raw) {
    if constexpr (T == ValueType::Unsigned) {
      return raw;
    } else if constexpr (T == ValueType::Signed) {
      // Moves the value's sign bit to bit 63, and the arithmetic shift back copies it downwards:
      // for W = 3 the shift is 40, and 0xFFFFFF becomes -1.
      constexpr int kUnused = 64 - 8 * W;
      return static_cast<std::int64_t>(raw << kUnused) >> kUnused;
    } else if constexpr (W == 4) {
      return std::bit_cast<float>(static_cast<std::uint32_t>(raw));
    } else {
      return std::bit_cast<double>(raw);
    }
  }

  static bool same(std::uint64_t a, std::uint64_t b) {
    if constexpr (T != ValueType::Float) {
      return a == b;
    } else {
      // By value, not by bits: 0 equals -0, and two NaNs count as the same whatever their
      // payloads, so a value that stays NaN has not changed.
      const auto x = typed(a), y = typed(b);
      return x == y || (x != x && y != y);
    }
  }

  // The reference answer for one test on raw values; the bitmaps in scanPieces must agree with it
  // or let through more.
  static bool holds(const FileTest& t, std::uint64_t previous, std::uint64_t value) {
    switch (t.kind) {
      case TestKind::Any:
        return true;
      case TestKind::Equal:
        if constexpr (T == ValueType::Float) {
          const auto v = typed(value);
          return v == typed(t.operand);
        } else {
          // Compares raw bits, so the operand has to be cut to W bytes: -1 as a two-byte signed
          // value must come as 0xFFFF, not sign-extended to 64 bits.
          return value == t.operand;
        }
      case TestKind::Same:
        return same(previous, value);
      case TestKind::Changed:
        return !same(previous, value);
      case TestKind::Up:
        return typed(value) > typed(previous);
      case TestKind::Down:
        return typed(value) < typed(previous);
      case TestKind::UpBy:
        if constexpr (T == ValueType::Float) {
          return false;
        } else {
          // The masked difference alone would accept a wrap: unsigned bytes 250 to 4 give 10, but
          // 4 >= 250 fails. The mask also keeps large signed steps right: -100 to 100 in one byte
          // gives 200.
          return typed(value) >= typed(previous) && ((value - previous) & kMask) == t.operand;
        }
      case TestKind::DownBy:
        if constexpr (T == ValueType::Float) {
          return false;
        } else {
          return typed(value) <= typed(previous) && ((previous - value) & kMask) == t.operand;
        }
    }
    return false;
  }

  // Width 8 stands apart because shifting a 64-bit one by 64 is undefined.
  static constexpr std::uint64_t kMask =
      W == 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * W)) - 1;
};

// Bit i set where f(i) holds, for i < n; the bits past n clear.
template <typename F>
void fill(std::size_t n, std::uint64_t* out, F f) {
  for (std::size_t w = 0; w * 64 < n; ++w) {
    const std::size_t first = 64 * w;
    const std::size_t last = std::min<std::size_t>(64, n - first);
    std::uint64_t bits = 0;
    // The result is shifted into place instead of tested, so the loop has no branch that depends
    // on the data.
    for (std::size_t j = 0; j < last; ++j) bits |= static_cast<std::uint64_t>(f(first + j)) << j;
    out[w] = bits;
  }
}

// The bitmap of the positions where test t holds, the kind chosen once for
// the whole loop.
template <typename K>
void fillTest(const FileTest& t, const unsigned char* prev, const unsigned char* cur, std::size_t n,
              std::uint64_t* out) {
  const auto each = [&](auto holds) {
    // Both pointers are read whatever the kind, so prev must be readable even for a test that
    // ignores the previous value.
    fill(n, out, [&](std::size_t i) { return holds(K::raw(prev + i), K::raw(cur + i)); });
  };
  const std::uint64_t operand = t.operand;
  switch (t.kind) {
    case TestKind::Any:
      return each([](std::uint64_t, std::uint64_t) { return true; });
    case TestKind::Equal:
      return each([&](std::uint64_t, std::uint64_t v) {
        // The kind is a constant here, so the switch inside holds can be resolved at compile time,
        // while the operand stays variable.
        return K::holds({TestKind::Equal, operand}, 0, v);
      });
    case TestKind::Same:
      return each([](std::uint64_t p, std::uint64_t v) { return K::same(p, v); });
    case TestKind::Changed:
      return each([](std::uint64_t p, std::uint64_t v) { return !K::same(p, v); });
    case TestKind::Up:
      return each([](std::uint64_t p, std::uint64_t v) { return K::typed(v) > K::typed(p); });
    case TestKind::Down:
      return each([](std::uint64_t p, std::uint64_t v) { return K::typed(v) < K::typed(p); });
    case TestKind::UpBy:
      return each([&](std::uint64_t p, std::uint64_t v) {
        return K::holds({TestKind::UpBy, operand}, p, v);
      });
    case TestKind::DownBy:
      return each([&](std::uint64_t p, std::uint64_t v) {
        return K::holds({TestKind::DownBy, operand}, p, v);
      });
  }
}

// Turns the bitmap of differing bytes d (n + width - 1 bytes) into that of
// the positions whose value differs (n positions): position i differs when
// one of bytes i .. i + width - 1 does.
void widen(std::uint64_t* d, std::size_t n, int width) {
  const std::size_t words = (n + 63) / 64;
  // The bitmap of bytes can be one word longer than that of positions: n = 64 and width 4 give 67
  // bytes in two words.
  const std::size_t byteWords = (n + static_cast<std::size_t>(width) - 1 + 63) / 64;
  for (std::size_t w = 0; w < words; ++w) {
    // Words are rewritten in ascending order, so d[w + 1] still holds the byte differences when
    // word w needs them.
    const std::uint64_t next = w + 1 < byteWords ? d[w + 1] : 0;
    std::uint64_t bits = d[w];
    // Bit j of d >> k is byte j + k, and the top k bits come from the next word. With width 4, a
    // difference at byte 64 marks positions 61 to 63 through next, and 64 in its own word. As k
    // starts at 1, the left shift stays below 64.
    for (int k = 1; k < width; ++k) bits |= (d[w] >> k) | (next << (64 - k));
    d[w] = bits;
  }
  if (n % 64 != 0) d[words - 1] &= (std::uint64_t{1} << (n % 64)) - 1;
}

// The positions j of a word, at offsets offset + j, that are multiples of
// align (which divides 64, so every word has the same pattern).
std::uint64_t alignPattern(std::uint64_t offset, int align) {
  if (align == 1) return ~std::uint64_t{0};
  std::uint64_t base = 0;
  for (int j = 0; j < 64; j += align) base |= std::uint64_t{1} << j;
  const auto a = static_cast<std::uint64_t>(align);
  // Moves the pattern to the first multiple: align 4 at offset 6 shifts by 2, marking j = 2, 6,
  // 10, which are offsets 8, 12, 16. The outer remainder makes the shift 0 when the offset is
  // itself a multiple.
  return base << ((a - offset % a) % a);
}

// Index of the value's low-order byte among its bytes, where an exact
// number is most selective and where 0 and -0 agree.
int lowByteIndex(const ValueFormat& f) { return f.order == ByteOrder::Little ? 0 : f.width - 1; }

template <int W, bool kBig, ValueType T>
void scanPieces(const SeriesTests& series, std::span<const unsigned char* const> blocks,
                std::size_t count, std::uint64_t firstOffset, const std::uint64_t* allowed,
                std::vector<std::uint32_t>* matches) {
  using K = Kit<W, kBig, T>;
  // There must be a block for each test, with count + W - 1 readable bytes, since the value at the
  // last position extends W - 1 bytes past it.
  const std::vector<FileTest>& tests = series.tests;
  const std::size_t files = tests.size();
  const int low = lowByteIndex(series.format);
  std::uint64_t cand[kWords];
  std::uint64_t mask[kWords];
  for (std::size_t first = 0; first < count; first += kPiece) {
    const std::size_t n = std::min(kPiece, count - first);
    const std::size_t words = (n + 63) / 64;
    // One pattern serves the whole piece, as consecutive words lie 64 offsets apart.
    const std::uint64_t pattern = alignPattern(firstOffset + first, series.align);
    for (std::size_t w = 0; w < words; ++w)
      cand[w] = pattern & (allowed ? allowed[first / 64 + w] : ~std::uint64_t{0});
    // Clears the bits past the last position. Later steps only clear more, so an inverted mask
    // with stray ones there does no harm.
    if (n % 64 != 0) cand[words - 1] &= (std::uint64_t{1} << (n % 64)) - 1;
    std::uint64_t any = 0;
    for (std::size_t w = 0; w < words; ++w) any |= cand[w];

    // Each mask holds every position where its test holds; exact stays true
    // while they hold nothing else.
    bool exact = true;
    for (std::size_t k = 0; k < files && any != 0; ++k) {
      const FileTest& t = tests[k];
      const unsigned char* cur = blocks[k] + first;
      // The first block has none before it, so its test should be Any or Equal.
      const unsigned char* prev = k == 0 ? nullptr : blocks[k - 1] + first;
      bool invert = false;
      switch (t.kind) {
        case TestKind::Any:
          continue;
        case TestKind::Equal: {
          // Compares one byte of each value, which settles it only for one-byte integers. For
          // 0x1234 every value ending in 0x34 stays a candidate.
          bytesEqualTo(cur + low, static_cast<unsigned char>(t.operand & 0xFF), n, mask);
          exact = exact && W == 1 && T != ValueType::Float;
          break;
        }
        case TestKind::Same:
          if (T == ValueType::Float) {  // 0 and -0 are the same, bytes apart
            exact = false;
            continue;
          }
          // The mask marks values that differ, and the wanted positions are the others.
          invert = true;
          differingBytes(prev, cur, n + W - 1, mask);
          widen(mask, n, W);
          break;
        case TestKind::UpBy:
        case TestKind::DownBy:
          if (t.operand == 0) {  // up by nothing: the same value
            invert = true;
            differingBytes(prev, cur, n + W - 1, mask);
            widen(mask, n, W);
            // Leaves the decision to holds, which refuses both kinds for floats even when the
            // bytes are equal.
            exact = false;
            break;
          }
          [[fallthrough]];
        case TestKind::Changed:
        case TestKind::Up:
        case TestKind::Down:
          // Any of these implies bytes that differ (floats: a value that
          // moved, or two NaNs or zeros apart, all of them bytes apart).
          differingBytes(prev, cur, n + W - 1, mask);
          widen(mask, n, W);
          // Differing bytes prove Changed for integers, but Up, Down and the steps still need the
          // direction or the amount.
          exact = exact && t.kind == TestKind::Changed && T != ValueType::Float;
          break;
      }
      any = 0;
      for (std::size_t w = 0; w < words; ++w) any |= cand[w] &= invert ? ~mask[w] : mask[w];
    }
    if (any == 0) continue;

    if (!exact) {
      std::uint64_t candidates = 0;
      for (std::size_t w = 0; w < words; ++w)
        candidates += static_cast<std::uint64_t>(std::popcount(cand[w]));
      // For a full piece the limit is 2048 candidates; above it whole-piece loops are used instead
      // of visiting candidates one at a time.
      if (candidates > n / 8) {
        // Many candidates: each test that needs values, over the whole
        // piece at once.
        for (std::size_t k = 0; k < files && any != 0; ++k) {
          const FileTest t = tests[k];
          if (t.kind == TestKind::Any) continue;
          const unsigned char* cur = blocks[k] + first;
          // fillTest loads from prev at every position, so the first block stands in for its own
          // predecessor.
          const unsigned char* prev = k == 0 ? cur : blocks[k - 1] + first;
          fillTest<K>(t, prev, cur, n, mask);
          any = 0;
          for (std::size_t w = 0; w < words; ++w) any |= cand[w] &= mask[w];
        }
      } else {
        for (std::size_t w = 0; w < words; ++w) {
          // Walks a copy of the word, m &= m - 1 dropping the lowest set bit, so cand[w] can be
          // changed meanwhile.
          for (std::uint64_t m = cand[w]; m != 0; m &= m - 1) {
            const std::size_t i = first + 64 * w + static_cast<std::size_t>(std::countr_zero(m));
            std::uint64_t previous = 0;
            bool ok = true;
            // Follows one position through the blocks, each value becoming the next test's
            // previous one, and stops at the first failure.
            for (std::size_t k = 0; k < files && ok; ++k) {
              const std::uint64_t value = K::raw(blocks[k] + i);
              ok = K::holds(tests[k], previous, value);
              previous = value;
            }
            if (!ok) cand[w] &= ~(std::uint64_t{1} << (i - first - 64 * w));
          }
        }
      }
    }
    // Appends in ascending order, keeping what the vector already holds. The numbers count from
    // the start of the block, without firstOffset, and must fit in 32 bits.
    for (std::size_t w = 0; w < words; ++w)
      for (std::uint64_t m = cand[w]; m != 0; m &= m - 1)
        matches->push_back(static_cast<std::uint32_t>(
            first + 64 * w + static_cast<std::size_t>(std::countr_zero(m))));
  }
}

template <int W, bool kBig>
void scanTyped(const SeriesTests& s, std::span<const unsigned char* const> blocks,
               std::size_t count, std::uint64_t firstOffset, const std::uint64_t* allowed,
               std::vector<std::uint32_t>* matches) {
  switch (s.format.type) {
    case ValueType::Unsigned:
      return scanPieces<W, kBig, ValueType::Unsigned>(s, blocks, count, firstOffset, allowed,
                                                      matches);
    case ValueType::Signed:
      return scanPieces<W, kBig, ValueType::Signed>(s, blocks, count, firstOffset, allowed,
                                                    matches);
    case ValueType::Float:
      // Floats exist only in widths 4 and 8; other widths add no matches, and the condition keeps
      // Kit from being instantiated for them.
      if constexpr (W == 4 || W == 8)
        return scanPieces<W, kBig, ValueType::Float>(s, blocks, count, firstOffset, allowed,
                                                     matches);
      return;
  }
}

template <int W>
void scanWidth(const SeriesTests& s, std::span<const unsigned char* const> blocks,
               std::size_t count, std::uint64_t firstOffset, const std::uint64_t* allowed,
               std::vector<std::uint32_t>* matches) {
  if (s.format.order == ByteOrder::Big)
    scanTyped<W, true>(s, blocks, count, firstOffset, allowed, matches);
  else
    scanTyped<W, false>(s, blocks, count, firstOffset, allowed, matches);
}

}  // namespace

void scanSeriesFast(const SeriesTests& series, std::span<const unsigned char* const> blocks,
                    std::size_t count, std::uint64_t firstOffset, const std::uint64_t* allowed,
                    std::vector<std::uint32_t>* matches) {
  // A width not listed leaves `matches` as it was.
  switch (series.format.width) {
    case 1:
      return scanWidth<1>(series, blocks, count, firstOffset, allowed, matches);
    case 2:
      return scanWidth<2>(series, blocks, count, firstOffset, allowed, matches);
    case 3:
      return scanWidth<3>(series, blocks, count, firstOffset, allowed, matches);
    case 4:
      return scanWidth<4>(series, blocks, count, firstOffset, allowed, matches);
    case 8:
      return scanWidth<8>(series, blocks, count, firstOffset, allowed, matches);
  }
}

}  // namespace vantrel
