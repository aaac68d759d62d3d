// Compiled with -mavx2 and called only where the processor has AVX2; see
// byte_masks_kernels.h for what may live here.
#include <immintrin.h>

#include "engine/kernels/byte_masks_kernels.h"

namespace vantrel::kernels {
namespace {

// An unaligned load, so neither the callers' pointers nor the offsets added to them have to be
// multiples of 32.
inline __m256i load(const unsigned char* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// Takes comparison results, whose bytes are 0x00 or 0xFF: movemask keeps the top bit of each byte,
// so byte j of `low` gives bit j and byte j of `high` gives bit 32 + j.
inline std::uint64_t bitsOf(__m256i low, __m256i high) {
  // The mask comes back as a signed int. Without the step through 32 unsigned bits, a set bit 31
  // would be sign-extended and fill the upper half of the word.
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(low)) |
         static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(high))) << 32;
}

// Runs `group(offset)` (the mask of the 64 bytes at offset) for every group,
// except that two groups at a time for which `anySet(offset)` (a cheaper
// test over 128 bytes) is false are stored as zero at once: most groups of
// files that mostly agree hold nothing.
template <typename AnySet, typename Group>
std::uint64_t run(std::size_t groups, std::uint64_t* out, AnySet anySet, Group group) {
  std::uint64_t any = 0;
  std::size_t g = 0;
  // `anySet` reads 128 bytes, so it may run only while two whole groups remain. With 5 groups the
  // loop takes 0 to 3 and the last one is left to the code below.
  for (; g + 2 <= groups; g += 2) {
    if (!anySet(64 * g)) {
      // The zeros must be written, since `out` is not assumed to be cleared; `any` needs no change
      // for them.
      out[g] = out[g + 1] = 0;
      continue;
    }
    out[g] = group(64 * g);
    out[g + 1] = group(64 * (g + 1));
    any |= out[g] | out[g + 1];
  }
  if (g < groups) {
    out[g] = group(64 * g);
    any |= out[g];
  }
  return any;
}

}  // namespace

// An xor is zero exactly where two bytes agree, so four of them ORed together show whether 128
// bytes hold a difference. The exact mask comes from comparing for equality and inverting.
std::uint64_t differingBytesAvx2(const unsigned char* a, const unsigned char* b, std::size_t groups,
                                 std::uint64_t* out) {
  return run(
      groups, out,
      [=](std::size_t at) {
        const __m256i x0 = _mm256_xor_si256(load(a + at), load(b + at));
        const __m256i x1 = _mm256_xor_si256(load(a + at + 32), load(b + at + 32));
        const __m256i x2 = _mm256_xor_si256(load(a + at + 64), load(b + at + 64));
        const __m256i x3 = _mm256_xor_si256(load(a + at + 96), load(b + at + 96));
        const __m256i x = _mm256_or_si256(_mm256_or_si256(x0, x1), _mm256_or_si256(x2, x3));
        // testz gives 1 when x & x is all zero, so the negation is true when at least one byte
        // differs.
        return !_mm256_testz_si256(x, x);
      },
      [=](std::size_t at) {
        return ~bitsOf(_mm256_cmpeq_epi8(load(a + at), load(b + at)),
                       _mm256_cmpeq_epi8(load(a + at + 32), load(b + at + 32)));
      });
}

std::uint64_t bytesEqualToAvx2(const unsigned char* p, unsigned char v, std::size_t groups,
                               std::uint64_t* out) {
  // The cast changes the type and not the bits, so a value of 128 or more still matches its own
  // byte.
  const __m256i vv = _mm256_set1_epi8(static_cast<char>(v));
  return run(
      groups, out,
      [=](std::size_t at) {
        // Here a match is 0xFF and not zero, so the comparisons themselves are ORed: one match in
        // the 128 bytes makes `e` nonzero.
        const __m256i e =
            _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(load(p + at), vv),
                                            _mm256_cmpeq_epi8(load(p + at + 32), vv)),
                            _mm256_or_si256(_mm256_cmpeq_epi8(load(p + at + 64), vv),
                                            _mm256_cmpeq_epi8(load(p + at + 96), vv)));
        return !_mm256_testz_si256(e, e);
      },
      [=](std::size_t at) {
        return bitsOf(_mm256_cmpeq_epi8(load(p + at), vv),
                      _mm256_cmpeq_epi8(load(p + at + 32), vv));
      });
}

