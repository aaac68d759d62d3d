// Every input of the hunt fuzz corpus, and every input the hunt fuzzer ever
// found, replayed as an ordinary test.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/fuzz/hunt_fuzz_case.h"
#include "tests/support/temp_dir.h"

namespace vantrel {
namespace {

TEST(HuntFuzzRegressionTest, EveryKeptInputAgrees) {
  bool any = false;
  for (const char* folder : {"hunt_corpus", "hunt_regressions"}) {
    const std::filesystem::path dir = std::filesystem::path(VANTREL_FUZZ_DIR) / folder;
    if (!std::filesystem::is_directory(dir)) continue;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      if (!entry.is_regular_file() || entry.path().filename().string()[0] == '.') continue;
      SCOPED_TRACE(entry.path().string());
      const std::string bytes = testing::readFile(entry.path().string());
      const auto fuzzCase = testing::decodeHuntFuzzInput(
          reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
      EXPECT_EQ(testing::checkHuntFuzzCase(fuzzCase), "");
      any = true;
    }
  }
  EXPECT_TRUE(any) << "the hunt corpus folder should not be empty";
}

}  // namespace
}  // namespace vantrel
