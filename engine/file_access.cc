/*
 * Opens, measures and reads the inputs and writes the report, all through file descriptors, over a
 * thin layer that hides the differences between Windows and POSIX. Inputs are opened first: the
 * identity taken from each is handed to the report's creation, which refuses a path or descriptor
 * that names one of them. An object made here keeps its descriptor until it is closed or
 * destroyed, except for a report on a descriptor the caller already had. Failures come back as
 * false or null, with the operation and the reason for errno filled in.
 */
#include "engine/file_access.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "engine/run_result.h"

#ifdef _WIN32
#include <io.h>

#include "engine/file_identity_win32.h"
#endif

#if defined(_WIN32) && !defined(O_CLOEXEC)
#define O_CLOEXEC _O_NOINHERIT
#endif
#ifndef O_BINARY
// Zero adds nothing to the open flags where the system has no text mode to switch off.
#define O_BINARY 0
#endif
#ifndef O_CLOEXEC
#define O_CLOEXEC 0
#endif

namespace vantrel {
namespace {

#ifdef _WIN32
using StatBuf = struct _stat64;
int statFd(int fd, StatBuf* st) { return _fstat64(fd, st); }
int statPath(const char* path, StatBuf* st) { return _stat64(path, st); }
// The Windows C runtime has no inode numbers; the system gives the identity.
FileIdentity identityOfFd(int fd, const StatBuf&) { return identityOfDescriptor(fd); }
FileIdentity identityOfName(const char* path, const StatBuf&) { return identityOfPath(path); }
std::int64_t seekFd(int fd, std::int64_t offset, int whence) {
  return _lseeki64(fd, offset, whence);
}
// The C runtime refuses to open a folder with EACCES; the user is better told
// what the path names.
int openErrno(const char* path, int err) {
  StatBuf st{};
  // Only a path that really is a folder gets the other code; an ordinary file refused for its
  // permissions keeps EACCES.
  if (err == EACCES && statPath(path, &st) == 0 && S_ISDIR(st.st_mode)) return EISDIR;
  return err;
}
#else
using StatBuf = struct stat;
int statFd(int fd, StatBuf* st) { return ::fstat(fd, st); }
int statPath(const char* path, StatBuf* st) { return ::stat(path, st); }
// Inode numbers repeat from one file system to the next, so the device number is needed to tell
// files apart.
FileIdentity identityOf(const StatBuf& st) {
  return {true, static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}
FileIdentity identityOfFd(int, const StatBuf& st) { return identityOf(st); }
FileIdentity identityOfName(const char*, const StatBuf& st) { return identityOf(st); }
std::int64_t seekFd(int fd, std::int64_t offset, int whence) { return ::lseek(fd, offset, whence); }
int openErrno(const char*, int err) { return err; }
#endif

// Takes the error by value. Callers build the failure before they close the descriptor, since
// close may change errno.
IoFailure failureFromErrno(const char* operation, int err) {
  return {operation, reasonFromErrno(err)};
}

// The input among `inputs` that `id` names, as "File 1" or "File 2"; empty if none.
std::string sameFileAs(const FileIdentity& id, std::span<const FileIdentity> inputs) {
  // The number comes from the place in the list, so inputs must be in File 1, File 2 order. If
  // both are the same file, the first is named.
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    if (id == inputs[i]) return "File " + std::to_string(i + 1);
  }
  return {};
}

// One call may store only part of the piece, so this goes on from where the last one stopped until
// nothing is left.
bool writeAll(int fd, const char* data, std::size_t length, IoFailure* failure) {
  while (length > 0) {
    // At most 1 GiB per call, which fits the narrower count of the Windows runtime; 3 GiB takes at
    // least three calls.
    const auto n = ::write(fd, data, static_cast<unsigned>(length > (1u << 30) ? (1u << 30) : length));
    if (n < 0) {
      if (errno == EINTR) continue;
      *failure = failureFromErrno("write", errno);
      return false;
    }
    // A write that stores nothing and gives no error would repeat forever, so it is reported as a
    // full disk.
    if (n == 0) {
      *failure = failureFromErrno("write", ENOSPC);
      return false;
    }
    data += n;
    length -= static_cast<std::size_t>(n);
  }
  return true;
}

// Owns its descriptor. The size is the one measured at opening and does not follow the file, so
// that a later currentSize() can reveal a change.
class SystemInput final : public InputFile {
 public:
  SystemInput(int fd, std::uint64_t size, FileIdentity id) : fd_(fd), size_(size), id_(id) {}
  ~SystemInput() override { ::close(fd_); }
  SystemInput(const SystemInput&) = delete;
  SystemInput& operator=(const SystemInput&) = delete;

