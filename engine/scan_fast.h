// The fast scan: the same matches as scanScalar, found a bitmap at a time.
#ifndef VANTREL_ENGINE_SCAN_FAST_H_
#define VANTREL_ENGINE_SCAN_FAST_H_

#include <cstddef>
#include <cstdint>

namespace vantrel {

class MatchReport;
struct ValueTest;

// Same contract and same report bytes as scanScalar (scan.h), which
// defines what a run finds: position i is built from a[i .. i+width) and
// b[i .. i+width), and exactly those bytes of each buffer are read.
std::uint64_t scanFast(const unsigned char* a, const unsigned char* b, std::size_t count, int width,
                       const ValueTest& test, std::uint64_t firstOffset, std::uint64_t matchesSoFar,
                       MatchReport& report);

}  // namespace vantrel

#endif  // VANTREL_ENGINE_SCAN_FAST_H_
