// Compiled with -msse2 and called only where the processor has SSE2; see
// byte_masks_kernels.h for what may live here.
#include <emmintrin.h>

#include "engine/kernels/byte_masks_kernels.h"

namespace vantrel::kernels {
namespace {

// Unaligned, so the inputs may start at any address.
inline __m128i load(const unsigned char* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// Joins four comparison results, 16 bytes each, into one word: byte j of `q2`, for example,
// becomes bit 32 + j.
inline std::uint64_t bitsOf(__m128i q0, __m128i q1, __m128i q2, __m128i q3) {
  // Each part is widened to 64 bits before its shift, as a shift by 32 or 48 would not fit an
  // unsigned int.
  return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(q0))) |
         static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(q1))) << 16 |
         static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(q2))) << 32 |
         static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(q3))) << 48;
}

// As in the AVX2 kernels, a group with nothing set is found by one cheap test.
inline bool anyByteSet(__m128i q0, __m128i q1, __m128i q2, __m128i q3) {
  // The testz used for AVX2 has no SSE2 counterpart, so the OR is compared with zero: a mask of
  // 0xFFFF means that all 16 bytes of it are zero, and so all 64 bytes of the group.
  const __m128i x = _mm_or_si128(_mm_or_si128(q0, q1), _mm_or_si128(q2, q3));
  return _mm_movemask_epi8(_mm_cmpeq_epi8(x, _mm_setzero_si128())) != 0xFFFF;
}

}  // namespace

// The xors serve twice, first for the quick test and then for the exact mask, so a group that
// differs is not loaded again.
std::uint64_t differingBytesSse2(const unsigned char* a, const unsigned char* b, std::size_t groups,
                                 std::uint64_t* out) {
  std::uint64_t any = 0;
  for (std::size_t g = 0; g < groups; ++g, a += 64, b += 64) {
    const __m128i x0 = _mm_xor_si128(load(a), load(b));
    const __m128i x1 = _mm_xor_si128(load(a + 16), load(b + 16));
    const __m128i x2 = _mm_xor_si128(load(a + 32), load(b + 32));
    const __m128i x3 = _mm_xor_si128(load(a + 48), load(b + 48));
    if (!anyByteSet(x0, x1, x2, x3)) {
      // Stored although nothing was found, because each group owes `out` one word; the pointers
      // still move on in the loop header.
      out[g] = 0;
      continue;
    }
    const __m128i zero = _mm_setzero_si128();
    // The comparison marks the bytes that agree, so the word is inverted to mark those that
    // differ. All 64 bits stand for bytes of the group, so none has to be cleared afterwards.
    out[g] = ~bitsOf(_mm_cmpeq_epi8(x0, zero), _mm_cmpeq_epi8(x1, zero), _mm_cmpeq_epi8(x2, zero),
                     _mm_cmpeq_epi8(x3, zero));
    any |= out[g];
  }
  return any;
}

// No quick test here: the four comparisons are needed for it anyway, and gathering their bits at
// once gives the word directly.
std::uint64_t bytesEqualToSse2(const unsigned char* p, unsigned char v, std::size_t groups,
                               std::uint64_t* out) {
  const __m128i vv = _mm_set1_epi8(static_cast<char>(v));
  std::uint64_t any = 0;
  for (std::size_t g = 0; g < groups; ++g, p += 64) {
    out[g] = bitsOf(_mm_cmpeq_epi8(load(p), vv), _mm_cmpeq_epi8(load(p + 16), vv),
                    _mm_cmpeq_epi8(load(p + 32), vv), _mm_cmpeq_epi8(load(p + 48), vv));
    any |= out[g];
  }
  return any;
}

std::uint64_t bytePairsEqualToSse2(const unsigned char* a, unsigned char va, const unsigned char* b,
                                   unsigned char vb, std::size_t groups, std::uint64_t* out) {
  const __m128i vva = _mm_set1_epi8(static_cast<char>(va));
  const __m128i vvb = _mm_set1_epi8(static_cast<char>(vb));
  // The AND keeps 0xFF where `a` holds `va` and `b` holds `vb` at the same offset; a match in one
  // array alone leaves 0.
  const auto both = [=](std::size_t at) {
    return _mm_and_si128(_mm_cmpeq_epi8(load(a + at), vva), _mm_cmpeq_epi8(load(b + at), vvb));
  };
  std::uint64_t any = 0;
  for (std::size_t g = 0; g < groups; ++g) {
    const std::size_t at = 64 * g;
    out[g] = bitsOf(both(at), both(at + 16), both(at + 32), both(at + 48));
    any |= out[g];
  }
  return any;
}

// Digits as bytes that, less '0', are at most 9 unsigned; no group is
// passed over, as a binary file has a digit in nearly every one.
std::uint64_t textBytesSse2(const unsigned char* p, std::size_t groups, std::uint64_t* digits,
                            std::uint64_t* signs, std::uint64_t* zeros, std::uint64_t* marks) {
  const __m128i zero = _mm_setzero_si128(), nought = _mm_set1_epi8('0'), nine = _mm_set1_epi8(9);
  const __m128i plus = _mm_set1_epi8('+'), minus = _mm_set1_epi8('-');
  const __m128i point = _mm_set1_epi8('.'), e = _mm_set1_epi8('e'), lower = _mm_set1_epi8(0x20);
  std::uint64_t any = 0;
  for (std::size_t g = 0; g < groups; ++g, p += 64) {
    __m128i d[4], s[4], z[4], m[4];
    // Each pass sorts 16 bytes into the four classes, kept as vectors until the whole group can be
    // packed into words.
    for (int k = 0; k < 4; ++k) {
      const __m128i x = load(p + 16 * k);
      // Bytes below '0' wrap round to large values, such as '+' (0x2B) to 251, so one upper limit
      // is enough for the digits.
      const __m128i t = _mm_sub_epi8(x, nought);
      // The minimum equals t exactly when t is at most 9, which gives an unsigned comparison that
      // SSE2 lacks for bytes.
      d[k] = _mm_cmpeq_epi8(_mm_min_epu8(t, nine), t);
      s[k] = _mm_or_si128(_mm_cmpeq_epi8(x, plus), _mm_cmpeq_epi8(x, minus));
      z[k] = _mm_cmpeq_epi8(x, zero);
      // The OR with 0x20 folds 'E' onto 'e', so one comparison finds both.
      m[k] = _mm_or_si128(_mm_cmpeq_epi8(x, point), _mm_cmpeq_epi8(_mm_or_si128(x, lower), e));
    }
    marks[g] = bitsOf(m[0], m[1], m[2], m[3]);
    digits[g] = bitsOf(d[0], d[1], d[2], d[3]);
    signs[g] = bitsOf(s[0], s[1], s[2], s[3]);
    zeros[g] = bitsOf(z[0], z[1], z[2], z[3]);
    // Only digits and signs count, as in the portable kernel, so a zero result says nothing about
    // `zeros` or `marks`.
    any |= digits[g] | signs[g];
  }
  return any;
}

}  // namespace vantrel::kernels
