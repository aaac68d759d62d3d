// Reading an input whole, block by block, and telling whether it changed
// while it was read: a file that ends sooner than it measured has shrunk,
// and one whose size differs at the end was being written.
#ifndef VANTREL_ENGINE_IO_INPUT_READING_H_
#define VANTREL_ENGINE_IO_INPUT_READING_H_

#include <span>

#include "engine/io/file_access.h"

namespace vantrel {

inline constexpr const char* kShrankReason = "the file became shorter while it was being read";
inline constexpr const char* kGrewReason = "the file grew while it was being read";

// Reads exactly buffer.size() bytes; false on a read error, or with
// kShrankReason where the file ends sooner.
[[nodiscard]] bool readFully(InputFile& file, std::span<unsigned char> buffer, IoFailure* failure);

// False, with kShrankReason or kGrewReason, where the file's size now is
// not the size measured when it was opened.
[[nodiscard]] bool sameSizeAsMeasured(InputFile& file, IoFailure* failure);

}  // namespace vantrel

#endif  // VANTREL_ENGINE_IO_INPUT_READING_H_
