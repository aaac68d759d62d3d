#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli/console.h"

namespace vantrel {
namespace {

std::FILE* fileOf(StandardStream stream) {
  return stream == StandardStream::Output ? stdout : stderr;
}

// The console behind `file`, or nullptr when it stands on a file, a pipe or
// the null device.
HANDLE consoleOf(std::FILE* file) {
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
  DWORD mode = 0;
  if (handle == INVALID_HANDLE_VALUE || handle == nullptr || !GetConsoleMode(handle, &mode))
    return nullptr;
  return handle;
}

}  // namespace

void writeText(StandardStream stream, std::string_view text) {
  if (stream == StandardStream::Output) clearProgressForOutput();
  std::FILE* file = fileOf(stream);
  const HANDLE console = consoleOf(file);
  if (!console) {
    std::fwrite(text.data(), 1, text.size(), file);
    if (stream == StandardStream::Error) std::fflush(file);
    return;
  }
  std::fflush(file);
  // The text is in the code page the program's names come in (UTF-8 where
  // the manifest can make it so); the console is given Unicode, whatever
  // its own code page.
  const int size = static_cast<int>(std::min<std::size_t>(text.size(), 1 << 30));
  const int wide = MultiByteToWideChar(CP_ACP, 0, text.data(), size, nullptr, 0);
  if (wide <= 0) return;
  std::vector<wchar_t> buffer(static_cast<std::size_t>(wide));
  MultiByteToWideChar(CP_ACP, 0, text.data(), size, buffer.data(), wide);
  // In pieces a console takes in one call, never between the two halves of
  // a surrogate pair.
  const wchar_t* at = buffer.data();
  DWORD left = static_cast<DWORD>(wide);
  while (left > 0) {
    DWORD piece = std::min<DWORD>(left, 8192);
    if (piece < left && at[piece - 1] >= 0xD800 && at[piece - 1] <= 0xDBFF) --piece;
    DWORD written = 0;
    if (!WriteConsoleW(console, at, piece, &written, nullptr) || written == 0) return;
    at += written;
    left -= written;
  }
}

bool standardErrorIsTerminal() { return consoleOf(stderr) != nullptr; }

// Every console program of a window shares its console: standard output on
// one (or "CON", "CONOUT$" named as the report) is where standard error's
// percentage stands when that is on one too.
bool reportSharesTerminal(const std::string& path) {
  if (consoleOf(stderr) == nullptr) return false;
  if (path == "-") return consoleOf(stdout) != nullptr;
  return _stricmp(path.c_str(), "CON") == 0 || _stricmp(path.c_str(), "CONOUT$") == 0;
}

void useBinaryStandardOutput() { _setmode(_fileno(stdout), _O_BINARY); }

}  // namespace vantrel
