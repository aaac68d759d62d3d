#include "engine/io/buffered_writer.h"

#include <algorithm>

namespace vantrel {
namespace {

constexpr std::size_t kOutputBytes = 1024 * 1024;

}  // namespace

BufferedWriter::BufferedWriter(ReportFile* file) : file_(file) {
  if (file_) buffer_.reserve(kOutputBytes);
}

bool BufferedWriter::write(const void* data, std::size_t length, IoFailure* failure) {
  if (!file_) return true;  // nothing asked for
  const auto* p = static_cast<const char*>(data);
  if (length >= kOutputBytes / 2) return flush(failure) && file_->write(p, length, failure);
  while (length != 0) {
    const std::size_t n = std::min(length, kOutputBytes - buffer_.size());
    buffer_.insert(buffer_.end(), p, p + n);
    p += n;
    length -= n;
    if (buffer_.size() == kOutputBytes && !flush(failure)) return false;
  }
  return true;
}

bool BufferedWriter::flush(IoFailure* failure) {
  if (!file_ || buffer_.empty()) return true;
  const bool ok = file_->write(buffer_.data(), buffer_.size(), failure);
  buffer_.clear();
  return ok;
}

}  // namespace vantrel
