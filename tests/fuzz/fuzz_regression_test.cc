// Every input in the fuzz corpus, and every input the fuzzer ever found,
// replayed as an ordinary test.
#include <gtest/gtest.h>

#include "tests/fuzz/fuzz_case.h"
#include "tests/fuzz/kept_inputs.h"

namespace vantrel {
namespace {

TEST(FuzzRegressionTest, EveryKeptInputAgreesWithTheReference) {
  const int replayed = testing::replayKeptInputs(
      {"corpus", "regressions"}, [](const unsigned char* data, std::size_t size) {
        return testing::checkFuzzCase(testing::decodeFuzzInput(data, size));
      });
  EXPECT_GT(replayed, 0) << "the corpus folder should not be empty";
}

}  // namespace
}  // namespace vantrel
