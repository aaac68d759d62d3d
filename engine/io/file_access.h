// The engine's only way to the file system: a narrow seam, so that a test can
// make any file operation fail on demand.
#ifndef VANTREL_ENGINE_IO_FILE_ACCESS_H_
#define VANTREL_ENGINE_IO_FILE_ACCESS_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel {

class SyncBatch;  // sync_batch.h

// When a file made durable in a batch gets its name (ReportFile::syncIn).
enum class BatchNaming {
  // At close(), before its bytes are durable: only for a new file that
  // nothing names until the batch is flushed (a hunt's step, which its
  // hunt.txt names). A file that replaces one waits, as AfterSync.
  BeforeSync,
  // In the batch's flush(), after every file of the batch is synced (the
  // hunt.txt that names them); a file replaced so has its folder synced.
  AfterSync,
};

// What makes two open files the same file, however their paths are spelled
// (symlinks, hard links, "./x"). `known` is false where the platform cannot tell.
struct FileIdentity {
  bool known = false;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  // An earlier report being read back (openReportToRead): a new report may
  // replace it whole, since the old one is read from its own open file while
  // the new one is written beside it; it is never written into in place.
  bool readBack = false;
  bool operator==(const FileIdentity& other) const {
    return known && other.known && device == other.device && inode == other.inode;
  }
};

// Where a failed operation leaves its words: operation and reason of IoError.
struct IoFailure {
  static constexpr std::size_t kNoInput = static_cast<std::size_t>(-1);
  std::string operation;
  std::string reason;
  // A report refused because it is one of the files it was given as
  // `inputs`: that file's index among them. The file layer does not name
  // inputs; the run does, from this index.
  std::size_t sameAsInput = kNoInput;
};

// The reason of a file of a program's own folder that is a symbolic link or
// not a regular file (FileAccess::openOwnFile).
inline constexpr const char* kNotOwnFile =
    "it is a symbolic link or not a regular file, which is never followed or read";

// The reason of a report refused as the same file as one of its inputs;
// the run names which, from IoFailure::sameAsInput.
inline constexpr const char* kSameFileReason = "it is the same file as one being read";

// An input opened for reading in binary mode: a regular file or a block
// device, whose size is known before it is read. Reads are sequential from
// offset 0, or, where positionedReads() says so, at any offset. A run calls
// an input from one thread at a time, except readAt(), which its reading
// threads may call at once.
class InputFile {
 public:
  virtual ~InputFile() = default;
  // The size measured when the file was opened.
  virtual std::uint64_t size() const = 0;
  virtual FileIdentity identity() const = 0;
  // Reads up to `buffer.size()` bytes at the current position. Sets *got to
  // the number read, 0 at the end of the file. False on an error.
  [[nodiscard]] virtual bool read(std::span<unsigned char> buffer, std::size_t* got,
                                  IoFailure* failure) = 0;
  // True when readAt() works, and may be called from several threads at
  // once. Otherwise a run reads sequentially, one read at a time, in file order.
  virtual bool positionedReads() const { return false; }
  // Reads up to `buffer.size()` bytes at `offset`, leaving the position of
  // read() alone. Sets *got to the number read, 0 at the end of the file.
  // False on an error. Only called where positionedReads() is true.
  [[nodiscard]] virtual bool readAt(std::uint64_t offset, std::span<unsigned char> buffer,
                                    std::size_t* got, IoFailure* failure) {
    (void)offset;
    (void)buffer;
    *got = 0;
    *failure = {"read", "positioned reads are not supported"};
    return false;
  }
  // True where view() may show the file's bytes in place, without a copy (a
  // regular file, mapped into memory): a run on one thread then reads so.
  virtual bool viewsInPlace() const { return false; }
  // Bytes [offset, offset + length) of the file, in place: valid until the
  // next view() or the input's end, and leaving read()'s position alone. Null
  // where they cannot be shown so (not wholly within size(), too long, or
  // refused by the system): the caller reads them then. One thread at a
  // time. Bytes of a file that became shorter since it was opened show as
  // zeros past its new end, and viewIntact() then says so.
  virtual const unsigned char* view(std::uint64_t offset, std::size_t length) {
    (void)offset;
    (void)length;
    return nullptr;
  }
  // False, with kShrankReason, where bytes the last view() showed could not
  // be read (the file became shorter): they were zeros, not the file's. The
  // caller reads them again (readAt() tells where the file ends now); views
  // are no longer offered.
  [[nodiscard]] virtual bool viewIntact(IoFailure* failure) {
    (void)failure;
    return true;
  }
  // The size the file has now, to tell whether it changed while it was read.
  [[nodiscard]] virtual bool currentSize(std::uint64_t* size, IoFailure* failure) {
    (void)failure;
    *size = this->size();
    return true;
  }
  // True for a stream (a pipe, a FIFO, a terminal): read once, in order;
  // size() is 0 and means nothing.
  virtual bool isStream() const { return false; }
  // False, with the reason, where the file is not as it was when it was
  // opened: its size differs, or (where the system keeps them, for a
  // regular file) its modification or change time does. This default
  // compares currentSize() with size(). Reasons are those of
  // input_reading.h.
  [[nodiscard]] virtual bool unchanged(IoFailure* failure);
};

