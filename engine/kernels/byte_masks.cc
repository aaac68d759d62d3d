#include "engine/kernels/byte_masks.h"

#include <bit>
#include <cstring>

#include "engine/kernels/byte_masks_kernels.h"

#if defined(VANTREL_HAVE_SSE2_KERNEL) || defined(VANTREL_HAVE_AVX2_KERNEL)
#if __has_include(<sys/platform/x86.h>)
// The C library's header spells its truth values as C does; Clang, unlike
// GCC, knows no _Bool in C++.
#define _Bool bool
#include <sys/platform/x86.h>
#undef _Bool
#define VANTREL_HAVE_LIBC_CPU_FEATURES 1
#else
#include <cpuid.h>
#endif
#endif

namespace vantrel {
namespace {

#if defined(VANTREL_HAVE_LIBC_CPU_FEATURES)
// What the C library found of the processor when it started (it asks once,
// for its own use): asking the processor again costs, in a virtual machine,
// a trip to the host for every question. (The compiler's feature table,
// __builtin_cpu_supports, asks every question it knows at start-up: that
// was a tenth of a small run's time.) "Active" is the processor's and the
// system's support together (the AVX registers saved).
bool cpuHasSse2() { return CPU_FEATURE_ACTIVE(SSE2); }
bool cpuHasAvx2() { return CPU_FEATURE_ACTIVE(AVX2); }
#elif defined(VANTREL_HAVE_SSE2_KERNEL) || defined(VANTREL_HAVE_AVX2_KERNEL)
// The processor asked directly, for the few bits the kernels need (not
// through the compiler's feature table, which asks it everything it knows).
bool cpuHasSse2() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  return __get_cpuid(1, &a, &b, &c, &d) != 0 && (d & bit_SSE2) != 0;
}

bool cpuHasAvx2() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid(1, &a, &b, &c, &d) == 0) return false;
  // AVX, and a system that saves the AVX registers (XCR0: SSE and AVX state).
  if ((c & bit_AVX) == 0 || (c & bit_OSXSAVE) == 0) return false;
  unsigned low = 0, high = 0;
  __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  if ((low & 6) != 6) return false;
  if (__get_cpuid_count(7, 0, &a, &b, &c, &d) == 0) return false;
  return (b & bit_AVX2) != 0;
}
#endif

constexpr std::uint64_t kOnes = 0x0101010101010101ull;
constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;

// Byte k of the word is the byte at p + k, whatever the processor's order.
inline std::uint64_t loadWord(const unsigned char* p) {
  // The copy through memcpy lets `p` have any alignment and breaks no aliasing rule.
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
  // Reverses the eight bytes by swapping halves, then 16-bit pairs, then neighbours, so that the
  // byte at `p` ends up lowest.
  if constexpr (std::endian::native == std::endian::big) {
    word = ((word & 0x00000000FFFFFFFFull) << 32) | (word >> 32);
    word = ((word & 0x0000FFFF0000FFFFull) << 16) | ((word >> 16) & 0x0000FFFF0000FFFFull);
    word = ((word & 0x00FF00FF00FF00FFull) << 8) | ((word >> 8) & 0x00FF00FF00FF00FFull);
  }
  return word;
}

// Bit k set where byte k of x is not zero: adding 0x7F to the low seven bits
// carries into the top bit exactly when one of them is set, and the multiply
// gathers the eight top bits into the top byte (no two partial products meet,
// so nothing carries).
inline unsigned nonZeroBytes(std::uint64_t x) {
  // Masking to seven bits first keeps each sum within its byte: at most 0x7F + 0x7F = 0xFE. The OR
  // with x catches 0x80, whose low bits are all zero. So 0x01 gives 0x80, 0x80 gives 0xFF and 0x00
  // gives 0x7F, whose top bit is clear.
  const std::uint64_t top = (((x & kLow7) + kLow7) | x) & ~kLow7;
  // The flag of byte k sits at bit 8k and meets the multiplier's bit 56 - 7k, landing on bit 56 +
  // k. For byte 3, 24 + 35 = 59, which the shift brings down to bit 3.
  return static_cast<unsigned>(((top >> 7) * 0x0102040810204080ull) >> 56);
}

