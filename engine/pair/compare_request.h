// What one compare run is asked to do.
#ifndef VANTREL_ENGINE_PAIR_COMPARE_REQUEST_H_
#define VANTREL_ENGINE_PAIR_COMPARE_REQUEST_H_

#include <cstdint>
#include <string>

namespace vantrel {

// The test of a run. The numbers are the ones the dialog passes for its three buttons.
enum class CompareMode : int { Difference = 0, Zero = 1, Exact = 2 };

// Which file must hold the zero value in a Zero run. File1 is the plain test
// (value1 == zeroValue and value2 != zeroValue); File2 mirrors it.
enum class ZeroFile : int { File1 = 1, File2 = 2 };

// Everything a run needs. Paths are bytes as the platform spells them (UTF-8 on
// Linux, the code page on Windows). width is 1 to 4; values are little-endian
// unsigned integers of that many bytes. A test value that cannot occur in the
// width simply never matches.
struct CompareRequest {
  std::string file1Path;
  std::string file2Path;
  std::string outputPath;
  int width = 1;
  CompareMode mode = CompareMode::Difference;
  ZeroFile zeroFile = ZeroFile::File1;
  std::uint32_t zeroValue = 0;
  std::uint32_t exactValue1 = 0;
  std::uint32_t exactValue2 = 0;
};

// The number of positions two files of these sizes share for a whole value of
// `width` bytes; zero when the shorter one holds less than one value.
std::uint64_t positionCountFor(std::uint64_t size1, std::uint64_t size2, int width);

}  // namespace vantrel

#endif  // VANTREL_ENGINE_PAIR_COMPARE_REQUEST_H_
