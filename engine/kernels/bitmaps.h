// Bitmaps of positions, as the fast scans build them a piece at a time from
// the bitmaps of bytes (byte_masks.h): bit j of word j / 64 (least
// significant first) stands for position j.
#ifndef VANTREL_ENGINE_KERNELS_BITMAPS_H_
#define VANTREL_ENGINE_KERNELS_BITMAPS_H_

#include <cstddef>
#include <cstdint>

namespace vantrel {

// Positions per piece: small enough for the stack and the first-level
// cache. A multiple of 64, so that the pieces of a block start at whole
// words.
inline constexpr std::size_t kPiece = 16384;
// The words of a piece's bitmap of bytes (kPiece + 7 bits at most), and one
// more past them that is read as zero.
inline constexpr std::size_t kPieceWords = kPiece / 64 + 2;

// The number of bits set, counted without a popcount instruction, which a
// build for any x86 cannot assume (std::popcount would then be a call for
// every word).
inline std::size_t countBits(const std::uint64_t* bits, std::size_t words) {
  std::size_t count = 0;
  for (std::size_t w = 0; w < words; ++w) {
    std::uint64_t x = bits[w];
    x -= (x >> 1) & 0x5555555555555555ull;
    x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
    count += static_cast<std::size_t>((x * 0x0101010101010101ull) >> 56);
  }
  return count;
}

// The positions of a word whose value of W bytes differs, from the bitmap
// of differing bytes: position j differs when one of bytes j .. j + W - 1
// does; `next` is the following word of bytes.
template <int W>
std::uint64_t positionsOf(std::uint64_t bytes, std::uint64_t next) {
  std::uint64_t bits = bytes;
  for (int k = 1; k < W; ++k) bits |= (bytes >> k) | (next << (64 - k));
  return bits;
}

// Turns, in place, the bitmap of differing bytes `d` (n + W - 1 bytes) into
// that of the n positions whose value differs, the bits past n clear.
template <int W>
void widenToPositions(std::uint64_t* d, std::size_t n) {
  const std::size_t words = (n + 63) / 64;
  const std::size_t byteWords = (n + W - 1 + 63) / 64;
  for (std::size_t w = 0; w < words; ++w)
    d[w] = positionsOf<W>(d[w], w + 1 < byteWords ? d[w + 1] : 0);
  if (n % 64 != 0) d[words - 1] &= (std::uint64_t{1} << (n % 64)) - 1;
}

}  // namespace vantrel

#endif  // VANTREL_ENGINE_KERNELS_BITMAPS_H_
