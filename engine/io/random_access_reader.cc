/*
 * Serves small reads from a buffered 16 KiB window and sends larger ones straight to the file.
 * Both ways end in readDirect(), which loops over positioned reads where the file offers them and
 * otherwise moves one sequential position forward. The file is opened on first use, and position_
 * must match the open handle.
 */
#include "engine/io/random_access_reader.h"

#include <algorithm>
#include <cstring>

#include "engine/io/input_reading.h"

namespace vantrel {
namespace {

// Wide enough for the records near one another that a step reads; small
// enough that a reader per step file costs little.
constexpr std::size_t kWindowBytes = 16 * 1024;

}  // namespace

bool RandomAccessReader::open(IoFailure* failure) {
  if (file_) return true;
  file_ = access_.openInput(path_, failure);
  position_ = 0;
  return file_ != nullptr;
}

bool RandomAccessReader::read(std::uint64_t offset, unsigned char* out, std::size_t length,
                              IoFailure* failure) {
  if (!open(failure)) return false;
  if (length > kWindowBytes / 2) return readDirect(offset, out, length, failure);
  if (offset < windowStart_ || offset + length > windowStart_ + windowLength_) {
    if (window_.empty()) window_.resize(kWindowBytes);
    // Starting on a 4096-byte boundary still leaves room: the offset lies at most 4095 bytes in
    // and the length is at most 8192, which fits in 16384. Offset 10000 gives a window from 8192
    // to 24576, or to the file's end.
    const std::uint64_t start = offset / 4096 * 4096;
    const std::uint64_t end = std::min<std::uint64_t>(file_->size(), start + kWindowBytes);
    // This must come before the subtraction below, since an offset past the file's end could put
    // start beyond end.
    if (offset + length > end) {
      *failure = {"read", kShrankReason};
      return false;
    }
    // Emptied before the buffer is overwritten, so a failed read leaves no half-filled window for
    // a later call to serve.
    windowLength_ = 0;
    if (!readDirect(start, window_.data(), static_cast<std::size_t>(end - start), failure))
      return false;
    windowStart_ = start;
    windowLength_ = static_cast<std::size_t>(end - start);
  }
  std::memcpy(out, window_.data() + (offset - windowStart_), length);
  return true;
}

bool RandomAccessReader::readExact(std::uint64_t offset, unsigned char* out, std::size_t length,
                                   IoFailure* failure) {
  return open(failure) && readDirect(offset, out, length, failure);
}

bool RandomAccessReader::readDirect(std::uint64_t offset, unsigned char* out, std::size_t length,
                                    IoFailure* failure) {
  if (file_->positionedReads()) {
    std::size_t done = 0;
    while (done < length) {
      std::size_t got = 0;
      if (!file_->readAt(offset + done, {out + done, length - done}, &got, failure)) return false;
      if (got == 0) {
        *failure = {"read", kShrankReason};
        return false;
      }
      done += got;
    }
    return true;
  }
  // Without positioned reads: on from where the last read ended, or from the
  // start again to go back.
  if (offset < position_) {
    // Dropping the handle makes open() get a new one and set position_ back to 0.
    file_.reset();
    if (!open(failure)) return false;
  }
  unsigned char skip[4096];
  while (position_ < offset) {
    const std::size_t n =
        static_cast<std::size_t>(std::min<std::uint64_t>(sizeof skip, offset - position_));
    if (!readFully(*file_, {skip, n}, failure)) return false;
    position_ += n;
  }
  if (!readFully(*file_, {out, length}, failure)) return false;
  position_ += length;
  return true;
}

}  // namespace vantrel
