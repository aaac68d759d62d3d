// libFuzzer target: the fast series run against the plain one and a model
// of the report, and the --within parser against a model of its own. Any
// disagreement aborts with what differed.
#include <cstdio>
#include <cstdlib>

#include "tests/fuzz/series_fuzz_case.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  const auto fuzzCase = vantrel::testing::decodeSeriesFuzzInput(data, size);
  const std::string problem = vantrel::testing::checkSeriesFuzzCase(fuzzCase);
  if (!problem.empty()) {
    std::fprintf(stderr, "vantrel series fuzz: %s (width %d, %zu files)\n", problem.c_str(),
                 fuzzCase.series.format.width, fuzzCase.files.size());
    std::abort();
  }
  return 0;
}
