// The match report: a tab-separated listing, one line per matching offset.
//
// An empty run writes nothing at all. Otherwise the report is the header
// "##\tOffset\tFile1\tFile2" and one line "number\toffset\tvalue1\tvalue2" per
// match, every line ended by CR LF. number counts from 1 without gaps, offset
// from 0; both are plain decimal. The values pass through a signed 32-bit
// conversion, so a 4-byte value with its top bit set is written negative
// (0xFFFFFFFF as -1): stored reports rely on that form.
#ifndef VANTREL_ENGINE_MATCH_REPORT_H_
#define VANTREL_ENGINE_MATCH_REPORT_H_

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "engine/decimal_text.h"
#include "engine/file_access.h"

namespace vantrel {

inline constexpr char kReportHeader[] = "##\tOffset\tFile1\tFile2\r\n";

// Collects lines in memory and writes them to `file` in large pieces. The
// file's bytes do not depend on where the pieces fall. Does not own `file`,
// which must outlive the report. After a failed write the report writes
// nothing more, and failed() says so.
class MatchReport {
 public:
  static constexpr std::size_t kBufferBytes = 64 * 1024;
  // The longest line: 20 + 1 + 20 + 1 + 11 + 1 + 11 + 2 (number and offset as
  // 64-bit decimals), so a buffer filled only to this margin never overflows.
  static constexpr std::size_t kMaxLine = 67;

  explicit MatchReport(ReportFile& file);
  MatchReport(const MatchReport&) = delete;
  MatchReport& operator=(const MatchReport&) = delete;

  // Appends one line, preceded by the header when number is 1.
  void appendMatch(std::uint64_t number, std::uint64_t offset, std::uint32_t value1,
                   std::uint32_t value2);
  // Appends the same bytes as appendMatch, with any arguments; quick when
  // number and offset are a little above those of the previous call, as
  // they are in a run, since their text is then only stepped forward.
  void appendMatchFast(std::uint64_t number, std::uint64_t offset, std::uint32_t value1,
                       std::uint32_t value2) {
    char* out = buffer_.get() + length_;
    if (number == 1) {
      std::memcpy(out, kReportHeader, sizeof kReportHeader - 1);
      out += sizeof kReportHeader - 1;
    }
    numberText_.moveTo(number);
    offsetText_.moveTo(offset);
    out = copyText(out, numberText_);
    *out++ = '\t';
    out = copyText(out, offsetText_);
    *out++ = '\t';
    out = std::to_chars(out, out + 11, static_cast<std::int32_t>(value1)).ptr;
    *out++ = '\t';
    out = std::to_chars(out, out + 11, static_cast<std::int32_t>(value2)).ptr;
    *out++ = '\r';
    *out++ = '\n';
    length_ = static_cast<std::size_t>(out - buffer_.get());
    if (length_ > kFlushAt) flush();
  }
  // Writes what is still held in memory. True when every write succeeded.
  [[nodiscard]] bool finishReport();

  bool failed() const { return failed_; }
  const IoFailure& failure() const { return failure_; }

 private:
  // The buffer is written once it holds more than this, so one more line
  // and the header always fit.
  static constexpr std::size_t kFlushAt = kBufferBytes - kMaxLine - sizeof kReportHeader;

  // A fixed-length copy, cheaper than one of the exact length; the buffer
  // has room for its overshoot.
  static char* copyText(char* out, const DecimalText& text) {
    std::memcpy(out, text.data(), DecimalText::kCopyBytes);
    return out + text.size();
  }
  void flush();

  ReportFile& file_;
  std::unique_ptr<char[]> buffer_;
  std::size_t length_ = 0;
  bool failed_ = false;
  IoFailure failure_;
  DecimalText numberText_;
  DecimalText offsetText_;
};

// Appends the text of one report line to `out`, which must have room for
// kMaxLine bytes; returns the end of what was written. The definition of the
// line format that faster writers are tested against.
char* formatMatchLine(char* out, std::uint64_t number, std::uint64_t offset, std::uint32_t value1,
                      std::uint32_t value2);

}  // namespace vantrel

#endif  // VANTREL_ENGINE_MATCH_REPORT_H_