// A run of a report's bytes: one of the parts of a piece written at once.
struct ReportPart {
  const char* data = nullptr;
  std::size_t length = 0;
};

// A report being written. The bytes are written as they are given: line ends
// are the caller's, no text-mode translation.
//
// A report that replaces a file is written to a temporary file beside it;
// close() moves that over the report's name, so the name holds either the
// old report or the whole new one, never a part. Destroying a report that
// was not closed (a failed or abandoned run) removes the temporary file and
// leaves the old report exactly as it was. A stream (standard output, a
// device, a FIFO) is written directly; what was written stays written.
//
// Threads: write() and writeParts() are called on the run's writer thread
// (BackgroundWriter), or, where no thread could be started, on the thread
// that called runCompare. Calls never overlap, come in the report's order,
// and each happens after the one before it has returned (the writer hands
// them over under a lock, so what one call stored is seen by the next), and
// none comes after a write has failed. close() and the destructor are called on the
// thread that called runCompare, after every write has returned. An
// implementation therefore needs no locking of its own, but must not rely on
// thread-local state, and must not touch a window.
class ReportFile {
 public:
  virtual ~ReportFile() = default;
  [[nodiscard]] virtual bool write(const char* data, std::size_t length, IoFailure* failure) = 0;
  // Writes the parts one after the other, as one piece: the same bytes as
  // write() of each in turn, which is what this default does. A file may
  // take them in one call (writev), as if they were one buffer.
  [[nodiscard]] virtual bool writeParts(std::span<const ReportPart> parts, IoFailure* failure) {
    for (const ReportPart& part : parts)
      if (part.length != 0 && !write(part.data, part.length, failure)) return false;
    return true;
  }
  // True for a file that takes writes fastest in pieces of one length, each
  // at a multiple of it (a file written through the page cache, which then
  // stores it in large pages); false for a stream, which takes any piece as
  // it comes and is best given long ones without copying them first.
  virtual bool prefersEqualPieces() const { return false; }
  // Asks close() to make a new file's bytes durable before its name points
  // at them, as it always does for a file that replaces another: for a file
  // that something else will name once it is in place (a step of a hunt,
  // which its hunt.txt names), so that a crash can never leave the name
  // pointing at a file that is not whole. A stream, or a file that is made
  // durable anyway, ignores it.
  virtual void keepDurable() {}
  // Asks close() to hand the file to `batch` (sync_batch.h) to be made
  // durable with the batch's other files, instead of syncing it alone:
  // close() starts the writeback of its bytes and gives it its name as
  // `naming` says; the batch's flush() syncs it and, for AfterSync, names
  // it. True where the file joins the batch. False where it cannot (a
  // stream, or a file access that syncs each file at close): it is then
  // made durable by close() itself, as keepDurable() asks, and named there,
  // so that a caller with a name that must wait for the batch flushes the
  // batch before closing it. This default does that.
  [[nodiscard]] virtual bool syncIn(SyncBatch& batch, BatchNaming naming) {
    (void)batch;
    (void)naming;
    keepDurable();
    return false;
  }
  // Called only after a successful run: makes the bytes durable and puts the
  // report in place. An error the system reports only on close shows here;
  // the old report is then kept.
  [[nodiscard]] virtual bool close(IoFailure* failure) = 0;
};

