// The hunter window's logic over the real hunt (HuntLibraryPort) on small
// files in a temporary folder: a whole hunt from New hunt to Write and
// Export, the errors a person meets (a file missing, a value an encoding
// cannot hold), Cancel, and a window opened again on the kept hunt.
#include "ui/hunter_library_port.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <filesystem>
#include <string>

#include "tests/support/system_reasons.h"
#include "tests/support/temp_dir.h"
#include "tests/ui/hunter_fakes.h"
#include "ui/hunter_controls.h"
#include "ui/hunter_window.h"
#include "ui/hunter_words.h"

namespace vantrel {
namespace {

using testing::Bytes;
using testing::FakeHunterServices;
using testing::readFile;
using testing::TempDir;

// 64 bytes of filler with `value` as u16be at offset 22: a value whose
// encoding the hunt has to find, among neighbours that do not move with it.
Bytes saveWith(unsigned value) {
  // The filler goes up by 7 from byte to byte and wraps at 256, so it is the same on each call.
  // 300 is 0x012C, so byte 22 becomes 0x01 and byte 23 becomes 0x2C. Two saves with different
  // values differ in those two bytes at most, and bits of a value above 65535 would be cut off.
  Bytes bytes(64);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * 7 + 3);
  bytes[22] = static_cast<unsigned char>(value >> 8);
  bytes[23] = static_cast<unsigned char>(value & 0xFF);
  return bytes;
}

// CRC-32 as zlib computes it (reflected, polynomial 0xEDB88320), bit by bit.
std::uint32_t crc32Of(const unsigned char* data, std::size_t size) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return crc ^ 0xFFFFFFFFu;
}

// saveWith(value) whose last 4 bytes are the CRC-32 of the 60 before them,
// little-endian.
constexpr std::size_t kCrcAt = 60;
Bytes checkedSaveWith(unsigned value) {
  Bytes bytes = saveWith(value);
  const std::uint32_t crc = crc32Of(bytes.data(), kCrcAt);
  for (std::size_t i = 0; i < 4; ++i)
    bytes[kCrcAt + i] = static_cast<unsigned char>(crc >> (8 * i));
  return bytes;
}

class HunterLibraryPortTest : public ::testing::Test {
 public:
  // Members are built in the order they are declared, whatever this list says: dir has to come
  // before hunts, and fake, port and hunts before the window that is given them. The window is
  // declared last, so it is also the first to be destroyed.
  HunterLibraryPortTest() : hunts((dir.path() / "hunts").string()), window(fake, port, hunts) {
    window.open();
    // The later snapshots are written under this same name, so the File field can stay as it is
    // from step to step.
    save = dir.write("save.dat", saveWith(300));
    fake.texts[IDC_H_FILE] = save;
  }
  // Sets the test on every call, because a finished step moves the choice to Same for the next
  // one. The command returns once the step has ended, so results can be read straight after it.
  void step(int button, TestChoice test, const std::string& value) {
    fake.choices[IDC_H_TEST] = static_cast<int>(test);
    fake.texts[IDC_H_VALUE] = value;
    window.command(button);
  }
  // Joins as many cells as the list has columns now, so the text grows by one value with each step
  // of the hunt.
  std::string rowText(std::uint64_t row) {
    std::string text;
    for (std::size_t c = 0; c < fake.columns.size(); ++c) {
      if (c) text += ' ';
      text += window.cellText(row, static_cast<int>(c));
    }
    return text;
  }

  TempDir dir;
  std::string hunts, save;
  FakeHunterServices fake;
  HuntLibraryPort port;
  HunterWindow window;
};

