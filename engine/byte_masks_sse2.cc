// Compiled with -msse2; see byte_masks_kernels.h for what may live here.
#include <emmintrin.h>

#include "engine/byte_masks_kernels.h"

namespace vantrel::kernels {
namespace {

// Bit j of the result is set where byte j of the two 16-byte halves are equal.
inline std::uint64_t equalBits(const unsigned char* a, const unsigned char* b) {
  std::uint64_t bits = 0;
  for (int q = 0; q < 4; ++q) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + 16 * q));
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 16 * q));
    // Quarter q fills bits 16q to 16q + 15, so byte 5 of quarter 2 becomes bit 37. The mask is
    // widened before the shift because a shift by 32 or 48 is undefined on a 32-bit value.
    bits |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, y))))
            << (16 * q);
  }
  return bits;
}

// Lays out its bits as equalBits does, but compares with v, in which the caller has already
// repeated the wanted byte 16 times.
inline std::uint64_t equalToBits(const unsigned char* p, __m128i v) {
  std::uint64_t bits = 0;
  for (int q = 0; q < 4; ++q) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * q));
    bits |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, v))))
            << (16 * q);
  }
  return bits;
}

}  // namespace

void differingBytesSse2(const unsigned char* a, const unsigned char* b, std::size_t groups,
                        std::uint64_t* out) {
  // All 64 bits stand for real bytes, so the complement of the equal bits needs no mask.
  for (std::size_t g = 0; g < groups; ++g) out[g] = ~equalBits(a + 64 * g, b + 64 * g);
}

void bytesEqualToSse2(const unsigned char* p, unsigned char v, std::size_t groups,
                      std::uint64_t* out) {
  const __m128i vv = _mm_set1_epi8(static_cast<char>(v));
  for (std::size_t g = 0; g < groups; ++g) out[g] = equalToBits(p + 64 * g, vv);
}

// Bit j is set only where byte j of a is va and byte j of b is vb. Both masks number their bytes
// alike, so a plain AND pairs them.
void bytePairsEqualToSse2(const unsigned char* a, unsigned char va, const unsigned char* b,
                          unsigned char vb, std::size_t groups, std::uint64_t* out) {
  const __m128i vva = _mm_set1_epi8(static_cast<char>(va));
  const __m128i vvb = _mm_set1_epi8(static_cast<char>(vb));
  for (std::size_t g = 0; g < groups; ++g)
    out[g] = equalToBits(a + 64 * g, vva) & equalToBits(b + 64 * g, vvb);
}

}  // namespace vantrel::kernels
