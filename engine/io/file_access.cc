// The file seam on POSIX systems. (The Windows build has file_access_win32.cc.)
#include "engine/io/file_access.h"

#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <string>

#include "engine/io/report_temporaries.h"
#include "engine/run/run_result.h"

namespace vantrel {
namespace {

IoFailure failureFromErrno(const char* operation, int err) {
  return {operation, reasonFromErrno(err)};
}

FileIdentity identityOf(const struct stat& st) {
  return {true, static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

// Only files that hold bytes of their own can be an input: a character device
// such as /dev/null is not "the same file" as anything.
bool hasIdentity(const struct stat& st) { return S_ISREG(st.st_mode) || S_ISBLK(st.st_mode); }

// The input among `inputs` that `st` names, as "File 1" or "File 2"; empty if none.
std::string sameFileAs(const struct stat& st, std::span<const FileIdentity> inputs) {
  if (!hasIdentity(st)) return {};
  const FileIdentity id = identityOf(st);
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    if (id == inputs[i]) return "File " + std::to_string(i + 1);
  }
  return {};
}

// What a file that cannot be compared is, as a reason.
const char* whatItIs(mode_t mode) {
  if (S_ISFIFO(mode)) return "is a FIFO";
  if (S_ISCHR(mode)) return "is a character device";
  if (S_ISSOCK(mode)) return "is a socket";
  return "is neither a regular file nor a block device";
}

constexpr const char* kSizeUnknown = "its size is not known in advance";
constexpr std::size_t kMostPerCall = std::size_t{1} << 30;

bool writeAll(int fd, const char* data, std::size_t length, IoFailure* failure) {
  while (length > 0) {
    const auto n = ::write(fd, data, length > kMostPerCall ? kMostPerCall : length);
    if (n < 0) {
      if (errno == EINTR) continue;
      *failure = failureFromErrno("write", errno);
      return false;
    }
    if (n == 0) {
      *failure = failureFromErrno("write", ENOSPC);
      return false;
    }
    data += n;
    length -= static_cast<std::size_t>(n);
  }
  return true;
}

// Writes the parts in as few calls as the system takes, in order; a call
// that writes less goes on where it stopped.
bool writePartsAll(int fd, std::span<const ReportPart> parts, IoFailure* failure) {
  constexpr std::size_t kMostVectors = 64;  // well under any system's IOV_MAX
  iovec vectors[kMostVectors];
  std::size_t next = 0;  // the first part not yet written whole
  std::size_t skip = 0;  // bytes of it already written
  for (;;) {
    while (next < parts.size() && parts[next].length == skip) {
      ++next;
      skip = 0;
    }
    if (next == parts.size()) return true;
    int count = 0;
    std::size_t total = 0;
    for (std::size_t k = next; k < parts.size() && count < static_cast<int>(kMostVectors); ++k) {
      const std::size_t from = k == next ? skip : 0;
      const std::size_t length = std::min(parts[k].length - from, kMostPerCall - total);
      if (length == 0) {
        if (total == kMostPerCall) break;
        continue;
      }
      vectors[count].iov_base = const_cast<char*>(parts[k].data + from);
      vectors[count].iov_len = length;
      ++count;
      total += length;
    }
    const auto n = ::writev(fd, vectors, count);
    if (n < 0) {
      if (errno == EINTR) continue;
      *failure = failureFromErrno("write", errno);
      return false;
    }
    if (n == 0) {
      *failure = failureFromErrno("write", ENOSPC);
      return false;
    }
    for (auto left = static_cast<std::size_t>(n); left != 0;) {
      const std::size_t rest = parts[next].length - skip;
      if (left < rest) {
        skip += left;
        break;
      }
      left -= rest;
      ++next;
      skip = 0;
    }
  }
}

class SystemInput final : public InputFile {
 public:
  SystemInput(int fd, std::uint64_t size, FileIdentity id, bool regular)
      : fd_(fd), size_(size), id_(id), regular_(regular) {}
  ~SystemInput() override { ::close(fd_); }
  SystemInput(const SystemInput&) = delete;
  SystemInput& operator=(const SystemInput&) = delete;

  std::uint64_t size() const override { return size_; }
  FileIdentity identity() const override { return id_; }

  bool read(std::span<unsigned char> buffer, std::size_t* got, IoFailure* failure) override {
    const std::size_t want = buffer.size() > kMostPerCall ? kMostPerCall : buffer.size();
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
    struct stat st {};
    if (::fstat(fd_, &st) != 0) {
      *failure = failureFromErrno("read", errno);
      return false;
    }
    // Only a regular file's size is known from its status; a block device's
    // was measured by seeking and is taken as it was.
    *size = regular_ ? static_cast<std::uint64_t>(st.st_size) : size_;
    return true;
  }

 private:
  int fd_;
  std::uint64_t size_;
  FileIdentity id_;
  bool regular_;
};

// A report written straight to a descriptor: a stream, or the file itself.
class DescriptorReport final : public ReportFile {
 public:
  DescriptorReport(int fd, bool owned) : fd_(fd), owned_(owned) {}
  ~DescriptorReport() override {
    if (owned_ && fd_ >= 0) ::close(fd_);
  }
  DescriptorReport(const DescriptorReport&) = delete;
  DescriptorReport& operator=(const DescriptorReport&) = delete;

  bool write(const char* data, std::size_t length, IoFailure* failure) override {
    return writeAll(fd_, data, length, failure);
  }
  bool writeParts(std::span<const ReportPart> parts, IoFailure* failure) override {
    return writePartsAll(fd_, parts, failure);
  }

  bool close(IoFailure* failure) override {
    if (!owned_ || fd_ < 0) return true;
    const int fd = fd_;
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

std::string folderOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string nameIn(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The name a report at `path` is finally stored under: symbolic links
// followed, however many, even to a target that does not exist yet, so that
// the link stays and its target is replaced. A loop of links stops after as
// many as the system itself follows.
std::string finalName(std::string path) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    char target[PATH_MAX];
    const auto n = ::readlink(path.c_str(), target, sizeof target - 1);
    if (n <= 0) return path;
    const std::string to(target, static_cast<std::size_t>(n));
    path = to[0] == '/' ? to : folderOf(path) + "/" + to;
  }
  return path;
}

// A fresh hidden name beside `finalPath`: ".name.vantrel-PID-N-STAMP".
std::string temporaryNameFor(const std::string& finalPath) {
  static std::atomic<unsigned> counter{0};
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  char suffix[64];
  std::snprintf(suffix, sizeof suffix, ".vantrel-%ld-%u-%lx", static_cast<long>(::getpid()),
                counter++, static_cast<unsigned long>(now.tv_nsec ^ now.tv_sec));
  const std::string folder = folderOf(finalPath);
  return (folder == "/" ? "/" : folder + "/") + "." + nameIn(finalPath) + suffix;
}

// Creates a new file under a fresh temporary name beside `finalPath`.
int createNamedTemporary(const std::string& finalPath, std::string* name) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    *name = temporaryNameFor(finalPath);
    const int fd = ::open(name->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// A report written to a temporary file that close() moves over the report's
// name. The temporary is unnamed (O_TMPFILE) where the file system allows;
// it is then given a name only for the moment between linking it into the
// folder and renaming it over the report.
class ReplacingReport final : public ReportFile {
 public:
  // `replacesOld`: a report is there now. Only then are the new bytes made
  // durable before the rename: a crash must never cost the user the old
  // report. A new name has nothing to lose, and the sync would cost a large
  // report several times what writing it does.
  ReplacingReport(int fd, std::string finalPath, std::string temporary, bool replacesOld)
      : fd_(fd),
        finalPath_(std::move(finalPath)),
        temporary_(std::move(temporary)),
        durable_(replacesOld) {
    if (!temporary_.empty()) slot_ = temporaries::remember(temporary_.c_str());
  }
  ~ReplacingReport() override { discard(); }
  ReplacingReport(const ReplacingReport&) = delete;
  ReplacingReport& operator=(const ReplacingReport&) = delete;

  bool prefersEqualPieces() const override { return true; }
  bool write(const char* data, std::size_t length, IoFailure* failure) override {
    reserveFor(length);
    if (!writeAll(fd_, data, length, failure)) return false;
    return wrote(length);
  }
  bool writeParts(std::span<const ReportPart> parts, IoFailure* failure) override {
    std::size_t length = 0;
    for (const ReportPart& part : parts) length += part.length;
    reserveFor(length);
    if (!writePartsAll(fd_, parts, failure)) return false;
    return wrote(length);
  }

  bool close(IoFailure* failure) override {
    if (fd_ < 0) return true;
    // Space reserved past the last byte is given back. The report's bytes
    // are all there whatever this does, so a failure here fails nothing.
    // (Tested, not cast to void: a fortified build warns of a cast result.)
    if (reserved_ > written_ && ::ftruncate(fd_, static_cast<off_t>(written_)) != 0) {
    }
    // The bytes reach the disk before the name points at them: after a
    // crash the name holds the old report or the whole new one.
    if (durable_ && ::fsync(fd_) != 0 && errno != EINVAL) {
      *failure = failureFromErrno("write", errno);
      return false;
    }
    if (temporary_.empty() && !linkIntoFolder(failure)) return false;
    if (::rename(temporary_.c_str(), finalPath_.c_str()) != 0) {
      *failure = failureFromErrno("replace", errno);
      return false;
    }
    temporaries::forget(slot_);
    slot_ = -1;
    temporary_.clear();
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && errno != EINTR) {
      *failure = failureFromErrno("write", errno);
      return false;
    }
    // The rename itself is made durable with the folder; a folder that
    // cannot be synced (some network file systems) changes nothing here.
    const int folder =
        durable_ ? ::open(folderOf(finalPath_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
    if (folder >= 0) {
      (void)::fsync(folder);
      ::close(folder);
    }
    return true;
  }

 private:
  // Reserves the file's space ahead of the bytes about to be written, a
  // step at a time, beyond its end. A write into reserved space costs the
  // file system much less than one that must find room for every page as
  // it comes: a large report is written in about 0.7 of the time. Only a
  // speed-up: where the file system cannot reserve, or the disk is too full
  // to, the writes go on unreserved and fail, if they must, as they would
  // have.
  void reserveFor(std::size_t length) {
#if defined(__linux__)
    if (!reserving_ || written_ + length <= reserved_) return;
    const std::uint64_t from = reserved_;
    // Even a refused step may be reserved in part: close() gives back
    // whatever lies past the end either way.
    reserved_ = std::max(from + kReserveStep, written_ + length);
    if (::fallocate(fd_, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(from),
                    static_cast<off_t>(reserved_ - from)) != 0)
      reserving_ = false;
#else
    (void)length;
#endif
  }

  // Counts bytes written, and starts their writeback where they must be
  // made durable.
  bool wrote(std::size_t length) {
    written_ += length;
#if defined(__linux__)
    // The bytes must reach the disk before close() renames the file: their
    // writeback is started as they come, so that it goes on while the rest
    // is made and close() waits only for the last of them. A hint; the sync
    // in close() is what counts.
    if (durable_ && written_ - startedWriteback_ >= kWritebackStep) {
      (void)::sync_file_range(fd_, static_cast<off_t>(startedWriteback_),
                              static_cast<off_t>(written_ - startedWriteback_),
                              SYNC_FILE_RANGE_WRITE);
      startedWriteback_ = written_;
    }
#endif
    return true;
  }

  bool linkIntoFolder(IoFailure* failure) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    for (int attempt = 0; attempt < 100; ++attempt) {
      const std::string name = temporaryNameFor(finalPath_);
      slot_ = temporaries::remember(name.c_str());
      if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        temporary_ = name;
        return true;
      }
      const int err = errno;
      temporaries::forget(slot_);
      slot_ = -1;
      if (err != EEXIST) {
        *failure = failureFromErrno("replace", err);
        return false;
      }
    }
    *failure = failureFromErrno("replace", EEXIST);
    return false;
  }

  void discard() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
    temporary_.clear();
    temporaries::forget(slot_);
    slot_ = -1;
  }

  // Bytes written between two starts of their writeback.
  static constexpr std::uint64_t kWritebackStep = 8 * 1024 * 1024;
  // Space reserved at a time: the most a report may hold past its end
  // before close().
  static constexpr std::uint64_t kReserveStep = 32 * 1024 * 1024;

  int fd_;
  std::string finalPath_;
  std::string temporary_;  // empty while the file has no name
  int slot_ = -1;
  bool durable_;
  std::uint64_t written_ = 0;           // bytes written so far
  std::uint64_t startedWriteback_ = 0;  // bytes whose writeback has been started
  std::uint64_t reserved_ = 0;          // the end of the space reserved (or tried)
  bool reserving_ = true;               // false once the file system refused
};

// Opens a temporary file for a report to be stored as `finalPath`, unnamed
// where the file system can. Sets *name to its name when it has one.
int openTemporary(const std::string& finalPath, std::string* name) {
  name->clear();
#ifdef O_TMPFILE
  // An unnamed file is given its name through /proc/self/fd; without /proc
  // it could never be, so a named one is used from the start.
  static const bool canName = ::access("/proc/self/fd", X_OK) == 0;
  const int fd =
      canName ? ::open(folderOf(finalPath).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666) : -1;
  if (fd >= 0) return fd;
  if (!canName) errno = EOPNOTSUPP;
  // Only a file system (or a kernel) without unnamed files is a reason to
  // fall back; a missing or read-only folder fails the same way either way.
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return -1;
#endif
  return createNamedTemporary(finalPath, name);
}

class SystemFileAccess final : public FileAccess {
 public:
  std::unique_ptr<InputFile> openInput(const std::string& path, IoFailure* failure) override {
    // Without blocking: a FIFO nobody writes to would hold the open for ever.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
      *failure = failureFromErrno("open", errno);
      return nullptr;
    }
    auto refuse = [&](IoFailure why) -> std::unique_ptr<InputFile> {
      *failure = std::move(why);
      ::close(fd);
      return nullptr;
    };
    struct stat st {};
    if (::fstat(fd, &st) != 0) return refuse(failureFromErrno("open", errno));
    if (S_ISDIR(st.st_mode)) return refuse(failureFromErrno("open", EISDIR));
    if (!hasIdentity(st)) return refuse({"read", whatItIs(st.st_mode)});
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
      return refuse(failureFromErrno("open", errno));

    std::uint64_t size = 0;
    if (S_ISREG(st.st_mode)) {
      size = static_cast<std::uint64_t>(st.st_size);
      // Most of /proc says 0 and yet has bytes; sysfs says 4096 and has
      // fewer. One byte at the claimed end tells either from a real file
      // (and an empty file stays an empty file).
      unsigned char probe = 0;
      const auto at = static_cast<off_t>(size == 0 ? 0 : size - 1);
      const auto n = ::pread(fd, &probe, 1, at);
      if (n < 0) return refuse(failureFromErrno("read", errno));
      if ((size == 0) != (n == 0)) return refuse({"read", kSizeUnknown});
    } else {
      // A block device: its size is wherever seeking to its end lands.
      const auto end = ::lseek(fd, 0, SEEK_END);
      if (end < 0 || ::lseek(fd, 0, SEEK_SET) < 0)
        return refuse(failureFromErrno("measure", errno));
      size = static_cast<std::uint64_t>(end);
    }
    return std::make_unique<SystemInput>(fd, size, identityOf(st), S_ISREG(st.st_mode));
  }

  std::unique_ptr<ReportFile> createReport(const std::string& path,
                                           std::span<const FileIdentity> inputs,
                                           IoFailure* failure) override {
    // The order that keeps an input safe: look at the path, open it without
    // truncating, look at the opened file (the path may have changed since),
    // and only then act.
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
      if (const auto same = sameFileAs(st, inputs); !same.empty()) {
        *failure = {"create", "it is the same file as " + same};
        return nullptr;
      }
    }
    bool exists = false;
    const int fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
      if (errno != ENOENT) {
        *failure = failureFromErrno("create", errno);
        return nullptr;
      }
    } else {
      if (::fstat(fd, &st) != 0) {
        *failure = failureFromErrno("create", errno);
        ::close(fd);
        return nullptr;
      }
      if (const auto same = sameFileAs(st, inputs); !same.empty()) {
        *failure = {"create", "it is the same file as " + same};
        ::close(fd);
        return nullptr;
      }
      // A terminal, a FIFO, /dev/null, a disk: written as a stream.
      if (!S_ISREG(st.st_mode)) return std::make_unique<DescriptorReport>(fd, true);
      exists = true;
      ::close(fd);
    }

