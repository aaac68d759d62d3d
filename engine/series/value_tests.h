// The tests of a series run: a value of one format taken at the same offset
// of every file of a series, each file's value tested on its own (a number,
// anything) or against the previous file's (same, changed, up, down, up by
// N, down by N). This is the plain definition of what a series run finds;
// the fast scan (series_scan.h) is tested against it.
#ifndef VANTREL_ENGINE_SERIES_VALUE_TESTS_H_
#define VANTREL_ENGINE_SERIES_VALUE_TESTS_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/kernels/values.h"
#include "engine/text/value_text.h"

namespace vantrel {

enum class TestKind {
  Any,      // anything
  Equal,    // the value is `operand` (its bits)
  Same,     // equal to the previous file's value
  Changed,  // not Same
  Up,       // greater than the previous file's value
  Down,     // less than it
  UpBy,     // exactly `operand` more, without wrap-around (integer types)
  DownBy,   // exactly `operand` less, without wrap-around (integer types)
};

// Whether the test compares with the previous file's value.
inline bool isRelation(TestKind kind) { return kind != TestKind::Any && kind != TestKind::Equal; }

struct FileTest {
  TestKind kind = TestKind::Any;
  // Equal: the value's bits, as rawValueAt gives them; UpBy, DownBy: N.
  std::uint64_t operand = 0;
};

// Everything a position must pass: one test per file, the first of them Any
// or Equal, and the offsets taken (multiples of `align`: 1, 2, 4 or 8).
//
// Floats compare as numbers: Equal and Same hold for 0 and -0 alike, Up and
// Down never hold where a NaN is involved, and two NaNs are the Same (a value
// that stayed NaN has not changed).
struct SeriesTests {
  ValueFormat format;
  int align = 1;
  std::vector<FileTest> tests;
};

// Empty when `series` can be run; else why not.
const char* seriesProblem(const SeriesTests& series);

// Whether `test` holds for `value` after `previous` (raw bits of `format`).
bool testHolds(const FileTest& test, const ValueFormat& format, std::uint64_t previous,
               std::uint64_t value);

// Whether every file's test holds at position i: blocks[k] + i points at
// the value's first byte in file k.
bool seriesHolds(const SeriesTests& series, std::span<const unsigned char* const> blocks,
                 std::size_t i);

// Marks `count` positions of one block, at offsets firstOffset + i: file k's
// bytes for position i are blocks[k][i .. i + width), so each block holds
// count + width - 1 bytes. A position is taken when its offset is a multiple
// of the alignment and, with `allowed` (a bitmap of count bits, bit i of word
// i / 64), its bit is set. Sets bit i of `bits` (word i / 64, least
// significant bit first) where position i is taken and every file's test
// holds, and clears it where not, writing all (count + 63) / 64 words with
// the bits past count clear. Returns the number of matches. Allocates
// nothing. One position at a time: the definition the fast scan
// (series_scan.h) meets.
std::uint64_t markSeriesPlain(const SeriesTests& series,
                              std::span<const unsigned char* const> blocks, std::size_t count,
                              std::uint64_t firstOffset, const std::uint64_t* allowed,
                              std::uint64_t* bits);

}  // namespace vantrel

#endif  // VANTREL_ENGINE_SERIES_VALUE_TESTS_H_
