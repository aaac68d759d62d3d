// One fuzz case of a hunt: a first snapshot, the edits that make each later
// one, and each step's test, decoded from the fuzzer's bytes; checked by
// running the hunt on the fast path (several threads, small segments, and
// bitmaps where asked) and on the plain definition, in folders of a
// temporary directory, and comparing what every step prints and the whole
// report.
#ifndef VANTREL_TESTS_FUZZ_HUNT_FUZZ_CASE_H_
#define VANTREL_TESTS_FUZZ_HUNT_FUZZ_CASE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/hunt/hunt.h"

namespace vantrel::testing {

struct HuntFuzzCase {
  EncodingSet encodings = kAllEncodings;
  int align = 1;
  bool bitmaps = false;  // a list limit so small that dense steps keep bitmaps
  std::vector<std::vector<unsigned char>> snapshots;
  std::vector<std::string> tests;  // one per snapshot
};

HuntFuzzCase decodeHuntFuzzInput(const unsigned char* data, std::size_t size);

// Empty when both paths agree at every step; else what differed.
std::string checkHuntFuzzCase(const HuntFuzzCase& fuzzCase);

}  // namespace vantrel::testing

#endif  // VANTREL_TESTS_FUZZ_HUNT_FUZZ_CASE_H_
