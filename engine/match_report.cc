#include "engine/match_report.h"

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
MatchReport::MatchReport(ReportFile& file, int formatThreads)
    : buffers_{std::unique_ptr<char[]>(new char[kBufferBytes + decimal::kOvershoot]),
               std::unique_ptr<char[]>(new char[kBufferBytes + decimal::kOvershoot])},
      buffer_(buffers_[0].get()),
      writer_(file, formatThreads) {}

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

LineBatch& MatchReport::batchToFill() {
  // Enough batches for every formatting thread to have one in hand and one
  // waiting, and for the writer to have one.
  if (batches_.empty()) {
    const auto count = static_cast<std::size_t>(2 * writer_.formatThreads() + 2);
    for (std::size_t k = 0; k < count; ++k) batches_.push_back(std::make_unique<LineBatch>());
  }
  LineBatch& batch = *batches_[nextBatch_];
  writer_.waitWritten(batch.ticket_);
  return batch;
}

void MatchReport::appendBatch(LineBatch& batch) {
  flush();  // the lines before the batch go first
  batch.ticket_ = writer_.submitJob(batch);
  nextBatch_ = (nextBatch_ + 1) % batches_.size();
}

// The text is left uninitialised, as the report's buffers are.
LineBatch::LineBatch()
    : text_(new char[kPositions * MatchReport::kMaxLine + sizeof kReportHeader +
                     decimal::kOvershoot]) {}

BackgroundWriter::Job::Bytes LineBatch::format() {
  const char* end = writeLines(*this, text_.get());
  return {text_.get(), static_cast<std::size_t>(end - text_.get())};
}

}  // namespace vantrel