    const std::string target = finalName(path);
    std::string name;
    const int temp = openTemporary(target, &name);
    if (temp < 0) {
      *failure = failureFromErrno("create", errno);
      return nullptr;
    }
    auto report = std::make_unique<ReplacingReport>(temp, target, name, exists);
    if (exists) {
      // The replacement keeps the old report's owner where it may (root)
      // and its permissions; ownership changes first, since it clears the
      // set-id bits.
      if ((st.st_uid != ::geteuid() || st.st_gid != ::getegid()) &&
          ::fchown(temp, st.st_uid, st.st_gid) != 0) {
        // Another owner is kept where the system allows; elsewhere, ours.
      }
      if (::fchmod(temp, st.st_mode & 07777) != 0) {
        *failure = failureFromErrno("create", errno);
        return nullptr;
      }
    }
    return report;
  }
};

}  // namespace

FileAccess& systemFileAccess() {
  static SystemFileAccess access;
  return access;
}

std::unique_ptr<ReportFile> reportOnDescriptor(int fd, std::span<const FileIdentity> inputs,
                                               IoFailure* failure) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    *failure = failureFromErrno("write", errno);
    return nullptr;
  }
  if (const auto same = sameFileAs(st, inputs); !same.empty()) {
    *failure = {"write", "it is the same file as " + same};
    return nullptr;
  }
  return std::make_unique<DescriptorReport>(fd, false);
}

}  // namespace vantrel
