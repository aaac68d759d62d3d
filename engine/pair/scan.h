// The scan of a pair run: the test of a request, the value at a position, and
// the plain one-offset-at-a-time definition of what a run finds. The fast
// scan (scan_fast.h) sits beside it and is tested against it.
#ifndef VANTREL_ENGINE_PAIR_SCAN_H_
#define VANTREL_ENGINE_PAIR_SCAN_H_

#include <cstddef>
#include <cstdint>

#include "engine/kernels/values.h"
#include "engine/pair/compare_request.h"

namespace vantrel {

// The test of a request, on values of its width.
struct ValueTest {
  CompareMode mode = CompareMode::Difference;
  ZeroFile zeroFile = ZeroFile::File1;
  std::uint32_t zeroValue = 0;
  std::uint32_t exactValue1 = 0;
  std::uint32_t exactValue2 = 0;

  static ValueTest of(const CompareRequest& request);
  bool matches(std::uint32_t value1, std::uint32_t value2) const {
    switch (mode) {
      case CompareMode::Difference:
        return value1 != value2;
      case CompareMode::Zero:
        return zeroFile == ZeroFile::File1 ? (value1 == zeroValue && value2 != zeroValue)
                                           : (value2 == zeroValue && value1 != zeroValue);
      case CompareMode::Exact:
        return value1 == exactValue1 && value2 == exactValue2;
    }
    return false;
  }
};

// The little-endian unsigned value of `width` bytes (1 to 4) at `p`.
inline std::uint32_t valueAt(const unsigned char* p, int width) {
  return static_cast<std::uint32_t>(rawValueAt(p, width, ByteOrder::Little));
}

// Marks `count` positions: position i is built from a[i .. i+width) and
// b[i .. i+width), so both buffers hold count + width - 1 bytes; bit i of
// `bits` (word i / 64, least significant bit first) is set where the test
// holds and cleared where it does not, and the bits past count are clear
// ((count + 63) / 64 words are written). Returns the number of matches; when
// there is none, the bits may be left as they were. This
// is the definition of what a run finds; faster kernels are tested against it.
std::uint64_t markScalar(const unsigned char* a, const unsigned char* b, std::size_t count,
                         int width, const ValueTest& test, std::uint64_t* bits);

// Writes at `out` the report lines of the positions marked in [from, to) of
// `bits` (from a multiple of 64), as markScalar left them for a and b:
// position i at offset firstOffset + i, numbered on from firstNumber, with
// the report's header before line number 1 (formatMatchLine, match_report.h).
// `out` needs room for the header and kMaxReportLine per line, plus
// decimal::kOvershoot. Returns the end.
char* writeMarkedLinesScalar(const unsigned char* a, const unsigned char* b,
                             const std::uint64_t* bits, std::size_t from, std::size_t to, int width,
                             std::uint64_t firstOffset, std::uint64_t firstNumber, char* out);

}  // namespace vantrel

#endif  // VANTREL_ENGINE_PAIR_SCAN_H_
