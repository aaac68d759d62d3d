#include "engine/io/input_reading.h"

namespace vantrel {

bool readFully(InputFile& file, std::span<unsigned char> buffer, IoFailure* failure) {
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

bool sameSizeAsMeasured(InputFile& file, IoFailure* failure) {
  std::uint64_t now = 0;
  if (!file.currentSize(&now, failure)) return false;
  if (now == file.size()) return true;
  *failure = {"read", now < file.size() ? kShrankReason : kGrewReason};
  return false;
}

}  // namespace vantrel
