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
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "engine/io/descriptor_writing.h"
#include "engine/io/errno_reason.h"
#include "engine/io/input_reading.h"
#include "engine/io/mapped_window.h"
#include "engine/io/report_temporaries.h"
#include "engine/io/sync_batch.h"
#include "engine/io/system_folders.h"
#include "engine/io/temporary_name.h"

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

// The one refusal of a report that is one of `inputs`: true, with *failure
// filled, where `st` is one of them. `inPlace`: the report would be written
// into the file itself (a stream, a device), so that not even an earlier
// report being read back may be it; a replaced file may be that one.
bool refusedAsInput(const struct stat& st, std::span<const FileIdentity> inputs, bool inPlace,
                    const char* operation, IoFailure* failure) {
  if (!hasIdentity(st)) return false;
  const FileIdentity id = identityOf(st);
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    if (id == inputs[i] && (inPlace || !inputs[i].readBack)) {
      *failure = {operation, kSameFileReason, i};
      return true;
    }
  }
  return false;
}

// The descriptor that a name such as /dev/stdout or /proc/self/fd/3 stands
// for, or -1. Opening such a name would open the file anew (from its start,
// or as a path to replace): the descriptor itself is written instead.
int descriptorNamed(const std::string& path) {
  if (path == "/dev/stdout") return STDOUT_FILENO;
  if (path == "/dev/stderr") return STDERR_FILENO;
  for (const std::string prefix : {"/dev/fd/", "/proc/self/fd/"}) {
    if (path.size() <= prefix.size() || path.size() > prefix.size() + 9 ||
        path.compare(0, prefix.size(), prefix) != 0)
      continue;
    int fd = 0;
    for (std::size_t i = prefix.size(); i < path.size(); ++i) {
      if (path[i] < '0' || path[i] > '9') return -1;
      fd = fd * 10 + (path[i] - '0');
    }
    return fd;
  }
  return -1;
}

// What a file that cannot be compared is, as a reason.
const char* whatItIs(mode_t mode) {
  if (S_ISFIFO(mode)) return "is a FIFO";
  if (S_ISCHR(mode)) return "is a character device";
  if (S_ISSOCK(mode)) return "is a socket";
  return "is neither a regular file nor a block device";
}

constexpr const char* kSizeUnknown = "its size is not known in advance";
constexpr std::size_t kMostPerCall = kMostBytesPerCall;

// Where an input stands when it is opened, to tell at the end whether it
// changed: a regular file's size and times.
struct Stamp {
  std::uint64_t size = 0;
  timespec modified{};
  timespec changed{};
};

Stamp stampOf(const struct stat& st) {
  return {static_cast<std::uint64_t>(st.st_size), st.st_mtim, st.st_ctim};
}

bool sameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

enum class InputKind { Regular, Block, Stream };

// An open input: a file of the run (read at any offset too), or an earlier
// report read back, perhaps on a descriptor the program was given, from
// where that stands (`start`).
class SystemInput final : public InputFile {
 public:
  struct Opened {
    int fd = -1;
    bool owned = true;
    InputKind kind = InputKind::Regular;
    std::uint64_t size = 0;   // the bytes to read; 0 for a stream
    std::uint64_t start = 0;  // where reading begins
    bool positioned = true;
    bool readBack = false;
  };
  SystemInput(const Opened& opened, const struct stat& st)
      : fd_(opened.fd),
        owned_(opened.owned),
        kind_(opened.kind),
        size_(opened.size),
        start_(opened.start),
        positioned_(opened.positioned),
        id_(opened.kind == InputKind::Stream ? FileIdentity{} : identityOf(st)),
        stamp_(stampOf(st)) {
    id_.readBack = opened.readBack;
  }
  ~SystemInput() override {
    if (owned_) ::close(fd_);
  }
  SystemInput(const SystemInput&) = delete;
  SystemInput& operator=(const SystemInput&) = delete;

  std::uint64_t size() const override { return size_; }
  FileIdentity identity() const override { return id_; }
  bool isStream() const override { return kind_ == InputKind::Stream; }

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

  bool positionedReads() const override { return positioned_; }

