#include "engine/pair/scan_fast.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "engine/kernels/bitmaps.h"
#include "engine/kernels/byte_masks.h"
#include "engine/kernels/values.h"
#include "engine/pair/match_report.h"
#include "engine/pair/scan.h"
#include "engine/text/decimal_text.h"

namespace vantrel {
namespace {

std::uint32_t largestValue(int width) {
  return width == 4 ? 0xFFFFFFFFu : (std::uint32_t{1} << (8 * width)) - 1;
}

// False when a test value lies beyond the width, so no position can match.
bool canMatch(const ValueTest& test, int width) {
  const std::uint32_t top = largestValue(width);
  switch (test.mode) {
    case CompareMode::Difference:
      return true;
    case CompareMode::Zero:
      return test.zeroValue <= top;
    case CompareMode::Exact:
      return test.exactValue1 <= top && test.exactValue2 <= top;
  }
  return false;
}

template <int kWidth>
std::uint32_t valueOf(const unsigned char* p) {
  return static_cast<std::uint32_t>(readValue<kWidth, false>(p));
}

// Calls f(j) for every bit j set in the bitmap, lowest first; f may clear
// bits.
template <typename F>
void forEachBit(const std::uint64_t* bits, std::size_t words, F f) {
  for (std::size_t w = 0; w < words; ++w)
    for (std::uint64_t m = bits[w]; m != 0; m &= m - 1)
      f(64 * w + static_cast<std::size_t>(std::countr_zero(m)));
}

// Keeps in the bitmap of candidates only the positions where the test holds.
template <int kWidth>
void keepMatches(std::uint64_t* bits, std::size_t words, const unsigned char* a,
                 const unsigned char* b, const ValueTest& test) {
  forEachBit(bits, words, [&](std::size_t j) {
    if (!test.matches(valueOf<kWidth>(a + j), valueOf<kWidth>(b + j)))
      bits[j / 64] &= ~(std::uint64_t{1} << (j % 64));
  });
}

// The lines of the positions marked in words [from / 64, (to + 63) / 64):
// the same bytes as the plain writer gives, with the number and offset
// texts stepped forward from line to line.
template <int kWidth>
char* writeLines(const unsigned char* a, const unsigned char* b, const std::uint64_t* bits,
                 std::size_t from, std::size_t to, std::uint64_t firstOffset,
                 std::uint64_t firstNumber, char* out) {
  CounterText number, offset;
  number.set(firstNumber);
  offset.set(firstOffset + from);
  std::uint64_t next = firstNumber;
  const std::size_t firstWord = from / 64;
  forEachBit(bits + firstWord, (to + 63) / 64 - firstWord, [&](std::size_t i) {
    const std::size_t j = 64 * firstWord + i;
    out = writeReportLine(out, number, offset, next++, firstOffset + j, valueOf<kWidth>(a + j),
                          valueOf<kWidth>(b + j));
  });
  return out;
}

template <int kWidth>
std::uint64_t markWidth(const unsigned char* a, const unsigned char* b, std::size_t count,
                        const ValueTest& test, std::uint64_t* out) {
  std::uint64_t bits[kPieceWords];
  std::uint64_t more[kPieceWords];
  std::uint64_t matches = 0;
  std::size_t cleared = 0;  // the words before this one are written
  for (std::size_t first = 0; first < count; first += kPiece) {
    const std::size_t n = std::min(kPiece, count - first);
    const std::size_t words = (n + 63) / 64;
    std::uint64_t* const piece = out + first / 64;
    const unsigned char* pa = a + first;
    const unsigned char* pb = b + first;
    bool exact = true;
    bool none = false;
    // Each candidate bitmap holds every match: Zero and Exact check theirs
    // one by one, which is rare work, since the first byte must fit.
    switch (test.mode) {
      case CompareMode::Difference:
        if (differingBytes(pa, pb, n + kWidth - 1, bits) == 0) {
          none = true;
          break;
        }
        widenToPositions<kWidth>(bits, n);
        break;
      case CompareMode::Zero: {
        // The zero file holds the value and the other does not, so the
        // values differ there too.
        if (differingBytes(pa, pb, n + kWidth - 1, bits) == 0) {
          none = true;
          break;
        }
        widenToPositions<kWidth>(bits, n);
        const unsigned char* holder = test.zeroFile == ZeroFile::File1 ? pa : pb;
        bytesEqualTo(holder, static_cast<unsigned char>(test.zeroValue), n, more);
        for (std::size_t w = 0; w < words; ++w) bits[w] &= more[w];
        exact = kWidth == 1;
        break;
      }
      case CompareMode::Exact:
        if (bytePairsEqualTo(pa, static_cast<unsigned char>(test.exactValue1), pb,
                             static_cast<unsigned char>(test.exactValue2), n, bits) == 0) {
          none = true;
          break;
        }
        exact = kWidth == 1;
        break;
    }
    if (none) continue;
    if (!exact) keepMatches<kWidth>(bits, words, pa, pb, test);
    const std::uint64_t found = countBits(bits, words);
    if (found == 0) continue;
    // The pieces without a match before this one are cleared only now: a
    // stretch without any match writes no bits at all.
    std::memset(out + cleared, 0, (first / 64 - cleared) * sizeof bits[0]);
    std::memcpy(piece, bits, words * sizeof bits[0]);
    cleared = first / 64 + words;
    matches += found;
  }
  if (matches != 0) std::memset(out + cleared, 0, ((count + 63) / 64 - cleared) * sizeof out[0]);
  return matches;
}

}  // namespace

std::uint64_t markFast(const unsigned char* a, const unsigned char* b, std::size_t count, int width,
                       const ValueTest& test, std::uint64_t* bits) {
  if (!canMatch(test, width)) return 0;
  switch (width) {
    case 1:
      return markWidth<1>(a, b, count, test, bits);
    case 2:
      return markWidth<2>(a, b, count, test, bits);
    case 3:
      return markWidth<3>(a, b, count, test, bits);
    default:
      return markWidth<4>(a, b, count, test, bits);
  }
}

char* writeMarkedLines(const unsigned char* a, const unsigned char* b, const std::uint64_t* bits,
                       std::size_t from, std::size_t to, int width, std::uint64_t firstOffset,
                       std::uint64_t firstNumber, char* out) {
  switch (width) {
    case 1:
      return writeLines<1>(a, b, bits, from, to, firstOffset, firstNumber, out);
    case 2:
      return writeLines<2>(a, b, bits, from, to, firstOffset, firstNumber, out);
    case 3:
      return writeLines<3>(a, b, bits, from, to, firstOffset, firstNumber, out);
    default:
      return writeLines<4>(a, b, bits, from, to, firstOffset, firstNumber, out);
  }
}

}  // namespace vantrel
