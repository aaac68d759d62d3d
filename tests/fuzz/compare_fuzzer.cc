// libFuzzer target: the fast engine against the scalar engine and the
// reference model. Any disagreement aborts with what differed.
#include <cstdio>
#include <cstdlib>

#include "tests/fuzz/fuzz_case.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  const auto fuzzCase = vantrel::testing::decodeFuzzInput(data, size);
  const std::string problem = vantrel::testing::checkFuzzCase(fuzzCase);
  if (!problem.empty()) {
    std::fprintf(stderr, "vantrel fuzz: %s (width %d, mode %d, sizes %zu/%zu)\n", problem.c_str(),
                 fuzzCase.request.width, static_cast<int>(fuzzCase.request.mode),
                 fuzzCase.file1.size(), fuzzCase.file2.size());
    std::abort();
  }
  return 0;
}
