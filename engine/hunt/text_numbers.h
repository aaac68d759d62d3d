// Numbers stored as text, as programs print them: decimal digits in ASCII
// (and so UTF-8) or in UTF-16LE, with an optional sign, fraction and
// exponent. What is a number, what it is worth, and the text that writes a
// new value the way the old one was written.
//
// A number is a whole number of the text, never a part of a longer one:
//   [+-] digits [. digits] [(e|E) [+-] digits]
// taken as far as it goes, and
//   - not preceded by a digit or '.', nor by the 'e' or the 'e' and sign of
//     an exponent after a digit ("1300" holds no 300, "1e5" no 5);
//   - with a sign only where the sign follows no letter, digit, '.' or '_'
//     ("x=-5" holds -5, "2020-05" holds 2020 and 05, not -05);
//   - not followed by '.' and a digit ("1.2.3" holds no number);
//   - at most kMaxTextNumberChars characters long.
// In UTF-16LE the characters are 16-bit units, and only units below 0x80
// are digits, signs, letters or points.
#ifndef VANTREL_ENGINE_HUNT_TEXT_NUMBERS_H_
#define VANTREL_ENGINE_HUNT_TEXT_NUMBERS_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/hunt/offset_map.h"

namespace vantrel {

enum class TextForm { Ascii, Utf16le };

inline constexpr std::size_t kMaxTextNumberChars = 40;
inline int textUnitBytes(TextForm form) { return form == TextForm::Ascii ? 1 : 2; }
// Bytes a view must hold before the first and after the last place looked
// at, for every answer to be decided.
inline std::size_t textContextBytes(TextForm form) {
  return (kMaxTextNumberChars + 4) * static_cast<std::size_t>(textUnitBytes(form));
}

// Bytes of a snapshot: data[0, size), with whether they start and end the
// file (beyond an edge that is not the file's, nothing is known).
struct TextView {
  const unsigned char* data = nullptr;
  std::size_t size = 0;
  bool atFileStart = true;
  bool atFileEnd = true;
};

// One number, as written.
struct TextNumber {
  std::size_t at = 0;     // in the view: its first byte (the sign, or a digit)
  std::size_t bytes = 0;  // its length in bytes
  double value = 0;
  bool plus = false;  // written with '+'
  bool negative = false;
  int integerDigits = 0;      // before the point, leading zeros included
  bool leadingZeros = false;  // "007", not "0" or "0.5"
  int fractionDigits = 0;
  bool exponent = false;
  long exponentValue = 0;
};

enum class TextRead {
  Number,     // a whole number starts at the place
  None,       // none does
  Undecided,  // the view ends before the answer is known
};

// Whether a whole number starts at byte `at` of the view, and which. A
// number whose value a double cannot hold (1e400) is none.
TextRead readTextNumber(const TextView& view, std::size_t at, TextForm form, TextNumber* out);

// Calls found(const TextNumber&) for every whole number that starts at a
// byte in [from, to), in order (both parities in UTF-16LE). The view should
// hold textContextBytes(form) on either side where the file goes on;
// *undecided counts the places that it could not decide for want of them.
template <typename Found>
void findTextNumbers(const TextView& view, std::size_t from, std::size_t to, TextForm form,
                     Found found, std::uint64_t* undecided) {
  const std::size_t step = static_cast<std::size_t>(textUnitBytes(form));
  for (std::size_t p = from; p < to && p + step <= view.size; ++p) {
    const unsigned char c = view.data[p];
    // Only a digit or a sign starts a number (in UTF-16LE, its low byte).
    if (!((c >= '0' && c <= '9') || c == '+' || c == '-')) continue;
    if (step == 2 && view.data[p + 1] != 0) continue;
    TextNumber n;
    switch (readTextNumber(view, p, form, &n)) {
      case TextRead::Number:
        found(n);
        break;
      case TextRead::Undecided:
        ++*undecided;
        break;
      case TextRead::None:
        break;
    }
  }
}

// The whole number that ends just before byte `end` of the view, if one
// does (as readTextNumber would find it at its start).
TextRead readTextNumberEndingAt(const TextView& view, std::size_t end, TextForm form,
                                TextNumber* out);

// A text number of the old snapshot at its new place, from where its sides
// are found again (OffsetMap::sides for its offset and length, as offsets
// in the view): the number that starts where its start went, or else the
// one that ends where its end went (a number whose preceding bytes changed
// too, and which grew or shrank). False where neither holds a number: the
// old place is then tested, as for any value.
bool followTextNumber(const OffsetMap::Sides& sides, const TextView& view, TextForm form,
                      TextNumber* out);

// The bytes that write the number `typed` (decimal, as a person types it:
// sign, digits, fraction, exponent; or 0x hex) in place of `old`, as the
// program wrote `old`: in its form, without an exponent, with a '+' where it
// had one, with its leading zeros' width ("007"), and with at least the
// fraction digits it had (more where the value needs them: 97.25 written
// over 97.5). False, with *problem saying why, for a text that is no finite
// number.
bool textReplacement(const TextNumber& old, TextForm form, const std::string& typed,
                     std::string* bytes, std::string* problem);

}  // namespace vantrel

#endif  // VANTREL_ENGINE_HUNT_TEXT_NUMBERS_H_
