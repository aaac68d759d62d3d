// Bitmaps of byte positions, the first stage of the fast scan: bit j of word
// j / 64 (bit j % 64, least significant first) stands for byte j. Every
// function reads exactly n bytes of each input, writes (n + 63) / 64 words and
// leaves the bits past n clear; it returns the OR of the words written, so
// that a caller can pass over a bitmap without a bit at once. The work is done by the widest kernel
// the processor offers, chosen once at run time; every kernel gives the same bits.
#ifndef VANTREL_ENGINE_KERNELS_BYTE_MASKS_H_
#define VANTREL_ENGINE_KERNELS_BYTE_MASKS_H_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vantrel {

enum class MaskKernel { Portable, Sse2, Avx2 };

// The kernels this build has and this processor can run, Portable first.
std::vector<MaskKernel> availableMaskKernels();
// The kernel the functions below use: the last of availableMaskKernels().
MaskKernel bestMaskKernel();
const char* maskKernelName(MaskKernel kernel);

// Bit j set where a[j] != b[j].
std::uint64_t differingBytes(const unsigned char* a, const unsigned char* b, std::size_t n,
                             std::uint64_t* out);
// Bit j set where p[j] == v.
std::uint64_t bytesEqualTo(const unsigned char* p, unsigned char v, std::size_t n,
                           std::uint64_t* out);
// Bit j set where a[j] == va and b[j] == vb.
std::uint64_t bytePairsEqualTo(const unsigned char* a, unsigned char va, const unsigned char* b,
                               unsigned char vb, std::size_t n, std::uint64_t* out);
// The bytes numbers written as text are made of: bit j of digits where p[j]
// is '0' to '9', of signs where it is '+' or '-', of zeros where it is 0,
// of marks where it is '.', 'e' or 'E' (what may go on after digits).
// Returns the OR of the digits' and the signs' words.
struct TextByteMasks {
  std::uint64_t *digits, *signs, *zeros, *marks;
};
std::uint64_t textBytes(const unsigned char* p, std::size_t n, const TextByteMasks& out);

// The same, done by one named kernel, which must be available.
std::uint64_t differingBytes(MaskKernel kernel, const unsigned char* a, const unsigned char* b,
                             std::size_t n, std::uint64_t* out);
std::uint64_t bytesEqualTo(MaskKernel kernel, const unsigned char* p, unsigned char v,
                           std::size_t n, std::uint64_t* out);
std::uint64_t bytePairsEqualTo(MaskKernel kernel, const unsigned char* a, unsigned char va,
                               const unsigned char* b, unsigned char vb, std::size_t n,
                               std::uint64_t* out);
std::uint64_t textBytes(MaskKernel kernel, const unsigned char* p, std::size_t n,
                        const TextByteMasks& out);

}  // namespace vantrel

#endif  // VANTREL_ENGINE_KERNELS_BYTE_MASKS_H_
