// Compiled with -mavx2 and called only where the processor has AVX2; see
// byte_masks_kernels.h for what may live here.
#include <immintrin.h>

#include "engine/byte_masks_kernels.h"

namespace vantrel::kernels {
namespace {

// Joins two 32-byte compare results into one word: byte j of low gives bit j, byte j of high gives
// bit 32 + j.
inline std::uint64_t bitsOf(__m256i low, __m256i high) {
  // The movemask result is a signed int, so it goes through 32 unsigned bits before widening.
  // Otherwise a match at byte 31 alone, 0x80000000, would spread its sign over the upper half and
  // mark bytes 32 to 63 as well.
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(low)) |
         static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(high))) << 32;
}

inline __m256i load(const unsigned char* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

}  // namespace

// Fills one word of out per 64 bytes; bytes beyond the last whole group are the caller's to
// handle.
void differingBytesAvx2(const unsigned char* a, const unsigned char* b, std::size_t groups,
                        std::uint64_t* out) {
  for (std::size_t g = 0; g < groups; ++g, a += 64, b += 64) {
    out[g] = ~bitsOf(_mm256_cmpeq_epi8(load(a), load(b)),
                     _mm256_cmpeq_epi8(load(a + 32), load(b + 32)));
  }
}

void bytesEqualToAvx2(const unsigned char* p, unsigned char v, std::size_t groups,
                      std::uint64_t* out) {
  const __m256i vv = _mm256_set1_epi8(static_cast<char>(v));
  for (std::size_t g = 0; g < groups; ++g, p += 64) {
    out[g] = bitsOf(_mm256_cmpeq_epi8(load(p), vv), _mm256_cmpeq_epi8(load(p + 32), vv));
  }
}

void bytePairsEqualToAvx2(const unsigned char* a, unsigned char va, const unsigned char* b,
                          unsigned char vb, std::size_t groups, std::uint64_t* out) {
  const __m256i vva = _mm256_set1_epi8(static_cast<char>(va));
  const __m256i vvb = _mm256_set1_epi8(static_cast<char>(vb));
  for (std::size_t g = 0; g < groups; ++g, a += 64, b += 64) {
    // The two conditions are combined while still vectors, so a group needs two movemasks, not
    // four.
    const __m256i low = _mm256_and_si256(_mm256_cmpeq_epi8(load(a), vva),
                                         _mm256_cmpeq_epi8(load(b), vvb));
    const __m256i high = _mm256_and_si256(_mm256_cmpeq_epi8(load(a + 32), vva),
                                          _mm256_cmpeq_epi8(load(b + 32), vvb));
    out[g] = bitsOf(low, high);
  }
}

}  // namespace vantrel::kernels
