// set: a value written into a file, which is replaced whole.
#include "engine/hunt/hunt_set.h"

#include <vector>

#include "engine/io/backup_file.h"
#include "engine/io/input_reading.h"

namespace vantrel {
namespace {

// Both the buffer's length and the most read at once, so a chunk fits the buffer whatever the
// file's size.
constexpr std::size_t kCopyBytes = 1024 * 1024;

HuntResult ioFailure(const std::string& path, const IoFailure& f) {
  return HuntResult::failure(path, f);
}

}  // namespace

std::string newestBackupName(FileAccess& access, const std::string& file) {
  std::string newest;
  std::string name = file + ".bak";
  PathInfo info;
  IoFailure ignored;
  for (int k = 1; access.describe(name, false, &info, &ignored) && info.kind != PathKind::Missing;
       ++k) {
    newest = name;
    name = file + ".bak." + std::to_string(k);
  }
  return newest;
}

HuntResult keepBackup(FileAccess& access, const std::string& file, std::string* backupPath,
                      SyncBatch* batch) {
  std::string failedPath;
  IoFailure failure;
  if (!backUpFile(access, file, backupPath, &failedPath, &failure, batch))
    return ioFailure(failedPath, failure);
  return HuntResult::success();
}

void dropBackup(FileAccess& access, const std::string& backupPath) {
  IoFailure ignored;
  if (!backupPath.empty()) (void)access.removeFile(backupPath, &ignored);
}

HuntResult setValue(const std::string& file, std::uint64_t offset, Encoding encoding,
                    std::uint64_t raw, const SetOptions& options, std::string* backupPath) {
  try {
    FileAccess& access = options.access ? *options.access : systemFileAccess();
    IoFailure failure;
    PathInfo info;
    if (access.describe(file, true, &info, &failure) && info.kind != PathKind::Missing &&
        info.kind != PathKind::File)
      return HuntResult::refused(HuntFailure::Request,
                                 "\"" + file + "\" is not a regular file: set changes only files");
    std::unique_ptr<InputFile> in = access.openInput(file, &failure);
    if (!in) return ioFailure(file, failure);
    const ValueFormat format = encodingFormat(encoding);
    const auto width = static_cast<std::uint64_t>(format.width);
    if (offset > in->size() || in->size() - offset < width)
      return HuntResult::refused(HuntFailure::Request, "offset " + std::to_string(offset) +
                                                           " is past the end of \"" + file +
                                                           "\" (" + std::to_string(in->size()) +
                                                           " bytes; a " + encodingName(encoding) +
                                                           " needs " + std::to_string(width) + ")");
    unsigned char value[8];
    for (int k = 0; k < format.width; ++k) {
      const int shift = format.order == ByteOrder::Little ? 8 * k : 8 * (format.width - 1 - k);
      value[k] = static_cast<unsigned char>(raw >> shift);
    }

    // The backup is whole before the file is touched: a kill at any moment
    // leaves the file as it was or changed, and the backup absent or whole.
    // Its name is made durable with the new file's bytes, back to back,
    // before the new file is moved over the old (the batch's flush).
    SyncBatch batch(access);
    std::string backup;
    if (options.backup) {
      HuntResult kept = keepBackup(access, file, &backup, &batch);
      if (!kept.ok()) return kept;
    }
    // A set that fails after the copy leaves the file as it was: the backup
    // would only be a second copy of it. The file is let go first: a backup
    // that is another name of it cannot be removed on Windows while the file
    // is open without delete sharing.
    auto dropBackup = [&] {
      in.reset();
      vantrel::dropBackup(access, backup);
    };
    if (!backup.empty()) {
      // A backup that is a new name of the file (a hard link) moves the
      // file's change time, which tells a file written in place while it is
      // read: the file is read from an opening made after it, and must be
      // the size it was measured.
      const std::uint64_t measured = in->size();
      in.reset();
      in = access.openInput(file, &failure);
      if (in && in->size() != measured)
        failure = {"read", in->size() < measured ? kShrankReason : kGrewReason};
      if (!in || in->size() != measured) {
        dropBackup();
        return ioFailure(file, failure);
      }
    }

    std::unique_ptr<ReportFile> out = access.createReport(file, {}, &failure);
    if (!out) {
      dropBackup();
      return ioFailure(file, failure);
    }
    // Where the new file cannot wait in the batch, the batch (the backup)
    // is flushed before the file is moved.
    const bool joined = out->syncIn(batch, BatchNaming::AfterSync);
    std::vector<unsigned char> buffer(kCopyBytes);
    NullProgress quiet;
    ProgressSink& progress = options.progress ? *options.progress : quiet;
    ChunkSchedule schedule(in->size(), 1);
    progress.beginProgress(schedule.progressMax());
    for (std::uint64_t at = 0; at < in->size();) {
      if (progress.cancelled()) {
        dropBackup();
        return HuntResult::refused(HuntFailure::Cancelled,
                                   "stopped: \"" + file + "\" is as it was");
      }
      const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(kCopyBytes, in->size() - at));
      if (!readFully(*in, {buffer.data(), n}, &failure)) {
        dropBackup();
        return ioFailure(file, failure);
      }
      for (std::uint64_t k = 0; k < width; ++k)
        if (offset + k >= at && offset + k < at + n)
          buffer[static_cast<std::size_t>(offset + k - at)] = value[k];
      if (!out->write(reinterpret_cast<const char*>(buffer.data()), n, &failure)) {
        dropBackup();
        return ioFailure(file, failure);
      }
      at += n;
      schedule.advanceTo(at, progress);
    }
    if (progress.cancelled()) {
      dropBackup();
      return HuntResult::refused(HuntFailure::Cancelled, "stopped: \"" + file + "\" is as it was");
    }
    // The original is let go before the new file is moved over its name,
    // which a system that locks open files (Windows) would refuse.
    const bool sameSize = sameSizeAsMeasured(*in, &failure);
    in.reset();
    std::string failedPath = file;
    if (!sameSize || (!joined && !batch.flush(&failedPath, &failure)) || !out->close(&failure) ||
        (joined && !batch.flush(&failedPath, &failure))) {
      out.reset();
      dropBackup();
      return ioFailure(failedPath, failure);
    }
    if (backupPath) *backupPath = backup;
    return HuntResult::success();
  } catch (const std::bad_alloc&) {
    return HuntResult::refused(HuntFailure::OutOfMemory, "");
  } catch (const std::exception& e) {
    return HuntResult::refused(HuntFailure::Internal, e.what());
  }
}

}  // namespace vantrel
