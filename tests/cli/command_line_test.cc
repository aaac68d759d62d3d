// The one style of every command line: long options shortened as
// getopt_long takes them, the nearest option named for a slip, and --help
// laid out within 79 columns whatever the texts it is given.
#include "cli/command_line.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace vantrel {
namespace {

constexpr OptionSpec kOptions[] = {
    {'w', "width", "N", 1, "the width"},
    {'d', "difference", nullptr, 0, "the values differ"},
    {'z', "zero", "VALUE", 1, "the zero value"},
    {0, "zero-file", "1|2", 1, "which file holds it"},
    {'j', "threads", "N", 1, "the threads"},
    {0, "no-backup", nullptr, 0, "keep no backup"},
};
constexpr ProgramInfo kInfo{"vantrel-test", "-w N FILE", "Tests.", kOptions, ""};

// The options as parsed, "long=value" each, in order; or "refused: WHY".
std::string parsed(const std::vector<std::string>& args) {
  std::string problem;
  const auto line = parseCommandLine(kInfo, args, &problem);
  if (!line) return "refused: " + problem;
  if (line->action == CommandLine::Action::Help) return "help";
  if (line->action == CommandLine::Action::Version) return "version";
  std::string text;
  for (const GivenOption& given : line->options) {
    if (!text.empty()) text += " ";
    text += given.declared->longName;
    for (const std::string& value : given.values) text += "=" + value;
  }
  for (const std::string& operand : line->operands) text += " [" + operand + "]";
  return text;
}

TEST(CommandLineTest, LongOptionsMayBeShortenedToAStartNoOtherShares) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string expected;
  };
  const Case cases[] = {
      {"whole names", {"--width", "2", "--difference"}, "width=2 difference"},
      {"starts", {"--wid", "2", "--diff"}, "width=2 difference"},
      {"one letter where it is enough", {"--w=4", "--d", "a"}, "width=4 difference [a]"},
      {"a start with its value inline", {"--thr=3"}, "threads=3"},
      {"a whole name that starts another is itself", {"--zero", "5"}, "zero=5"},
      {"the longer one by a start of it", {"--zero-f", "2"}, "zero-file=2"},
      {"an ambiguous start names its choices",
       {"--z", "5"},
       "refused: ambiguous option '--z': '--zero' or '--zero-file'"},
      {"the ambiguity as written, without its value",
       {"--ze=5"},
       "refused: ambiguous option '--ze': '--zero' or '--zero-file'"},
      {"a start of --help", {"--he"}, "help"},
      {"a start of --version", {"--vers"}, "version"},
      {"--help anywhere", {"--wid", "2", "--h"}, "help"},
      {"a start given twice is the option twice",
       {"--wid", "2", "--width", "3"},
       "refused: --width is given twice"},
      {"a flag's start takes no value",
       {"--diff=1"},
       "refused: --difference takes no value, not '1'"},
      {"a name longer than any",
       {"--widths", "2"},
       "refused: unknown option '--widths'; did you mean '--width'?"},
      {"two letters swapped",
       {"--widht", "2"},
       "refused: unknown option '--widht'; did you mean '--width'?"},
      {"a letter missing",
       {"--treads", "2"},
       "refused: unknown option '--treads'; did you mean '--threads'?"},
      {"a letter wrong",
       {"--no-backap"},
       "refused: unknown option '--no-backap'; did you mean '--no-backup'?"},
      {"the nearest to a slip of --version",
       {"--verison"},
       "refused: unknown option '--verison'; did you mean '--version'?"},
      {"nothing near", {"--fast"}, "refused: unknown option '--fast'"},
      {"a short word is not a slip of a long one", {"--x"}, "refused: unknown option '--x'"},
      {"an unknown option's value is not named", {"--fats=3"}, "refused: unknown option '--fats'"},
      {"after --, an operand", {"--", "--wid"}, " [--wid]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parsed(c.args), c.expected);
  }
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The words of `text` in order, whatever its line breaks and indents.
std::vector<std::string> wordsOf(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// Texts longer than a line, in every part of the help: each line is cut at
// a space within 79 columns, nothing is lost or reordered, an option's
// description goes on in its column, and a paragraph's cut-off words go
// into its next line rather than onto a short line of their own.
TEST(CommandLineTest, HelpFitsSeventyNineColumnsWhateverItsTexts) {
  constexpr OptionSpec options[] = {
      {0, "align", "A", 1,
       "start: only offsets that are multiples of A: 1, 2, 4 or 8, the alignment of the value"},
      {'j', "threads", "N", 1,
       "threads that read and scan, 1 to 64 (default: the processors this process\n"
       "may use; 1: the calling thread alone, which is the slowest choice of all)"},
  };
  const ProgramInfo info{
      "vantrel-test",
      "start HUNT FILE TEST [--as ENCODINGS] [--align A] [-j N] [--limit N] [--output REPORT]\n"
      "next HUNT FILE TEST",
      "Finds where a number lives in a file without knowing how it is stored: each step takes a\n"
      "new snapshot of the file and keeps the offsets whose value passes the step's test, in "
      "every\n"
      "encoding at once.",
      options,
      "TEST: a number (decimal, 0x hex for integers, negative; for the float encodings it\n"
      "stands for the values that round to it: 97.5 for 97.45 up to 97.55), A..B (inclusive).\n"
      "Exit status: 0 when candidates are left.\n"};
  const std::string help = helpText(info);
  const std::vector<std::string> lines = linesOf(help);
  for (const std::string& line : lines) {
    EXPECT_LE(line.size(), 79u) << line;
    EXPECT_NE(line.back(), ' ') << "a line ends in a space: '" << line << "'";
  }
  std::string all;
  for (const char* part :
       {info.usage, info.summary, options[0].description, options[1].description, info.epilogue})
    all += std::string(part) + " ";
  // The help's words are those texts' in order, with the options' names
  // and --help's and --version's lines among them.
  std::vector<std::string> expected = wordsOf(all), got = wordsOf(help);
  std::vector<std::string> gotOfTexts;
  std::size_t k = 0;
  for (const std::string& word : got)
    if (k < expected.size() && word == expected[k]) gotOfTexts.push_back(expected[k++]);
  EXPECT_EQ(gotOfTexts, expected) << help;

  // The second usage line is a command of its own: it starts a line, under
  // the first.
  EXPECT_NE(help.find("\n                    next HUNT FILE TEST\n"), std::string::npos) << help;
  // A description goes on in its column.
  EXPECT_NE(help.find("\n                        8, the alignment of the value\n"),
            std::string::npos)
      << help;
  // The summary is one paragraph: no line of it is short but its last.
  const std::size_t summaryStart = help.find("Finds where");
  const std::vector<std::string> summary =
      linesOf(help.substr(summaryStart, help.find("\n\n", summaryStart) - summaryStart));
  ASSERT_GE(summary.size(), 2u);
  for (std::size_t i = 0; i + 1 < summary.size(); ++i)
    EXPECT_GT(summary[i].size(), 60u) << "a short line inside the paragraph: " << summary[i];
  // A line that ends a sentence keeps the next one apart.
  EXPECT_NE(help.find("\nExit status: 0 when candidates are left.\n"), std::string::npos) << help;
}

}  // namespace
}  // namespace vantrel
