#include "engine/hunt/file_snapshot.h"

#include <span>

#include "engine/io/input_reading.h"

namespace vantrel {

bool FileSnapshot::read(std::uint64_t offset, std::size_t n, unsigned char* out) {
  if (!file_.positionedReads()) {
    failure_ = {"read", "the file cannot be read at any offset"};
    return false;
  }
  std::size_t done = 0;
  while (done < n) {
    std::size_t got = 0;
    if (!file_.readAt(offset + done, std::span<unsigned char>(out + done, n - done), &got,
                      &failure_))
      return false;
    // A file that ends before the size it had when it was opened has
    // shrunk while it was read: its bytes are not the snapshot's.
    if (got == 0) {
      failure_ = {"read", kShrankReason};
      return false;
    }
    done += got;
  }
  return true;
}

}  // namespace vantrel
