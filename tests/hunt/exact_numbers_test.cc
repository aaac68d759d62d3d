// Numbers typed with any number of digits, against a model that works in
// exact rational arithmetic from the text itself (exact_numbers_model.py,
// run by the build): for every encoding, which encodings a number, a range,
// up:N or down:N drops, and which values it takes, at each type's limits
// and at the edges of the values a number stands for.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/hunt/hunt_tests.h"

namespace vantrel {
namespace {

std::vector<std::string> fields(const std::string& line) {
  std::vector<std::string> out;
  std::stringstream in(line);
  for (std::string f; std::getline(in, f, '\t');) out.push_back(f);
  return out;
}

int encodingNamed(const std::string& name) {
  for (int e = 0; e < kEncodingCount; ++e)
    if (name == encodingName(static_cast<Encoding>(e))) return e;
  return -1;
}

TEST(ExactNumbersTest, EveryEncodingTakesExactlyTheValuesTheNumberStandsFor) {
  std::ifstream table(VANTREL_EXACT_NUMBERS_TABLE);
  ASSERT_TRUE(table) << "cannot open the model's table " << VANTREL_EXACT_NUMBERS_TABLE;
  std::size_t cases = 0, values = 0, mismatches = 0;
  std::string line, current = "(none)";
  bool compiled = false;
  EncodingTest t;
  auto mismatch = [&](const std::string& what) {
    if (++mismatches <= 40) ADD_FAILURE() << current << ": " << what;
  };
  while (std::getline(table, line)) {
    const std::vector<std::string> f = fields(line);
    if (f.size() == 4 && f[0] == "CASE") {
      ++cases;
      current = f[1] + " as " + f[2];
      const int e = encodingNamed(f[2]);
      ASSERT_GE(e, 0) << line;
      std::string problem;
      const auto test = parseHuntTest(f[1], &problem);
      if (!test) {
        compiled = false;
        mismatch("refused: " + problem);
        continue;
      }
      compiled = compileTest(*test, static_cast<Encoding>(e), &t);
      if (compiled != (f[3] == "0")) mismatch(compiled ? "kept, the model drops it" : "dropped");
    } else if (f.size() == 3 && f[0] == "V") {
      ++values;
      if (!compiled) continue;
      const std::uint64_t raw = std::stoull(f[1], nullptr, 16);
      if (huntHolds(t, 0, raw) != (f[2] == "1"))
        mismatch("value 0x" + f[1] + (f[2] == "1" ? " not taken" : " taken"));
    } else if (f.size() == 4 && f[0] == "P") {
      ++values;
      if (!compiled) continue;
      const std::uint64_t previous = std::stoull(f[1], nullptr, 16),
                          raw = std::stoull(f[2], nullptr, 16);
      if (huntHolds(t, previous, raw) != (f[3] == "1"))
        mismatch("0x" + f[1] + " then 0x" + f[2] + (f[3] == "1" ? " not taken" : " taken"));
    } else {
      FAIL() << "not a line of the model's table: " << line;
    }
  }
  EXPECT_EQ(mismatches, 0u) << "of " << cases << " cases and " << values << " values";
  EXPECT_GT(cases, 0u) << "the model wrote no case";
}

}  // namespace
}  // namespace vantrel