TEST_F(HunterLibraryPortTest, AWholeHuntFindsTheValueWritesItAndExports) {
  step(IDC_H_NEW, TestChoice::Value, "300");
  ASSERT_TRUE(fake.messages.empty()) << fake.messages[0].text;
  ASSERT_FALSE(window.huntFolder().empty());
  EXPECT_GT(fake.rows, 0u);
  ASSERT_FALSE(fake.bars.empty());
  EXPECT_EQ(fake.bars.back().position, fake.bars.back().maximum) << "a finished step fills the bar";

  dir.write("save.dat", saveWith(250));
  step(IDC_H_NEXT, TestChoice::DownBy, "50");
  ASSERT_TRUE(fake.messages.empty()) << fake.messages[0].text;
  dir.write("save.dat", saveWith(200));
  step(IDC_H_NEXT, TestChoice::Value, "200");
  ASSERT_TRUE(fake.messages.empty()) << fake.messages[0].text;
  // u16be and i16be hold the same bytes; both stay.
  ASSERT_EQ(fake.rows, 2u) << fake.texts[IDC_H_COUNT];
  EXPECT_EQ(rowText(0), "22 0x16 u16be 300 250 200 200");
  EXPECT_EQ(rowText(1), "22 0x16 i16be 300 250 200 200");
  EXPECT_EQ(fake.texts[IDC_H_COUNT], "2 candidates left in 2 encodings");
  EXPECT_EQ(fake.texts[IDC_H_STEP], "Step 3: 200, on " + save);

  fake.selected = 0;
  fake.texts[IDC_H_WRITE_VALUE] = "9999";
  window.command(IDC_H_WRITE);
  ASSERT_TRUE(fake.messages.empty()) << fake.messages[0].text;
  Bytes expected = saveWith(9999);
  EXPECT_EQ(readFile(save), std::string(expected.begin(), expected.end()));
  const Bytes old = saveWith(200);
  EXPECT_EQ(readFile(save + ".bak"), std::string(old.begin(), old.end()));
  EXPECT_EQ(window.cellText(0, 6), "9999") << "Now: the value in the file as it is";
  EXPECT_EQ(fake.texts[IDC_H_STATUS], "Wrote 9999 at 0x16 as u16be into " + save +
                                          "; no checksum was found to keep; the old file is kept "
                                          "as " +
                                          save + ".bak.");

  // Undo takes the write back: the file is as the last step saw it.
  window.command(IDC_H_UNDO);
  ASSERT_TRUE(fake.messages.empty()) << fake.messages[0].text;
  EXPECT_EQ(readFile(save), std::string(old.begin(), old.end()));
  EXPECT_EQ(window.cellText(0, 6), "200");
  EXPECT_EQ(fake.texts[IDC_H_STEP], "Step 3: 200, on " + save) << "the steps stay";

  const std::string report = dir.file("candidates.txt");
  fake.chooserAnswers = {report};
  window.command(IDC_H_EXPORT);
  ASSERT_TRUE(fake.messages.empty()) << fake.messages[0].text;
  EXPECT_EQ(readFile(report),
            "##\tOffset\tEncoding\tStep1\tStep2\tStep3\r\n"
            "1\t22\tu16be\t300\t250\t200\r\n"
            "2\t22\ti16be\t300\t250\t200\r\n");
}

// A number stored as text: found, shown, written with a digit more (the file
// grows), and its Now read as the text it is, not as the bytes of a double.
TEST_F(HunterLibraryPortTest, ANumberAsTextIsShownAndWrittenAsText) {
  const std::string text = "{\"name\": \"Ann\", \"gold\": 300, \"level\": 7}";
  dir.write("save.dat", text);
  step(IDC_H_NEW, TestChoice::Value, "300");
  ASSERT_TRUE(fake.messages.empty()) << fake.messages[0].text;
  ASSERT_EQ(fake.rows, 1u) << fake.texts[IDC_H_COUNT];
  const std::size_t at = text.find("300");
  EXPECT_EQ(rowText(0), "24 0x18 text 300 300");
  ASSERT_EQ(at, 24u);

  fake.selected = 0;
  fake.texts[IDC_H_WRITE_VALUE] = "1000";
  window.command(IDC_H_WRITE);
  ASSERT_TRUE(fake.messages.empty()) << fake.messages[0].text;
  std::string written = text;
  written.replace(at, 3, "1000");
  EXPECT_EQ(readFile(save), written);
  EXPECT_EQ(window.cellText(0, 4), "1000") << "Now: the text in the file as it is";
}

