// Folders on Windows, on the system's file API, failures in its own words.
#include "engine/io/system_folders.h"

#define WIN32_LEAN_AND_MEAN
#define NOGDI
#define NOUSER
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "engine/io/file_identity_win32.h"
#include "engine/io/system_reason_win32.h"

namespace vantrel::system_folders {
namespace {

// Reads the thread's last error, so no other system call may come between the failed one and this.
bool fail(const char* operation, IoFailure* failure) {
  *failure = {operation, systemReason(GetLastError())};
  return false;
}

// Two codes mean absent: the last name does not exist, or a folder on the way to it does not.
bool missing(DWORD code) { return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND; }

// Either slash counts as a separator already there: `C:\` and `a` give `C:\a`, while `C:\x` and
// `a` give `C:\x\a`.
std::string joined(const std::string& folder, const std::string& name) {
  return !folder.empty() && (folder.back() == '\\' || folder.back() == '/') ? folder + name
                                                                            : folder + "\\" + name;
}

}  // namespace

bool describe(const std::string& path, bool followLinks, PathInfo* info, IoFailure* failure) {
  *info = {};
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    if (missing(GetLastError())) return true;
    return fail("open", failure);
  }
  // An unfollowed link is reported as Other and returns here, so its identity stays unset.
  if (!followLinks && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    info->kind = PathKind::Other;
    return true;
  }
  info->kind = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? PathKind::Folder
               : (attributes & FILE_ATTRIBUTE_DEVICE) != 0  ? PathKind::Other
                                                            : PathKind::File;
  info->identity = identityOfPath(path.c_str());
  return true;
}

bool createFolder(const std::string& path, IoFailure* failure) {
  return CreateDirectoryA(path.c_str(), nullptr) || fail("create", failure);
}

bool removeFolder(const std::string& path, IoFailure* failure) {
  return RemoveDirectoryA(path.c_str()) || fail("remove", failure);
}

// Contents go before their folder, since RemoveDirectory takes only an empty one. An absent path
// is success, and the first failure ends the walk with the remaining entries untouched.
bool removeTree(const std::string& path, IoFailure* failure) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES)
    return missing(GetLastError()) || fail("remove", failure);
  // A link to a folder (a junction) is removed as a folder, never entered.
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
    return DeleteFileA(path.c_str()) || fail("remove", failure);
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    std::vector<std::string> names;
    if (!listFolder(path, &names, failure)) {
      // The listing's reason is kept, but the operation becomes the one the caller asked for.
      failure->operation = "remove";
      return false;
    }
    for (const std::string& name : names)
      if (!removeTree(joined(path, name), failure)) return false;
  }
  return removeFolder(path, failure);
}

bool listFolder(const std::string& path, std::vector<std::string>* names, IoFailure* failure) {
  names->clear();
  WIN32_FIND_DATAA found{};
  // The search takes a pattern, not a folder, hence the added `*`. It already yields the first
  // entry, which is why the loop below handles an entry before asking for the next.
  const HANDLE search = FindFirstFileA(joined(path, "*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return fail("list", failure);
  do {
    const std::string name = found.cFileName;
    if (name != "." && name != "..") names->push_back(name);
  } while (FindNextFileA(search, &found));
  // FindNextFile returns false at the end and on errors alike, so the code decides. It is saved
  // before FindClose can change it, then restored for fail().
  const DWORD code = GetLastError();
  FindClose(search);
  if (code != ERROR_NO_MORE_FILES) {
    SetLastError(code);
    return fail("list", failure);
  }
  return true;
}

bool removeFile(const std::string& path, IoFailure* failure) {
  // Both checks on the right read the error DeleteFile left, so nothing may be called between
  // them.
  return DeleteFileA(path.c_str()) || missing(GetLastError()) || fail("remove", failure);
}

bool copyFile(const std::string& from, const std::string& to, IoFailure* failure) {
  // TRUE makes the copy fail rather than overwrite an existing target.
  if (CopyFileA(from.c_str(), to.c_str(), TRUE)) return true;
  const DWORD code = GetLastError();
  // CopyFile names no side: a missing original is the original's.
  *failure = {missing(code) ? "open" : "create", systemReason(code)};
  // A target reported as existing was not made by this call, so it keeps its contents.
  if (code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) DeleteFileA(to.c_str());
  return false;
}

}  // namespace vantrel::system_folders
