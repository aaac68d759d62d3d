/*
 * Fills buffers from an input and compares its present size with the measured one, so that a
 * change during reading fails with a reason.
 */
#include "engine/io/input_reading.h"

namespace vantrel {

bool InputFile::unchanged(IoFailure* failure) {
  std::uint64_t now = 0;
  if (!currentSize(&now, failure)) return false;
  if (now == size()) return true;
  *failure = {"read", now < size() ? kShrankReason : kGrewReason};
  return false;
}

bool readFully(InputFile& file, std::span<unsigned char> buffer, IoFailure* failure) {
  // One read may return less than asked, so `done` advances until the buffer is full; an empty
  // buffer succeeds without a read.
  std::size_t done = 0;
  while (done < buffer.size()) {
    std::size_t got = 0;
    if (!file.read(buffer.subspan(done), &got, failure)) return false;
    if (got == 0) {
      *failure = {"read", kShrankReason};
      return false;
    }
    done += got;
  }
  return true;
}

bool unchangedSinceOpened(InputFile& file, IoFailure* failure) { return file.unchanged(failure); }

}  // namespace vantrel
