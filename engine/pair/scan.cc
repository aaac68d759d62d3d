/*
 * Finds and prints matches one position at a time, in two passes that share a bit array.
 * markScalar records where the test holds; writeMarkedLinesScalar then reads the values again at
 * the set bits, so it needs the same buffers and width.
 */
#include "engine/pair/scan.h"

#include <cstring>

#include "engine/pair/match_report.h"

namespace vantrel {

ValueTest ValueTest::of(const CompareRequest& request) {
  return {request.mode, request.zeroFile, request.zeroValue, request.exactValue1,
          request.exactValue2};
}

std::uint64_t markScalar(const unsigned char* a, const unsigned char* b, std::size_t count,
                         int width, const ValueTest& test, std::uint64_t* bits) {
  // Rounds up to whole words, so 65 positions clear two; the loop below just sets bits.
  std::memset(bits, 0, (count + 63) / 64 * sizeof bits[0]);
  std::uint64_t matches = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (test.matches(valueAt(a + i, width), valueAt(b + i, width))) {
      // Position 70 is bit 6 of word 1.
      bits[i / 64] |= std::uint64_t{1} << (i % 64);
      ++matches;
    }
  }
  return matches;
}

char* writeMarkedLinesScalar(const unsigned char* a, const unsigned char* b,
                             const std::uint64_t* bits, std::size_t from, std::size_t to, int width,
                             std::uint64_t firstOffset, std::uint64_t firstNumber, char* out) {
  std::uint64_t number = firstNumber;
  for (std::size_t i = from; i < to; ++i) {
    if ((bits[i / 64] >> (i % 64) & 1) == 0) continue;
    // Testing the number, not the position, keeps the header out of ranges that continue a report.
    if (number == 1) {
      std::memcpy(out, kReportHeader, sizeof kReportHeader - 1);
      out += sizeof kReportHeader - 1;
    }
    out = formatMatchLine(out, number++, firstOffset + i, valueAt(a + i, width),
                          valueAt(b + i, width));
  }
  return out;
}

}  // namespace vantrel
