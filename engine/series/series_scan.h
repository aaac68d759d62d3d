// The fast series scan: the same positions as scanSeriesPlain, found a
// bitmap at a time.
//
// It works on blocks already in memory (one per file, at one absolute
// offset, with width - 1 bytes of look-ahead), apart from reading and from
// writing the report, so that any reader can drive it. Exact numbers reduce
// to a byte mask of the value's low-order byte, same and changed to the
// mask of differing bytes, and up, down, up:N and down:N (which imply a
// change) to that mask too; stretches without a candidate are passed over
// without building a value. Where candidates are many, the tests that need
// values are evaluated for a whole stretch at a time, in loops the compiler
// can vectorise.
#ifndef VANTREL_ENGINE_SERIES_SERIES_SCAN_H_
#define VANTREL_ENGINE_SERIES_SERIES_SCAN_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/series/value_tests.h"

namespace vantrel {

// Same contract as scanSeriesPlain (value_tests.h), and the same result.
// `series` must be valid (seriesProblem empty) with one test per block.
void scanSeriesFast(const SeriesTests& series, std::span<const unsigned char* const> blocks,
                    std::size_t count, std::uint64_t firstOffset, const std::uint64_t* allowed,
                    std::vector<std::uint32_t>* matches);

// The same positions as a bitmap, for a series fixed in advance.
class SeriesMarker {
 public:
  // `series` as for scanSeriesFast; it must outlive the marker.
  explicit SeriesMarker(const SeriesTests& series);

  // Sets bit i of `bits` (word i / 64, least significant bit first) where
  // position i matches and clears it where it does not, writing all
  // (count + 63) / 64 words with the bits past count clear. Returns the
  // number of matches. Allocates nothing and never throws, and may run on
  // several threads at once.
  std::uint64_t mark(std::span<const unsigned char* const> blocks, std::size_t count,
                     std::uint64_t firstOffset, const std::uint64_t* allowed,
                     std::uint64_t* bits) const;

 private:
  const SeriesTests& series_;
  std::vector<std::size_t> order_;  // the files in the order their masks are taken
};

}  // namespace vantrel

#endif  // VANTREL_ENGINE_SERIES_SERIES_SCAN_H_
