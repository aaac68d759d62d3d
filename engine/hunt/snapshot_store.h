// What a hunt keeps of each step's snapshot: the file's bytes as the step
// saw them, for the checksums that guard a value (write, sums) and for
// values that move. A snapshot up to the hunt's budget (kDefaultKeepBytes
// unless the hunt was started with more) is kept, whole or as its changes
// from the step before; a larger one is not kept.
//
// The store lives in the hunt's folder as step-N.snap (hunt_folder.h), each
// replaced whole through FileAccess, so that the fault table reaches it. A
// kept file that is damaged, stale (another size than the step's snapshot)
// or whose step before is gone reads as not kept, never as wrong bytes.
#ifndef VANTREL_ENGINE_HUNT_SNAPSHOT_STORE_H_
#define VANTREL_ENGINE_HUNT_SNAPSHOT_STORE_H_

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/hunt/hunt_folder.h"
#include "engine/hunt/hunt_result.h"
#include "engine/io/file_access.h"

namespace vantrel {

class SnapshotStore {
 public:
  SnapshotStore(FileAccess& access, std::string folder, std::uint64_t budget)
      : access_(&access), folder_(std::move(folder)), budget_(budget) {}

  std::uint64_t budget() const { return budget_; }

  // Keeps `bytes` as step's snapshot: as its changes from step - 1's where
  // that is kept and they are few, else whole. Over the budget nothing is
  // kept (*kept false; any earlier file of the step is removed). A failure
  // to write leaves no file of the step.
  // Where `same` is given, *same says whether `bytes` are those of step -
  // 1's kept snapshot, byte for byte (false where that one is not kept).
  HuntResult keep(int step, std::span<const unsigned char> bytes, bool* kept, bool* same = nullptr);
  // The same for the file at `path`, read through FileAccess.
  HuntResult keepFile(int step, const std::string& path, bool* kept, bool* unchanged = nullptr);

  // Step's snapshot. *kept false where none is kept for it, or what is kept
  // is not whole (then *bytes is empty). `size` is the snapshot's size as
  // the step recorded it.
  HuntResult read(int step, std::uint64_t size, std::vector<unsigned char>* bytes, bool* kept);
  // The same where `before` holds step - 1's snapshot as read() gave it
  // (beforeKept false where it is not kept): the step's changes are laid
  // over a copy of it, and the steps before are not read again.
  HuntResult readAfter(int step, std::uint64_t size, std::span<const unsigned char> before,
                       bool beforeKept, std::vector<unsigned char>* bytes, bool* kept);
  // *same: whether what readAfter() would give is kept and is `bytes`, byte
  // for byte, told without making the step's snapshot where it is kept as
  // changes.
  HuntResult sameAs(int step, std::uint64_t size, std::span<const unsigned char> before,
                    bool beforeKept, std::span<const unsigned char> bytes, bool* same);

  // Removes what the step kept (the newest step, undone: no later step's
  // changes are made from it).
  HuntResult drop(int step);

  std::string path(int step) const;

 private:
  HuntResult readChain(int step, std::vector<unsigned char>* bytes, int* depth, bool* kept);
  // One step's file: changes go over `before` where given, else over the
  // step before's, read by readChain.
  HuntResult readStep(int step, const std::span<const unsigned char>* before,
                      std::vector<unsigned char>* bytes, int* depth, bool* kept);

  FileAccess* access_;
  std::string folder_;
  std::uint64_t budget_;
};

}  // namespace vantrel

#endif  // VANTREL_ENGINE_HUNT_SNAPSHOT_STORE_H_
