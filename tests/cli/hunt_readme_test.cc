// The README's hunts, run as they stand there: the saves are made here, each
// "$ vantrel-hunt ..." (and "$ vantrel-track ...") line of a block is run
// in-process and what it prints must be the lines that follow it. The first screen's hunt ends with
// a write that keeps a CRC-32 true, checked against the test's own CRC-32.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "cli/hunt_app.h"
#include "cli/track_app.h"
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
  if (args[0] == "vantrel-track")
    runTrackCli(static_cast<int>(argv.size()), argv.data(), systemFileAccess());
  else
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
  // (The text encodings' own walk, further on, has saves of its own.)
  const std::size_t sectionEnd =
      std::min(readme.find("\n## ", start), readme.find("\n### Numbers written as text", start));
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
  dir.write("thursday.sav", save(180, 61.25f, 4));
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

// The README's code block that starts with `firstLine`, up to its closing
// fence; empty when there is none.
std::string readmeBlock(const std::string& readme, const std::string& firstLine) {
  const std::size_t start = readme.find(firstLine);
  if (start == std::string::npos) return "";
  return readme.substr(start, readme.find("```", start) - start);
}

// Runs the "$ " lines of `block` in `dir`, each printed with what it prints,
// up to the first line that starts with `stopAt` (none when empty).
std::string runBlock(const std::string& block, const TempDir& dir, const std::string& stopAt) {
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  std::string printed;
  std::istringstream lines(block);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("$ ", 0) != 0) continue;
    if (!stopAt.empty() && line.rfind(stopAt, 0) == 0) break;
    printed += line + "\n" + run(line.substr(2));
  }
  std::filesystem::current_path(before);
  return printed;
}

// CRC-32 as zlib and PNG compute it (reflected, polynomial 0xEDB88320),
// bit by bit.
std::uint32_t crc32(const unsigned char* data, std::size_t size) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return crc ^ 0xFFFFFFFFu;
}

constexpr std::size_t kSaveSize = 8192;
constexpr std::size_t kGoldAt = 8182;  // u16be
constexpr std::size_t kPriceAt = 40;   // u16be, 300 in every save
constexpr std::size_t kCrcAt = 8188;   // CRC-32 of bytes 0..8187, big-endian

void putU16be(Bytes& b, std::size_t at, unsigned value) {
  b[at] = static_cast<unsigned char>(value >> 8);
  b[at + 1] = static_cast<unsigned char>(value & 0xFF);
}

std::uint32_t storedCrc(const Bytes& b) {
  return static_cast<std::uint32_t>(b[kCrcAt]) << 24 |
         static_cast<std::uint32_t>(b[kCrcAt + 1]) << 16 |
         static_cast<std::uint32_t>(b[kCrcAt + 2]) << 8 | b[kCrcAt + 3];
}

// The first screen's 8 KiB save: capital letters throughout (no two of them
// read as 300 or 250 in any encoding), a header, a price of 300 that stays,
// the gold, and a CRC-32 trailer over everything before it.
Bytes checkedSave(unsigned gold) {
  Bytes b(kSaveSize);
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<unsigned char>('A' + (i * 7) % 26);
  std::memcpy(b.data(), "SAVE", 4);
  putU16be(b, kPriceAt, 300);
  putU16be(b, kGoldAt, gold);
  const std::uint32_t crc = crc32(b.data(), kCrcAt);
  for (int i = 0; i < 4; ++i)
    b[kCrcAt + static_cast<std::size_t>(i)] = static_cast<unsigned char>(crc >> (24 - 8 * i));
  return b;
}

Bytes asBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

const char kFirstScreenStart[] = "$ vantrel-hunt start gold save1.sav 300";
const char kWriteLine[] = "$ vantrel-hunt write ";

// What a newcomer sees before scrolling: what Vantrel is for, the five
// programs, the two make commands, and the hunt down to its write.
TEST(HuntReadmeTest, TheFirstScreenNamesTheProgramsAndShowsAWholeHunt) {
  const std::string readme = readFile(std::string(VANTREL_SOURCE_DIR) + "/README.md");
  std::istringstream lines(readme);
  std::string screen;
  int n = 0;
  for (std::string line; n < 40 && std::getline(lines, line); ++n) screen += line + "\n";
  for (const std::string program :
       {"vantrel-hunt`", "vantrel-hunter`", "vantrel-track`", "vantrel-compare`", "vantrel`"}) {
    SCOPED_TRACE(program);
    EXPECT_NE(screen.find("- `" + program + ": "), std::string::npos) << "no line of its own";
  }
  for (const std::string& shown :
       {std::string("make run "), std::string("make test "), std::string(kFirstScreenStart) + "\n",
        std::string("$ vantrel-hunt next "), std::string("$ vantrel-hunt show "),
        std::string(kWriteLine)}) {
    SCOPED_TRACE(shown);
    EXPECT_NE(screen.find(shown), std::string::npos) << "not in the README's first 40 lines";
  }
  const std::size_t write = screen.find(kWriteLine);
  ASSERT_NE(write, std::string::npos);
  EXPECT_NE(screen.find("\n```", write), std::string::npos) << "the hunt's block ends past line 40";
}

