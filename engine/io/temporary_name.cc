#include "engine/io/temporary_name.h"

#include <algorithm>

namespace vantrel {

std::string fittedTemporaryName(const std::string& name, const std::string& suffix,
                                std::size_t most) {
  if (1 + suffix.size() > most) return {};
  std::size_t keep = std::min(name.size(), most - 1 - suffix.size());
  // A byte 10xxxxxx continues a character: the cut moves back to its start.
  if (keep < name.size())
    while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
  std::string fitted;
  fitted.reserve(1 + keep + suffix.size());
  fitted.push_back('.');
  fitted.append(name, 0, keep);
  fitted.append(suffix);
  return fitted;
}

}  // namespace vantrel
