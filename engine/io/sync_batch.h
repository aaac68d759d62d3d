// Files made durable together: written first, then synced back to back, and
// only then named where a name must wait for their bytes.
//
// A state switched crash-safely (a hunt's step: its files, then the hunt.txt
// that names them) needs every file's bytes on the disk before the name
// that points at them. Synced one after another, each file written, synced
// and named before the next is written, costs a journal commit per file on
// a journalling file system. A batch holds the files open until all are
// written, with their writeback started; flush() then syncs them one after
// another, so that the first sync commits what all of them changed and the
// rest find their bytes there already; only after the last sync returns does
// it give the names that must wait (the index that names the others, a file
// that replaces one), and sync the folders they changed.
//
// Which file may be named before its sync: only one that nothing names yet
// (ReportFile::syncIn, BatchNaming::BeforeSync). Until the batch is flushed
// its name is a leftover, bytes perhaps missing after a crash, and whatever
// reads the folder must take it as one: a hunt reads only the files its
// hunt.txt names and removes a step's leftovers before the step runs. The
// alternative, every file kept unnamed until the batch, would give every
// name in flush(), after the syncs: as safe, but on a file system without
// unnamed files (or without /proc) each would need a temporary name and a
// rename more, for nothing a reader of hunt.txt can tell apart.
//
// Correct on any POSIX file system: no name a flush gives, and no folder it
// syncs, reaches the system before every file of the batch is synced; the
// speed alone comes from a journal that commits all at once.
//
// The batch is explicit: whoever hands it a file must flush it before
// anything names that file. One thread at a time.
#ifndef VANTREL_ENGINE_IO_SYNC_BATCH_H_
#define VANTREL_ENGINE_IO_SYNC_BATCH_H_

#include <memory>
#include <string>
#include <vector>

#include "engine/io/file_access.h"

namespace vantrel {

class SyncBatch {
 public:
  // One file (or folder) of a batch, as the file access hands it over.
  class Member {
   public:
    virtual ~Member() = default;
    // The file's name, for a failure.
    virtual const std::string& path() const = 0;
    // Waits until the writeback of the file's bytes, started when it was
    // handed over, has finished, before any member is synced: a journal
    // records an extending write's new size only when its writeback ends,
    // and what it records after the first sync is a commit of its own.
    // Only for speed; this default waits for nothing.
    virtual void settle() {}
    // Makes the file's bytes (or the folder's names) durable.
    [[nodiscard]] virtual bool sync(IoFailure* failure) = 0;
    // After every member is synced: gives the file the name that waited
    // for its sync, if any (a file that replaces another is moved over it
    // now). Sets *folder to a folder whose names must then be synced, or
    // leaves it empty.
    [[nodiscard]] virtual bool place(std::string* folder, IoFailure* failure) = 0;
  };

  // Folders are synced through `access` (FileAccess::syncFolder).
  explicit SyncBatch(FileAccess& access) : access_(&access) {}
  // An unflushed batch lets its members go unsynced: a file named before
  // its sync keeps its name (a leftover, as above); one that waited for its
  // name is removed, as an unclosed report is.
  ~SyncBatch() = default;
  SyncBatch(const SyncBatch&) = delete;
  SyncBatch& operator=(const SyncBatch&) = delete;

  void add(std::unique_ptr<Member> member);
  // A folder to sync with the batch's files, before any name the batch
  // gives (a backup's new name in it, say).
  void addFolder(const std::string& folder);
  bool empty() const { return members_.empty(); }

  // Settles every member, syncs every member in the order given, then places each in that order,
  // then syncs each folder the places named (once each). On a failure
  // *path names the file and *failure says what; the members not yet
  // placed are let go as the destructor does, and the batch is empty.
  [[nodiscard]] bool flush(std::string* path, IoFailure* failure);

 private:
  FileAccess* access_;
  std::vector<std::unique_ptr<Member>> members_;
};

}  // namespace vantrel

#endif  // VANTREL_ENGINE_IO_SYNC_BATCH_H_