std::uint64_t differingGroup(const unsigned char* a, const unsigned char* b) {
  std::uint64_t bits = 0;
  for (int k = 0; k < 8; ++k)
    bits |= std::uint64_t{nonZeroBytes(loadWord(a + 8 * k) ^ loadWord(b + 8 * k))} << (8 * k);
  return bits;
}

// Multiplying kOnes by v repeats it in every byte (0x0A becomes 0x0A0A...0A), so a matching byte
// XORs to zero. The loop therefore collects the mismatches, and the final inversion is exact
// because all 64 bits stand for real bytes.
std::uint64_t equalToGroup(const unsigned char* p, unsigned char v) {
  std::uint64_t bits = 0;
  for (int k = 0; k < 8; ++k)
    bits |= std::uint64_t{nonZeroBytes(loadWord(p + 8 * k) ^ (kOnes * v))} << (8 * k);
  return ~bits;
}

std::uint64_t differingBytesPortable(const unsigned char* a, const unsigned char* b,
                                     std::size_t groups, std::uint64_t* out) {
  std::uint64_t any = 0;
  // Stores the word and gathers it into `any` in one step; with no groups nothing is written and
  // the result is 0.
  for (std::size_t g = 0; g < groups; ++g) any |= out[g] = differingGroup(a + 64 * g, b + 64 * g);
  return any;
}

std::uint64_t bytesEqualToPortable(const unsigned char* p, unsigned char v, std::size_t groups,
                                   std::uint64_t* out) {
  std::uint64_t any = 0;
  for (std::size_t g = 0; g < groups; ++g) any |= out[g] = equalToGroup(p + 64 * g, v);
  return any;
}

std::uint64_t bytePairsEqualToPortable(const unsigned char* a, unsigned char va,
                                       const unsigned char* b, unsigned char vb, std::size_t groups,
                                       std::uint64_t* out) {
  std::uint64_t any = 0;
  for (std::size_t g = 0; g < groups; ++g)
    any |= out[g] = equalToGroup(a + 64 * g, va) & equalToGroup(b + 64 * g, vb);
  return any;
}

// Eight bytes' classes at once: a byte is a digit where its low seven bits
// less '0' stay below 10 without a borrow out of the byte and its high bit
// is clear.
std::uint64_t textBytesPortable(const unsigned char* p, std::size_t groups, std::uint64_t* digits,
                                std::uint64_t* signs, std::uint64_t* zeros, std::uint64_t* marks) {
  std::uint64_t any = 0;
  for (std::size_t g = 0; g < groups; ++g) {
    std::uint64_t d = 0, s = 0, z = 0, m = 0;
    for (int k = 0; k < 8; ++k) {
      const std::uint64_t x = loadWord(p + 64 * g + 8 * k);
      const unsigned nonZero = nonZeroBytes(x);
      const unsigned notPlus = nonZeroBytes(x ^ (kOnes * '+'));
      const unsigned notMinus = nonZeroBytes(x ^ (kOnes * '-'));
      const unsigned notPoint = nonZeroBytes(x ^ (kOnes * '.'));
      const unsigned notE = nonZeroBytes((x | (kOnes * 0x20)) ^ (kOnes * 'e'));
      const std::uint64_t low = x & kLow7;
      const std::uint64_t atLeast30 = low + (0x80 - 0x30) * kOnes;
      const std::uint64_t above39 = low + (0x7F - 0x39) * kOnes;
      const std::uint64_t top = atLeast30 & ~above39 & ~x & ~kLow7;
      const auto digit = static_cast<unsigned>(((top >> 7) * 0x0102040810204080ull) >> 56);
      d |= std::uint64_t{digit} << (8 * k);
      s |= std::uint64_t{~(notPlus & notMinus) & 0xFFu} << (8 * k);
      z |= std::uint64_t{~nonZero & 0xFFu} << (8 * k);
      m |= std::uint64_t{~(notPoint & notE) & 0xFFu} << (8 * k);
    }
    marks[g] = m;
    digits[g] = d;
    signs[g] = s;
    zeros[g] = z;
    any |= d | s;
  }
  return any;
}

