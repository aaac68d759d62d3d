// What makes a file the same file on Windows, where the C runtime has no inode
// numbers: the serial number of its volume and its file index, which every
// hard link to it shares. Only the Windows build has this component; with
// the Windows file seam (file_access_win32.cc) it is the engine's use of the
// Windows API, and it touches no window system.
#ifndef VANTREL_ENGINE_IO_FILE_IDENTITY_WIN32_H_
#define VANTREL_ENGINE_IO_FILE_IDENTITY_WIN32_H_

#include "engine/io/file_access.h"

namespace vantrel {

// The identity of the file open on `handle` (a Windows HANDLE); unknown when
// the system cannot tell.
FileIdentity identityOfHandle(void* handle);

// The identity of the file open on C runtime descriptor `fd`; unknown when
// the system cannot tell (a console, a pipe, a failed query).
FileIdentity identityOfDescriptor(int fd);

// The identity of the file `path` names, links followed, without opening it
// for reading or writing; unknown when it does not exist or cannot be queried.
FileIdentity identityOfPath(const char* path);

}  // namespace vantrel

#endif  // VANTREL_ENGINE_IO_FILE_IDENTITY_WIN32_H_
