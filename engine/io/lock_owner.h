// Who holds a lock, written into it by its taker, so that a lock left by a
// process that is gone (killed, or the system restarted) can be told from
// one in use and taken over.
#ifndef VANTREL_ENGINE_IO_LOCK_OWNER_H_
#define VANTREL_ENGINE_IO_LOCK_OWNER_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace vantrel {

// This process's record: its id, when it started, and which boot of the
// system it runs in, as lines "pid N", "start N", "boot ID" (each where the
// system tells). A few dozen bytes of text.
std::string lockOwnerRecord();

enum class LockOwner {
  Alive,  // the process is running (or may be: a record that cannot be
          // checked counts as alive, and its lock is never taken over)
  Gone,   // no such process now: another boot, no process of the id, or
          // one that started at another time (the id was reused)
};

// The state of the process a record names. An empty or unreadable record
// is Alive: a lock whose taker had not yet written its record may be
// in use.
LockOwner lockOwnerState(const std::string& record);

// Whether the folder `path` was last changed more than `seconds` ago
// (false where the system cannot tell): how old a lock without a record is.
bool lockFolderOlderThan(const std::string& path, int seconds);

// The process id a record names, 0 where it names none.
std::uint64_t lockOwnerProcess(const std::string& record);

// The value of the line "KEY VALUE" of a record, or empty where it has none.
std::string lockRecordField(const std::string& record, std::string_view key);

}  // namespace vantrel

#endif  // VANTREL_ENGINE_IO_LOCK_OWNER_H_
