#include "engine/io/sync_batch.h"

#include <algorithm>
#include <utility>

namespace vantrel {
namespace {

// A folder synced with the files: names made in it earlier (a hard link)
// reach the disk before any name the batch gives.
class FolderMember final : public SyncBatch::Member {
 public:
  FolderMember(FileAccess& access, std::string folder)
      : access_(access), folder_(std::move(folder)) {}
  const std::string& path() const override { return folder_; }
  bool sync(IoFailure* failure) override { return access_.syncFolder(folder_, failure); }
  bool place(std::string* folder, IoFailure* failure) override {
    (void)folder;
    (void)failure;
    return true;
  }

 private:
  FileAccess& access_;
  std::string folder_;
};

}  // namespace

void SyncBatch::add(std::unique_ptr<Member> member) { members_.push_back(std::move(member)); }

void SyncBatch::addFolder(const std::string& folder) {
  members_.push_back(std::make_unique<FolderMember>(*access_, folder));
}

bool SyncBatch::flush(std::string* path, IoFailure* failure) {
  // Taken out first: whatever happens, the batch is empty after, and what
  // is left unplaced goes when `members` does.
  std::vector<std::unique_ptr<Member>> members = std::move(members_);
  members_.clear();
  for (const auto& member : members) member->settle();
  for (const auto& member : members) {
    if (!member->sync(failure)) {
      *path = member->path();
      return false;
    }
  }
  std::vector<std::string> folders;
  for (auto& member : members) {
    std::string folder;
    if (!member->place(&folder, failure)) {
      *path = member->path();
      return false;
    }
    member.reset();
    if (!folder.empty() && std::find(folders.begin(), folders.end(), folder) == folders.end())
      folders.push_back(std::move(folder));
  }
  for (const std::string& folder : folders) {
    if (!access_->syncFolder(folder, failure)) {
      *path = folder;
      return false;
    }
  }
  return true;
}

}  // namespace vantrel
