// The match report: a tab-separated listing, one line per matching offset.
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
#include <memory>
#include <vector>

#include "engine/io/file_access.h"
#include "engine/pipeline/background_writer.h"
#include "engine/text/decimal_text.h"

namespace vantrel {

inline constexpr char kReportHeader[] = "##\tOffset\tFile1\tFile2\r\n";

// Collects lines in memory and writes them to `file` in large pieces, by a
// BackgroundWriter: one buffer is filled while the other is written. The file's bytes do not depend
// on where the pieces fall. Does not own `file`, which must outlive the report. After a failed
// write the report writes nothing more, and failed() says so (at the latest
// once the next piece is handed over, and always after finishReport).
// Destroying the report waits for the pieces handed over.
class MatchReport {
 public:
  static constexpr std::size_t kBufferBytes = 1024 * 1024;
  // The longest line: 20 + 1 + 20 + 1 + 11 + 1 + 11 + 2 (number and offset as
  // 64-bit decimals), so a buffer filled only to this margin never overflows.
  static constexpr std::size_t kMaxLine = 67;

  explicit MatchReport(ReportFile& file);
  MatchReport(const MatchReport&) = delete;
  MatchReport& operator=(const MatchReport&) = delete;

  // Appends one line, preceded by the header when number is 1.
  void appendMatch(std::uint64_t number, std::uint64_t offset, std::uint32_t value1,
                   std::uint32_t value2);
  // Writes what is still held in memory. True when every write succeeded.
  [[nodiscard]] bool finishReport();

  bool failed() const { return writer_.failed(); }
  const IoFailure& failure() const { return writer_.failure(); }

 private:
  friend class ReportLineWriter;

  // The buffer is written once it holds more than this, so one more line
  // and the header always fit.
  static constexpr std::size_t kFlushAt = kBufferBytes - kMaxLine - sizeof kReportHeader;

  // Hands the buffer over for writing and goes on in the other one.
  void flush();
  // flush() for a buffer filled up to `end`; returns the new buffer's start.
  char* flushUpTo(char* end);

  std::unique_ptr<char[]> buffers_[2];
  BackgroundWriter::Ticket tickets_[2] = {0, 0};  // the last piece of each buffer
  int current_ = 0;                               // the buffer being filled
  char* buffer_;
  std::size_t length_ = 0;
  // Declared after what the pieces point at, so that it is destroyed first,
  // and waits for them.
  BackgroundWriter writer_;
  CounterText numberText_;
  CounterText offsetText_;
};

// Writes one report line at `out`, after the header when number is 1, with
// number and offset stepped forward in the texts that hold those of the line
// before (see CounterText); returns the end. See decimal::kOvershoot.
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

// Appends lines to a report, the same bytes as appendMatch gives for the same
// arguments, several times faster when each line's number and offset are a
// little above those of the line before, as they are in a run: their text is
// then only stepped forward. It holds the report's state while it lives
// (it is meant as a local of the loop that appends, so that the compiler
// keeps that state out of reach of the stores through the buffer); the
// report must not be used otherwise until it is destroyed.
class ReportLineWriter {
 public:
  explicit ReportLineWriter(MatchReport& report)
      : report_(report),
        start_(report.buffer_),
        out_(start_ + report.length_),
        number_(report.numberText_),
        offset_(report.offsetText_) {}
  ~ReportLineWriter() {
    report_.length_ = static_cast<std::size_t>(out_ - start_);
    report_.numberText_ = number_;
    report_.offsetText_ = offset_;
  }
  ReportLineWriter(const ReportLineWriter&) = delete;
  ReportLineWriter& operator=(const ReportLineWriter&) = delete;

  void append(std::uint64_t number, std::uint64_t offset, std::uint32_t value1,
              std::uint32_t value2) {
    char* out = writeReportLine(out_, number_, offset_, number, offset, value1, value2);
    if (out > start_ + MatchReport::kFlushAt) out = start_ = report_.flushUpTo(out);
    out_ = out;
  }

 private:
  MatchReport& report_;
  char* start_;
  char* out_;
  CounterText number_;
  CounterText offset_;
};

// Appends the text of one report line to `out`, which must have room for
// kMaxLine bytes; returns the end of what was written. The definition of the
// line format that faster writers are tested against.
char* formatMatchLine(char* out, std::uint64_t number, std::uint64_t offset, std::uint32_t value1,
                      std::uint32_t value2);

}  // namespace vantrel

#endif  // VANTREL_ENGINE_PAIR_MATCH_REPORT_H_
