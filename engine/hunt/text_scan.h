// The first step's search for numbers written as text: every whole number
// (text_numbers.h) of a block of the snapshot that passes its encoding's
// test. The block's bytes are classed into bitmaps (digits, signs, zero
// bytes) by the vector kernels, and only the places a number may start at are read;
// for a number or a range, a run of digits too short or too long for the
// bounds is passed over unread, so that a binary snapshot, which has many
// digits and few numbers that pass, costs little more than its reading.
#ifndef VANTREL_ENGINE_HUNT_TEXT_SCAN_H_
#define VANTREL_ENGINE_HUNT_TEXT_SCAN_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/hunt/hunt_tests.h"
#include "engine/hunt/text_numbers.h"

namespace vantrel {

// A number that passed: its first byte in the view, its encoding, its value.
struct TextHit {
  std::size_t at = 0;
  Encoding encoding = Encoding::Text;
  double value = 0;
};

// Bitmaps of a range's bytes, kept by a caller between blocks so that
// their memory is reused.
struct TextClasses {
  std::size_t from = 0, n = 0;
  std::vector<std::uint64_t> digits, signs, zeros, marks;
};

class TextScan {
 public:
  // The text encodings of `active`, each with tests[e]. `plain`: every byte
  // read as findTextNumbers does, with no bitmap (the plain path).
  TextScan(const EncodingTest* tests, EncodingSet active, bool plain);

  EncodingSet active() const { return active_; }
  int count() const { return count_; }

  // Appends to *out the numbers that start at a byte in [from, to) of the
  // view and pass, in order of place, then encoding. The view should hold
  // textContextBytes(TextForm::Utf16le) beyond `to` and 8 bytes before
  // `from` where the file goes on; a place it cannot decide is no number.
  // May throw std::bad_alloc.
  void find(const TextView& view, std::size_t from, std::size_t to, TextClasses* scratch,
            std::vector<TextHit>* out) const;
  // The same numbers as records of a text list appended to *out: each
  // number's key (its place + `base`, its encoding) and its value's bits.
  // May throw std::bad_alloc.
  void findRecords(const TextView& view, std::size_t from, std::size_t to, std::uint64_t base,
                   TextClasses* scratch, std::vector<unsigned char>* out) const;

  // Whether a number of encoding `e` starts at `at` of the view and
  // passes, as find() tells; its value in *value.
  bool holdsAt(const TextView& view, std::size_t at, Encoding e, double* value) const;

 private:
  // Calls take(at, encoding, value) for each number find() finds, in its order.
  template <typename Take>
  void each(const TextView& view, std::size_t from, std::size_t to, TextClasses* scratch,
            Take take) const;
  int leastDigits(Encoding e) const;
  bool passes(const TextView& view, const TextNumber& n, Encoding e) const;

  const EncodingTest* tests_;
  EncodingSet active_;
  int count_;
  bool plain_;
};

}  // namespace vantrel

#endif  // VANTREL_ENGINE_HUNT_TEXT_SCAN_H_
