// The match report's lines: a tab-separated listing, one line per matching
// offset.
//
// An empty run writes nothing at all. Otherwise the report is the header
// "##\tOffset\tFile1\tFile2" and one line "number\toffset\tvalue1\tvalue2" per
// match, every line ended by CR LF. number counts from 1 without gaps, offset
// from 0; both are plain decimal. The values pass through a signed 32-bit
// conversion, so a 4-byte value with its top bit set is written negative
// (0xFFFFFFFF as -1): stored reports rely on that form.
#ifndef VANTREL_ENGINE_PAIR_MATCH_REPORT_H_
#define VANTREL_ENGINE_PAIR_MATCH_REPORT_H_

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/text/decimal_text.h"

namespace vantrel {

inline constexpr char kReportHeader[] = "##\tOffset\tFile1\tFile2\r\n";

// The longest line: 20 + 1 + 20 + 1 + 11 + 1 + 11 + 2 (number and offset as
// 64-bit decimals).
inline constexpr std::size_t kMaxReportLine = 67;

// Appends the text of one report line to `out`, which must have room for
// kMaxReportLine bytes; returns the end of what was written. The definition
// of the line format that the faster writer is tested against.
char* formatMatchLine(char* out, std::uint64_t number, std::uint64_t offset, std::uint32_t value1,
                      std::uint32_t value2);

// Writes one report line at `out`, after the header when number is 1, with
// number and offset stepped forward in the texts that hold those of the line
// before (see CounterText): the bytes of the header and formatMatchLine,
// several times faster when each line's number and offset are a little above
// those of the line before, as they are in a run. Returns the end. See
// decimal::kOvershoot.
inline char* writeReportLine(char* out, CounterText& numberText, CounterText& offsetText,
                             std::uint64_t number, std::uint64_t offset, std::uint32_t value1,
                             std::uint32_t value2) {
  if (number == 1) {
    std::memcpy(out, kReportHeader, sizeof kReportHeader - 1);
    out += sizeof kReportHeader - 1;
  }
  numberText.moveTo(number);
  offsetText.moveTo(offset);
  if (numberText.wide() || offsetText.wide()) {
    out = numberText.write(out);
    out = offsetText.write(out);
  } else {
    const CounterText::Words numberWords = numberText.words();
    const CounterText::Words offsetWords = offsetText.words();
    out = CounterText::write(out, numberWords);
    out = CounterText::write(out, offsetWords);
  }
  out = decimal::writeValueThen(out, value1, decimal::kValueThenTab, '\t', 1);
  return decimal::writeValueThen(out, value2, decimal::kValueThenLineEnd, '\r' | ('\n' << 8), 2);
}

}  // namespace vantrel

#endif  // VANTREL_ENGINE_PAIR_MATCH_REPORT_H_
