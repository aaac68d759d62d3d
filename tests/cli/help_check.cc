/*
 * Splits captured program output into lines and checks it with gtest expectations. The help check
 * finds each option's line and holds where its description starts to the column of the first
 * option; the version check compares three lines. Both get their lines from linesOf, and a failed
 * ASSERT leaves only the check, so the calling test goes on.
 */
#include "tests/cli/help_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

namespace vantrel::testing {

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    // getline splits at LF alone, so the CR of a CR LF pair is still the last character here.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

void expectHelp(const std::string& out, const std::string& program,
                const std::vector<std::string>& options) {
  const std::vector<std::string> lines = linesOf(out);
  ASSERT_GE(lines.size(), 3u) << out;
  EXPECT_EQ(lines[0].rfind("Usage: " + program + " ", 0), 0u) << lines[0];
  std::size_t column = 0;
  for (const std::string& option : options) {
    // The line that starts (after its indent) with the option or its short
    // form, and holds the option.
    const auto line = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) {
      // npos is ruled out before l[first] is read, as an empty or all-blank line has no such
      // character.
      const std::size_t first = l.find_first_not_of(' ');
      return first != std::string::npos && first >= 2 && l[first] == '-' &&
             l.find(option) != std::string::npos;
    });
    ASSERT_NE(line, lines.end()) << option << " is not in\n" << out;
    // A long option's description may stand on the next line.
    std::size_t at = line->find_first_not_of(' ', line->find(option) + option.size());
    if (at == std::string::npos && line + 1 != lines.end()) at = (line + 1)->find_first_not_of(' ');
    ASSERT_NE(at, std::string::npos) << option << " has no description in\n" << out;
    if (column == 0) column = at;
    EXPECT_EQ(at, column) << "the description of " << option << " in\n" << out;
  }
}

void expectVersion(const std::string& out, const std::string& program) {
  const std::vector<std::string> lines = linesOf(out);
  ASSERT_EQ(lines.size(), 3u) << out;
  EXPECT_EQ(lines[0], program + " (Vantrel) 0.96");
  EXPECT_EQ(lines[1], "Copyright (c) 2026 The Vantrel developers");
  EXPECT_EQ(lines[2].rfind("License MIT", 0), 0u) << lines[2];
}

}  // namespace vantrel::testing
