#include "engine/io/file_identity_win32.h"

#define WIN32_LEAN_AND_MEAN
#define NOGDI
#define NOUSER
#include <io.h>
#include <windows.h>

namespace vantrel {

FileIdentity identityOfHandle(void* handle) {
  if (handle == INVALID_HANDLE_VALUE || handle == nullptr) return {};
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handle, &info)) return {};
  return {true, info.dwVolumeSerialNumber,
          (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

FileIdentity identityOfDescriptor(int fd) {
  return identityOfHandle(reinterpret_cast<HANDLE>(_get_osfhandle(fd)));
}

FileIdentity identityOfPath(const char* path) {
  // No access rights asked and every kind of sharing allowed: the query must
  // neither disturb nor be refused by whoever else has the file open. Backup
  // semantics let a folder be opened too.
  const HANDLE handle = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return {};
  const FileIdentity id = identityOfHandle(handle);
  CloseHandle(handle);
  return id;
}

}  // namespace vantrel
