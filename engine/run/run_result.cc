#include "engine/run/run_result.h"

#include <cstdio>
#include <cstring>

#include "engine/run/name_encoding.h"

namespace vantrel {

std::string inputName(std::size_t k) { return "File " + std::to_string(k + 1); }

std::string printableName(const std::string& name) {
  std::string out;
  out.reserve(name.size());
  const auto* s = reinterpret_cast<const unsigned char*>(name.data());
  const std::size_t n = name.size();
  char escape[16];
  // Each branch moves `i` itself, by one byte or by a whole character.
  for (std::size_t i = 0; i < n;) {
    const unsigned char c = s[i];
    if (c == '\n' || c == '\t' || c == '\r') {
      out += '\\';
      out += c == '\n' ? 'n' : c == '\t' ? 't' : 'r';
      ++i;
    } else if (c < 0x20 || c == 0x7F) {
      // Padded to three octal digits, so that a digit following in the name stays apart: byte 0x07
      // before a "1" gives \0071.
      std::snprintf(escape, sizeof escape, "\\%03o", c);
      out += escape;
      ++i;
    } else if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
    } else if (const std::size_t length = nameCharacterLength(s + i, n - i); length != 0) {
      if (length == 2 && c == 0xC2 && s[i + 1] < 0xA0) {
        // U+0080 to U+009F, the C1 controls: the 8-bit CSI (U+009B) drives a
        // terminal as ESC [ does.
        std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(s[i + 1]));
        out += escape;
      } else {
        out.append(name, i, length);
      }
      i += length;
    } else {
      std::snprintf(escape, sizeof escape, "\\x%02x", c);
      out += escape;
      ++i;
    }
  }
  return out;
}

std::string RunResult::message() const {
  switch (kind_) {
    case FailureKind::None:
      return {};
    case FailureKind::Io:
      return "Cannot " + error_.operation + " " + error_.file + " \"" + printableName(error_.path) +
             "\": " + error_.reason;
    case FailureKind::Request:
    case FailureKind::Busy:
    case FailureKind::Cancelled:
      return std::string("Cannot ") + action_ + ": " + reason_;
    case FailureKind::OutOfMemory:
      return std::string("Cannot ") + action_ + ": out of memory";
    case FailureKind::Internal:
      return std::string("Cannot ") + action_ + ": " + printableName(reason_);
  }
  return {};
}

}  // namespace vantrel