  bool readAt(std::uint64_t offset, std::span<unsigned char> buffer, std::size_t* got,
              IoFailure* failure) override {
    const std::size_t want = buffer.size() > kMostPerCall ? kMostPerCall : buffer.size();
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

  bool viewsInPlace() const override { return kind_ == InputKind::Regular; }

  const unsigned char* view(std::uint64_t offset, std::size_t length) override {
    if (kind_ != InputKind::Regular) return nullptr;
    if (!window_) window_.reset(new (std::nothrow) MappedWindow(fd_, start_, size_));
    return window_ ? window_->view(offset, length) : nullptr;
  }

  bool viewIntact(IoFailure* failure) override {
    if (!window_ || window_->checkIntact()) return true;
    *failure = {"read", kShrankReason};
    return false;
  }

  bool currentSize(std::uint64_t* size, IoFailure* failure) override {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) {
      *failure = failureFromErrno("read", errno);
      return false;
    }
    // Only a regular file's size is known from its status; a block device's
    // was measured by seeking and is taken as it was.
    const auto now = static_cast<std::uint64_t>(st.st_size);
    *size = kind_ == InputKind::Regular ? (now > start_ ? now - start_ : 0) : size_;
    return true;
  }

  bool unchanged(IoFailure* failure) override {
    // A stream is read once and holds nothing to compare; a block device's
    // status says nothing of what was written to it.
    if (kind_ != InputKind::Regular) return true;
    struct stat st {};
    if (::fstat(fd_, &st) != 0) {
      *failure = failureFromErrno("read", errno);
      return false;
    }
    const Stamp now = stampOf(st);
    if (now.size != stamp_.size) {
      *failure = {"read", now.size < stamp_.size ? kShrankReason : kGrewReason};
      return false;
    }
    // A write in place leaves the size as it was and moves the times.
    if (!sameTime(now.modified, stamp_.modified) || !sameTime(now.changed, stamp_.changed)) {
      *failure = {"read", kChangedReason};
      return false;
    }
    return true;
  }

 private:
  int fd_;
  bool owned_;
  InputKind kind_;
  std::uint64_t size_;
  std::uint64_t start_;
  bool positioned_;
  FileIdentity id_;
  Stamp stamp_;
  std::unique_ptr<MappedWindow> window_;  // made at the first view()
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

// The longest name the folder of `finalPath` holds.
std::size_t longestNameIn(const std::string& finalPath) {
  const long most = ::pathconf(folderOf(finalPath).c_str(), _PC_NAME_MAX);
  return most > 0 ? static_cast<std::size_t>(most) : NAME_MAX;
}

// The names of a report's temporary files: ".name.vantrel-PID-N-STAMP" beside
// `finalPath`, the name cut so that the whole fits wherever the report's own
// name does.
class TemporaryNames {
 public:
  explicit TemporaryNames(const std::string& finalPath)
      : folder_(folderOf(finalPath) == "/" ? "/" : folderOf(finalPath) + "/"),
        name_(nameIn(finalPath)),
        most_(std::min(longestNameIn(finalPath),
                       folder_.size() + 1 < PATH_MAX ? PATH_MAX - 1 - folder_.size() : 0)) {}

  // A fresh name; empty when none can fit (errno is then ENAMETOOLONG).
  std::string next() const {
    static std::atomic<unsigned> counter{0};
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    char suffix[64];
    std::snprintf(suffix, sizeof suffix, ".vantrel-%ld-%u-%lx", static_cast<long>(::getpid()),
                  counter++, static_cast<unsigned long>(now.tv_nsec ^ now.tv_sec));
    const std::string name = fittedTemporaryName(name_, suffix, most_);
    if (name.empty()) {
      errno = ENAMETOOLONG;
      return {};
    }
    return folder_ + name;
  }

 private:
  std::string folder_;  // with its final slash
  std::string name_;
  std::size_t most_;  // bytes a name there may have
};

// Creates a new file under a fresh temporary name.
int createNamedTemporary(const TemporaryNames& names, std::string* name) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    *name = names.next();
    if (name->empty()) return -1;
    const int fd = ::open(name->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// Syncs the folder `folder`; a folder that cannot be opened or synced
// (some network file systems) changes nothing: the names are then as
// durable as that system makes them.
void syncFolderNamed(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    (void)::fsync(fd);
    ::close(fd);
  }
}

// A new file on its way to its name: open as `fd`, unnamed (O_TMPFILE) or
// under a temporary name, remembered for a signal's clean-up while it has
// one. Moved from the report into a batch when the batch syncs it.
struct PendingFile {
  PendingFile(int descriptor, std::string final, std::string temp, bool replaces, bool onlyLink)
      : fd(descriptor),
        finalPath(std::move(final)),
        names(finalPath),
        temporary(std::move(temp)),
        replacesOld(replaces),
        linkOnly(onlyLink),
        operation(replaces ? "replace" : "create") {
    if (!temporary.empty()) slot = temporaries::remember(temporary.c_str());
  }
  PendingFile(PendingFile&& other) noexcept
      : fd(std::exchange(other.fd, -1)),
        finalPath(other.finalPath),
        names(other.names),
        temporary(std::exchange(other.temporary, {})),
        slot(std::exchange(other.slot, -1)),
        replacesOld(other.replacesOld),
        linkOnly(other.linkOnly),
        named(other.named),
        operation(other.operation) {}
  PendingFile& operator=(PendingFile&&) = delete;
  ~PendingFile() { discard(); }

