// libFuzzer target: a hunt on the fast path against the plain definition,
// step by step. Any disagreement aborts with what differed.
#include <cstdio>
#include <cstdlib>

#include "tests/fuzz/hunt_fuzz_case.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  const auto fuzzCase = vantrel::testing::decodeHuntFuzzInput(data, size);
  const std::string problem = vantrel::testing::checkHuntFuzzCase(fuzzCase);
  if (!problem.empty()) {
    std::fprintf(stderr, "vantrel hunt fuzz: %s\n", problem.c_str());
    std::abort();
  }
  return 0;
}
