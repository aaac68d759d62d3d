#include "engine/run/run_result.h"

#include <cstdio>
#include <cstring>

namespace vantrel {

const char* roleName(FileRole role) {
  switch (role) {
    case FileRole::File1:
      return "File 1";
    case FileRole::File2:
      return "File 2";
    case FileRole::Report:
      return "report";
  }
  return "file";
}

namespace {

#ifndef _WIN32
// The length of the well-formed UTF-8 sequence at s[0..n), or 0 if there is
// none (overlong forms, surrogates and values past U+10FFFF are not UTF-8).
std::size_t utf8Length(const unsigned char* s, std::size_t n) {
  const unsigned char c = s[0];
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  if (c >= 0xC2 && c <= 0xDF) {
    length = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    length = 3;
    if (c == 0xE0) low = 0xA0;
    if (c == 0xED) high = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    length = 4;
    if (c == 0xF0) low = 0x90;
    if (c == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (n < length || s[1] < low || s[1] > high) return 0;
  for (std::size_t k = 2; k < length; ++k) {
    if (s[k] < 0x80 || s[k] > 0xBF) return 0;
  }
  return length;
}
#endif

}  // namespace

std::string printableName(const std::string& name) {
  std::string out;
  out.reserve(name.size());
  const auto* s = reinterpret_cast<const unsigned char*>(name.data());
  const std::size_t n = name.size();
  char escape[8];
  for (std::size_t i = 0; i < n;) {
    const unsigned char c = s[i];
    if (c == '\n' || c == '\t' || c == '\r') {
      out += '\\';
      out += c == '\n' ? 'n' : c == '\t' ? 't' : 'r';
      ++i;
    } else if (c < 0x20 || c == 0x7F) {
      std::snprintf(escape, sizeof escape, "\\%03o", c);
      out += escape;
      ++i;
    } else if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
    } else {
#ifdef _WIN32
      // Names are in the system's 8-bit code page, where every byte is a
      // character.
      out += static_cast<char>(c);
      ++i;
#else
      const std::size_t length = utf8Length(s + i, n - i);
      if (length == 0) {
        std::snprintf(escape, sizeof escape, "\\x%02x", c);
        out += escape;
        ++i;
      } else {
        out.append(name, i, length);
        i += length;
      }
#endif
    }
  }
  return out;
}

std::string RunResult::message() const {
  switch (kind_) {
    case FailureKind::None:
      return {};
    case FailureKind::Io:
      return "Cannot " + error_.operation + " " + roleName(error_.role) + " \"" +
             printableName(error_.path) + "\": " + error_.reason;
    case FailureKind::Request:
      return "Cannot compare: " + reason_;
    case FailureKind::OutOfMemory:
      return "Cannot compare: out of memory";
    case FailureKind::Internal:
      return "Cannot compare: " + printableName(reason_);
  }
  return {};
}

}  // namespace vantrel
