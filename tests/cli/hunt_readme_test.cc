// The README's hunt through three saves, run as it stands there: the saves
// are made here, each "$ vantrel-hunt ..." line of the block is run in-process
// and what it prints must be the lines that follow it.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "cli/hunt_app.h"
#include "engine/io/file_access.h"
#include "tests/support/temp_dir.h"

namespace vantrel {
namespace {

using testing::Bytes;
using testing::readFile;
using testing::TempDir;

// A 64-byte save: a day counter at 4, a constant 300 at 8, the gold (u16le)
// at 12, the health (f32le) at 16, and one more field at 24.
Bytes save(std::uint16_t gold, float health, std::uint16_t day) {
  Bytes b(64, 0);
  std::memcpy(b.data(), "SAVE", 4);
  b[4] = static_cast<unsigned char>(day);
  b[8] = 300 & 0xFF;
  b[9] = 300 >> 8;
  b[12] = static_cast<unsigned char>(gold & 0xFF);
  b[13] = static_cast<unsigned char>(gold >> 8);
  std::memcpy(&b[16], &health, 4);
  b[24] = day == 1 ? 250 : 7;
  return b;
}

std::string run(const std::string& command) {
  std::istringstream words(command);
  std::vector<std::string> args;
  for (std::string w; words >> w;) args.push_back(w);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  ::testing::internal::CaptureStdout();
  runHuntCli(static_cast<int>(argv.size()), argv.data(), systemFileAccess());
  // Text mode on Windows ends the lines with CR LF.
  std::string out;
  for (const char c : ::testing::internal::GetCapturedStdout())
    if (c != '\r') out += c;
  return out;
}

// The code blocks of the README's hunt, from its first command to the end of
// its section: the walk through the saves, then what set does with them.
std::vector<std::string> huntBlocks(const std::string& readme) {
  std::vector<std::string> blocks;
  const std::size_t start = readme.find("$ vantrel-hunt start gold monday.sav 300");
  if (start == std::string::npos) return blocks;
  const std::size_t sectionEnd = readme.find("\n## ", start);
  const std::string section = readme.substr(start, sectionEnd - start);
  // The first block is open at `start`; then fences alternate.
  std::size_t at = 0;
  bool inside = true;
  while (at < section.size()) {
    const std::size_t fence = section.find("```", at);
    const std::size_t end = fence == std::string::npos ? section.size() : fence;
    if (inside) {
      std::string block = section.substr(at, end - at);
      if (block.rfind("\n", 0) == 0) block.erase(0, 1);
      if (block.find("$ vantrel-hunt ") != std::string::npos) blocks.push_back(block);
    }
    if (fence == std::string::npos) break;
    at = fence + 3;
    inside = !inside;
  }
  return blocks;
}

TEST(HuntReadmeTest, TheHuntThroughThreeSavesPrintsWhatTheReadmeShows) {
  const std::string readme = readFile(std::string(VANTREL_SOURCE_DIR) + "/README.md");
  const std::vector<std::string> blocks = huntBlocks(readme);
  ASSERT_EQ(blocks.size(), 3u) << "the walk through the saves, set, and set --no-backup";

  TempDir dir;
  dir.write("monday.sav", save(300, 100.0f, 1));
  dir.write("tuesday.sav", save(250, 87.5f, 2));
  dir.write("wednesday.sav", save(200, 61.25f, 3));
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  for (const std::string& block : blocks) {
    std::string printed;
    std::istringstream lines(block);
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("$ ", 0) != 0) continue;
      printed += line + "\n" + run(line.substr(2));
    }
    EXPECT_EQ(printed, block);
  }
  std::filesystem::current_path(before);
  EXPECT_EQ(readFile(dir.file("wednesday.sav")).substr(12, 2), std::string("\x0F\x27", 2));
  EXPECT_TRUE(testing::fileExists(dir.file("wednesday.sav.bak")));
}

}  // namespace
}  // namespace vantrel