  std::uint64_t size() const override { return size_; }
  FileIdentity identity() const override { return id_; }

  // May return fewer bytes than asked for; the caller loops. Zero bytes for a non-empty buffer
  // means the end of the file. Only a read interrupted by a signal is repeated here.
  bool read(std::span<unsigned char> buffer, std::size_t* got, IoFailure* failure) override {
    const unsigned want = static_cast<unsigned>(buffer.size() > (1u << 30) ? (1u << 30) : buffer.size());
    for (;;) {
      const auto n = ::read(fd_, buffer.data(), want);
      if (n >= 0) {
        *got = static_cast<std::size_t>(n);
        return true;
      }
      if (errno != EINTR) {
        *failure = failureFromErrno("read", errno);
        return false;
      }
    }
  }

#ifndef _WIN32
  bool positionedReads() const override { return true; }

  // pread leaves the descriptor's own position alone, so these reads do not disturb the sequence
  // of read().
  bool readAt(std::uint64_t offset, std::span<unsigned char> buffer, std::size_t* got,
              IoFailure* failure) override {
    const std::size_t want = buffer.size() > (1u << 30) ? (1u << 30) : buffer.size();
    for (;;) {
      const auto n = ::pread(fd_, buffer.data(), want, static_cast<off_t>(offset));
      if (n >= 0) {
        *got = static_cast<std::size_t>(n);
        return true;
      }
      if (errno != EINTR) {
        *failure = failureFromErrno("read", errno);
        return false;
      }
    }
  }
#endif

  bool currentSize(std::uint64_t* size, IoFailure* failure) override {
    StatBuf st{};
    if (statFd(fd_, &st) != 0) {
      *failure = failureFromErrno("read", errno);
      return false;
    }
    // Only an ordinary file's size is known from its status; the size of
    // anything else was measured by seeking and is taken as it was.
    *size = S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : size_;
    return true;
  }

 private:
  int fd_;
  std::uint64_t size_;
  FileIdentity id_;
};

// With owned false the descriptor belongs to the caller and stays open through both close() and
// the destructor.
class DescriptorReport final : public ReportFile {
 public:
  DescriptorReport(int fd, bool owned) : fd_(fd), owned_(owned) {}
  // Closes only what close() has not, and drops the result; a caller that must know of a late
  // write error has to call close() first.
  ~DescriptorReport() override {
    if (owned_ && fd_ >= 0) ::close(fd_);
  }
  DescriptorReport(const DescriptorReport&) = delete;
  DescriptorReport& operator=(const DescriptorReport&) = delete;

  bool write(const char* data, std::size_t length, IoFailure* failure) override {
    return writeAll(fd_, data, length, failure);
  }

  bool close(IoFailure* failure) override {
    if (!owned_ || fd_ < 0) return true;
    const int fd = fd_;
    // Cleared before closing, so that neither a second close() nor the destructor closes the same
    // number again, which may by then belong to another file.
    fd_ = -1;
    if (::close(fd) != 0 && errno != EINTR) {
      *failure = failureFromErrno("write", errno);
      return false;
    }
    return true;
  }

