// The replay of a fuzzer's kept inputs (its seed corpus and every input it
// ever found failing) as an ordinary test.
#ifndef VANTREL_TESTS_FUZZ_KEPT_INPUTS_H_
#define VANTREL_TESTS_FUZZ_KEPT_INPUTS_H_

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string>

#include "tests/support/temp_dir.h"

namespace vantrel::testing {

// Runs `check` on every file of the folders under VANTREL_FUZZ_DIR (a folder
// that does not exist holds none) and expects it to find nothing wrong (an
// empty text). Returns how many inputs it replayed.
inline int replayKeptInputs(
    std::initializer_list<const char*> folders,
    const std::function<std::string(const unsigned char* data, std::size_t size)>& check) {
  int replayed = 0;
  for (const char* folder : folders) {
    const std::filesystem::path dir = std::filesystem::path(VANTREL_FUZZ_DIR) / folder;
    if (!std::filesystem::is_directory(dir)) continue;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      if (!entry.is_regular_file() || entry.path().filename().string()[0] == '.') continue;
      SCOPED_TRACE(entry.path().string());
      const std::string bytes = readFile(entry.path().string());
      EXPECT_EQ(check(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()), "");
      ++replayed;
    }
  }
  return replayed;
}

}  // namespace vantrel::testing

#endif  // VANTREL_TESTS_FUZZ_KEPT_INPUTS_H_
