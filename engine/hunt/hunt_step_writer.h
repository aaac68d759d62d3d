// The step's writer: a pass's output (hunt_scan.h) taken apart into the
// step's files, each encoding's candidates counted and hashed as they go by
// (equal counts and hashes put encodings on one line of the summary).
#ifndef VANTREL_ENGINE_HUNT_HUNT_STEP_WRITER_H_
#define VANTREL_ENGINE_HUNT_HUNT_STEP_WRITER_H_

#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/hunt/hunt_scan.h"
#include "engine/hunt/hunt_words.h"
#include "engine/io/buffered_writer.h"
#include "engine/io/file_access.h"

namespace vantrel {

inline constexpr const char* kTooDense = "the candidates are too many for a list";

// The hash an encoding's candidates start from. Encodings with the same
// width and byte order read the same raw bits at one offset, so dense sets
// of equal offsets have equal values.
std::uint64_t layoutSeed(int encoding);

// Single threaded: the pipeline's writer calls it in order.
class StepWriter final : public ReportFile {
 public:
  // List: records to `list`, failing once they pass `listLimit` bytes.
  // Dense: each group's words to `bits` (none where layout is empty) and
  // its bytes to `data`, for `positions` offsets; with `changedFloats`
  // (ScanPlan::changedFloats) the group's records to `list` instead.
  // `text`, where given: the records of the text encodings go there, in
  // the order they come, and count for none of listLimit.
  StepWriter(ScanOutput output, EncodingSet layout, std::uint64_t positions, ReportFile* list,
             ReportFile* bits, ReportFile* data, std::uint64_t listLimit,
             bool changedFloats = false, ReportFile* text = nullptr);

  bool write(const char* data, std::size_t length, IoFailure* failure) override;
  bool close(IoFailure*) override { return true; }

  // After a pass: what is held written out, and everything accounted for.
  [[nodiscard]] bool finish(IoFailure* failure);
  bool tooDense() const { return tooDense_; }
  const std::uint64_t* counts() const { return counts_; }
  const std::uint64_t* hashes() const { return hashes_; }

 private:
  bool writeList(const unsigned char* p, std::size_t length, IoFailure* failure);
  bool takeRecords(const unsigned char* p, std::size_t records, IoFailure* failure);
  std::size_t groupBytes() const;
  bool takeGroup(IoFailure* failure);
  bool takeGroupAt(const unsigned char* g, std::size_t size, IoFailure* failure);
  std::size_t groupSizeAt(const unsigned char* g, std::size_t length) const;

  bool changedFloats_;
  ScanOutput output_;
  EncodingSet layout_;
  int slots_;
  std::uint64_t positions_;
  BufferedWriter list_, bits_, data_, text_;
  bool splitText_;
  std::uint64_t listLimit_;
  std::uint64_t bytes_ = 0;
  bool tooDense_ = false;
  unsigned char record_[kRecordBytes];
  unsigned char group_[kEncodingCount * 8 + 8 + 64 * 4 * kRecordBytes];
  std::size_t held_ = 0;
  std::uint64_t word_ = 0;
  std::uint64_t counted_ = 0;  // bytes of a copy alone
  std::uint64_t counts_[kEncodingCount] = {};
  std::uint64_t hashes_[kEncodingCount];
};

// What a pass found, kept by its plan once the output is gone.
struct StepTally {
  std::uint64_t counts[kEncodingCount] = {};
  std::uint64_t hashes[kEncodingCount] = {};
  bool tooDense = false;
};

// A pass's output: the step's files and the writer that fills them. close()
// puts them in place and fills the tally; destroyed unclosed, it leaves none
// of them.
class StepOutput final : public ReportFile {
 public:
  // `text`: the text encodings' list, where the pass finds them (null
  // where it does not).
  StepOutput(std::unique_ptr<ReportFile> list, std::unique_ptr<ReportFile> bits,
             std::unique_ptr<ReportFile> data, ScanOutput output, EncodingSet layout,
             std::uint64_t positions, std::uint64_t listLimit, bool changedFloats, StepTally* tally,
             std::unique_ptr<ReportFile> text = nullptr);
  bool write(const char* data, std::size_t length, IoFailure* failure) override;
  bool close(IoFailure* failure) override;

 private:
  std::unique_ptr<ReportFile> list_, bits_, data_, text_;
  StepWriter writer_;
  StepTally* tally_;
};

}  // namespace vantrel

#endif  // VANTREL_ENGINE_HUNT_HUNT_STEP_WRITER_H_