 private:
  int fd_;
  bool owned_;
};

class SystemFileAccess final : public FileAccess {
 public:
  std::unique_ptr<InputFile> openInput(const std::string& path, IoFailure* failure) override {
    const int fd = ::open(path.c_str(), O_RDONLY | O_BINARY | O_CLOEXEC);
    if (fd < 0) {
      *failure = failureFromErrno("open", openErrno(path.c_str(), errno));
      return nullptr;
    }
    StatBuf st{};
    if (statFd(fd, &st) != 0) {
      *failure = failureFromErrno("open", errno);
      ::close(fd);
      return nullptr;
    }
    // POSIX lets a folder be opened for reading, so it has to be refused here.
    if (S_ISDIR(st.st_mode)) {
      *failure = failureFromErrno("open", EISDIR);
      ::close(fd);
      return nullptr;
    }
    std::uint64_t size = 0;
    if (S_ISREG(st.st_mode)) {
      size = static_cast<std::uint64_t>(st.st_size);
    } else {
      // A device or other special file: its size is wherever seeking to its end lands.
      const auto end = seekFd(fd, 0, SEEK_END);
      // A pipe cannot seek and is refused at this point. The second seek returns to the start;
      // without it the first read would find the end.
      if (end < 0 || seekFd(fd, 0, SEEK_SET) < 0) {
        *failure = failureFromErrno("measure", errno);
        ::close(fd);
        return nullptr;
      }
      size = static_cast<std::uint64_t>(end);
    }
    return std::make_unique<SystemInput>(fd, size, identityOfFd(fd, st));
  }

  std::unique_ptr<ReportFile> createReport(const std::string& path,
                                           std::span<const FileIdentity> inputs,
                                           IoFailure* failure) override {
    StatBuf st{};
    // A failed stat is no error: usually the report does not exist yet, and other causes show up
    // when it is opened.
    if (statPath(path.c_str(), &st) == 0) {
      if (const auto same = sameFileAs(identityOfName(path.c_str(), st), inputs); !same.empty()) {
        *failure = {"create", "it is the same file as " + same};
        return nullptr;
      }
    }
    // Opened without truncation so that the identity can be checked once more
    // on the open file (the path may have changed since the stat); only then
    // is an ordinary file emptied.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_BINARY | O_CLOEXEC, 0666);
    if (fd < 0) {
      *failure = failureFromErrno("create", openErrno(path.c_str(), errno));
      return nullptr;
    }
    if (statFd(fd, &st) != 0) {
      *failure = failureFromErrno("create", errno);
      ::close(fd);
      return nullptr;
    }
    if (const auto same = sameFileAs(identityOfFd(fd, st), inputs); !same.empty()) {
      *failure = {"create", "it is the same file as " + same};
      ::close(fd);
      return nullptr;
    }
    // Special files are left out because ftruncate fails on them.
    if (S_ISREG(st.st_mode) && st.st_size != 0 && ::ftruncate(fd, 0) != 0) {
      *failure = failureFromErrno("create", errno);
      ::close(fd);
      return nullptr;
    }
    return std::make_unique<DescriptorReport>(fd, true);
  }
};

}  // namespace

FileAccess& systemFileAccess() {
  // Built at the first call and shared by all callers; it has no fields, so runs cannot affect
  // each other through it.
  static SystemFileAccess access;
  return access;
}

// Checks a descriptor that is already open, such as standard output redirected onto an input. It
// is neither emptied nor closed here, even on failure, and writing starts at its current position.
std::unique_ptr<ReportFile> reportOnDescriptor(int fd, std::span<const FileIdentity> inputs,
                                               IoFailure* failure) {
  StatBuf st{};
  if (statFd(fd, &st) != 0) {
    *failure = failureFromErrno("write", errno);
    return nullptr;
  }
  if (const auto same = sameFileAs(identityOfFd(fd, st), inputs); !same.empty()) {
    *failure = {"write", "it is the same file as " + same};
    return nullptr;
  }
  return std::make_unique<DescriptorReport>(fd, false);
}

}  // namespace vantrel