  bool sync(IoFailure* failure) {
    if (::fsync(fd) != 0 && errno != EINVAL) {
      *failure = failureFromErrno("write", errno);
      return false;
    }
    return true;
  }

  // Gives the file its name: linked to it where it must not replace a file
  // (a copy), else moved over it. The temporary name, if any, goes.
  bool name(IoFailure* failure) {
    if (linkOnly) {
      const std::string self = "/proc/self/fd/" + std::to_string(fd);
      const int linked = temporary.empty() ? ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD,
                                                      finalPath.c_str(), AT_SYMLINK_FOLLOW)
                                           : ::link(temporary.c_str(), finalPath.c_str());
      if (linked != 0) {
        *failure = failureFromErrno(operation, errno);
        return false;
      }
      if (!temporary.empty()) ::unlink(temporary.c_str());
    } else {
      if (temporary.empty() && !linkIntoFolder(failure)) return false;
      if (::rename(temporary.c_str(), finalPath.c_str()) != 0) {
        *failure = failureFromErrno(operation, errno);
        return false;
      }
    }
    temporaries::forget(slot);
    slot = -1;
    temporary.clear();
    named = true;
    return true;
  }

  bool close(IoFailure* failure) {
    const int held = std::exchange(fd, -1);
    if (held >= 0 && ::close(held) != 0 && errno != EINTR) {
      *failure = failureFromErrno("write", errno);
      return false;
    }
    return true;
  }

  bool linkIntoFolder(IoFailure* failure) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    for (int attempt = 0; attempt < 100; ++attempt) {
      const std::string next = names.next();
      if (next.empty()) break;
      slot = temporaries::remember(next.c_str());
      if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, next.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        temporary = next;
        return true;
      }
      const int err = errno;
      temporaries::forget(slot);
      slot = -1;
      if (err != EEXIST) {
        *failure = failureFromErrno(operation, err);
        return false;
      }
    }
    *failure = failureFromErrno(operation, errno);
    return false;
  }

  // A file not yet named leaves nothing; a named one stays, as it is.
  void discard() {
    if (fd >= 0) ::close(fd);
    fd = -1;
    if (!temporary.empty()) ::unlink(temporary.c_str());
    temporary.clear();
    temporaries::forget(slot);
    slot = -1;
  }

  int fd;
  std::string finalPath;
  TemporaryNames names;
  std::string temporary;  // empty while the file has no name of its own
  int slot = -1;
  bool replacesOld;
  bool linkOnly;
  bool named = false;  // given its final name
  const char* operation;
};

// A file handed to a batch by its report's close(): its writeback started,
// named already (BatchNaming::BeforeSync) or waiting for the batch to be.
class BatchedFile final : public SyncBatch::Member {
 public:
  explicit BatchedFile(PendingFile file) : file_(std::move(file)) {}
  const std::string& path() const override { return file_.finalPath; }
  void settle() override {
#if defined(__linux__)
    // (A failure here shows again in the sync.)
    (void)::sync_file_range(
        file_.fd, 0, 0,
        SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
#endif
  }
  bool sync(IoFailure* failure) override { return file_.sync(failure); }
  bool place(std::string* folder, IoFailure* failure) override {
    if (!file_.named && !file_.name(failure)) return false;
    if (!file_.close(failure)) return false;
    // A name given here is made durable with its folder, after the batch's
    // syncs; one given before the sync reaches the disk with whichever
    // name of its folder the batch syncs (the hunt.txt that names it).
    if (placedHere_ || file_.replacesOld) *folder = folderOf(file_.finalPath);
    return true;
  }
  void placedHere() { placedHere_ = true; }

 private:
  PendingFile file_;
  bool placedHere_ = false;
};

// A report written to a temporary file that close() moves over the report's
// name: the replace protocol. The temporary is unnamed (O_TMPFILE) where the
// file system allows; it is then given a name only for the moment between
// linking it into the folder and renaming it over the report.
class ReplacingReport final : public ReportFile {
 public:
  // `replacesOld`: a report is there now. Only then are the new bytes made
  // durable before the rename: a crash must never cost the user the old
  // report. A new name has nothing to lose, and the sync would cost a large
  // report several times what writing it does. Failures of the replacement
  // itself say "replace" then, "create" for a new report.
  //
  // `linkOnly`: a new file that must not replace one (a copy kept beside
  // its original): made durable, then linked to its name, which fails where
  // the name was taken meanwhile.
  ReplacingReport(int fd, std::string finalPath, std::string temporary, bool replacesOld,
                  bool linkOnly = false)
      : file_(fd, std::move(finalPath), std::move(temporary), replacesOld, linkOnly),
        durable_(replacesOld || linkOnly) {}
  ReplacingReport(const ReplacingReport&) = delete;
  ReplacingReport& operator=(const ReplacingReport&) = delete;

