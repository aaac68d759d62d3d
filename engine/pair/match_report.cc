#include "engine/pair/match_report.h"

#include <charconv>
#include <cstring>

namespace vantrel {

char* formatMatchLine(char* out, std::uint64_t number, std::uint64_t offset, std::uint32_t value1,
                      std::uint32_t value2) {
  char* const end = out + MatchReport::kMaxLine;
  out = std::to_chars(out, end, number).ptr;
  *out++ = '\t';
  out = std::to_chars(out, end, offset).ptr;
  *out++ = '\t';
  out = std::to_chars(out, end, static_cast<std::int32_t>(value1)).ptr;
  *out++ = '\t';
  out = std::to_chars(out, end, static_cast<std::int32_t>(value2)).ptr;
  *out++ = '\r';
  *out++ = '\n';
  return out;
}

// The buffers are left uninitialised: a page is only touched once lines reach
// it, so a short report costs no more than the memory it uses.
MatchReport::MatchReport(ReportFile& file)
    : buffers_{std::unique_ptr<char[]>(new char[kBufferBytes + decimal::kOvershoot]),
               std::unique_ptr<char[]>(new char[kBufferBytes + decimal::kOvershoot])},
      buffer_(buffers_[0].get()),
      writer_(file) {}

void MatchReport::appendMatch(std::uint64_t number, std::uint64_t offset, std::uint32_t value1,
                              std::uint32_t value2) {
  if (number == 1) {
    std::memcpy(buffer_ + length_, kReportHeader, sizeof kReportHeader - 1);
    length_ += sizeof kReportHeader - 1;
  }
  length_ = static_cast<std::size_t>(
      formatMatchLine(buffer_ + length_, number, offset, value1, value2) - buffer_);
  if (length_ > kFlushAt) flush();
}

bool MatchReport::finishReport() {
  if (length_ != 0) tickets_[current_] = writer_.submit(buffer_, length_, true);
  length_ = 0;
  return writer_.finish();
}

char* MatchReport::flushUpTo(char* end) {
  length_ = static_cast<std::size_t>(end - buffer_);
  flush();
  return buffer_;
}

void MatchReport::flush() {
  if (length_ == 0) return;
  // After a failure the lines are dropped: nothing more reaches the file.
  tickets_[current_] = writer_.submit(buffer_, length_);
  current_ = 1 - current_;
  buffer_ = buffers_[current_].get();
  length_ = 0;
  writer_.waitWritten(tickets_[current_]);
}

}  // namespace vantrel
