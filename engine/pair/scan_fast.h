// The fast scan: the same matches as markScalar, found a bitmap at a time,
// and their lines written with the number and offset texts stepped forward.
#ifndef VANTREL_ENGINE_PAIR_SCAN_FAST_H_
#define VANTREL_ENGINE_PAIR_SCAN_FAST_H_

#include <cstddef>
#include <cstdint>

namespace vantrel {

struct ValueTest;

// Same contract and same bits as markScalar (scan.h), which defines what a
// run finds; exactly count + width - 1 bytes of each buffer are read.
std::uint64_t markFast(const unsigned char* a, const unsigned char* b, std::size_t count, int width,
                       const ValueTest& test, std::uint64_t* bits);

// Same contract and same bytes as writeMarkedLinesScalar (scan.h).
char* writeMarkedLines(const unsigned char* a, const unsigned char* b, const std::uint64_t* bits,
                       std::size_t from, std::size_t to, int width, std::uint64_t firstOffset,
                       std::uint64_t firstNumber, char* out);

}  // namespace vantrel

#endif  // VANTREL_ENGINE_PAIR_SCAN_FAST_H_
