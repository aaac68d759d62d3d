// A copy of a file kept beside it before the file is changed, made so that
// it is there whole or not at all, whatever stops the program.
#ifndef VANTREL_ENGINE_IO_BACKUP_FILE_H_
#define VANTREL_ENGINE_IO_BACKUP_FILE_H_

#include <cstdint>
#include <string>

#include "engine/io/file_access.h"
#include "engine/io/sync_batch.h"

namespace vantrel {

// Keeps `file` as it is now under the first free name of FILE.bak,
// FILE.bak.1, FILE.bak.2 ... beside it, for a change that replaces the file
// by a new one (never writes it in place). For a symbolic link the backup is
// of its target and sits beside the target (the file a replace changes).
//
// Where the file access can (FileAccess::linkCopy: a regular file with no
// other name, a file system with hard links), the backup is a new name of
// the file itself, made durable: whole at once, the original's owner and
// mode because it is the original, and no bytes copied. Elsewhere it is a
// copy, written to a temporary in that folder, made durable, and only then
// linked to its name, never over a file; it has the original's permissions
// and, where the runner may give it (root), its owner. The original is then
// only read, and must not change while it is (a change is a failure).
//
// A linked backup's name is durable once its folder is synced: on return,
// or, where `batch` is given, when the batch is flushed, with the new file
// the caller writes (which the caller then moves over `file` only after the
// flush). A copy is durable on return either way.
//
// On success *backupPath is the backup's name. On failure nothing is left
// behind (no backup, no temporary, not even after a kill), *failedPath
// names the file that failed (the original, or the backup's name) and
// *failure says what and why: a full disk is "No space left on device".
[[nodiscard]] bool backUpFile(FileAccess& access, const std::string& file, std::string* backupPath,
                              std::string* failedPath, IoFailure* failure,
                              SyncBatch* batch = nullptr);

// How many other names (hard links) `file` has: they keep the old bytes
// when the file is replaced by a new one. 0 where the system cannot tell.
std::uint64_t otherLinksOf(const std::string& file);

}  // namespace vantrel

#endif  // VANTREL_ENGINE_IO_BACKUP_FILE_H_
