#include "engine/series/series_scan.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "engine/kernels/bitmaps.h"
#include "engine/kernels/byte_masks.h"
#include "engine/kernels/values.h"

namespace vantrel {
namespace {

// How a value of one format is read and compared, fixed at compile time so
// that the loops over positions hold no switch.
template <int W, bool kBig, ValueType T>
struct Kit {
  static std::uint64_t raw(const unsigned char* p) { return readValue<W, kBig>(p); }

  // The value as its type orders it.
  static auto typed(std::uint64_t raw) {
    if constexpr (T == ValueType::Unsigned) {
      return raw;
    } else if constexpr (T == ValueType::Signed) {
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
      const auto x = typed(a), y = typed(b);
      return x == y || (x != x && y != y);
    }
  }

  static bool holds(const FileTest& t, std::uint64_t previous, std::uint64_t value) {
    switch (t.kind) {
      case TestKind::Any:
        return true;
      case TestKind::Equal:
        if constexpr (T == ValueType::Float) {
          const auto v = typed(value);
          return v == typed(t.operand);
        } else {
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

  static constexpr std::uint64_t kMask =
      W == 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * W)) - 1;
};

// Bit i set where f(i) holds, for i < n; the bits past n clear.
// A word's 64 answers are first stored as bytes, in a loop without a
// carried dependence that the compiler can turn into vector instructions,
// then gathered eight at a time by a multiply.
template <typename F>
void fill(std::size_t n, std::uint64_t* out, F f) {
  for (std::size_t w = 0; w * 64 < n; ++w) {
    const std::size_t first = 64 * w;
    const std::size_t last = std::min<std::size_t>(64, n - first);
    if (last < 64) {
      std::uint64_t bits = 0;
      for (std::size_t j = 0; j < last; ++j) bits |= static_cast<std::uint64_t>(f(first + j)) << j;
      out[w] = bits;
      continue;
    }
    unsigned char hit[64];
    for (std::size_t j = 0; j < 64; ++j) hit[j] = f(first + j) ? 1 : 0;
    std::uint64_t bits = 0;
    for (int g = 0; g < 8; ++g) {
      std::uint64_t eight = 0;
      for (int b = 0; b < 8; ++b) eight |= std::uint64_t{hit[8 * g + b]} << (8 * b);
      // Byte b lands at bit 56 + b; no other partial product reaches the top byte.
      bits |= ((eight * 0x0102040810204080ull) >> 56) << (8 * g);
    }
    out[w] = bits;
  }
}

// The bitmap of the positions where test t holds, the kind chosen once for
// the whole loop.
template <typename K>
void fillTest(const FileTest& t, const unsigned char* prev, const unsigned char* cur, std::size_t n,
              std::uint64_t* out) {
  const auto each = [&](auto holds) {
    fill(n, out, [&](std::size_t i) { return holds(K::raw(prev + i), K::raw(cur + i)); });
  };
  const std::uint64_t operand = t.operand;
  switch (t.kind) {
    case TestKind::Any:
      return each([](std::uint64_t, std::uint64_t) { return true; });
    case TestKind::Equal:
      return each([&](std::uint64_t, std::uint64_t v) {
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

// The positions j of a word, at offsets offset + j, that are multiples of
// align (which divides 64, so every word has the same pattern).
std::uint64_t alignPattern(std::uint64_t offset, int align) {
  if (align == 1) return ~std::uint64_t{0};
  std::uint64_t base = 0;
  for (int j = 0; j < 64; j += align) base |= std::uint64_t{1} << j;
  const auto a = static_cast<std::uint64_t>(align);
  return base << ((a - offset % a) % a);
}

// Index of the value's low-order byte among its bytes, where an exact
// number is most selective and where 0 and -0 agree.
int lowByteIndex(const ValueFormat& f) { return f.order == ByteOrder::Little ? 0 : f.width - 1; }

// The sparsest masks first, so that a piece without a candidate is left as
// soon as can be: numbers, then the tests that need bytes that differ
// (series mostly agree), then `same`, whose mask is mostly full.
std::vector<std::size_t> testOrder(const std::vector<FileTest>& tests) {
  std::vector<std::size_t> order;
  const auto rank = [](TestKind kind) {
    return kind == TestKind::Equal ? 0 : kind == TestKind::Same ? 2 : kind == TestKind::Any ? 3 : 1;
  };
  for (int r = 0; r <= 3; ++r)
    for (std::size_t k = 0; k < tests.size(); ++k)
      if (rank(tests[k].kind) == r) order.push_back(k);
  return order;
}

// Where the matches of a piece go: sink(first, words, cand) with the bitmap
// of the piece's `words` words that starts at position `first`, or null for
// a piece without a match.
// `order`: the files in the order their masks are taken (testOrder).
template <int W, bool kBig, ValueType T, typename Sink>
void scanPieces(const SeriesTests& series, const std::size_t* order,
                std::span<const unsigned char* const> blocks, std::size_t count,
                std::uint64_t firstOffset, const std::uint64_t* allowed, Sink& sink) {
  using K = Kit<W, kBig, T>;
  const std::vector<FileTest>& tests = series.tests;
  const std::size_t files = tests.size();
  const int low = lowByteIndex(series.format);
  std::uint64_t cand[kPieceWords];
  std::uint64_t mask[kPieceWords];
  for (std::size_t first = 0; first < count; first += kPiece) {
    const std::size_t n = std::min(kPiece, count - first);
    const std::size_t words = (n + 63) / 64;
    const std::uint64_t pattern = alignPattern(firstOffset + first, series.align);
    for (std::size_t w = 0; w < words; ++w)
      cand[w] = pattern & (allowed ? allowed[first / 64 + w] : ~std::uint64_t{0});
    if (n % 64 != 0) cand[words - 1] &= (std::uint64_t{1} << (n % 64)) - 1;
    std::uint64_t any = 0;
    for (std::size_t w = 0; w < words; ++w) any |= cand[w];

    // Each mask holds every position where its test holds; exact stays true
    // while they hold nothing else.
    bool exact = true;
    for (std::size_t at = 0; at < files && any != 0; ++at) {
      const std::size_t k = order[at];
      const FileTest& t = tests[k];
      const unsigned char* cur = blocks[k] + first;
      const unsigned char* prev = k == 0 ? nullptr : blocks[k - 1] + first;
      bool invert = false;
      bool spread = false;  // mask holds bytes, not positions
      switch (t.kind) {
        case TestKind::Any:
          continue;
        case TestKind::Equal: {
          const auto byte = static_cast<unsigned char>(t.operand & 0xFF);
          exact = exact && W == 1 && T != ValueType::Float;
          // Two numbers in one pass, where a piece rarely holds both.
          if (at + 1 < files && tests[order[at + 1]].kind == TestKind::Equal) {
            const std::size_t other = order[++at];
            bytePairsEqualTo(cur + low, byte, blocks[other] + first + low,
                             static_cast<unsigned char>(tests[other].operand & 0xFF), n, mask);
          } else {
            bytesEqualTo(cur + low, byte, n, mask);
          }
          break;
        }
        case TestKind::Same:
          if (T == ValueType::Float) {  // 0 and -0 are the same, bytes apart
            exact = false;
            continue;
          }
          invert = true;
          differingBytes(prev, cur, n + W - 1, mask);
          spread = true;
          break;
        case TestKind::UpBy:
        case TestKind::DownBy:
          if (t.operand == 0) {  // up by nothing: the same value
            invert = true;
            differingBytes(prev, cur, n + W - 1, mask);
            spread = true;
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
          spread = true;
          exact = exact && t.kind == TestKind::Changed && T != ValueType::Float;
          break;
      }
      // Branch-free, so that pieces without a candidate cost no misses.
      any = 0;
      const std::uint64_t flip = invert ? ~std::uint64_t{0} : 0;
      if (spread) {
        // The differing bytes' bitmap has n + W - 1 bits; the word past the
        // last is read as zero.
        const std::size_t byteWords = (n + W - 1 + 63) / 64;
        mask[byteWords] = 0;
        for (std::size_t w = 0; w < words; ++w)
          any |= cand[w] &= positionsOf<W>(mask[w], mask[w + 1]) ^ flip;
      } else {
        for (std::size_t w = 0; w < words; ++w) any |= cand[w] &= mask[w] ^ flip;
      }
    }
    if (any == 0) {
      sink(first, words, nullptr);
      continue;
    }

    if (!exact) {
      if (countBits(cand, words) > n / 8) {
        // Many candidates: each test that needs values, over the whole
        // piece at once.
        for (std::size_t k = 0; k < files && any != 0; ++k) {
          const FileTest t = tests[k];
          if (t.kind == TestKind::Any) continue;
          const unsigned char* cur = blocks[k] + first;
          const unsigned char* prev = k == 0 ? cur : blocks[k - 1] + first;
          fillTest<K>(t, prev, cur, n, mask);
          any = 0;
          for (std::size_t w = 0; w < words; ++w) any |= cand[w] &= mask[w];
        }
      } else {
        // Few candidates: each checked in turn, and those that fail
        // cleared.
        for (std::size_t w = 0; w < words; ++w) {
          for (std::uint64_t m = cand[w]; m != 0; m &= m - 1) {
            const auto j = static_cast<std::size_t>(std::countr_zero(m));
            const std::size_t i = first + 64 * w + j;
            std::uint64_t previous = 0;
            bool ok = true;
            for (std::size_t k = 0; k < files && ok; ++k) {
              const std::uint64_t value = K::raw(blocks[k] + i);
              ok = K::holds(tests[k], previous, value);
              previous = value;
            }
            if (!ok) cand[w] &= ~(std::uint64_t{1} << j);
          }
        }
      }
    }
    sink(first, words, cand);
  }
}

template <int W, bool kBig, typename Sink>
void scanTyped(const SeriesTests& s, const std::size_t* order,
               std::span<const unsigned char* const> blocks, std::size_t count,
               std::uint64_t firstOffset, const std::uint64_t* allowed, Sink& matches) {
  switch (s.format.type) {
    case ValueType::Unsigned:
      return scanPieces<W, kBig, ValueType::Unsigned>(s, order, blocks, count, firstOffset, allowed,
                                                      matches);
    case ValueType::Signed:
      return scanPieces<W, kBig, ValueType::Signed>(s, order, blocks, count, firstOffset, allowed,
                                                    matches);
    case ValueType::Float:
      if constexpr (W == 4 || W == 8)
        return scanPieces<W, kBig, ValueType::Float>(s, order, blocks, count, firstOffset, allowed,
                                                     matches);
      return;
  }
}

template <int W, typename Sink>
void scanWidth(const SeriesTests& s, const std::size_t* order,
               std::span<const unsigned char* const> blocks, std::size_t count,
               std::uint64_t firstOffset, const std::uint64_t* allowed, Sink& matches) {
  if (s.format.order == ByteOrder::Big)
    scanTyped<W, true>(s, order, blocks, count, firstOffset, allowed, matches);
  else
    scanTyped<W, false>(s, order, blocks, count, firstOffset, allowed, matches);
}

template <typename Sink>
void scanAnyWidth(const SeriesTests& series, const std::size_t* order,
                  std::span<const unsigned char* const> blocks, std::size_t count,
                  std::uint64_t firstOffset, const std::uint64_t* allowed, Sink& sink) {
  switch (series.format.width) {
    case 1:
      return scanWidth<1>(series, order, blocks, count, firstOffset, allowed, sink);
    case 2:
      return scanWidth<2>(series, order, blocks, count, firstOffset, allowed, sink);
    case 3:
      return scanWidth<3>(series, order, blocks, count, firstOffset, allowed, sink);
    case 4:
      return scanWidth<4>(series, order, blocks, count, firstOffset, allowed, sink);
    case 8:
      return scanWidth<8>(series, order, blocks, count, firstOffset, allowed, sink);
  }
}

}  // namespace

SeriesMarker::SeriesMarker(const SeriesTests& series)
    : series_(series), order_(testOrder(series.tests)) {}

std::uint64_t SeriesMarker::mark(std::span<const unsigned char* const> blocks, std::size_t count,
                                 std::uint64_t firstOffset, const std::uint64_t* allowed,
                                 std::uint64_t* bits) const {
  std::uint64_t found = 0;
  auto sink = [bits, &found](std::size_t first, std::size_t words, const std::uint64_t* cand) {
    if (cand == nullptr) {
      std::memset(bits + first / 64, 0, words * sizeof bits[0]);
      return;
    }
    std::memcpy(bits + first / 64, cand, words * sizeof cand[0]);
    found += countBits(cand, words);
  };
  if (count == 0) return 0;
  scanAnyWidth(series_, order_.data(), blocks, count, firstOffset, allowed, sink);
  return found;
}

}  // namespace vantrel
