// Reading an input whole, block by block, and telling whether it changed
// while it was read: a file that ends sooner than it measured has shrunk,
// one whose size differs at the end was being written, and one whose
// modification or change time moved was written to in place.
#ifndef VANTREL_ENGINE_IO_INPUT_READING_H_
#define VANTREL_ENGINE_IO_INPUT_READING_H_

#include <span>

#include "engine/io/file_access.h"

namespace vantrel {

inline constexpr const char* kShrankReason = "the file became shorter while it was being read";
inline constexpr const char* kGrewReason = "the file grew while it was being read";
inline constexpr const char* kChangedReason = "the file changed while it was being read";

// Reads exactly buffer.size() bytes; false on a read error, or with
// kShrankReason where the file ends sooner.
[[nodiscard]] bool readFully(InputFile& file, std::span<unsigned char> buffer, IoFailure* failure);

// False, with kShrankReason, kGrewReason or kChangedReason, where the file
// is not as it was when it was opened (InputFile::unchanged()).
[[nodiscard]] bool unchangedSinceOpened(InputFile& file, IoFailure* failure);

// The same check, under the name callers knew it by when it looked at the
// size alone.
[[nodiscard]] inline bool sameSizeAsMeasured(InputFile& file, IoFailure* failure) {
  return unchangedSinceOpened(file, failure);
}

}  // namespace vantrel

#endif  // VANTREL_ENGINE_IO_INPUT_READING_H_
