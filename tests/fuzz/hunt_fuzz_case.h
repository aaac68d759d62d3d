// One fuzz case of a hunt: a first snapshot, the edits that make each later
// one, and each step's test, decoded from the fuzzer's bytes; checked by
// running the hunt on the fast path (several threads, small segments, and
// bitmaps where asked) and on the plain definition, in folders of a
// temporary directory, and comparing what every step prints and the whole
// report; then damaging the fast folder's files and using it again.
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
  // Then, with the bytes left: damage done to the fast path's folder, after
  // which opening it, reading it, a step and an undo must fail cleanly or
  // go through (the sanitizers watch).
  struct Damage {
    unsigned file = 0;  // of the folder's files, in name order
    unsigned kind = 0;  // 0: cut at `at`, 1: flip the byte at `at`, 2: grow by `value` bytes,
                        // 3: set the byte at `at` to `value`
    unsigned at = 0;
    unsigned value = 0;
  };
  std::vector<Damage> damage;
};

HuntFuzzCase decodeHuntFuzzInput(const unsigned char* data, std::size_t size);

// Empty when both paths agree at every step; else what differed.
std::string checkHuntFuzzCase(const HuntFuzzCase& fuzzCase);

}  // namespace vantrel::testing

#endif  // VANTREL_TESTS_FUZZ_HUNT_FUZZ_CASE_H_
