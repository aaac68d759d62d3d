// The worked examples of the README's vantrel-track section, run on the
// saves they describe: every "$ " command line of the section's examples is
// run in-process, and what it prints must be the lines shown below it.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "cli/cli_app.h"
#include "cli/track_app.h"
#include "tests/support/memory_files.h"
#include "tests/support/temp_dir.h"

namespace vantrel {
namespace {

using testing::MemoryFileAccess;

// Two-byte saves: the same filler bytes in each, with the gold at offset 12
// (300, 250, 200, 180) and a decoy at offset 20 (300, 250, 210, 170).
std::string save(std::uint16_t gold, std::uint16_t decoy) {
  std::string bytes(32, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 37 + 11) & 0xFF);
  for (const auto& [at, v] : {std::pair<std::size_t, std::uint16_t>{12, gold}, {20, decoy}}) {
    bytes[at] = static_cast<char>(v & 0xFF);
    bytes[at + 1] = static_cast<char>(v >> 8);
  }
  return bytes;
}

// Sixteen zero bytes with a little-endian float at offset 8.
std::string health(float value) {
  std::string bytes(16, '\0');
  std::memcpy(bytes.data() + 8, &value, sizeof value);
  return bytes;
}

// Two 8 KiB saves for vantrel-compare's examples: the same filler bytes,
// the gold at 4100 (300, then 250) and a counter at 4200 (7, then 0).
std::pair<std::string, std::string> beforeAndAfter() {
  std::string before(8192, '\0');
  for (std::size_t i = 0; i < before.size(); ++i)
    before[i] = static_cast<char>((i * 37 + 11) & 0xFF);
  std::string after = before;
  const auto put = [](std::string& bytes, std::size_t at, std::uint16_t v) {
    bytes[at] = static_cast<char>(v & 0xFF);
    bytes[at + 1] = static_cast<char>(v >> 8);
  };
  put(before, 4100, 300);
  put(after, 4100, 250);
  put(before, 4200, 7);
  put(after, 4200, 0);
  return {before, after};
}

MemoryFileAccess readmeSaves() {
  MemoryFileAccess access;
  std::tie(access.files["before.sav"], access.files["after.sav"]) = beforeAndAfter();
  access.files["monday.sav"] = save(300, 300);
  access.files["tuesday.sav"] = save(250, 250);
  access.files["wednesday.sav"] = save(200, 210);
  access.files["thursday.sav"] = save(180, 170);
  access.files["s1.sav"] = health(100.0f);
  access.files["s2.sav"] = health(87.5f);
  access.files["s3.sav"] = health(61.25f);
  access.files["s4.sav"] = health(61.25f);
  return access;
}

struct Example {
  std::string command;
  std::string shown;  // the lines below it, LF ended
};

// The "$ " lines of the code blocks of the README's vantrel-compare and
// vantrel-track sections, each with the lines shown below it; a command
// that ends in " \\" goes on in the next line.
std::vector<Example> readmeExamples() {
  std::istringstream readme(testing::readFile(std::string(VANTREL_SOURCE_DIR) + "/README.md"));
  std::vector<Example> examples;
  std::string line;
  bool inSection = false, inBlock = false, blockHasCommand = false, goesOn = false;
  while (std::getline(readme, line)) {
    if (line.rfind("## ", 0) == 0)
      inSection = line.rfind("## vantrel-compare", 0) == 0 || line == "## vantrel-track";
    if (!inSection) continue;
    if (line.rfind("```", 0) == 0) {
      inBlock = !inBlock;
      blockHasCommand = false;
    } else if (inBlock && goesOn) {
      const std::size_t text = line.find_first_not_of(' ');
      examples.back().command.push_back(' ');
      examples.back().command.append(line, text == std::string::npos ? line.size() : text);
    } else if (inBlock && line.rfind("$ ", 0) == 0) {
      examples.push_back({line.substr(2), ""});
      blockHasCommand = true;
    } else if (inBlock && blockHasCommand) {
      examples.back().shown += line + "\n";
    }
    goesOn = inBlock && blockHasCommand && line.size() >= 2 &&
             line.compare(line.size() - 2, 2, " \\") == 0;
    if (goesOn) examples.back().command.resize(examples.back().command.size() - 2);
  }
  return examples;
}

std::vector<std::string> words(const std::string& command) {
  std::istringstream in(command);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// What a command prints on standard output, LF line ends.
std::string run(const std::string& command, MemoryFileAccess& access) {
  std::vector<std::string> args = words(command);
  std::string out;
  if (args[0] == "cat") {
    out = access.files.at(args.at(1));
  } else {
    const bool isTrack = args[0] == "build/bin/vantrel-track";
    EXPECT_TRUE(isTrack || args[0] == "build/bin/vantrel-compare") << args[0];
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    ::testing::internal::CaptureStdout();
    const int argc = static_cast<int>(argv.size());
    const int status =
        isTrack ? runTrackCli(argc, argv.data(), access) : runCli(argc, argv.data(), access);
    out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, 0);
  }
  std::string lf;
  for (char c : out)
    if (c != '\r') lf += c;
  return lf;
}

TEST(TrackReadmeTest, EveryExampleShowsWhatTheCommandPrints) {
  const std::vector<Example> examples = readmeExamples();
  ASSERT_GE(examples.size(), 8u) << "the README's vantrel-compare and vantrel-track sections "
                                    "lost their examples";
  MemoryFileAccess access = readmeSaves();
  for (const Example& e : examples) {
    SCOPED_TRACE(e.command);
    EXPECT_EQ(run(e.command, access), e.shown);
  }
}

// The README's usage blocks of both programs are --help's own lines, so
// that they cannot drift apart.
TEST(TrackReadmeTest, TheUsageBlocksAreWhatHelpPrints) {
  const std::string readme = testing::readFile(std::string(VANTREL_SOURCE_DIR) + "/README.md");
  for (const std::string program : {"vantrel-compare", "vantrel-track"}) {
    SCOPED_TRACE(program);
    const std::size_t start = readme.find("```\nUsage: " + program + " ");
    ASSERT_NE(start, std::string::npos) << "the README has no usage block of " << program;
    const std::size_t end = readme.find("```", start + 4);
    const std::string block = readme.substr(start + 4, end - start - 4);
    std::vector<std::string> args = {program, "--help"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    MemoryFileAccess access;
    ::testing::internal::CaptureStdout();
    const int status = program == "vantrel-track" ? runTrackCli(2, argv.data(), access)
                                                  : runCli(2, argv.data(), access);
    const std::string help = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, 0);
    std::istringstream lines(block);
    for (std::string line; std::getline(lines, line);)
      EXPECT_NE(help.find(line + "\n"), std::string::npos) << "not in --help: " << line;
  }
}

}  // namespace
}  // namespace vantrel