// What a path names.
enum class PathKind { Missing, File, Folder, Other };

struct PathInfo {
  PathKind kind = PathKind::Missing;
  // Where the system tells (a file or a folder): what makes it the same as
  // another name for it.
  FileIdentity identity;
};

// A lock taken with FileAccess::takeLock. Destroying it releases it, as
// release() does, with a failure left unsaid; call release() to hear of one.
class HeldLock {
 public:
  virtual ~HeldLock() = default;
  // Releases the lock. False, with the failure, where it could not be
  // removed: it then stays, and whoever takes it next finds it held.
  [[nodiscard]] virtual bool release(IoFailure* failure) = 0;
};

// The reason of an operation that a file access does not offer (a test's
// files that hold no folders, say).
inline constexpr const char* kNotOffered = "this file access does not offer it";

class FileAccess {
 public:
  virtual ~FileAccess() = default;
  // Opens `path` for reading and measures it, without waiting for anyone (a
  // FIFO without writer). Only a regular file or a block device is taken;
  // anything else, and a file whose size is not its content (most of /proc,
  // sysfs), is refused with what it is. Returns null and fills *failure when
  // it cannot.
  virtual std::unique_ptr<InputFile> openInput(const std::string& path, IoFailure* failure) = 0;
  // Starts the report `path`: a temporary file beside a regular file (or
  // beside a new one), to replace it on close(); a stream for anything else.
  // An existing report keeps its permissions; a new one gets the usual mode
  // less the umask. A symbolic link is followed: its target is replaced, the
  // link stays. Refuses, before anything is created, a path that names a
  // file of `inputs`: that file is then left exactly as it was.
  //
  // A name the file system cannot hold (too long) is refused here, before
  // anything is read. Failures say "create" for a new report and "replace"
  // for one that is there now. On POSIX systems a path that names an open
  // descriptor (/dev/stdout, /dev/stderr, /dev/fd/N, /proc/self/fd/N) is
  // that descriptor, written where it stands as reportOnDescriptor() does.
  // An input marked `readBack` may be replaced, never written in place.
  virtual std::unique_ptr<ReportFile> createReport(const std::string& path,
                                                   std::span<const FileIdentity> inputs,
                                                   IoFailure* failure) = 0;
  // Opens an earlier report to read it back, in order, once: a regular file
  // (measured, as openInput() does) or a stream (a pipe, a FIFO, a
  // character device), whose open waits for a writer as reading one does.
  // Its identity is marked `readBack`. This default opens it as an input.
  virtual std::unique_ptr<InputFile> openReportToRead(const std::string& path, IoFailure* failure) {
    return openInput(path, failure);
  }
  // Opens a file a program keeps for itself in its folder (a hunt's
  // state): as openInput(), but only a regular file, and never through a
  // symbolic link; anything else fails with kNotOwnFile. This default, for
  // a system without links, opens it as an input.
  virtual std::unique_ptr<InputFile> openOwnFile(const std::string& path, IoFailure* failure) {
    return openInput(path, failure);
  }
  // Starts a new file `path` to hold a copy of the file `original`: written
  // to a temporary beside `path`, made durable by close(), and only then
  // given its name, which never replaces a file (a name taken meanwhile
  // fails close() with "File exists"). The copy gets the original's
  // permissions and, where the system allows, its owner. Destroying it
  // unclosed leaves nothing behind. Returns null with *nameTaken set when
  // `path` exists now. This default, for a system without links, looks at
  // the name and then starts it as a report.
  virtual std::unique_ptr<ReportFile> createCopy(const std::string& path,
                                                 const std::string& original, bool* nameTaken,
                                                 IoFailure* failure) {
    (void)original;
    *nameTaken = false;
    IoFailure probe;
    if (openInput(path, &probe)) {
      *nameTaken = true;
      *failure = {"create", "File exists"};
      return nullptr;
    }
    std::unique_ptr<ReportFile> copy = createReport(path, {}, failure);
    if (copy) copy->keepDurable();
    return copy;
  }
  // Gives the regular file `original` the new name `path` (a hard link): a
  // copy as createCopy makes, but whole at once, costing no bytes, with the
  // original's owner and mode because it is the original. For a file that
  // is afterwards only replaced by a new one (never written in place, which
  // would change both names' bytes). Only a file that has no other name is
  // linked, never a symbolic link itself: another name could be written in
  // place. The name never replaces a file (*nameTaken set, "File exists");
  // it is durable once its folder is synced (syncFolder), which the caller
  // does before it replaces the original.
  // False where no link is made, leaving no new name: where the file system
  // or the system refuses one (no hard links, another device, not
  // permitted), or the file is not one lone regular file; the caller then
  // copies. This default, for a system without links, fails with
  // kNotOffered. A forwarding file access offers it only where it says so.
  [[nodiscard]] virtual bool linkCopy(const std::string& original, const std::string& path,
                                      bool* nameTaken, IoFailure* failure);

