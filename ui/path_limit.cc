#include "ui/path_limit.h"

namespace vantrel {
namespace {

bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

std::string_view cutPath(std::string_view text, const PathEncoding& encoding) {
  if (text.size() <= kMaxPathBytes) return text;
  std::size_t end = kMaxPathBytes;
  if (encoding.kind == PathEncoding::Kind::Utf8) {
    // text[end] is the first byte left out; while it continues a character,
    // that character began inside the kept part and goes too. A UTF-8
    // character has at most three continuation bytes, so stray ones beyond
    // that are cut like single bytes.
    std::size_t back = 0;
    while (back < 3 && end > 0 && isContinuation(static_cast<unsigned char>(text[end]))) {
      --end;
      ++back;
    }
    if (back == 3 && end > 0 && isContinuation(static_cast<unsigned char>(text[end])))
      end = kMaxPathBytes;
    return text.substr(0, end);
  }
  // A code page's lead byte says nothing about where it stands, so the
  // characters are walked from the start.
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t length = encoding.leadByte[static_cast<unsigned char>(text[at])] ? 2 : 1;
    if (at + length > kMaxPathBytes) break;
    at += length;
  }
  return text.substr(0, at);
}

std::string pathTooLongMessage(const std::string& path, const PathEncoding& encoding) {
  return "The path of the chosen file is longer than " + std::to_string(kMaxPathBytes) +
         " bytes (" + encoding.name + "):\n" + path;
}

}  // namespace vantrel
