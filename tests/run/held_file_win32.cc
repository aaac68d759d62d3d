/*
 * Opens the file in the constructor and closes it in the destructor, so the hold lasts exactly as
 * long as the object.
 */
#include "tests/run/held_file.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace vantrel::testing {

HeldFile::HeldFile(const std::string& path) {
  const HANDLE handle = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  // CreateFileA signals failure with INVALID_HANDLE_VALUE, not null. Leaving handle_ null then
  // makes held() false and gives the destructor nothing to close.
  if (handle != INVALID_HANDLE_VALUE) handle_ = handle;
}

HeldFile::~HeldFile() {
  if (handle_ != nullptr) CloseHandle(handle_);
}

}  // namespace vantrel::testing
