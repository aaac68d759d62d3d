// The hunter window's words for what the hunt holds: counts with their digits
// grouped, offsets in lower-case hex as the command line writes them, a
// step's test as the window names it ("up by 5"), what a step left and
// dropped, and sizes. Made from the hunt's types, never from its printed
// text, so that the window reads the same whatever the command line prints.
#ifndef VANTREL_UI_HUNTER_WORDS_H_
#define VANTREL_UI_HUNTER_WORDS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "engine/hunt/hunt.h"

namespace vantrel {

// 1234567 -> "1,234,567".
std::string groupedCount(std::uint64_t count);
// "1 candidate", "1,024 candidates" (any noun with a plain plural in s).
std::string countOf(std::uint64_t count, const char* noun);
// 28 -> "0x1c".
std::string hexOffset(std::uint64_t offset);
// "97", "10..20", "any", "same", "changed", "up", "down", "up by 5".
std::string testWords(const HuntTest& test);
// "u8, i8, u16le".
std::string encodingWords(EncodingSet set);
// "about 46 GB", "about 1.2 MB", "about 300 bytes" (decimal units).
std::string sizeWords(std::uint64_t bytes);

// The count line of what a step left: "3 candidates left in 2 encodings", or,
// when nothing is left, "No candidate is left (before this step: u8, i8)".
std::string leftWords(const StepSummary& summary);
// What a step dropped besides its test, one sentence each: "300 does not
// fit in u8 or i8: they were dropped.", "3 candidates were past the end of
// the file: dropped.", and what moved with the file's layout: "4 candidates
// moved with the file's layout, 4 by 42 bytes further on."
std::vector<std::string> droppedWords(const StepSummary& summary);

}  // namespace vantrel

#endif  // VANTREL_UI_HUNTER_WORDS_H_
