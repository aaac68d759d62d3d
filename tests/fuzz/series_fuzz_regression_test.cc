// Every input of the series fuzz corpus, and every input the series fuzzer
// ever found, replayed as an ordinary test.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/fuzz/series_fuzz_case.h"
#include "tests/support/temp_dir.h"

namespace vantrel {
namespace {

TEST(SeriesFuzzRegressionTest, EveryKeptInputAgrees) {
  bool any = false;
  for (const char* folder : {"series_corpus", "series_regressions"}) {
    const std::filesystem::path dir = std::filesystem::path(VANTREL_FUZZ_DIR) / folder;
    if (!std::filesystem::is_directory(dir)) continue;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      if (!entry.is_regular_file() || entry.path().filename().string()[0] == '.') continue;
      SCOPED_TRACE(entry.path().string());
      const std::string bytes = testing::readFile(entry.path().string());
      const auto fuzzCase = testing::decodeSeriesFuzzInput(
          reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
      EXPECT_EQ(testing::checkSeriesFuzzCase(fuzzCase), "");
      any = true;
    }
  }
  EXPECT_TRUE(any) << "the series corpus folder should not be empty";
}

}  // namespace
}  // namespace vantrel
