// The fast series scan: the same positions as markSeriesPlain, found a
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

// The positions markSeriesPlain marks, for a series fixed in advance.
class SeriesMarker {
 public:
  // `series` must be valid (seriesProblem empty), with one test per block
  // of a call, and outlive the marker.
  explicit SeriesMarker(const SeriesTests& series);

  // The contract of markSeriesPlain (value_tests.h), and the same bits.
  // Allocates nothing and never throws, and may run on several threads at
  // once.
  std::uint64_t mark(std::span<const unsigned char* const> blocks, std::size_t count,
                     std::uint64_t firstOffset, const std::uint64_t* allowed,
                     std::uint64_t* bits) const;

 private:
  const SeriesTests& series_;
  std::vector<std::size_t> order_;  // the files in the order their masks are taken
};

}  // namespace vantrel

#endif  // VANTREL_ENGINE_SERIES_SERIES_SCAN_H_
