// The folder operations' defaults of FileAccess, and its lock: a folder made
// by whoever takes it, holding the owner record, for both systems and any
// file access that has folders.
#include <memory>

#include "engine/io/file_access.h"
#include "engine/io/input_reading.h"

namespace vantrel {
namespace {

bool notOffered(const char* operation, IoFailure* failure) {
  *failure = {operation, kNotOffered};
  return false;
}

std::string ownerPath(const std::string& lock) {
  if (!lock.empty() && (lock.back() == '/' || lock.back() == '\\')) return lock + kLockOwnerName;
  return lock + "/" + kLockOwnerName;
}

// The owner record is small: a lock holding more is not one of ours.
constexpr std::uint64_t kMostOwnerBytes = 4096;

class FolderLock final : public HeldLock {
 public:
  FolderLock(FileAccess& access, std::string path, bool hasOwner)
      : access_(access), path_(std::move(path)), hasOwner_(hasOwner) {}
  ~FolderLock() override {
    IoFailure ignored;
    (void)release(&ignored);
  }
  bool release(IoFailure* failure) override {
    if (released_) return true;
    released_ = true;
    if (hasOwner_ && !access_.removeFile(ownerPath(path_), failure)) return false;
    return access_.removeFolder(path_, failure);
  }

 private:
  FileAccess& access_;
  std::string path_;
  bool hasOwner_;
  bool released_ = false;
};

}  // namespace

bool FileAccess::describe(const std::string&, bool, PathInfo*, IoFailure* failure) {
  return notOffered("open", failure);
}
bool FileAccess::createFolder(const std::string&, IoFailure* failure) {
  return notOffered("create", failure);
}
bool FileAccess::removeFolder(const std::string&, IoFailure* failure) {
  return notOffered("remove", failure);
}
bool FileAccess::removeTree(const std::string&, IoFailure* failure) {
  return notOffered("remove", failure);
}
bool FileAccess::listFolder(const std::string&, std::vector<std::string>*, IoFailure* failure) {
  return notOffered("list", failure);
}
bool FileAccess::removeFile(const std::string&, IoFailure* failure) {
  return notOffered("remove", failure);
}
bool FileAccess::linkCopy(const std::string&, const std::string&, bool* nameTaken,
                          IoFailure* failure) {
  *nameTaken = false;
  return notOffered("link", failure);
}
bool FileAccess::copyFile(const std::string&, const std::string&, IoFailure* failure) {
  return notOffered("create", failure);
}

std::unique_ptr<HeldLock> FileAccess::takeLock(const std::string& path, std::string_view owner,
                                               bool* held, IoFailure* failure) {
  *held = false;
  if (!createFolder(path, failure)) {
    // Whatever is there is someone's lock; anything else is the failure.
    PathInfo info;
    IoFailure ignored;
    *held = describe(path, false, &info, &ignored) && info.kind != PathKind::Missing;
    return nullptr;
  }
  auto lock = std::make_unique<FolderLock>(*this, path, !owner.empty());
  if (!owner.empty()) {
    std::unique_ptr<ReportFile> record = createReport(ownerPath(path), {}, failure);
    if (!record || !record->write(owner.data(), owner.size(), failure) || !record->close(failure)) {
      // The record's temporary goes with it, and the lock with its folder.
      record.reset();
      lock.reset();
      return nullptr;
    }
  }
  return lock;
}

bool FileAccess::readLock(const std::string& path, std::string* owner, IoFailure* failure) {
  owner->clear();
  PathInfo info;
  if (!describe(ownerPath(path), false, &info, failure)) return false;
  if (info.kind == PathKind::Missing) return true;
  std::unique_ptr<InputFile> in = openInput(ownerPath(path), failure);
  if (!in) return false;
  if (in->size() > kMostOwnerBytes) {
    *failure = {"read", "the lock's owner record is too large"};
    return false;
  }
  owner->resize(static_cast<std::size_t>(in->size()));
  return readFully(*in, {reinterpret_cast<unsigned char*>(owner->data()), owner->size()}, failure);
}

}  // namespace vantrel
