// A snapshot's bytes read from a file through the file seam, for the offset
// map: at any offset, which the file must allow (positionedReads()).
#ifndef VANTREL_ENGINE_HUNT_FILE_SNAPSHOT_H_
#define VANTREL_ENGINE_HUNT_FILE_SNAPSHOT_H_

#include "engine/hunt/offset_map.h"
#include "engine/io/file_access.h"

namespace vantrel {

class FileSnapshot final : public SnapshotBytes {
 public:
  // `file` outlives the snapshot.
  explicit FileSnapshot(InputFile& file) : file_(file) {}

  std::uint64_t size() const override { return file_.size(); }
  // False where the file cannot be read there, allows no positioned reads,
  // or has become shorter than when it was opened; failure() says why.
  bool read(std::uint64_t offset, std::size_t n, unsigned char* out) override;
  const IoFailure& failure() const { return failure_; }

 private:
  InputFile& file_;
  IoFailure failure_;
};

}  // namespace vantrel

#endif  // VANTREL_ENGINE_HUNT_FILE_SNAPSHOT_H_
