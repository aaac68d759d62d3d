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
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/hunt/hunt_folder.h"
#include "engine/hunt/hunt_result.h"
#include "engine/hunt/offset_map.h"
#include "engine/io/file_access.h"
#include "engine/io/random_access_reader.h"
#include "engine/io/sync_batch.h"

namespace vantrel {

// A kept snapshot read where asked, without holding it: each step's file of
// the chain is read at the offsets asked for, its changes laid over the
// bytes of the step before. Opened only where the chain is whole and its
// bytes are the snapshot's (the CRC checked in one pass over them), so a
// read that fails afterwards is a file changed under the hunt
// (failure() says how).
class KeptSnapshot final : public SnapshotBytes {
 public:
  std::uint64_t size() const override { return size_; }
  bool read(std::uint64_t offset, std::size_t n, unsigned char* out) override;
  const IoFailure& failure() const { return failure_; }

 private:
  friend class SnapshotStore;
  struct Run {
    std::uint64_t offset = 0, length = 0, at = 0;  // `at`: where its bytes are in the file
  };
  struct Layer {
    std::unique_ptr<RandomAccessReader> file;
    bool whole = false;
    std::uint64_t size = 0;
    std::vector<Run> runs;  // in offset order, none overlapping
  };
  bool readLayer(std::size_t layer, std::uint64_t offset, std::size_t n, unsigned char* out);

  std::vector<Layer> layers_;  // the step's first, then the one before, ...
  std::uint64_t size_ = 0;
  IoFailure failure_;
};

// What a step kept of a snapshot too large to keep: the neighbourhoods of
// its candidates, read only there (holds() says where).
class NearSnapshot final : public SnapshotBytes {
 public:
  std::uint64_t size() const override { return size_; }
  bool read(std::uint64_t offset, std::size_t n, unsigned char* out) override;
  bool holds(std::uint64_t offset, std::size_t n) const override;

 private:
  friend class SnapshotStore;
  struct Range {
    std::uint64_t start = 0, length = 0, at = 0;  // `at`: where its bytes are in the file
  };
  const Range* rangeOf(std::uint64_t offset, std::size_t n) const;
  std::unique_ptr<RandomAccessReader> file_;
  std::vector<Range> ranges_;  // in offset order, apart
  std::uint64_t size_ = 0;
  IoFailure failure_;
  std::vector<unsigned char> piece_;  // of the file, from pieceStart_
  std::uint64_t pieceStart_ = 0;
};

class SnapshotStore {
 public:
  SnapshotStore(FileAccess& access, std::string folder, std::uint64_t budget)
      : access_(&access), folder_(std::move(folder)), budget_(budget) {}

  std::uint64_t budget() const { return budget_; }
  // The files kept from now on are made durable in `batch` (sync_batch.h),
  // named before their sync (a step's hunt.txt names them only after the
  // batch is flushed); without one (null, at first), each is synced before
  // it is named.
  void syncIn(SyncBatch* batch) { batch_ = batch; }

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

  // Step's snapshot, to be read where asked (*out null where none is kept
  // for it or what is kept is not whole). Memory: the chain's runs, never
  // its bytes.
  HuntResult open(int step, std::uint64_t size, std::unique_ptr<KeptSnapshot>* out);

  // Where the step's snapshot (the file at `path`) is over the budget: its
  // bytes within `reach` of each of `places` (in offset order), as
  // step-N.near, for the next step to follow them where they moved, read
  // with at most `threads` threads. A failure to write leaves no file of
  // the step.
  HuntResult keepNear(int step, const std::string& path, const std::vector<MapPlace>& places,
                      std::uint64_t reach, int threads = 1);
  // What keepNear() kept (*out null where nothing whole is kept for a
  // snapshot of `size` bytes).
  HuntResult openNear(int step, std::uint64_t size, std::unique_ptr<NearSnapshot>* out);

  // Removes what the step kept (the newest step, undone: no later step's
  // changes are made from it).
  HuntResult drop(int step);

  std::string path(int step) const;

 private:
  HuntResult readChain(int step, std::vector<unsigned char>* bytes, int* depth, bool* kept);
  HuntResult keepFrom(int step, SnapshotBytes& bytes, const std::string& file, const IoFailure& why,
                      bool* kept, bool* unchanged);
  // The chain of step's kept files into *out (its layers; empty where not
  // kept), and its depth and CRC.
  HuntResult openChain(int step, KeptSnapshot* out, int* depth, std::uint32_t* crc);
  // One step's file: changes go over `before` where given, else over the
  // step before's, read by readChain.
  HuntResult readStep(int step, const std::span<const unsigned char>* before,
                      std::vector<unsigned char>* bytes, int* depth, bool* kept);
  // Asks `file` to be made durable as syncIn() says.
  void keepDurable(ReportFile& file) const;

  FileAccess* access_;
  std::string folder_;
  std::uint64_t budget_;
  SyncBatch* batch_ = nullptr;
};

}  // namespace vantrel

#endif  // VANTREL_ENGINE_HUNT_SNAPSHOT_STORE_H_