bool processorHas(MaskKernel kernel) {
  switch (kernel) {
    case MaskKernel::Portable:
      return true;
    case MaskKernel::Sse2:
#if defined(VANTREL_HAVE_SSE2_KERNEL)
      return cpuHasSse2();
#else
      return false;
#endif
    case MaskKernel::Avx2:
#if defined(VANTREL_HAVE_AVX2_KERNEL)
      return cpuHasAvx2();
#else
      return false;
#endif
  }
  return false;
}

// The tail of fewer than 64 bytes, one byte at a time.
template <typename ByteTest>
std::uint64_t tailBits(std::size_t n, ByteTest test) {
  // n must stay below 64, since shifting by 64 or more is undefined. With n = 3 and the test true
  // for 0 and 2, the result is binary 101.
  std::uint64_t bits = 0;
  for (std::size_t j = 0; j < n; ++j) bits |= std::uint64_t{test(j)} << j;
  return bits;
}

}  // namespace

std::vector<MaskKernel> availableMaskKernels() {
  std::vector<MaskKernel> kernels;
  // The order matters: bestMaskKernel() takes the last entry, so kernels go from narrowest to
  // widest. Portable always qualifies, so the list is never empty.
  for (MaskKernel k : {MaskKernel::Portable, MaskKernel::Sse2, MaskKernel::Avx2})
    if (processorHas(k)) kernels.push_back(k);
  return kernels;
}

MaskKernel bestMaskKernel() {
  static const MaskKernel best = availableMaskKernels().back();
  return best;
}

const char* maskKernelName(MaskKernel kernel) {
  switch (kernel) {
    case MaskKernel::Portable:
      return "portable";
    case MaskKernel::Sse2:
      return "sse2";
    case MaskKernel::Avx2:
      return "avx2";
  }
  return "unknown";
}

// Each kernel does the whole groups; the tail of fewer than 64 bytes is done
// here, one byte at a time.
std::uint64_t differingBytes(MaskKernel kernel, const unsigned char* a, const unsigned char* b,
                             std::size_t n, std::uint64_t* out) {
  // For n = 150 the kernel does 2 groups (128 bytes) and the tail puts the other 22 in out[2].
  const std::size_t groups = n / 64;
  std::uint64_t any;
  switch (kernel) {
#if defined(VANTREL_HAVE_AVX2_KERNEL)
    case MaskKernel::Avx2:
      any = kernels::differingBytesAvx2(a, b, groups, out);
      break;
#endif
#if defined(VANTREL_HAVE_SSE2_KERNEL)
    case MaskKernel::Sse2:
      any = kernels::differingBytesSse2(a, b, groups, out);
      break;
#endif
    // A kernel left out of the build lands here too. One that is built but that the processor
    // cannot run is not caught, so the caller must pass an available kernel.
    default:
      any = differingBytesPortable(a, b, groups, out);
  }
  const std::size_t done = 64 * groups;
  // When n is a multiple of 64, out[groups] lies past the words promised to the caller and must
  // not be written.
  if (done < n)
    any |= out[groups] =
        tailBits(n - done, [&](std::size_t j) { return a[done + j] != b[done + j]; });
  return any;
}

std::uint64_t bytesEqualTo(MaskKernel kernel, const unsigned char* p, unsigned char v,
                           std::size_t n, std::uint64_t* out) {
  const std::size_t groups = n / 64;
  std::uint64_t any;
  switch (kernel) {
#if defined(VANTREL_HAVE_AVX2_KERNEL)
    case MaskKernel::Avx2:
      any = kernels::bytesEqualToAvx2(p, v, groups, out);
      break;
#endif
#if defined(VANTREL_HAVE_SSE2_KERNEL)
    case MaskKernel::Sse2:
      any = kernels::bytesEqualToSse2(p, v, groups, out);
      break;
#endif
    default:
      any = bytesEqualToPortable(p, v, groups, out);
  }
  const std::size_t done = 64 * groups;
  if (done < n)
    any |= out[groups] = tailBits(n - done, [&](std::size_t j) { return p[done + j] == v; });
  return any;
}

