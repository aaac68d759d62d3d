/*
 * Tests the values at each byte position of two buffers and reports the pairs that match.
 */
#include "engine/scan.h"

#include "engine/match_report.h"

namespace vantrel {

ValueTest ValueTest::of(const CompareRequest& request) {
  return {request.mode, request.zeroFile, request.zeroValue, request.exactValue1,
          request.exactValue2};
}

std::uint64_t scanScalar(const unsigned char* a, const unsigned char* b, std::size_t count,
                         int width, const ValueTest& test, std::uint64_t firstOffset,
                         std::uint64_t matchesSoFar, MatchReport& report) {
  for (std::size_t i = 0; i < count; ++i) {
    // Positions advance by one byte whatever the width, so both buffers must hold count + width -
    // 1 bytes: 7 for 4 positions of width 4.
    const std::uint32_t value1 = valueAt(a + i, width);
    const std::uint32_t value2 = valueAt(b + i, width);
    // Incremented before use: starting from 0, the first match is number 1.
    if (test.matches(value1, value2))
      report.appendMatch(++matchesSoFar, firstOffset + i, value1, value2);
  }
  return matchesSoFar;
}

}  // namespace vantrel
