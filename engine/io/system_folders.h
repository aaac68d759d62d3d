// The folder operations of the real file system, for SystemFileAccess on
// either system (system_folders.cc on POSIX, system_folders_win32.cc on
// Windows). Each is the FileAccess operation of the same name.
#ifndef VANTREL_ENGINE_IO_SYSTEM_FOLDERS_H_
#define VANTREL_ENGINE_IO_SYSTEM_FOLDERS_H_

#include <string>
#include <vector>

#include "engine/io/file_access.h"

namespace vantrel::system_folders {

bool describe(const std::string& path, bool followLinks, PathInfo* info, IoFailure* failure);
bool createFolder(const std::string& path, IoFailure* failure);
bool removeFolder(const std::string& path, IoFailure* failure);
bool removeTree(const std::string& path, IoFailure* failure);
bool listFolder(const std::string& path, std::vector<std::string>* names, IoFailure* failure);
bool removeFile(const std::string& path, IoFailure* failure);
bool copyFile(const std::string& from, const std::string& to, IoFailure* failure);

}  // namespace vantrel::system_folders

#endif  // VANTREL_ENGINE_IO_SYSTEM_FOLDERS_H_
