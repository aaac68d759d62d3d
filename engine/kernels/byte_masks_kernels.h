// The processor-specific kernels behind byte_masks.h. Each handles `groups`
// whole groups of 64 bytes, writes one word per group and returns their OR. Their files are
// compiled with the instruction set they need, so they hold nothing but these
// functions: no inline function of another header may be emitted there and
// then picked by the linker for code that runs on any processor.
#ifndef VANTREL_ENGINE_KERNELS_BYTE_MASKS_KERNELS_H_
#define VANTREL_ENGINE_KERNELS_BYTE_MASKS_KERNELS_H_

#include <cstddef>
#include <cstdint>

namespace vantrel::kernels {

#if defined(VANTREL_HAVE_SSE2_KERNEL)
std::uint64_t differingBytesSse2(const unsigned char* a, const unsigned char* b, std::size_t groups,
                                 std::uint64_t* out);
std::uint64_t bytesEqualToSse2(const unsigned char* p, unsigned char v, std::size_t groups,
                               std::uint64_t* out);
std::uint64_t bytePairsEqualToSse2(const unsigned char* a, unsigned char va, const unsigned char* b,
                                   unsigned char vb, std::size_t groups, std::uint64_t* out);
std::uint64_t textBytesSse2(const unsigned char* p, std::size_t groups, std::uint64_t* digits,
                            std::uint64_t* signs, std::uint64_t* zeros, std::uint64_t* marks);
#endif

#if defined(VANTREL_HAVE_AVX2_KERNEL)
std::uint64_t differingBytesAvx2(const unsigned char* a, const unsigned char* b, std::size_t groups,
                                 std::uint64_t* out);
std::uint64_t bytesEqualToAvx2(const unsigned char* p, unsigned char v, std::size_t groups,
                               std::uint64_t* out);
std::uint64_t bytePairsEqualToAvx2(const unsigned char* a, unsigned char va, const unsigned char* b,
                                   unsigned char vb, std::size_t groups, std::uint64_t* out);
std::uint64_t textBytesAvx2(const unsigned char* p, std::size_t groups, std::uint64_t* digits,
                            std::uint64_t* signs, std::uint64_t* zeros, std::uint64_t* marks);
#endif

}  // namespace vantrel::kernels

#endif  // VANTREL_ENGINE_KERNELS_BYTE_MASKS_KERNELS_H_