  bool prefersEqualPieces() const override { return true; }
  void keepDurable() override {
    durable_ = true;
    namedLater_ = !file_.replacesOld;
  }
  bool syncIn(SyncBatch& batch, BatchNaming naming) override {
    durable_ = true;
    batch_ = &batch;
    // Only a new name may come before the bytes: a file that replaces one
    // (or a copy's name, which says it is whole) waits for the sync.
    nameFirst_ = naming == BatchNaming::BeforeSync && !file_.replacesOld && !file_.linkOnly;
    return true;
  }
  bool write(const char* data, std::size_t length, IoFailure* failure) override {
    space_.reserveFor(file_.fd, written_, length);
    if (!writeAll(file_.fd, data, length, failure)) return false;
    wrote(length);
    return true;
  }
  bool writeParts(std::span<const ReportPart> parts, IoFailure* failure) override {
    std::size_t length = 0;
    for (const ReportPart& part : parts) length += part.length;
    space_.reserveFor(file_.fd, written_, length);
    if (!writePartsAll(file_.fd, parts, failure)) return false;
    wrote(length);
    return true;
  }

  bool close(IoFailure* failure) override {
    if (file_.fd < 0) return true;
    space_.giveBack(file_.fd, written_);
    if (batch_) {
      // The sync is the batch's; the writeback starts now, so that the
      // batch's first sync finds every file's bytes on their way.
      writeback_.finish(file_.fd, written_);
      if (nameFirst_ && !file_.name(failure)) return false;
      auto member = std::make_unique<BatchedFile>(std::move(file_));
      if (!nameFirst_) member->placedHere();
      batch_->add(std::move(member));
      return true;
    }
    // The bytes reach the disk before the name points at them: after a
    // crash the name holds the old report or the whole new one.
    if (durable_ && !file_.sync(failure)) return false;
    if (!file_.name(failure) || !file_.close(failure)) return false;
    // The rename itself is made durable with the folder.
    if (durable_ && !namedLater_) syncFolderNamed(folderOf(file_.finalPath));
    return true;
  }

 private:
  // Counts bytes written; those that must be made durable start on their way.
  void wrote(std::size_t length) {
    written_ += length;
    if (durable_) writeback_.wrote(file_.fd, written_);
  }

