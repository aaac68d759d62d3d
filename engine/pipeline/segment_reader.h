// Reads the bytes of a pass's segments from its N inputs: at given offsets,
// from any number of threads at once, or, where an input cannot read at an
// offset or the pass has one thread, one segment after the other in file
// order.
#ifndef VANTREL_ENGINE_PIPELINE_SEGMENT_READER_H_
#define VANTREL_ENGINE_PIPELINE_SEGMENT_READER_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/io/file_access.h"
#include "engine/pipeline/pipeline_failure.h"

namespace vantrel {

// What a read of a range of a segment's bytes found: `whole` positions of
// the range had all their bytes read (the lookahead included); on a failure,
// which input failed and why.
struct RangeRead {
  bool ok = true;
  std::size_t whole = 0;
  PipelineFailure failure;
};

// The inputs must outlive the reader. Never throws: an exception of an input
// is a failure of that input.
class SegmentReader {
 public:
  SegmentReader(std::span<InputFile* const> inputs, std::size_t lookahead);

  // True when every input reads at given offsets, and the reader was not
  // told to read in order.
  bool positioned() const { return positioned_; }
  // Reads every input in file order from now on, from where it stands (the
  // start of the file, for a pass), even one that reads at given offsets:
  // one thread gains nothing from offsets, and on some systems a read at an
  // offset costs more than one in order. Before the first read only.
  // One or two inputs that each show their bytes in place
  // (InputFile::view()) and read at given offsets are then read without a
  // copy by readNext().
  void readInOrder();
  std::size_t inputs() const { return inputs_.size(); }

  // Reads bytes [from, to) past `start` of every input, each into
  // dest[k] + (offset - origin), where `count` positions start at `start`.
  // An input that fails limits what the inputs after it are asked for, so the
  // failing point is the lowest offset that could not be read (the earlier
  // input where two fail at the same offset). Positioned inputs only; any
  // thread.
  RangeRead readAt(std::uint64_t start, std::size_t count, std::size_t from, std::size_t to,
                   unsigned char* const* dest, std::size_t origin) const;

  // Reads the next segment's `count` positions and their lookahead into
  // dest[k], continuing where the segment before left each input: the bytes
  // it read past its positions start this one. Sets at[k] to where input k's
  // bytes are: dest[k], or, where the inputs show them in place, the input's
  // own view of them, valid until the next call. One call at a time, in
  // segment order.
  RangeRead readNext(std::size_t count, unsigned char* const* dest, const unsigned char** at);
  // After the bytes of the last readNext() were used: true where they were
  // the files' own. False where an input shown in place became shorter
  // meanwhile (its view then showed zeros): the segment is then read again
  // into dest (at[k] set to it), and *read says how that went, as
  // readNext() would have.
  bool keptInPlace(std::size_t count, unsigned char* const* dest, const unsigned char** at,
                   RangeRead* read);

 private:
  void weighViews(std::size_t count);
  RangeRead readRange(std::uint64_t start, std::size_t count, std::size_t from, std::size_t to,
                      unsigned char* const* dest, std::size_t origin, bool positioned) const;

  std::vector<InputFile*> inputs_;
  std::size_t lookahead_;
  bool positioned_;
  // For sequential reads: the last lookahead bytes read of each input.
  std::vector<unsigned char> carry_;
  bool first_ = true;
  // Reads in order shown in place where they can be, else read at offsets.
  // Where showing them costs more page faults than reading would cost
  // copies (a part of a file cached in small pieces), reads for a while,
  // then tries views again (the pieces of a file read from the disk grow
  // as it is read on).
  bool viewing_ = false;
  bool inPlace_ = false;           // views tried now
  std::uint64_t viewAgainAt_ = 0;  // where views are tried again, while reading
  std::uint64_t viewedBytes_ = 0;  // of every input, since faultsBefore_
  std::uint64_t faultsBefore_ = 0;
  std::uint64_t next_ = 0;  // where the next segment starts, when viewing
  std::uint64_t last_ = 0;  // where the last one started
  bool viewed_ = false;     // the last one was shown in place
};

}  // namespace vantrel

#endif  // VANTREL_ENGINE_PIPELINE_SEGMENT_READER_H_
