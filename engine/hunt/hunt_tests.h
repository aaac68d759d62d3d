// A step's test as each encoding reads it, and the plain definition of
// whether it holds: one encoding, one offset at a time. The fast scan
// (hunt_scan.h) is tested against it. The typed tests and values of
// hunt_vocabulary.h are read here too, sharing the reading of a number.
#ifndef VANTREL_ENGINE_HUNT_HUNT_TESTS_H_
#define VANTREL_ENGINE_HUNT_HUNT_TESTS_H_

#include <cstdint>

#include "engine/hunt/hunt_vocabulary.h"
#include "engine/kernels/values.h"

namespace vantrel {

// One step's test for one encoding. Integer bounds are inclusive and hold
// the encoding's own type (signed values sign-extended); float bounds are
// [low, high) for a number (the values that round to it), [low, high] for a
// range.
struct EncodingTest {
  HuntTestKind kind = HuntTestKind::Any;
  bool isFloat = false;
  bool isSigned = false;
  int width = 1;
  ByteOrder order = ByteOrder::Little;
  std::uint64_t unsignedLow = 0, unsignedHigh = 0;
  std::int64_t signedLow = 0, signedHigh = 0;
  double floatLow = 0, floatHigh = 0;
  bool highInclusive = false;
  // UpBy, DownBy on integers: N.
  std::uint64_t by = 0;
};

// Reads `test` for `encoding`. False where the encoding cannot hold the
// number (300 in u8, -1 in u16le, 1.5 in an integer, a range with no value
// of the encoding in it): the encoding is then dropped.
bool compileTest(const HuntTest& test, Encoding encoding, EncodingTest* out);

// Whether the test holds for `value` after `previous` (raw bits; `previous`
// is read only by the tests that compare). NaN never passes a number, a
// range, up, down, up:N or down:N; two NaNs are the same.
bool huntHolds(const EncodingTest& test, std::uint64_t previous, std::uint64_t value);

}  // namespace vantrel

#endif  // VANTREL_ENGINE_HUNT_HUNT_TESTS_H_
