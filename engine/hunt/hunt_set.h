// set: a value written into a file, which is replaced whole.
#ifndef VANTREL_ENGINE_HUNT_HUNT_SET_H_
#define VANTREL_ENGINE_HUNT_HUNT_SET_H_

#include <cstdint>
#include <string>

#include "engine/hunt/hunt_result.h"
#include "engine/hunt/hunt_vocabulary.h"
#include "engine/io/file_access.h"
#include "engine/io/sync_batch.h"
#include "engine/pipeline/progress_sink.h"

namespace vantrel {

struct SetOptions {
  FileAccess* access = nullptr;  // null: the real file system
  bool backup = true;
  // Progress over the file's copy, and a way to stop it (the file is then
  // left as it was, with no backup); null for none.
  ProgressSink* progress = nullptr;
};

// Writes `raw` (bits of `encoding`) at `offset` of `file`. The file is
// replaced whole (a temporary beside it, moved over it), keeping its mode
// and, where the runner may, its owner; other names of it (hard links) keep
// the old bytes. Unless !options.backup the original is first kept as
// FILE.bak (FILE.bak.1, .2 ... when that exists; beside a symbolic link's
// target), whole or not at all (backup_file.h), and *backupPath says where.
// Refuses an offset whose value would pass the end and a file that is not a
// regular file; a refused or failed set leaves the file as it was.
HuntResult setValue(const std::string& file, std::uint64_t offset, Encoding encoding,
                    std::uint64_t raw, const SetOptions& options, std::string* backupPath);

// The newest backup beside a file that set and write change (FILE.bak,
// FILE.bak.1, .2 ...: the last of them there is; "" for none), which
// restore puts back.
std::string newestBackupName(FileAccess& access, const std::string& file);
// Backs `file` up as backUpFile does (the first free name of FILE.bak,
// FILE.bak.1 ..., whole or not at all, with the original's mode and owner);
// *backupPath says where. A failed backup leaves none. Where `batch` is
// given, a backup that is a new name of the file is durable only when the
// batch is flushed, which must come before the file is replaced.
HuntResult keepBackup(FileAccess& access, const std::string& file, std::string* backupPath,
                      SyncBatch* batch = nullptr);
// Removes a backup just made, for a change that failed after it.
void dropBackup(FileAccess& access, const std::string& backupPath);

}  // namespace vantrel

#endif  // VANTREL_ENGINE_HUNT_HUNT_SET_H_
