// A step's test as each encoding reads it, and the plain definition of
// whether it holds: one encoding, one offset at a time. The fast scan
// (hunt_scan.h) is tested against it. The typed tests and values of
// hunt_vocabulary.h are read here too, sharing the reading of a number.
#ifndef VANTREL_ENGINE_HUNT_HUNT_TESTS_H_
#define VANTREL_ENGINE_HUNT_HUNT_TESTS_H_

#include <cstdint>

#include "engine/hunt/hunt_vocabulary.h"
#include "engine/kernels/values.h"
#include "engine/text/exact_decimal.h"

namespace vantrel {

// One step's test for one encoding. Integer bounds are inclusive and hold
// the encoding's own type (signed values sign-extended). Float bounds are
// inclusive too: for a number or a range, the least and greatest values of
// the encoding's type that it takes (a number stands for the values that
// round to it at its last digit typed, a range for those between its two
// numbers, both compared exactly, never through a rounded double); for
// up:N and down:N, the least and greatest doubles among the differences
// that round to N, [byLow, byHigh), which decide where a rounded
// difference cannot.
struct EncodingTest {
  HuntTestKind kind = HuntTestKind::Any;
  bool isFloat = false;
  bool isSigned = false;
  int width = 1;
  ByteOrder order = ByteOrder::Little;
  std::uint64_t unsignedLow = 0, unsignedHigh = 0;
  std::int64_t signedLow = 0, signedHigh = 0;
  double floatLow = 0, floatHigh = 0;
  // UpBy, DownBy on integers: N.
  std::uint64_t by = 0;
  // UpBy, DownBy on floats: the differences that round to N.
  Decimal byLow, byHigh;
  // A text encoding's number or range, on the decimal the text writes:
  // [textLow, textHigh), or [textLow, textHigh] where textHighIncluded.
  bool isText = false;
  Decimal textLow, textHigh;
  bool textHighIncluded = false;
};

// Reads `test` for `encoding`. False where the encoding cannot hold the
// number (300 in u8, -1 in u16le, 1.5 in an integer, a range with no value
// of the encoding in it; an infinity or 0x hex in text): the encoding is
// then dropped. A text encoding reads it as f64le does, its values being
// doubles, and keeps the decimal bounds for textHolds.
bool compileTest(const HuntTest& test, Encoding encoding, EncodingTest* out);

// Whether the test holds for `value` after `previous` (raw bits; `previous`
// is read only by the tests that compare). NaN never passes a number, a
// range, up, down, up:N or down:N; two NaNs are the same.
bool huntHolds(const EncodingTest& test, std::uint64_t previous, std::uint64_t value);

// Whether a text encoding's test holds for the number written `digits`
// ("-97.50", "1e3"; a leading '+' allowed) whose value is the double `value`,
// after `previous` (raw bits): a number or a range compared with the decimal
// exactly (97.5 holds "97.45", not "97.55"), the relations on the values.
bool textHolds(const EncodingTest& test, const std::string& digits, double value,
               std::uint64_t previous);

}  // namespace vantrel

#endif  // VANTREL_ENGINE_HUNT_HUNT_TESTS_H_