  // Folders and whole files, for what keeps its state in a folder (a hunt)
  // and what changes a file in place (set). Each fails with the operation
  // ("create", "remove", "list", "copy", "lock") and the system's reason;
  // these defaults fail with kNotOffered.
  //
  // What `path` names, a symbolic link followed unless !followLinks (the
  // link itself is then Other). A path that does not exist is Missing, not
  // a failure.
  [[nodiscard]] virtual bool describe(const std::string& path, bool followLinks, PathInfo* info,
                                      IoFailure* failure);
  // Makes the folder `path`; fails where anything is there already.
  [[nodiscard]] virtual bool createFolder(const std::string& path, IoFailure* failure);
  // Removes the empty folder `path`.
  [[nodiscard]] virtual bool removeFolder(const std::string& path, IoFailure* failure);
  // Removes the folder `path` and everything in it; a link in it is removed,
  // never followed. A path that does not exist is no failure.
  [[nodiscard]] virtual bool removeTree(const std::string& path, IoFailure* failure);
  // The names in the folder `path` (neither "." nor ".."), in no order.
  [[nodiscard]] virtual bool listFolder(const std::string& path, std::vector<std::string>* names,
                                        IoFailure* failure);
  // Removes the file `path`. A path that does not exist is no failure: what
  // a clean-up wanted is so.
  [[nodiscard]] virtual bool removeFile(const std::string& path, IoFailure* failure);
  // Makes the names in the folder `path` durable: names made or changed
  // in it before the call survive a crash after it returns. A system that
  // keeps names durable as they are made, or a folder that cannot be synced
  // (some network file systems), makes this succeed doing nothing, which
  // this default does.
  [[nodiscard]] virtual bool syncFolder(const std::string& path, IoFailure* failure) {
    (void)path;
    (void)failure;
    return true;
  }
  // Copies the file `from` to the new file `to`, with from's permissions;
  // refused where `to` exists. A failed copy leaves no `to`.
  [[nodiscard]] virtual bool copyFile(const std::string& from, const std::string& to,
                                      IoFailure* failure);