TEST_F(HunterLibraryPortTest, ErrorsNameTheFileAndTheReasonAndKeepTheHunt) {
  step(IDC_H_NEW, TestChoice::Value, "300");
  ASSERT_TRUE(fake.messages.empty()) << fake.messages[0].text;
  const std::uint64_t rows = fake.rows;
  struct Case {
    const char* name;
    std::string file;
    int button;
    const char* writeValue;  // for Write
    std::vector<std::string> says;
  };
  const std::string gone = dir.file("gone.dat");
  const Case cases[] = {
      {"a missing snapshot", gone, IDC_H_NEXT, "", {"gone.dat", testing::missingFileReason()}},
      {"a value the encoding cannot hold", save, IDC_H_WRITE, "70000", {"70000"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake.messages.clear();
    fake.texts[IDC_H_FILE] = c.file;
    fake.choices[IDC_H_TEST] = static_cast<int>(TestChoice::Same);
    fake.selected = 0;
    fake.texts[IDC_H_WRITE_VALUE] = c.writeValue;
    window.command(c.button);
    ASSERT_EQ(fake.messages.size(), 1u);
    for (const std::string& word : c.says)
      EXPECT_NE(fake.messages[0].text.find(word), std::string::npos) << fake.messages[0].text;
    EXPECT_EQ(fake.rows, rows);
    EXPECT_EQ(fake.texts[IDC_H_STEP], "Step 1: 300, on " + save);
  }
  const Bytes untouched = saveWith(300);
  EXPECT_EQ(readFile(save), std::string(untouched.begin(), untouched.end()));

  // A file that no longer holds the last step's value is not written into.
  const Bytes moved = saveWith(301);
  dir.write("save.dat", moved);
  fake.messages.clear();
  fake.texts[IDC_H_WRITE_VALUE] = "1";
  window.command(IDC_H_WRITE);
  ASSERT_EQ(fake.messages.size(), 1u);
  EXPECT_NE(fake.messages[0].text.find("save.dat"), std::string::npos) << fake.messages[0].text;
  EXPECT_EQ(readFile(save), std::string(moved.begin(), moved.end()));
}

// A save guarded by a CRC-32: the write keeps it true, and the status names
// it as the command line does.
TEST_F(HunterLibraryPortTest, AWriteKeepsTheChecksumAndSaysSo) {
  const auto bytesOf = [](const Bytes& b) { return std::string(b.begin(), b.end()); };
  dir.write("save.dat", checkedSaveWith(300));
  step(IDC_H_NEW, TestChoice::Value, "300");
  dir.write("save.dat", checkedSaveWith(250));
  step(IDC_H_NEXT, TestChoice::Value, "250");
  ASSERT_TRUE(fake.messages.empty()) << fake.messages[0].text;
  ASSERT_EQ(fake.rows, 2u) << fake.texts[IDC_H_COUNT];
  fake.selected = 0;
  fake.texts[IDC_H_WRITE_VALUE] = "9999";
  window.command(IDC_H_WRITE);
  ASSERT_TRUE(fake.messages.empty()) << fake.messages[0].text;
  const Bytes written = checkedSaveWith(9999);
  EXPECT_EQ(readFile(save), bytesOf(written)) << "the value and its CRC-32";
  EXPECT_EQ(readFile(save + ".bak"), bytesOf(checkedSaveWith(250)));
  EXPECT_EQ(fake.texts[IDC_H_STATUS],
            "Wrote 9999 at 0x16 as u16be into " + save +
                "; kept the CRC-32 (little-endian) at 60 (0x3c) over 0..59; the old file is kept "
                "as " +
                save + ".bak.");
}

// Write to... goes through the hunt's own write with the picked file as its
// target: a copy that holds the last step's values is written (its checksums,
// its backup); a picked file that is missing, or that holds other values,
// fails with the hunt's message naming it, and nothing changes anywhere.
TEST_F(HunterLibraryPortTest, WriteToChecksThePickedFileAsWriteChecksTheLastStepsFile) {
  step(IDC_H_NEW, TestChoice::Value, "300");
  dir.write("save.dat", saveWith(250));
  step(IDC_H_NEXT, TestChoice::Value, "250");
  ASSERT_TRUE(fake.messages.empty()) << fake.messages[0].text;
  ASSERT_EQ(fake.rows, 2u);
  const auto bytesOf = [](unsigned value) {
    const Bytes b = saveWith(value);
    return std::string(b.begin(), b.end());
  };
  const std::string copy = dir.write("copy.dat", saveWith(250));
  const std::string other = dir.write("other.dat", saveWith(251));
  const std::string gone = dir.file("gone.dat");
  fake.selected = 0;
  fake.texts[IDC_H_WRITE_VALUE] = "9999";

  struct Case {
    const char* name;
    std::string picked;
    std::vector<std::string> says;
  };
  const Case refused[] = {
      {"a missing file", gone, {"\"" + gone + "\"", testing::missingFileReason()}},
      {"a file with other values",
       other,
       {"\"" + other + "\" no longer holds the values of step 2", "it is 251"}},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    fake.messages.clear();
    fake.chooserAnswers = {c.picked};
    window.command(IDC_H_WRITE_TO);
    ASSERT_EQ(fake.messages.size(), 1u);
    EXPECT_EQ(fake.messages[0].icon, MessageIcon::Stop);
    for (const std::string& word : c.says)
      EXPECT_NE(fake.messages[0].text.find(word), std::string::npos) << fake.messages[0].text;
    EXPECT_FALSE(std::filesystem::exists(gone));
    EXPECT_EQ(readFile(other), bytesOf(251));
    EXPECT_EQ(readFile(save), bytesOf(250));
    EXPECT_FALSE(std::filesystem::exists(c.picked + ".bak"));
  }

  fake.messages.clear();
  fake.chooserAnswers = {copy};
  window.command(IDC_H_WRITE_TO);
  ASSERT_TRUE(fake.messages.empty()) << fake.messages[0].text;
  EXPECT_EQ(readFile(copy), bytesOf(9999));
  EXPECT_EQ(readFile(copy + ".bak"), bytesOf(250));
  EXPECT_EQ(readFile(save), bytesOf(250)) << "the last step's file is not touched";
  EXPECT_FALSE(std::filesystem::exists(save + ".bak"));
  EXPECT_EQ(fake.texts[IDC_H_STATUS], "Wrote 9999 at 0x16 as u16be into " + copy +
                                          "; no checksum was found to keep; the old file is kept "
                                          "as " +
                                          copy + ".bak.");
  window.command(IDC_H_UNDO);
  ASSERT_TRUE(fake.messages.empty()) << fake.messages[0].text;
  EXPECT_EQ(readFile(copy), bytesOf(250)) << "Undo put the copy's backup back";
  EXPECT_FALSE(std::filesystem::exists(copy + ".bak"));

  // Write, as ever, into the last step's file.
  window.command(IDC_H_WRITE);
  ASSERT_TRUE(fake.messages.empty()) << fake.messages[0].text;
  EXPECT_EQ(readFile(save), bytesOf(9999));
  EXPECT_EQ(readFile(copy), bytesOf(250));
}

// The window says what a step left in its own words, made from the step's
// summary as the hunt hands it over: none of the lines the command line
// prints shows in it, so that a change of their wording changes nothing in
// the window.
TEST_F(HunterLibraryPortTest, TheWindowSaysWhatAStepLeftInItsOwnWords) {
  // u8 alone: nothing can be found, and nothing is read.
  fake.choices[IDC_H_ENCODINGS] = static_cast<int>(EncodingsChoice::List);
  fake.ticks[IDC_H_ENCODING_LIST] = {listEntryOf(Encoding::U8)};
  step(IDC_H_NEW, TestChoice::Value, "300");
  ASSERT_EQ(fake.messages.size(), 1u);
  EXPECT_NE(fake.messages[0].text.find("300 does not fit in any of the encodings chosen (u8)"),
            std::string::npos)
      << fake.messages[0].text;
  EXPECT_TRUE(window.huntFolder().empty());
  // Every encoding: the ones that cannot hold it are named, the rest go on.
  fake.messages.clear();
  fake.choices[IDC_H_ENCODINGS] = static_cast<int>(EncodingsChoice::All);
  step(IDC_H_NEW, TestChoice::Value, "300");
  ASSERT_TRUE(fake.messages.empty()) << fake.messages[0].text;
  EXPECT_GT(fake.rows, 0u);
  EXPECT_EQ(fake.texts[IDC_H_STATUS], "300 does not fit in u8, i8: they were dropped.");
  HuntSummary kept;
  ASSERT_TRUE(port.load(window.huntFolder(), kept).ok());
  EXPECT_EQ(fake.texts[IDC_H_COUNT],
            countOf(kept.candidates, "candidate") + " left in " +
                countOf(static_cast<std::uint64_t>(std::popcount(kept.last.left)), "encoding"));
  const std::string printed = kept.last.text();
  ASSERT_FALSE(printed.empty());
  for (std::size_t start = 0; start < printed.size();) {
    const std::size_t end = printed.find('\n', start);
    const std::string line = printed.substr(start, end - start);
    SCOPED_TRACE(line);
    for (int id : {IDC_H_STATUS, IDC_H_COUNT, IDC_H_STEP})
      EXPECT_EQ(fake.texts[id].find(line), std::string::npos) << fake.texts[id];
    start = end == std::string::npos ? printed.size() : end + 1;
  }
}

// A value whose place moves with the file's layout (ten bytes inserted in
// front of it): the window says what moved in its own words and shows the
// candidate's offset at each step where it changed.
TEST_F(HunterLibraryPortTest, AValueThatMovesIsFollowedAndItsOffsetsShown) {
  auto layout = [](unsigned value, std::size_t inserted) {
    Bytes bytes;
    std::uint32_t x = 12345;
    for (std::size_t i = 0; i < 4096; ++i) {
      if (i == 100) bytes.insert(bytes.end(), inserted, static_cast<unsigned char>('n'));
      x = x * 1103515245u + 12345u;
      bytes.push_back(static_cast<unsigned char>(x >> 24));
    }
    bytes[2000 + inserted] = static_cast<unsigned char>(value >> 8);
    bytes[2001 + inserted] = static_cast<unsigned char>(value & 0xFF);
    return bytes;
  };
  dir.write("save.dat", layout(300, 0));
  fake.choices[IDC_H_ENCODINGS] = static_cast<int>(EncodingsChoice::List);
  fake.ticks[IDC_H_ENCODING_LIST] = {listEntryOf(Encoding::U16be)};
  step(IDC_H_NEW, TestChoice::Value, "300");
  ASSERT_TRUE(fake.messages.empty()) << fake.messages[0].text;
  dir.write("save.dat", layout(250, 10));
  step(IDC_H_NEXT, TestChoice::Value, "250");
  ASSERT_TRUE(fake.messages.empty()) << fake.messages[0].text;
  ASSERT_EQ(fake.rows, 1u);
  EXPECT_NE(fake.texts[IDC_H_STATUS].find(
                "1 candidate moved with the file's layout, 1 by 10 bytes further on."),
            std::string::npos)
      << fake.texts[IDC_H_STATUS];
  const std::string row = rowText(0);
  EXPECT_NE(row.find("300 at 0x7d0"), std::string::npos) << row;
  EXPECT_NE(row.find("250 at 0x7da"), std::string::npos) << row;
}

TEST_F(HunterLibraryPortTest, CancelLeavesTheHuntAtItsStepAndAReopenedWindowGoesOn) {
  fake.choices[IDC_H_ENCODINGS] = static_cast<int>(EncodingsChoice::Integers);
  step(IDC_H_NEW, TestChoice::Value, "300");
  ASSERT_TRUE(fake.messages.empty()) << fake.messages[0].text;
  const std::uint64_t rows = fake.rows;

  // A step whose cancel check says stop from the first: the hunt stays.
  dir.write("save.dat", saveWith(250));
  NullProgress progress;
  std::string problem;
  const auto down = parseHuntTest("down", &problem);
  ASSERT_TRUE(down) << problem;
  const HuntStepOutcome stopped =
      port.next(window.huntFolder(), save, *down, progress, [] { return true; });
  EXPECT_TRUE(stopped.status.cancelled) << stopped.status.error;
  HuntSummary kept;
  ASSERT_TRUE(port.load(window.huntFolder(), kept).ok());
  EXPECT_EQ(kept.steps.size(), 1u);
  EXPECT_EQ(kept.candidates, rows);

  FakeHunterServices again;
  HuntLibraryPort otherPort;
  HunterWindow reopened(again, otherPort, hunts);
  reopened.open();
  EXPECT_EQ(reopened.huntFolder(), window.huntFolder());
  EXPECT_EQ(again.texts[IDC_H_FILE], save);
  EXPECT_EQ(again.choices[IDC_H_ENCODINGS], static_cast<int>(EncodingsChoice::Integers));
  EXPECT_EQ(again.texts[IDC_H_STEP], fake.texts[IDC_H_STEP]);
  dir.write("save.dat", saveWith(200));
  again.texts[IDC_H_VALUE] = "200";
  again.choices[IDC_H_TEST] = static_cast<int>(TestChoice::Value);
  reopened.command(IDC_H_NEXT);
  ASSERT_TRUE(again.messages.empty()) << again.messages[0].text;
  EXPECT_EQ(again.rows, 2u) << again.texts[IDC_H_COUNT];
}

}  // namespace
}  // namespace vantrel
