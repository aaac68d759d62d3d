// A snapshot file as the offset map reads it: where asked through the
// reader's window, and many small ranges at once (a list's neighbourhoods)
// by reads that take several ranges close together in one, on several
// threads where the file can be read at any offset from them.
#ifndef VANTREL_ENGINE_HUNT_SNAPSHOT_READER_H_
#define VANTREL_ENGINE_HUNT_SNAPSHOT_READER_H_

#include <cstdint>
#include <memory>
#include <span>

#include "engine/hunt/offset_map.h"
#include "engine/io/file_access.h"
#include "engine/io/random_access_reader.h"

namespace vantrel {

class WorkCrew;

class SnapshotReader final : public SnapshotBytes {
 public:
  // Over `reader` (open or not), reading with at most `threads` threads.
  SnapshotReader(RandomAccessReader& reader, int threads);
  ~SnapshotReader();

  std::uint64_t size() const override { return reader_.size(); }
  bool read(std::uint64_t offset, std::size_t n, unsigned char* out) override;
  bool readMany(std::span<const ByteRange> ranges, unsigned char* out) override;
  // Why the last read failed.
  const IoFailure& failure() const { return failure_; }

 private:
  bool readPart(std::span<const ByteRange> ranges, unsigned char* out,
                std::vector<unsigned char>* buffer, IoFailure* failure);

  RandomAccessReader& reader_;
  int threads_;
  std::unique_ptr<WorkCrew> crew_;
  IoFailure failure_;
};

}  // namespace vantrel

#endif  // VANTREL_ENGINE_HUNT_SNAPSHOT_READER_H_
