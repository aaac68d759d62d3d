// The one rule for how long a path may be, for a typed path and a chosen one
// alike: at most kMaxPathBytes bytes of the platform's 8-bit text.
#ifndef VANTREL_UI_PATH_LIMIT_H_
#define VANTREL_UI_PATH_LIMIT_H_

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace vantrel {

// The platform's 260-byte path buffers, less the terminator, less the byte
// that a field read with a limit of 259 keeps back.
inline constexpr std::size_t kMaxPathBytes = 258;

// How the platform spells paths in 8-bit text: UTF-8, or a code page, whose
// lead bytes (none on a single-byte page) begin a two-byte character.
struct PathEncoding {
  enum class Kind { Utf8, CodePage };
  Kind kind = Kind::Utf8;
  // What the messages call it: "UTF-8", "code page 1252".
  std::string name = "UTF-8";
  std::array<bool, 256> leadByte{};
};

// The longest start of `text` that fits kMaxPathBytes and ends on a character
// boundary: a character is never split, so a cut path is still valid text.
// Bytes that are not valid UTF-8 count as characters of one byte.
std::string_view cutPath(std::string_view text, const PathEncoding& encoding);

// The "Error" box's text for a chosen path that does not fit: what is counted
// (bytes, in which encoding), then the path on a line of its own.
std::string pathTooLongMessage(const std::string& path, const PathEncoding& encoding);

}  // namespace vantrel

#endif  // VANTREL_UI_PATH_LIMIT_H_
