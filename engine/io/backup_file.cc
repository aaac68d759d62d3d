#include "engine/io/backup_file.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "engine/io/input_reading.h"

namespace vantrel {
namespace {

constexpr std::size_t kCopyBytes = 1024 * 1024;
// Names tried before giving up: FILE.bak and FILE.bak.1 ... .999.
constexpr int kNames = 1000;

// The file a replace of `file` changes: a symbolic link's target (resolved
// whole, so that the copy sits beside the file itself), else `file`.
std::string fileChanged(const std::string& file) {
#ifndef _WIN32
  struct stat st {};
  if (::lstat(file.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    if (char* resolved = ::realpath(file.c_str(), nullptr)) {
      std::string target(resolved);
      std::free(resolved);
      return target;
    }
  }
#endif
  return file;
}

// The folder that holds `path`, as the file access names folders.
std::string parentFolderOf(const std::string& path) {
#ifdef _WIN32
  const auto slash = path.find_last_of("/\\");
#else
  const auto slash = path.find_last_of('/');
#endif
  if (slash == std::string::npos) return ".";
  if (slash == 0) return path.substr(0, 1);
  return path.substr(0, slash);
}

std::string backupName(const std::string& original, int k) {
  return k == 0 ? original + ".bak" : original + ".bak." + std::to_string(k);
}

}  // namespace

bool backUpFile(FileAccess& access, const std::string& file, std::string* backupPath,
                std::string* failedPath, IoFailure* failure, SyncBatch* batch) {
  const std::string original = fileChanged(file);
  *failedPath = original;
  // A link where one can be made: the backup is then the original itself,
  // which the change that follows replaces by a new file and so never
  // touches. Anything that stops the link (no links there, a file with
  // other names, another device) leaves the copy to do it, from the first
  // name the links found free.
  int k = 0;
  for (; k < kNames; ++k) {
    bool taken = false;
    IoFailure why;
    if (access.linkCopy(original, backupName(original, k), &taken, &why)) {
      *backupPath = backupName(original, k);
      const std::string folder = parentFolderOf(original);
      if (batch) {
        batch->addFolder(folder);
        return true;
      }
      if (access.syncFolder(folder, failure)) return true;
      // A backup that cannot be made durable is no backup.
      IoFailure ignored;
      (void)access.removeFile(*backupPath, &ignored);
      *failedPath = *backupPath;
      return false;
    }
    if (!taken) break;
    *failure = why;
  }
  if (k == kNames) {
    *failedPath = original + ".bak";
    return false;  // every name taken: the last "File exists" says so
  }

  std::unique_ptr<InputFile> in = access.openInput(original, failure);
  if (!in) return false;

  std::unique_ptr<ReportFile> copy;
  std::string name;
  for (; k < kNames && !copy; ++k) {
    name = backupName(original, k);
    bool taken = false;
    copy = access.createCopy(name, original, &taken, failure);
    if (!copy && !taken) {
      *failedPath = name;
      return false;
    }
  }
  if (!copy) {
    *failedPath = original + ".bak";
    return false;  // every name taken: the last "File exists" says so
  }

  std::vector<unsigned char> buffer;
  try {
    buffer.resize(static_cast<std::size_t>(std::min<std::uint64_t>(kCopyBytes, in->size())));
  } catch (const std::bad_alloc&) {
    *failure = {"read", "out of memory"};
    return false;
  }
  for (std::uint64_t at = 0; at < in->size();) {
    const auto n =
        static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), in->size() - at));
    if (!readFully(*in, {buffer.data(), n}, failure)) return false;
    if (!copy->write(reinterpret_cast<const char*>(buffer.data()), n, failure)) {
      *failedPath = name;
      return false;
    }
    at += n;
  }
  if (!unchangedSinceOpened(*in, failure)) return false;
  // (Destroying the unclosed copy on any return above removes it.)
  if (!copy->close(failure)) {
    *failedPath = name;
    return false;
  }
  *backupPath = name;
  return true;
}

std::uint64_t otherLinksOf(const std::string& file) {
#ifndef _WIN32
  struct stat st {};
  if (::stat(file.c_str(), &st) == 0 && st.st_nlink > 1)
    return static_cast<std::uint64_t>(st.st_nlink - 1);
#else
  (void)file;
#endif
  return 0;
}

}  // namespace vantrel
