// Test values as the command line takes them.
#ifndef VANTREL_CLI_VALUE_PARSE_H_
#define VANTREL_CLI_VALUE_PARSE_H_

#include <cstdint>
#include <optional>
#include <string>

namespace vantrel {

// Parses a decimal or 0x-hex value that a value of `width` bytes can hold.
// On failure returns nothing and says why in *problem, naming the text.
std::optional<std::uint32_t> parseTestValue(const std::string& text, int width,
                                            std::string* problem);

}  // namespace vantrel

#endif  // VANTREL_CLI_VALUE_PARSE_H_
