// Folders on POSIX systems.
#include "engine/io/system_folders.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "engine/io/errno_reason.h"

namespace vantrel::system_folders {
namespace {

// Takes its reason from errno, so it must run before another call can change it. Always returning
// false lets callers write `call == 0 || fail(...)`.
bool fail(const char* operation, IoFailure* failure) {
  *failure = {operation, reasonFromErrno(errno)};
  return false;
}

std::string joined(const std::string& folder, const char* name) {
  return !folder.empty() && folder.back() == '/' ? folder + name : folder + "/" + name;
}

// Writes all of `length` bytes, through short writes and interruptions.
bool writeAll(int fd, const char* data, std::size_t length) {
  while (length != 0) {
    const ssize_t n = ::write(fd, data, length);
    if (n < 0 && errno == EINTR) continue;
    // A write of nothing sets no errno, so one is given here for the caller's fail() to report.
    if (n == 0) errno = EIO;
    if (n <= 0) return false;
    data += n;
    length -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

bool describe(const std::string& path, bool followLinks, PathInfo* info, IoFailure* failure) {
  struct stat st {};
  const int r = followLinks ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
  *info = {};
  if (r != 0) {
    // A missing path is an answer, not a failure: info keeps its cleared state and the call
    // succeeds. ENOTDIR counts too, as when a parent in the path is a plain file.
    if (errno == ENOENT || errno == ENOTDIR) return true;
    return fail("open", failure);
  }
  info->kind = S_ISREG(st.st_mode)   ? PathKind::File
               : S_ISDIR(st.st_mode) ? PathKind::Folder
                                     : PathKind::Other;
  if (info->kind != PathKind::Other)
    info->identity = {true, static_cast<std::uint64_t>(st.st_dev),
                      static_cast<std::uint64_t>(st.st_ino)};
  return true;
}

bool createFolder(const std::string& path, IoFailure* failure) {
  return ::mkdir(path.c_str(), 0777) == 0 || fail("create", failure);
}

bool removeFolder(const std::string& path, IoFailure* failure) {
  return ::rmdir(path.c_str()) == 0 || fail("remove", failure);
}

// Works depth first, because rmdir takes only an empty folder. lstat keeps a link from being
// followed: the link itself is unlinked and its target stays. A path already gone is success; the
// first failure stops the walk and leaves the rest in place.
bool removeTree(const std::string& path, IoFailure* failure) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT || fail("remove", failure);
  if (!S_ISDIR(st.st_mode)) return ::unlink(path.c_str()) == 0 || fail("remove", failure);
  std::vector<std::string> names;
  // The whole listing is read and its handle closed before anything is removed, so recursion holds
  // no folder open and deletions cannot disturb the reading.
  if (!listFolder(path, &names, failure)) {
    failure->operation = "remove";
    return false;
  }
  for (const std::string& name : names)
    if (!removeTree(joined(path, name.c_str()), failure)) return false;
  return removeFolder(path, failure);
}

bool listFolder(const std::string& path, std::vector<std::string>* names, IoFailure* failure) {
  names->clear();
  DIR* dir = ::opendir(path.c_str());
  if (!dir) return fail("list", failure);
  for (;;) {
    // readdir returns null both at the end and on an error; only an errno cleared beforehand tells
    // them apart.
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (!entry) break;
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    names->push_back(entry->d_name);
  }
  // Saved because closedir may change errno, and put back below for fail().
  const int err = errno;
  ::closedir(dir);
  if (err != 0) {
    errno = err;
    return fail("list", failure);
  }
  return true;
}

bool removeFile(const std::string& path, IoFailure* failure) {
  return ::unlink(path.c_str()) == 0 || errno == ENOENT || fail("remove", failure);
}

bool copyFile(const std::string& from, const std::string& to, IoFailure* failure) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return fail("open", failure);
  struct stat st {};
  if (::fstat(in, &st) != 0) {
    // Reported before the close, which could replace errno.
    fail("read", failure);
    ::close(in);
    return false;
  }
  // O_EXCL refuses an existing target, so the unlink at the end can only concern a file this call
  // created. Mode 0600 keeps the copy private until fchmod sets the final permissions.
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (out < 0) {
    fail("create", failure);
    ::close(in);
    return false;
  }
  // The copy's permissions are the original's, whatever the umask.
  bool ok = ::fchmod(out, st.st_mode & 07777) == 0 || fail("create", failure);
  char buffer[64 * 1024];
  while (ok) {
    const ssize_t n = ::read(in, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = fail("read", failure);
    if (n <= 0) break;
    if (!writeAll(out, buffer, static_cast<std::size_t>(n))) ok = fail("write", failure);
  }
  // A delayed write error may surface only at close, so it fails the copy too, but never replaces
  // an earlier failure.
  if (::close(out) != 0 && ok) ok = fail("write", failure);
  ::close(in);
  if (!ok) ::unlink(to.c_str());
  return ok;
}

}  // namespace vantrel::system_folders
