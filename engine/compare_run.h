// One compare run: two files read side by side, a value of the chosen width
// taken at every byte offset both cover, and every offset where the test holds
// written to the report.
#ifndef VANTREL_ENGINE_COMPARE_RUN_H_
#define VANTREL_ENGINE_COMPARE_RUN_H_

#include <cstddef>
#include <cstdint>

#include "engine/compare_request.h"
#include "engine/file_access.h"
#include "engine/progress_sink.h"
#include "engine/run_result.h"

namespace vantrel {

class MatchReport;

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

// The little-endian unsigned value of `width` bytes at `p`.
inline std::uint32_t valueAt(const unsigned char* p, int width) {
  std::uint32_t value = 0;
  for (int k = width - 1; k >= 0; --k) value = (value << 8) | p[k];
  return value;
}

// Examines `count` positions: position i is built from a[i .. i+width) and
// b[i .. i+width), so both buffers hold count + width - 1 bytes. Each match
// is appended to `report` numbered from matchesSoFar + 1, at offset
// firstOffset + i. Returns the new number of matches. This is the definition
// of what a run finds; faster kernels are tested against it.
std::uint64_t scanScalar(const unsigned char* a, const unsigned char* b, std::size_t count,
                         int width, const ValueTest& test, std::uint64_t firstOffset,
                         std::uint64_t matchesSoFar, MatchReport& report);

// Which scan a run uses: scanScalar, or scanFast (scan_fast.h), which finds
// the same matches a bitmap at a time and writes them through the report's
// ReportLineWriter. Both give the same report bytes.
enum class ScanPath { Fast, Scalar };

struct RunOptions {
  ScanPath path = ScanPath::Fast;
  // Where files come from; null for the real file system.
  FileAccess* access = nullptr;
  // How many threads format dense stretches of the report, besides the one
  // that writes it: kAutomatic for what suits this machine.
  static constexpr int kAutomatic = -1;
  int formatThreads = kAutomatic;
};

// Performs one run. Both inputs are opened and measured before the report is
// created, so a run that cannot open an input leaves an existing report as it
// was; a report path that names an input is refused and the input left intact.
// The report is created even when nothing matches (it is then empty). A
// report file is replaced only when the run succeeds: on any failure the old
// report is as it was and no temporary file is left (a stream, such as
// standard output, holds the lines written so far). Every file the run opened
// is closed when it returns. Never throws.
RunResult runCompare(const CompareRequest& request, ProgressSink& progress,
                     const RunOptions& options = {});

}  // namespace vantrel

#endif  // VANTREL_ENGINE_COMPARE_RUN_H_
