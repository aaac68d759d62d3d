/*
 * Builds a save as one string, noting each gold's offset just before its bytes are added; `gold`
 * needs at least as many entries as `names`.
 */
#include "tests/support/sample_saves.h"

namespace vantrel::testing {

std::string records(const std::vector<std::string>& names, const std::vector<std::uint32_t>& gold,
                    std::vector<std::size_t>* goldAt) {
  std::string out = "SAVE";
  goldAt->clear();
  for (std::size_t k = 0; k < names.size(); ++k) {
    out += static_cast<char>(names[k].size());
    out += names[k];
    out += "-- the padding a save keeps around each record, stable from save to save --";
    goldAt->push_back(out.size());
    // Lowest byte first: 258 becomes 2, 1, 0, 0.
    for (int b = 0; b < 4; ++b) out += static_cast<char>(gold[k] >> (8 * b));
    out += "== more of the record: its flags, its place, its inventory " + std::to_string(k);
  }
  return out;
}

}  // namespace vantrel::testing