std::uint64_t bytePairsEqualToAvx2(const unsigned char* a, unsigned char va, const unsigned char* b,
                                   unsigned char vb, std::size_t groups, std::uint64_t* out) {
  const __m256i vva = _mm256_set1_epi8(static_cast<char>(va));
  const __m256i vvb = _mm256_set1_epi8(static_cast<char>(vb));
  // 0xFF where both arrays match at the same offset. The quick test and the exact mask both use
  // it, so they cannot disagree about what a match is.
  const auto both = [=](std::size_t at) {
    return _mm256_and_si256(_mm256_cmpeq_epi8(load(a + at), vva),
                            _mm256_cmpeq_epi8(load(b + at), vvb));
  };
  return run(
      groups, out,
      [=](std::size_t at) {
        const __m256i e = _mm256_or_si256(_mm256_or_si256(both(at), both(at + 32)),
                                          _mm256_or_si256(both(at + 64), both(at + 96)));
        return !_mm256_testz_si256(e, e);
      },
      [=](std::size_t at) { return bitsOf(both(at), both(at + 32)); });
}

// As the SSE2 kernel, 32 bytes at a time.
std::uint64_t textBytesAvx2(const unsigned char* p, std::size_t groups, std::uint64_t* digits,
                            std::uint64_t* signs, std::uint64_t* zeros, std::uint64_t* marks) {
  const __m256i zero = _mm256_setzero_si256(), nought = _mm256_set1_epi8('0');
  const __m256i nine = _mm256_set1_epi8(9);
  const __m256i plus = _mm256_set1_epi8('+'), minus = _mm256_set1_epi8('-');
  const __m256i point = _mm256_set1_epi8('.'), e = _mm256_set1_epi8('e');
  const __m256i lower = _mm256_set1_epi8(0x20);
  std::uint64_t any = 0;
  for (std::size_t g = 0; g < groups; ++g, p += 64) {
    __m256i d[2], s[2], z[2], m[2];
    for (int k = 0; k < 2; ++k) {
      const __m256i x = load(p + 32 * k);
      // The subtraction wraps modulo 256: '0' to '9' become 0 to 9, ':' becomes 10, and '/'
      // becomes 255.
      const __m256i t = _mm256_sub_epi8(x, nought);
      // AVX2 compares bytes for greater-than as signed values only, so t <= 9 unsigned is asked as
      // min(t, 9) == t: 5 stays 5 and passes, while 255 becomes 9 and fails.
      d[k] = _mm256_cmpeq_epi8(_mm256_min_epu8(t, nine), t);
      s[k] = _mm256_or_si256(_mm256_cmpeq_epi8(x, plus), _mm256_cmpeq_epi8(x, minus));
      z[k] = _mm256_cmpeq_epi8(x, zero);
      // Setting bit 0x20 turns 'E' (0x45) into 'e' (0x65), and no other byte than these two gives
      // 'e'. The point is compared with the unchanged byte.
      m[k] = _mm256_or_si256(_mm256_cmpeq_epi8(x, point),
                             _mm256_cmpeq_epi8(_mm256_or_si256(x, lower), e));
    }
    marks[g] = bitsOf(m[0], m[1]);
    digits[g] = bitsOf(d[0], d[1]);
    signs[g] = bitsOf(s[0], s[1]);
    zeros[g] = bitsOf(z[0], z[1]);
    // Zeros and marks stay out of the result: a group with points but no digit or sign adds
    // nothing here, though its word in `marks` is not zero.
    any |= digits[g] | signs[g];
  }
  return any;
}

}  // namespace vantrel::kernels