  PendingFile file_;
  bool durable_;
  // A new file that another names once it is in place: its rename reaches
  // the disk with that file's, whose folder sync comes after it.
  bool namedLater_ = false;
  SyncBatch* batch_ = nullptr;  // where close() hands the file, if anywhere
  bool nameFirst_ = false;      // named by close(), before the batch's sync
  std::uint64_t written_ = 0;   // bytes written so far
  SpaceReservation space_;
  WritebackHints writeback_;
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
  return createNamedTemporary(TemporaryNames(finalPath), name);
}

// An input measured as it is opened: a regular file or a block device, read
// from its start. Closes `fd` and returns null when it is neither, or its
// size cannot be told.
std::unique_ptr<InputFile> measuredInput(int fd, const struct stat& st, bool readBack,
                                         IoFailure* failure) {
  auto refuse = [&](IoFailure why) -> std::unique_ptr<InputFile> {
    *failure = std::move(why);
    ::close(fd);
    return nullptr;
  };
  if (S_ISDIR(st.st_mode)) return refuse(failureFromErrno("open", EISDIR));
  if (!hasIdentity(st)) return refuse({"read", whatItIs(st.st_mode)});
  SystemInput::Opened opened;
  opened.fd = fd;
  opened.readBack = readBack;
  if (S_ISREG(st.st_mode)) {
    opened.size = static_cast<std::uint64_t>(st.st_size);
    // Most of /proc says 0 and yet has bytes; sysfs says 4096 and has
    // fewer. One byte at the claimed end tells either from a real file
    // (and an empty file stays an empty file).
    unsigned char probe = 0;
    const auto at = static_cast<off_t>(opened.size == 0 ? 0 : opened.size - 1);
    const auto n = ::pread(fd, &probe, 1, at);
    if (n < 0) return refuse(failureFromErrno("read", errno));
    if ((opened.size == 0) != (n == 0)) return refuse({"read", kSizeUnknown});
  } else {
    // A block device: its size is wherever seeking to its end lands.
    opened.kind = InputKind::Block;
    const auto end = ::lseek(fd, 0, SEEK_END);
    if (end < 0 || ::lseek(fd, 0, SEEK_SET) < 0) return refuse(failureFromErrno("measure", errno));
    opened.size = static_cast<std::uint64_t>(end);
  }
  return std::make_unique<SystemInput>(opened, st);
}

class SystemFileAccess final : public SystemFolderAccess {
 public:
  std::unique_ptr<InputFile> openInput(const std::string& path, IoFailure* failure) override {
    // Without blocking: a FIFO nobody writes to would hold the open for ever.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
      *failure = failureFromErrno("open", errno);
      return nullptr;
    }
    struct stat st {};
    const int flags = ::fstat(fd, &st) == 0 ? ::fcntl(fd, F_GETFL) : -1;
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
      *failure = failureFromErrno("open", errno);
      ::close(fd);
      return nullptr;
    }
    return measuredInput(fd, st, false, failure);
  }

  std::unique_ptr<InputFile> openOwnFile(const std::string& path, IoFailure* failure) override {
    // A link is refused where it stands (O_NOFOLLOW): a file of the folder
    // swapped for a link to somewhere else is never read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
      *failure = errno == ELOOP ? IoFailure{"open", kNotOwnFile} : failureFromErrno("open", errno);
      return nullptr;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      *failure = {"open", kNotOwnFile};
      ::close(fd);
      return nullptr;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
      *failure = failureFromErrno("open", errno);
      ::close(fd);
      return nullptr;
    }
    return measuredInput(fd, st, false, failure);
  }

  std::unique_ptr<InputFile> openReportToRead(const std::string& path,
                                              IoFailure* failure) override {
    // A FIFO's open waits for its writer, as reading one from the shell does.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
      *failure = failureFromErrno("open", errno);
      return nullptr;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
      *failure = failureFromErrno("open", errno);
      ::close(fd);
      return nullptr;
    }
    if (S_ISDIR(st.st_mode) || hasIdentity(st)) return measuredInput(fd, st, true, failure);
    SystemInput::Opened opened;
    opened.fd = fd;
    opened.kind = InputKind::Stream;
    opened.positioned = false;
    return std::make_unique<SystemInput>(opened, st);
  }

  std::unique_ptr<ReportFile> createReport(const std::string& path,
                                           std::span<const FileIdentity> inputs,
                                           IoFailure* failure) override {
    if (const int fd = descriptorNamed(path); fd >= 0)
      return reportOnDescriptor(fd, inputs, failure);
    // The order that keeps an input safe: look at the path, open it without
    // truncating, look at the opened file (the path may have changed since),
    // and only then act. A regular file is replaced, anything else written
    // in place.
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 &&
        refusedAsInput(st, inputs, !S_ISREG(st.st_mode), "create", failure))
      return nullptr;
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
      if (refusedAsInput(st, inputs, !S_ISREG(st.st_mode), "create", failure)) {
        ::close(fd);
        return nullptr;
      }
      // A terminal, a FIFO, /dev/null, a disk: written as a stream.
      if (!S_ISREG(st.st_mode)) return std::make_unique<DescriptorReport>(fd, true);
      exists = true;
      ::close(fd);
    }
    const char* const operation = exists ? "replace" : "create";

    // A name the folder cannot hold would fail only at the rename, after
    // the whole run.
    const std::string target = finalName(path);
    if (nameIn(target).size() > longestNameIn(target) || target.size() >= PATH_MAX) {
      *failure = failureFromErrno(operation, ENAMETOOLONG);
      return nullptr;
    }
    std::string name;
    const int temp = openTemporary(target, &name);
    if (temp < 0) {
      *failure = failureFromErrno(operation, errno);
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
        *failure = failureFromErrno(operation, errno);
        return nullptr;
      }
    }
    return report;
  }

  std::unique_ptr<ReportFile> createCopy(const std::string& path, const std::string& original,
                                         bool* nameTaken, IoFailure* failure) override {
    *nameTaken = false;
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) {
      *nameTaken = true;
      *failure = failureFromErrno("create", EEXIST);
      return nullptr;
    }
    if (errno != ENOENT) {
      *failure = failureFromErrno("create", errno);
      return nullptr;
    }
    struct stat from {};
    if (::stat(original.c_str(), &from) != 0) {
      *failure = failureFromErrno("open", errno);
      return nullptr;
    }
    if (nameIn(path).size() > longestNameIn(path) || path.size() >= PATH_MAX) {
      *failure = failureFromErrno("create", ENAMETOOLONG);
      return nullptr;
    }
    std::string name;
    const int temp = openTemporary(path, &name);
    if (temp < 0) {
      *failure = failureFromErrno("create", errno);
      return nullptr;
    }
    auto copy = std::make_unique<ReplacingReport>(temp, path, name, false, true);
    // The original's owner where we may (root), then its permissions:
    // a change of owner clears the set-id bits.
    if ((from.st_uid != ::geteuid() || from.st_gid != ::getegid()) &&
        ::fchown(temp, from.st_uid, from.st_gid) != 0) {
      // Another owner is kept where the system allows; elsewhere, ours.
    }
    if (::fchmod(temp, from.st_mode & 07777) != 0) {
      *failure = failureFromErrno("create", errno);
      return nullptr;
    }
    return copy;
  }

  bool linkCopy(const std::string& original, const std::string& path, bool* nameTaken,
                IoFailure* failure) override {
    *nameTaken = false;
    struct stat before {};
    if (::lstat(original.c_str(), &before) != 0) {
      *failure = failureFromErrno("open", errno);
      return false;
    }
    if (!S_ISREG(before.st_mode) || before.st_nlink != 1) {
      *failure = {"link", "it is not a regular file with one name"};
      return false;
    }
    // Never following a symbolic link that took the original's place: the
    // new name is checked to be the file looked at, else taken back.
    if (::linkat(AT_FDCWD, original.c_str(), AT_FDCWD, path.c_str(), 0) != 0) {
      *nameTaken = errno == EEXIST;
      *failure = failureFromErrno("create", errno);
      return false;
    }
    struct stat made {};
    if (::lstat(path.c_str(), &made) != 0 || made.st_dev != before.st_dev ||
        made.st_ino != before.st_ino) {
      ::unlink(path.c_str());
      *failure = {"link", "the file changed while it was linked"};
      return false;
    }
    // (The caller syncs the folder before it replaces the original, with
    // the new file's bytes.)
    return true;
  }

  bool syncFolder(const std::string& path, IoFailure* failure) override {
    (void)failure;
    syncFolderNamed(path);
    return true;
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
  if (refusedAsInput(st, inputs, true, "write", failure)) return nullptr;
  return std::make_unique<DescriptorReport>(fd, false);
}

std::unique_ptr<InputFile> reportToReadOnDescriptor(int fd, IoFailure* failure) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    *failure = failureFromErrno("open", errno);
    return nullptr;
  }
  if (S_ISDIR(st.st_mode)) {
    *failure = failureFromErrno("open", EISDIR);
    return nullptr;
  }
  SystemInput::Opened opened;
  opened.fd = fd;
  opened.owned = false;
  opened.positioned = false;
  opened.readBack = true;
  opened.kind = InputKind::Stream;
  // A regular file is read from where the descriptor stands to its end.
  if (S_ISREG(st.st_mode)) {
    const auto at = ::lseek(fd, 0, SEEK_CUR);
    if (at >= 0) {
      opened.kind = InputKind::Regular;
      opened.start = static_cast<std::uint64_t>(at);
      const auto size = static_cast<std::uint64_t>(st.st_size);
      opened.size = size > opened.start ? size - opened.start : 0;
    }
  }
  return std::make_unique<SystemInput>(opened, st);
}

void removeTemporaryReports() {
  temporaries::removeEach(::unlink);
  // Then the folders remembered (a hunt's lock), emptied by the pass above.
  temporaries::removeEach(::rmdir);
}

}  // namespace vantrel
