// Every input in the fuzz corpus, and every input the fuzzer ever found,
// replayed as an ordinary test.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/fuzz/fuzz_case.h"
#include "tests/support/temp_dir.h"

namespace vantrel {
namespace {

TEST(FuzzRegressionTest, EveryKeptInputAgreesWithTheReference) {
  int replayed = 0;
  for (const char* folder : {"corpus", "regressions"}) {
    const std::filesystem::path dir = std::filesystem::path(VANTREL_FUZZ_DIR) / folder;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      if (!entry.is_regular_file() || entry.path().filename().string()[0] == '.') continue;
      SCOPED_TRACE(entry.path().string());
      const std::string bytes = testing::readFile(entry.path().string());
      const auto fuzzCase = testing::decodeFuzzInput(
          reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
      EXPECT_EQ(testing::checkFuzzCase(fuzzCase), "");
      ++replayed;
    }
  }
  EXPECT_GT(replayed, 0) << "the corpus folder should not be empty";
}

}  // namespace
}  // namespace vantrel
