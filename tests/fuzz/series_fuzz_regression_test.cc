// Every input of the series fuzz corpus, and every input the series fuzzer
// ever found, replayed as an ordinary test.
#include <gtest/gtest.h>

#include "tests/fuzz/kept_inputs.h"
#include "tests/fuzz/series_fuzz_case.h"

namespace vantrel {
namespace {

TEST(SeriesFuzzRegressionTest, EveryKeptInputAgrees) {
  const int replayed = testing::replayKeptInputs(
      {"series_corpus", "series_regressions"}, [](const unsigned char* data, std::size_t size) {
        return testing::checkSeriesFuzzCase(testing::decodeSeriesFuzzInput(data, size));
      });
  EXPECT_GT(replayed, 0) << "the series corpus folder should not be empty";
}

}  // namespace
}  // namespace vantrel
