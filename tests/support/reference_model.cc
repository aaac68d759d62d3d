/*
 * Works out the expected report of a compare run by brute force: each offset's two values are
 * built from bytes, tested by the request's mode and, on a match, formatted as a numbered line.
 * firstDifference then locates where two such reports part.
 */
#include "tests/support/reference_model.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

namespace vantrel::testing {

std::string reportLine(std::uint64_t number, std::uint64_t offset, std::uint32_t value1,
                       std::uint32_t value2) {
  char line[128];
  // Values print as signed 32-bit numbers: 0xFFFFFFFF gives -1, while a 2-byte 0xFFFF stays 65535.
  std::snprintf(line, sizeof line, "%" PRIu64 "\t%" PRIu64 "\t%d\t%d\r\n", number, offset,
                static_cast<int>(static_cast<std::int32_t>(value1)),
                static_cast<int>(static_cast<std::int32_t>(value2)));
  return line;
}

std::string referenceReport(const Bytes& file1, const Bytes& file2, const CompareRequest& request) {
  const std::size_t common = file1.size() < file2.size() ? file1.size() : file2.size();
  const auto width = static_cast<std::size_t>(request.width);
  std::string report;
  std::uint64_t number = 0;
  // Offsets advance by one byte, so values overlap: width 4 over 10 common bytes gives offsets 0
  // to 6, and fewer bytes than the width give none.
  for (std::size_t offset = 0; offset + width <= common; ++offset) {
    std::uint32_t v1 = 0, v2 = 0;
    for (std::size_t k = 0; k < width; ++k) {
      // The lowest byte comes first: 2C 01 reads as 300.
      v1 |= static_cast<std::uint32_t>(file1[offset + k]) << (8 * k);
      v2 |= static_cast<std::uint32_t>(file2[offset + k]) << (8 * k);
    }
    bool match = false;
    switch (request.mode) {
      case CompareMode::Difference:
        match = v1 != v2;
        break;
      case CompareMode::Zero: {
        const std::uint32_t holder = request.zeroFile == ZeroFile::File1 ? v1 : v2;
        const std::uint32_t other = request.zeroFile == ZeroFile::File1 ? v2 : v1;
        match = holder == request.zeroValue && other != request.zeroValue;
        break;
      }
      case CompareMode::Exact:
        match = v1 == request.exactValue1 && v2 == request.exactValue2;
        break;
    }
    if (!match) continue;
    // The header comes with the first match, so a run without matches gives an empty report.
    if (++number == 1) report += kHeader;
    report += reportLine(number, offset, v1, v2);
  }
  return report;
}

std::size_t firstDifference(const std::string& a, const std::string& b) {
  return static_cast<std::size_t>(std::mismatch(a.begin(), a.end(), b.begin(), b.end()).first -
                                  a.begin());
}

}  // namespace vantrel::testing
