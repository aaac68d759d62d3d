// A copy of a file kept beside it before the file is changed, made so that
// it is there whole or not at all, whatever stops the program.
#ifndef VANTREL_ENGINE_IO_BACKUP_FILE_H_
#define VANTREL_ENGINE_IO_BACKUP_FILE_H_

#include <cstdint>
#include <string>

#include "engine/io/file_access.h"

namespace vantrel {

// Copies `file` to the first free name of FILE.bak, FILE.bak.1, FILE.bak.2
// ... beside it. For a symbolic link the copy is of its target and sits
// beside the target (the file a replace changes). The copy is written to a
// temporary in that folder, made durable, and only then linked to its
// name, never over a file; it has the original's permissions and, where the
// runner may give it (root), its owner.
//
// On success *backupPath is the copy's name. On failure nothing is left
// behind (no copy, no temporary, not even after a kill), *failedPath names
// the file that failed (the original, or the copy's name) and *failure says
// what and why: a full disk is "No space left on device". The original is
// only read, and must not change while it is (a change is a failure).
[[nodiscard]] bool backUpFile(FileAccess& access, const std::string& file, std::string* backupPath,
                              std::string* failedPath, IoFailure* failure);

// How many other names (hard links) `file` has: they keep the old bytes
// when the file is replaced by a new one. 0 where the system cannot tell.
std::uint64_t otherLinksOf(const std::string& file);

}  // namespace vantrel

#endif  // VANTREL_ENGINE_IO_BACKUP_FILE_H_