TEST(HuntReadmeTest, TheFirstScreensHuntUpToItsWritePrintsWhatTheReadmeShows) {
  const std::string readme = readFile(std::string(VANTREL_SOURCE_DIR) + "/README.md");
  const std::string block = readmeBlock(readme, kFirstScreenStart);
  ASSERT_FALSE(block.empty()) << "the README has no hunt that starts with " << kFirstScreenStart;
  const std::size_t write = block.find(kWriteLine);
  ASSERT_NE(write, std::string::npos) << "the first screen's hunt has no write";

  TempDir dir;
  dir.write("save1.sav", checkedSave(300));
  dir.write("save2.sav", checkedSave(250));
  EXPECT_EQ(runBlock(block, dir, kWriteLine), block.substr(0, write));
}

// Runs only where the program has `write`; until then it is skipped, saying
// so, and the block's lines above the write are checked by the test before.
TEST(HuntReadmeTest, TheFirstScreensWriteChangesTheGoldAndKeepsTheCrc) {
  std::string help = run("vantrel-hunt --help");
  if (!std::regex_search(help, std::regex(R"((^|\s)write\s+HUNT)")))
    GTEST_SKIP() << "vantrel-hunt write is not in this build (--help lists no 'write HUNT'); "
                    "the README's write lines are checked once it is";

  const std::string readme = readFile(std::string(VANTREL_SOURCE_DIR) + "/README.md");
  const std::string block = readmeBlock(readme, kFirstScreenStart);
  ASSERT_FALSE(block.empty());
  TempDir dir;
  dir.write("save1.sav", checkedSave(300));
  const Bytes original = checkedSave(250);
  dir.write("save2.sav", original);
  EXPECT_EQ(runBlock(block, dir, ""), block);

  const Bytes written = asBytes(readFile(dir.file("save2.sav")));
  ASSERT_EQ(written.size(), kSaveSize);
  Bytes expected = original;
  putU16be(expected, kGoldAt, 9999);
  const std::uint32_t crc = crc32(expected.data(), kCrcAt);
  EXPECT_EQ(storedCrc(written), crc) << "the CRC-32 trailer does not guard the new bytes";
  for (int i = 0; i < 4; ++i)
    expected[kCrcAt + static_cast<std::size_t>(i)] =
        static_cast<unsigned char>(crc >> (24 - 8 * i));
  EXPECT_EQ(written, expected) << "bytes other than the gold and its CRC-32 changed";
  EXPECT_EQ(asBytes(readFile(dir.file("save2.sav.bak"))), original);
}

// The README's walk through two JSON saves: made here as Python's json
// writes them (indent 2), the hero's name growing and the gold a digit.
TEST(HuntReadmeTest, TheTextHuntThroughTwoJsonSavesPrintsWhatTheReadmeShows) {
  const std::string readme = readFile(std::string(VANTREL_SOURCE_DIR) + "/README.md");
  const std::string block = readmeBlock(readme, "$ vantrel-hunt start gold save1.json 999");
  ASSERT_FALSE(block.empty());
  TempDir dir;
  const auto json = [](const std::string& hero, int gold) {
    return "{\n  \"hero\": \"" + hero + "\",\n  \"gold\": " + std::to_string(gold) +
           ",\n  \"bank\": 19990,\n  \"hp\": 97.5\n}";
  };
  dir.write("save1.json", json("Bob", 999));
  dir.write("save2.json", json("Bobby", 1000));
  EXPECT_EQ(runBlock(block, dir, ""), block);
  EXPECT_EQ(readFile(dir.file("save2.json")), json("Bobby", 12345));
  EXPECT_EQ(readFile(dir.file("save2.json.bak")), json("Bobby", 1000));
}

}  // namespace
}  // namespace vantrel
