/*
 * Counts the offsets at which both files still hold a whole value.
 */
#include "engine/pair/compare_request.h"

#include <algorithm>

namespace vantrel {

std::uint64_t positionCountFor(std::uint64_t size1, std::uint64_t size2, int width) {
  const std::uint64_t common = std::min(size1, size2);
  const auto w = static_cast<std::uint64_t>(width);
  // Testing first keeps the unsigned subtraction from wrapping; sizes 10 and 7 at width 4 give 4.
  return common < w ? 0 : common - w + 1;
}

}  // namespace vantrel