std::uint64_t bytePairsEqualTo(MaskKernel kernel, const unsigned char* a, unsigned char va,
                               const unsigned char* b, unsigned char vb, std::size_t n,
                               std::uint64_t* out) {
  const std::size_t groups = n / 64;
  std::uint64_t any;
  switch (kernel) {
#if defined(VANTREL_HAVE_AVX2_KERNEL)
    case MaskKernel::Avx2:
      any = kernels::bytePairsEqualToAvx2(a, va, b, vb, groups, out);
      break;
#endif
#if defined(VANTREL_HAVE_SSE2_KERNEL)
    case MaskKernel::Sse2:
      any = kernels::bytePairsEqualToSse2(a, va, b, vb, groups, out);
      break;
#endif
    default:
      any = bytePairsEqualToPortable(a, va, b, vb, groups, out);
  }
  const std::size_t done = 64 * groups;
  if (done < n) {
    // Both bytes must match at the same j, as the AND of the two masks requires in the whole
    // groups.
    any |= out[groups] =
        tailBits(n - done, [&](std::size_t j) { return a[done + j] == va && b[done + j] == vb; });
  }
  return any;
}

std::uint64_t textBytes(MaskKernel kernel, const unsigned char* p, std::size_t n,
                        const TextByteMasks& out) {
  std::uint64_t *digits = out.digits, *signs = out.signs, *zeros = out.zeros, *marks = out.marks;
  const std::size_t groups = n / 64;
  std::uint64_t any;
  switch (kernel) {
#if defined(VANTREL_HAVE_AVX2_KERNEL)
    case MaskKernel::Avx2:
      any = kernels::textBytesAvx2(p, groups, digits, signs, zeros, marks);
      break;
#endif
#if defined(VANTREL_HAVE_SSE2_KERNEL)
    case MaskKernel::Sse2:
      any = kernels::textBytesSse2(p, groups, digits, signs, zeros, marks);
      break;
#endif
    default:
      any = textBytesPortable(p, groups, digits, signs, zeros, marks);
  }
  const std::size_t done = 64 * groups;
  if (done < n) {
    const auto at = [&](std::size_t j) { return p[done + j]; };
    digits[groups] =
        tailBits(n - done, [&](std::size_t j) { return static_cast<unsigned>(at(j) - '0') < 10u; });
    signs[groups] = tailBits(n - done, [&](std::size_t j) { return at(j) == '+' || at(j) == '-'; });
    zeros[groups] = tailBits(n - done, [&](std::size_t j) { return at(j) == 0; });
    marks[groups] =
        tailBits(n - done, [&](std::size_t j) { return at(j) == '.' || (at(j) | 0x20) == 'e'; });
    any |= digits[groups] | signs[groups];
  }
  return any;
}

std::uint64_t textBytes(const unsigned char* p, std::size_t n, const TextByteMasks& out) {
  return textBytes(bestMaskKernel(), p, n, out);
}

std::uint64_t differingBytes(const unsigned char* a, const unsigned char* b, std::size_t n,
                             std::uint64_t* out) {
  return differingBytes(bestMaskKernel(), a, b, n, out);
}

std::uint64_t bytesEqualTo(const unsigned char* p, unsigned char v, std::size_t n,
                           std::uint64_t* out) {
  return bytesEqualTo(bestMaskKernel(), p, v, n, out);
}

std::uint64_t bytePairsEqualTo(const unsigned char* a, unsigned char va, const unsigned char* b,
                               unsigned char vb, std::size_t n, std::uint64_t* out) {
  return bytePairsEqualTo(bestMaskKernel(), a, va, b, vb, n, out);
}

}  // namespace vantrel
