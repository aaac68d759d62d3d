#include "cli/value_parse.h"

#include <charconv>

namespace vantrel {

std::optional<std::uint32_t> parseTestValue(const std::string& text, int width,
                                            std::string* problem) {
  const char* first = text.data();
  const char* const last = text.data() + text.size();
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    first += 2;
    base = 16;
  }
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(first, last, value, base);
  if (text.empty() || first == last || ec == std::errc::invalid_argument || end != last) {
    *problem = "'" + text + "' is not a number (decimal, or hex with 0x)";
    return std::nullopt;
  }
  if (ec == std::errc::result_out_of_range || value > 0xFFFFFFFFull) {
    *problem = "'" + text + "' is past 4294967295";
    return std::nullopt;
  }
  const std::uint64_t top = (std::uint64_t{1} << (8 * width)) - 1;
  if (value > top) {
    *problem = "'" + text + "' cannot occur in a " + std::to_string(width) +
               "-byte value (at most " + std::to_string(top) + ")";
    return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

}  // namespace vantrel
