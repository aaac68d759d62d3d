// Helpers of the hunt's tests: a test as a person types it, parsed (a
// failure of the test that calls it, naming the text and the problem, where
// it does not parse), and random bytes.
#ifndef VANTREL_TESTS_HUNT_PARSED_TEST_H_
#define VANTREL_TESTS_HUNT_PARSED_TEST_H_

#include <gtest/gtest.h>

#include <cstddef>
#include <random>
#include <string>

#include "engine/hunt/hunt_vocabulary.h"
#include "tests/support/temp_dir.h"

namespace vantrel::testing {

inline HuntTest test(const std::string& text) {
  std::string problem;
  const auto t = parseHuntTest(text, &problem);
  EXPECT_TRUE(t.has_value()) << text << ": " << problem;
  return t.value_or(HuntTest{});
}

inline Bytes randomBytes(std::mt19937& rng, std::size_t n) {
  Bytes b(n);
  for (auto& c : b) c = static_cast<unsigned char>(rng());
  return b;
}

}  // namespace vantrel::testing

#endif  // VANTREL_TESTS_HUNT_PARSED_TEST_H_