  // Takes the lock `path`, a name that one holder at a time can make: made
  // at once or found there, never waited for. `owner` (a few bytes saying
  // who holds it; empty for none) is kept with it, for readLock(). Returns
  // the held lock; null with *held true where someone holds it now, null
  // with *held false and *failure where it cannot be made. This default
  // makes the lock a folder (createFolder, so it either succeeds or finds
  // it there) holding the owner record as the file kLockOwnerName.
  virtual std::unique_ptr<HeldLock> takeLock(const std::string& path, std::string_view owner,
                                             bool* held, IoFailure* failure);
  // The owner record of the lock `path`, as its taker gave it: empty where
  // it gave none (or is still writing it).
  [[nodiscard]] virtual bool readLock(const std::string& path, std::string* owner,
                                      IoFailure* failure);
};

// The file inside a lock that holds its owner record.
inline constexpr const char* kLockOwnerName = "owner";

// A file access that passes every operation to another: the base of one
// that changes a few of them (a test's faults, standard output for "-").
class ForwardingFileAccess : public FileAccess {
 public:
  explicit ForwardingFileAccess(FileAccess& inner) : inner_(&inner) {}
  std::unique_ptr<InputFile> openInput(const std::string& path, IoFailure* failure) override {
    return inner_->openInput(path, failure);
  }
  std::unique_ptr<ReportFile> createReport(const std::string& path,
                                           std::span<const FileIdentity> inputs,
                                           IoFailure* failure) override {
    return inner_->createReport(path, inputs, failure);
  }
  std::unique_ptr<InputFile> openReportToRead(const std::string& path,
                                              IoFailure* failure) override {
    return inner_->openReportToRead(path, failure);
  }
  bool describe(const std::string& path, bool followLinks, PathInfo* info,
                IoFailure* failure) override {
    return inner_->describe(path, followLinks, info, failure);
  }
  bool createFolder(const std::string& path, IoFailure* failure) override {
    return inner_->createFolder(path, failure);
  }
  bool removeFolder(const std::string& path, IoFailure* failure) override {
    return inner_->removeFolder(path, failure);
  }
  bool removeTree(const std::string& path, IoFailure* failure) override {
    return inner_->removeTree(path, failure);
  }
  bool listFolder(const std::string& path, std::vector<std::string>* names,
                  IoFailure* failure) override {
    return inner_->listFolder(path, names, failure);
  }
  bool removeFile(const std::string& path, IoFailure* failure) override {
    return inner_->removeFile(path, failure);
  }
  bool copyFile(const std::string& from, const std::string& to, IoFailure* failure) override {
    return inner_->copyFile(from, to, failure);
  }
  bool syncFolder(const std::string& path, IoFailure* failure) override {
    return inner_->syncFolder(path, failure);
  }
  std::unique_ptr<HeldLock> takeLock(const std::string& path, std::string_view owner, bool* held,
                                     IoFailure* failure) override {
    return inner_->takeLock(path, owner, held, failure);
  }
  bool readLock(const std::string& path, std::string* owner, IoFailure* failure) override {
    return inner_->readLock(path, owner, failure);
  }

 protected:
  FileAccess& inner() { return *inner_; }

 private:
  FileAccess* inner_;
};

// The real file system. Lives for the program's life.
FileAccess& systemFileAccess();

// A report written to an already open descriptor (standard output, say), as
// a stream. The descriptor is not closed. Refuses a descriptor that is one of
// `inputs`.
std::unique_ptr<ReportFile> reportOnDescriptor(int fd, std::span<const FileIdentity> inputs,
                                               IoFailure* failure);

// An earlier report read back from an already open descriptor (standard
// input, say), in order, from where the descriptor stands; as
// openReportToRead() gives. The descriptor is not closed.
std::unique_ptr<InputFile> reportToReadOnDescriptor(int fd, IoFailure* failure);

// Removes every temporary report file in being, and then every folder
// remembered with them (a hunt's lock, emptied of its owner record), for a
// handler of a signal that ends the program. Async-signal-safe: it only reads fixed storage and
// calls unlink.
void removeTemporaryReports();

}  // namespace vantrel

#endif  // VANTREL_ENGINE_IO_FILE_ACCESS_H_
