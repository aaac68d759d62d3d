/*
 * Asks Windows for the message of an error code, trims its ending and falls back to the bare
 * number when no text is left.
 */
#include "engine/io/system_reason_win32.h"

#define WIN32_LEAN_AND_MEAN
#define NOGDI
#define NOUSER
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace vantrel {

std::string systemReason(unsigned long code) {
  char* text = nullptr;
  const DWORD n = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<char*>(&text), 0,
      nullptr);
  std::string reason = n > 0 && text ? std::string(text, n) : std::string();
  // FORMAT_MESSAGE_ALLOCATE_BUFFER has Windows allocate the text, so it goes back through
  // LocalFree, after the copy above is made.
  if (text) LocalFree(text);
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' ||
                             reason.back() == ' ' || reason.back() == '.'))
    reason.pop_back();
  if (reason.empty()) reason = "system error " + std::to_string(code);
  return reason;
}

}  // namespace vantrel
