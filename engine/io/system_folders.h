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

namespace vantrel {

// The real file system's folder operations as FileAccess's, which each
// system's SystemFileAccess takes from here and adds its files to.
class SystemFolderAccess : public FileAccess {
 public:
  bool describe(const std::string& path, bool followLinks, PathInfo* info,
                IoFailure* failure) override {
    return system_folders::describe(path, followLinks, info, failure);
  }
  bool createFolder(const std::string& path, IoFailure* failure) override {
    return system_folders::createFolder(path, failure);
  }
  bool removeFolder(const std::string& path, IoFailure* failure) override {
    return system_folders::removeFolder(path, failure);
  }
  bool removeTree(const std::string& path, IoFailure* failure) override {
    return system_folders::removeTree(path, failure);
  }
  bool listFolder(const std::string& path, std::vector<std::string>* names,
                  IoFailure* failure) override {
    return system_folders::listFolder(path, names, failure);
  }
  bool removeFile(const std::string& path, IoFailure* failure) override {
    return system_folders::removeFile(path, failure);
  }
  bool copyFile(const std::string& from, const std::string& to, IoFailure* failure) override {
    return system_folders::copyFile(from, to, failure);
  }
};

}  // namespace vantrel

#endif  // VANTREL_ENGINE_IO_SYSTEM_FOLDERS_H_
