// The hunt's words, below everything else of it: the encodings and their
// sets and names, a step's test as typed, and values as text. The command
// line, the engine and the window all read and write them here.
#ifndef VANTREL_ENGINE_HUNT_HUNT_VOCABULARY_H_
#define VANTREL_ENGINE_HUNT_HUNT_VOCABULARY_H_

#include <cstdint>
#include <optional>
#include <string>

#include "engine/kernels/values.h"

namespace vantrel {

// The encodings, in the order of every list and of the report's lines for
// one offset.
enum class Encoding : int {
  U8,
  I8,
  U16le,
  U16be,
  I16le,
  I16be,
  U24le,
  U24be,
  I24le,
  I24be,
  U32le,
  U32be,
  I32le,
  I32be,
  U64le,
  U64be,
  I64le,
  I64be,
  F32le,
  F32be,
  F64le,
  F64be,
  // Numbers written as text (text_numbers.h): decimal digits in ASCII (and
  // so UTF-8), and in UTF-16LE. A text candidate's width is its text's, and
  // varies from step to step; its value is held as a double.
  Text,
  Text16le,
};
inline constexpr int kEncodingCount = 24;
// The encodings of a fixed width, before the text ones in every list.
inline constexpr int kFixedEncodingCount = 22;

// "u8", "i16be", "f64le", ..., "text", "text16le"
const char* encodingName(Encoding encoding);
// The format of the encoding's values; for a text encoding, that of the
// double its value is held as (a text has no fixed width).
ValueFormat encodingFormat(Encoding encoding);
inline bool isTextEncoding(Encoding e) { return static_cast<int>(e) >= kFixedEncodingCount; }
// The bytes of a value in a fixed-width encoding; for a text encoding, the
// fewest (one character).
inline int encodingWidth(Encoding e) {
  if (isTextEncoding(e)) return e == Encoding::Text ? 1 : 2;
  return encodingFormat(e).width;
}

// A set of encodings: bit e stands for Encoding e.
using EncodingSet = std::uint32_t;
inline constexpr EncodingSet kAllEncodings = (EncodingSet{1} << kEncodingCount) - 1;
inline constexpr EncodingSet kFixedEncodings = (EncodingSet{1} << kFixedEncodingCount) - 1;
inline constexpr EncodingSet kTextEncodings = kAllEncodings & ~kFixedEncodings;
inline bool contains(EncodingSet set, Encoding e) { return (set >> static_cast<int>(e)) & 1; }
inline EncodingSet setOf(Encoding e) { return EncodingSet{1} << static_cast<int>(e); }

// A comma-separated list of names, or the groups "all", "int", "float",
// "text". "text" is the group of both text encodings where `textGroup`
// (a list to follow or show: a number typed may be in either form), and
// the ASCII encoding alone where not (one encoding named, as after
// OFFSET:, and the folder's own list, which encodingNames wrote).
// Nothing, and *problem says which name is wrong, for any other text.
std::optional<EncodingSet> parseEncodings(const std::string& text, std::string* problem,
                                          bool textGroup = true);
// The names of the set in list order, joined by `separator` ("u16be/i16be").
std::string encodingNames(EncodingSet set, const char* separator);

// A step's test, as typed. A number stands, for the integer encodings, for
// itself (decimal, 0x hex, negative) and, for the float and text encodings,
// for the values that round to it at the digits typed (97.5: [97.45, 97.55)).
enum class HuntTestKind { Any, Number, Range, Same, Changed, Up, Down, UpBy, DownBy };

struct HuntTest {
  HuntTestKind kind = HuntTestKind::Any;
  // Number: the number; Range: "A" and "B" of A..B (inclusive); UpBy,
  // DownBy: N. As typed, since each encoding reads them in its own way.
  std::string first, second;
  // The test as typed: "97.5", "10..20", "up:3".
  std::string text;
};

// Nothing, with *problem saying why, for a text that is no test.
std::optional<HuntTest> parseHuntTest(const std::string& text, std::string* problem);
// Whether the test compares with the previous step's value.
bool isRelationTest(const HuntTestKind kind);

// Whether a step may take a test: `any` only at the first step (a later
// step keeps what passes its test), a test that compares with the previous
// value only after it (the first step has none). Each caller says it in its
// own words; this is the one rule.
enum class StepTestFit { Fits, NeedsPrevious, AnyOnlyAtStart };
StepTestFit stepTestFit(HuntTestKind kind, bool firstStep);

// Which scan a step uses: one pass serving every encoding, or the plain
// definition (every encoding, every test, one offset at a time). Both leave
// the same candidates.
enum class HuntScanPath { Fast, Plain };

// The value of `raw` in `encoding` as vantrel-track prints it (64-bit
// decimal, floats in the shortest text that reads back as the same value;
// a text's value as its double).
std::string valueText(std::uint64_t raw, Encoding encoding);

// Parses VALUE for `encoding` (decimal, 0x hex for integers, negative; a
// float for the float and text encodings): its bits (a text's as the double
// nearest it), or nothing with *problem saying why (a value the encoding
// cannot hold).
std::optional<std::uint64_t> parseEncodedValue(const std::string& text, Encoding encoding,
                                               std::string* problem);

}  // namespace vantrel

#endif  // VANTREL_ENGINE_HUNT_HUNT_VOCABULARY_H_
