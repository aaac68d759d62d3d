// The scan of a hunt step over blocks in memory: which offsets keep which
// encodings. One pass over the bytes serves every encoding: a number is
// looked for through a byte mask of one byte its every match must have (the
// rarest-looking byte of the bits all matches share), the tests against the
// previous step through the mask of bytes that changed, and only the
// offsets those masks leave are tested value by value. The plain path tests
// every encoding at every offset, as huntHolds defines; both give the same
// bits.
//
// For the reading pipeline the scan writes, as its "lines", either records
// of the candidates (sparse: offset and encoding, then the value) or, for
// each 64 offsets, one bitmap word per encoding followed by the snapshot's
// bytes of those offsets (dense; see ScanPlan::changedFloats for the other
// form); the step's writer (hunt_step_writer.h) takes them apart.
#ifndef VANTREL_ENGINE_HUNT_HUNT_SCAN_H_
#define VANTREL_ENGINE_HUNT_HUNT_SCAN_H_

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "engine/hunt/hunt_tests.h"
#include "engine/hunt/hunt_words.h"
#include "engine/hunt/text_scan.h"
#include "engine/pipeline/read_pipeline.h"

namespace vantrel {

// The candidates of a dense earlier step, read from any thread: for each
// word w of 64 offsets, one word per encoding of `layout`, in list order.
class PreviousBits {
 public:
  virtual EncodingSet layout() const = 0;
  // Reads words [firstWord, firstWord + words) of every encoding into
  // `out` (words * popcount(layout) words, interleaved as in the file).
  [[nodiscard]] virtual bool read(std::uint64_t firstWord, std::size_t words,
                                  std::uint64_t* out) = 0;

 protected:
  ~PreviousBits() = default;
};

struct ScanPlan {
  EncodingSet active = 0;  // encodings tested
  EncodingTest tests[kEncodingCount];
  int align = 1;
  // Inputs are [snapshot, previous snapshot's copy] where true, [snapshot].
  bool relation = false;
  // A value is taken at p only where p + width <= limit.
  std::uint64_t limit = 0;
  // The previous step's candidates: null for every offset.
  PreviousBits* previous = nullptr;
  HuntScanPath path = HuntScanPath::Fast;
  // Dense output without the snapshot's bytes (a `same` step that keeps the
  // earlier copy): instead, after each group's words, a count and the
  // records of the float candidates whose bits changed (0 and -0, two NaNs:
  // the same as numbers, not as bytes), so that their values stay exact.
  bool changedFloats = false;
  // The first step's numbers as text, found in the same pass (sparse output
  // only; null for none): a number that starts at p is marked at position
  // p - kTextShift, so that the block that marks it holds the bytes before
  // it, and its records follow that position's (the text encodings' list
  // is a file of its own). The pass's look-ahead is then kTextLookahead,
  // and the numbers that start before kTextShift are the caller's.
  const TextScan* text = nullptr;
  std::uint64_t textEnd = 0;  // the snapshot's size
};

inline constexpr std::size_t kTextShift = 64;
inline constexpr std::size_t kTextLookahead = kTextShift + (kMaxTextNumberChars + 4) * 2;

// The most positions evaluateCandidates takes at once.
inline constexpr std::size_t kEvaluateChunk = 16384;

// Sets rows[e] (for each active encoding; (n + 63) / 64 words) to the
// candidates among positions [offset, offset + n), offset a multiple of 64:
// blocks[0] (and blocks[1] where relation) hold their bytes and 7 more.
// `previousWords`: the previous step's words for these positions, as
// PreviousBits::read gives them, or null for every offset. False, with
// nothing set, where this thread's scratch could not be had.
[[nodiscard]] bool evaluateCandidates(const ScanPlan& plan, const unsigned char* const* blocks,
                                      std::size_t n, std::uint64_t offset,
                                      const std::uint64_t* previousWords,
                                      std::uint64_t* const* rows);

enum class ScanOutput { Sparse, Dense };

// The step's scan for the reading pipeline. Thread scratch is allocated on
// first use in each thread; a shortage of memory, an unreadable previous
// step or an offset out of step is kept and reported by failed().
class HuntSegmentScan final : public SegmentScan {
 public:
  HuntSegmentScan(const ScanPlan& plan, ScanOutput output);

  std::size_t maxLineBytes() const override;
  // Room for the words of a last, partial group of 64 offsets.
  std::size_t leadBytes() const override;
  std::uint64_t mark(const unsigned char* const* blocks, std::size_t count, std::uint64_t offset,
                     std::uint64_t* bits) const override;
  char* format(const unsigned char* const* blocks, const std::uint64_t* bits, std::size_t from,
               std::size_t to, std::uint64_t offset, std::uint64_t firstNumber,
               char* out) const override;

  enum class Trouble { None, OutOfMemory, PreviousUnreadable, Internal };
  Trouble failed() const { return trouble_.load(); }

 private:
  void note(Trouble t) const;
  std::uint64_t markText(const unsigned char* block, std::size_t count, std::uint64_t offset,
                         std::uint64_t* bits) const;
  bool formatText(const TextView& view, std::size_t at, std::uint64_t offset,
                  unsigned char** out) const;
  const ScanPlan& plan_;
  ScanOutput output_;
  int activeCount_;
  mutable std::atomic<Trouble> trouble_{Trouble::None};
};

}  // namespace vantrel

#endif  // VANTREL_ENGINE_HUNT_HUNT_SCAN_H_
