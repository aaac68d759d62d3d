// Every input of the hunt fuzz corpus, and every input the hunt fuzzer ever
// found, replayed as an ordinary test.
#include <gtest/gtest.h>

#include "tests/fuzz/hunt_fuzz_case.h"
#include "tests/fuzz/kept_inputs.h"

namespace vantrel {
namespace {

TEST(HuntFuzzRegressionTest, EveryKeptInputAgrees) {
  const int replayed = testing::replayKeptInputs(
      {"hunt_corpus", "hunt_regressions"}, [](const unsigned char* data, std::size_t size) {
        return testing::checkHuntFuzzCase(testing::decodeHuntFuzzInput(data, size));
      });
  EXPECT_GT(replayed, 0) << "the hunt corpus folder should not be empty";
}

}  // namespace
}  // namespace vantrel
