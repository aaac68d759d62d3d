/*
 * Builds a line by passing the output pointer from field to field, each starting where the last
 * one ended.
 */
#include "engine/pair/match_report.h"

namespace vantrel {

char* formatMatchLine(char* out, std::uint64_t number, std::uint64_t offset, std::uint32_t value1,
                      std::uint32_t value2) {
  out = decimal::writeUnsigned(out, number);
  *out++ = '\t';
  out = decimal::writeUnsigned(out, offset);
  *out++ = '\t';
  // Narrower values stay positive: 0xFFFFFF at width 3 prints 16777215.
  out = decimal::writeSigned(out, static_cast<std::int32_t>(value1));
  *out++ = '\t';
  out = decimal::writeSigned(out, static_cast<std::int32_t>(value2));
  *out++ = '\r';
  *out++ = '\n';
  return out;
}

}  // namespace vantrel
