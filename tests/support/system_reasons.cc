/*
 * Asks the running platform for the text of fixed error codes, through FormatMessageA on Windows
 * and strerror elsewhere, so the expected words follow the machine's own language instead of being
 * spelled out in tests.
 */
#include "tests/support/system_reasons.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <cerrno>
#include <cstring>
#endif

namespace vantrel::testing {

#ifdef _WIN32
namespace {
// FormatMessageA's text as a reason: no line end, no final period.
std::string systemText(DWORD code) {
  char text[512] = {};
  DWORD n =
      FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
                     MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), text, sizeof text, nullptr);
  // n leaves out the terminator and is 0 when the call fails, which gives an empty reason.
  std::string s(text, n);
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ' || s.back() == '.'))
    s.pop_back();
  return s;
}
}  // namespace

std::string missingFileReason() { return systemText(ERROR_FILE_NOT_FOUND); }
std::string missingFolderReason() { return systemText(ERROR_PATH_NOT_FOUND); }
std::string sharingViolationReason() { return systemText(ERROR_SHARING_VIOLATION); }
#else
std::string missingFileReason() { return std::strerror(ENOENT); }
// POSIX has the same code for a missing folder on the way as for a missing file.
std::string missingFolderReason() { return std::strerror(ENOENT); }
#endif

}  // namespace vantrel::testing
