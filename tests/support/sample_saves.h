// Saves laid out as a program lays them out, for the tests of values that
// move between saves.
#ifndef VANTREL_TESTS_SUPPORT_SAMPLE_SAVES_H_
#define VANTREL_TESTS_SUPPORT_SAMPLE_SAVES_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vantrel::testing {

// Records as a save program lays them out: "SAVE", then for each hero a
// length-prefixed name, padding, a 32-bit little-endian gold and the rest of
// the record. *goldAt gets each gold's offset, so that a name that grows
// moves every gold behind it.
std::string records(const std::vector<std::string>& names, const std::vector<std::uint32_t>& gold,
                    std::vector<std::size_t>* goldAt);

}  // namespace vantrel::testing

#endif  // VANTREL_TESTS_SUPPORT_SAMPLE_SAVES_H_
