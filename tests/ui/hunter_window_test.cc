/*
 * Drives HunterWindow with fakes on both sides: FakeHunterServices plays the screen, the dialogs
 * and the form, and FakeHuntPort plays the hunt and keeps its requests as text. A test fills
 * fields in the fake, sends a command with the control's id, then reads the texts, rows and
 * enabled states back and checks what reached the port. The window commands run in order on shared
 * state, so a later check in a long test builds on the steps before it. Further tests cover the
 * kept list through the file seam, the folder, test and wording functions, and the control table
 * with its layout, without the fixture.
 */
#include "ui/hunter_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "tests/support/memory_files.h"
#include "tests/support/temp_dir.h"
#include "tests/ui/hunter_fakes.h"
#include "ui/hunter_controls.h"
#include "ui/hunter_words.h"

namespace vantrel {
namespace {

using testing::FakeHunterServices;
using testing::FakeHuntPort;
using testing::TempDir;

// The value is the raw bits the encoding holds, not the number it stands for: an f32le row takes
// 0x42c20000, which is 97.0 as a float.
Candidate row(std::uint64_t offset, Encoding encoding, std::uint64_t value) {
  return FakeHuntPort::row(offset, encoding, value);
}

int index(TestChoice c) { return static_cast<int>(c); }

// A file that is missing gives an empty vector, the same as an empty file, so a check against
// names also proves that the file was written.
std::vector<std::string> linesOf(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Where control `id` is in hunterControls() and in layoutHunter's rects.
std::size_t slotOf(int id) {
  // The id has to be one in the table: the walk ends at a match and at nothing else.
  std::size_t slot = 0;
  while (hunterControls()[slot].id != id) ++slot;
  return slot;
}

// A window over fakes, its hunts kept in a temporary folder, with a file
// chosen and a value typed.
class HunterWindowTest : public ::testing::Test {
 public:
  // The members are built in the order they are declared, so the folder's path, the services and
  // the port are ready before the window that is given them.
  HunterWindowTest() : hunts((dir.path() / "hunts").string()), window(fake, port, hunts) {
    // What a step of the fake port leaves until a test sets other rows: the two bytes at 16 read
    // as unsigned and as signed, and four bytes at 40 whose bits are 97.0 as a float.
    port.stepRows = {row(16, Encoding::U16le, 97), row(16, Encoding::I16le, 97),
                     row(40, Encoding::F32le, 0x42c20000)};
    // The form is filled after open(), as a person would do it, since opening puts the controls in
    // their starting state.
    window.open();
    fake.texts[IDC_H_FILE] = "/saves/save.dat";
    fake.texts[IDC_H_VALUE] = "97";
  }
  // An ASSERT inside a helper returns from the helper alone: a hunt that did not start is reported
  // here with the boxes shown, and the test that called goes on.
  void startHunt() {
    window.command(IDC_H_NEW);
    ASSERT_FALSE(window.huntFolder().empty()) << messages();
  }
  // Presses Next with this test and value but leaves File alone, so the step reads whatever file
  // the field names at that moment. A test of another snapshot sets the field first.
  void step(TestChoice test, const std::string& value) {
    fake.choices[IDC_H_TEST] = index(test);
    fake.texts[IDC_H_VALUE] = value;
    window.command(IDC_H_NEXT);
  }
  std::string messages() const {
    std::string all;
    for (const auto& m : fake.messages) all += m.text + "\n";
    return all;
  }
  // Calls are kept as text such as "next /saves/save2.dat up:3", so a bare verb counts that
  // request whatever its arguments, and a longer prefix pins down the file and the test too.
  int portCalls(const std::string& prefix) const {
    return static_cast<int>(
        std::count_if(port.calls.begin(), port.calls.end(),
                      [&](const std::string& c) { return c.starts_with(prefix); }));
  }
  // Read from the disk and not asked of the window, so it shows what a window opened later would
  // find. The newest hunt comes first.
  std::vector<std::string> keptList() const {
    return linesOf((std::filesystem::path(hunts) / kSavedHuntsFile).string());
  }
  // Asks for as many cells as the window gave the list columns, so the text grows by one value
  // with each step and ends with the Now column.
  std::string rowText(std::uint64_t r) {
    std::string text;
    for (std::size_t c = 0; c < fake.columns.size(); ++c) {
      if (c) text += ' ';
      text += window.cellText(r, static_cast<int>(c));
    }
    return text;
  }

  // Declared first and so destroyed last: the folder outlives the window that keeps its hunts in
  // it.
  TempDir dir;
  std::string hunts;
  FakeHunterServices fake;
  FakeHuntPort port;
  HunterWindow window;
};

// The state before any hunt. Each control expected to be off lacks something: a hunt to act on, a
// step to cancel, the List choice for the tick list, or a kept hunt to go back to.
TEST_F(HunterWindowTest, OpensWithoutAHuntReadyForTheFirstStep) {
  EXPECT_EQ(fake.texts[IDC_H_STEP], "No hunt yet: choose the file and the value, then New hunt.");
  EXPECT_EQ(fake.choices[IDC_H_TEST], index(TestChoice::Value));
  EXPECT_EQ(fake.choices[IDC_H_ENCODINGS], static_cast<int>(EncodingsChoice::All));
  EXPECT_TRUE(fake.checked[IDC_H_BACKUP]) << "a backup is kept unless the box is unticked";
  EXPECT_EQ(fake.focused, IDC_H_FILE) << "the focus starts in File";
  for (int id : {IDC_H_NEXT, IDC_H_UNDO, IDC_H_WRITE, IDC_H_EXPORT, IDC_H_CANCEL,
                 IDC_H_ENCODING_LIST, IDC_H_HUNTS}) {
    SCOPED_TRACE(id);
    EXPECT_FALSE(fake.enabled[id]);
  }
  for (int id : {IDC_H_NEW, IDC_H_FILE, IDC_H_VALUE, IDC_H_BROWSE}) {
    SCOPED_TRACE(id);
    EXPECT_TRUE(fake.enabled[id]);
  }
  EXPECT_EQ(fake.rows, 0u);
  // With no list of kept hunts in the folder, opening has nothing to load, so the port hears
  // nothing.
  EXPECT_TRUE(port.calls.empty());
  window.command(IDC_H_CANCEL);  // Esc with nothing running
  EXPECT_TRUE(fake.messages.empty());
  EXPECT_TRUE(port.calls.empty());
}

// Each case spoils one thing in a form that would otherwise run, and expects one box and no
// request to the port. The refusal has to come from the form itself, before a thread is started or
// a file is read.
TEST_F(HunterWindowTest, RefusesWhatCannotRunWithABoxAndTouchesNoHunt) {
  struct Case {
    const char* name;
    bool hunt;  // a hunt is started first
    // Applied after the optional hunt is started, since a finished step empties the value field
    // and would undo what the case typed.
    std::function<void(FakeHunterServices&)> form;
    int button;
    const char* says;
  };
  const Case cases[] = {
      {"no file", false, [](auto& f) { f.texts[IDC_H_FILE] = "  "; }, IDC_H_NEW,
       "Choose the file to hunt first"},
      {"no value", false, [](auto& f) { f.texts[IDC_H_VALUE] = ""; }, IDC_H_NEW,
       "Type the value to look for"},
      {"a value that is no number", false, [](auto& f) { f.texts[IDC_H_VALUE] = "lots"; },
       IDC_H_NEW, "lots"},
      {"same at the first step", false,
       [](auto& f) { f.choices[IDC_H_TEST] = index(TestChoice::Same); }, IDC_H_NEW,
       "\"same\" compares with the previous step"},
      {"up by without a number", true,
       [](auto& f) {
         f.choices[IDC_H_TEST] = index(TestChoice::UpBy);
         f.texts[IDC_H_VALUE] = "";
       },
       IDC_H_NEXT, "Type by how much the value went up"},
      {"down by without a number", true,
       [](auto& f) {
         f.choices[IDC_H_TEST] = index(TestChoice::DownBy);
         f.texts[IDC_H_VALUE] = "";
       },
       IDC_H_NEXT, "Type by how much the value went down"},
      {"no encoding ticked", false,
       [](auto& f) {
         f.choices[IDC_H_ENCODINGS] = static_cast<int>(EncodingsChoice::List);
         f.ticks[IDC_H_ENCODING_LIST].clear();
       },
       IDC_H_NEW, "Tick at least one encoding"},
      {"a value no chosen encoding can hold", false,
       [](auto& f) {
         f.choices[IDC_H_ENCODINGS] = static_cast<int>(EncodingsChoice::List);
         // u8 ends at 255, so 300 is refused from the ticks and the value alone.
         f.ticks[IDC_H_ENCODING_LIST] = {listEntryOf(Encoding::U8)};
         f.texts[IDC_H_VALUE] = "300";
       },
       IDC_H_NEW, "300 does not fit in any of the encodings chosen (u8): nothing was read"},
      {"any after the first step", true,
       [](auto& f) { f.choices[IDC_H_TEST] = index(TestChoice::Any); }, IDC_H_NEXT,
       "\"any\" is for the first step only"},
      {"write without a value", true, [](auto& f) { f.selected = 0; }, IDC_H_WRITE,
       "Type the new value first"},
      {"write into a read-only file", true,
       [](auto& f) {
         // A row is selected so that Write has no need to ask about every candidate, and the
         // read-only file is the one thing that stops it.
         f.selected = 0;
         f.texts[IDC_H_WRITE_VALUE] = "5";
         f.readOnlyFiles = {"/saves/save.dat"};
       },
       IDC_H_WRITE, "\"/saves/save.dat\" is read-only: the window does not write into it"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case has its own folder, services, port and window, so neither a hunt nor a box from
    // one case can be counted in the next.
    TempDir folder;
    FakeHunterServices services;
    FakeHuntPort hunt;
    hunt.stepRows = port.stepRows;
    HunterWindow w(services, hunt, (folder.path() / "hunts").string());
    w.open();
    services.texts[IDC_H_FILE] = "/saves/save.dat";
    services.texts[IDC_H_VALUE] = "97";
    if (c.hunt) {
      w.command(IDC_H_NEW);
      ASSERT_FALSE(w.huntFolder().empty());
    }
    // Counted after the optional hunt has started, so that its own calls are not taken for calls
    // of the refused command.
    const auto before = hunt.calls.size();
    c.form(services);
    w.command(c.button);
    ASSERT_EQ(services.messages.size(), 1u);
    EXPECT_TRUE(has(services.messages[0].text, c.says)) << services.messages[0].text;
    EXPECT_EQ(services.messages[0].caption, "Vantrel Hunter");
    EXPECT_EQ(services.messages[0].icon, MessageIcon::Stop);
    EXPECT_EQ(hunt.calls.size(), before) << "the hunt is not asked anything";
    // A step that runs makes the window wait once. The hunt started first accounts for the 1, and
    // the refused command must add nothing to it.
    EXPECT_EQ(services.waits, c.hunt ? 1 : 0);
  }
}

// The cases run on one window in this order, because what List shows depends on the group chosen
// before it.
TEST_F(HunterWindowTest, TheTickListShowsTheGroupNoneUnticksItAndListStartsFromIt) {
  std::vector<int> all, integers, floats;
  // The expected ticks are worked out from the encoding table, so an encoding added to it joins
  // its group here without a change to the test.
  for (int e = 0; e < kEncodingCount; ++e) {
    const auto encoding = static_cast<Encoding>(e);
    all.push_back(listEntryOf(encoding));
    if (isTextEncoding(encoding)) continue;  // numbers as text: neither group
    (encodingFormat(encoding).type == ValueType::Float ? floats : integers)
        .push_back(listEntryOf(encoding));
  }
  // Opening has chosen All, and the tick list already shows what that means although it is
  // disabled.
  EXPECT_EQ(fake.ticks[IDC_H_ENCODING_LIST], all);
  struct Case {
    EncodingsChoice choice;
    std::vector<int> ticked;
    EncodingsChoice shown;
  };
  // Integers comes right before List, which must keep those ticks as its start. None unticks
  // everything and then shows as List, because an empty set is of use just as a place to tick
  // from.
  const Case cases[] = {
      {EncodingsChoice::Floats, floats, EncodingsChoice::Floats},
      {EncodingsChoice::Integers, integers, EncodingsChoice::Integers},
      {EncodingsChoice::List, integers, EncodingsChoice::List},  // from the group before
      {EncodingsChoice::None, {}, EncodingsChoice::List},        // to tick from nothing
      {EncodingsChoice::All, all, EncodingsChoice::All},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.choice));
    fake.choices[IDC_H_ENCODINGS] = static_cast<int>(c.choice);
    // Setting the fake's choice tells the window nothing. The command stands for the change a
    // person makes in the box.
    window.command(IDC_H_ENCODINGS);
    EXPECT_EQ(fake.ticks[IDC_H_ENCODING_LIST], c.ticked);
    EXPECT_EQ(fake.choices[IDC_H_ENCODINGS], static_cast<int>(c.shown));
    // In a group the ticks can be seen but not changed, since a tick changed by hand would no
    // longer match the group's name.
    EXPECT_EQ(fake.enabled[IDC_H_ENCODING_LIST], c.shown == EncodingsChoice::List);
  }
  // Choice and ticks are set without a command, so New hunt has to read both from the form at the
  // moment it is pressed. The 1 at the end of the call is the alignment nobody changed.
  fake.choices[IDC_H_ENCODINGS] = static_cast<int>(EncodingsChoice::List);
  fake.ticks[IDC_H_ENCODING_LIST] = {listEntryOf(Encoding::U8), listEntryOf(Encoding::F32be)};
  startHunt();
  EXPECT_EQ(port.calls.front(), "start /saves/save.dat 97 u8,f32be 1");
}

// One hunt taken through every stage: step 1, a second step on another file, a write to one place
// and its undo, a write to all places without a backup, and an undo of the step. Each part starts
// from the state the part before it left.
TEST_F(HunterWindowTest, AScriptedHuntFromNewHuntToWriteUndoAndExport) {
  fake.choices[IDC_H_ALIGN] = choiceOfAlign(2);
  // What the file holds now, by offset. Nothing is given for offset 40, so the row there shows "?"
  // in its Now column.
  port.now = {{16, 100}};
  startHunt();
  EXPECT_EQ(port.calls.front(),
            "start /saves/save.dat 97 " + encodingNames(kAllEncodings, ",") + " 2");
  EXPECT_TRUE(port.stepThreadWasOther) << "the step runs on a thread of its own";
  ASSERT_FALSE(fake.bars.empty());
  EXPECT_EQ(fake.bars.back().position, fake.bars.back().maximum) << "the bar ends full";
  // Recorded while the step was running, when the buttons are the other way round: Cancel on, the
  // commands that would start another step off.
  EXPECT_TRUE(fake.enabledDuringStep[IDC_H_CANCEL]);
  EXPECT_FALSE(fake.enabledDuringStep[IDC_H_NEXT]);
  EXPECT_FALSE(fake.enabled[IDC_H_CANCEL]) << "Cancel is off once the step is done";
  EXPECT_EQ(std::filesystem::path(window.huntFolder()).filename(), "save.dat.hunt");
  // The list names the folder within the hunts folder and not its whole path.
  EXPECT_EQ(keptList(), (std::vector<std::string>{"save.dat.hunt"}));
  EXPECT_EQ(fake.rows, 3u);
  // Each step adds a column between Encoding and Now, so Now is column 4 after one step and column
  // 5 after two.
  EXPECT_EQ(fake.columns, (std::vector<std::string>{"Offset", "Hex", "Encoding", "Step 1", "Now"}));
  EXPECT_EQ(fake.texts[IDC_H_COUNT], "3 candidates left in 3 encodings");
  EXPECT_EQ(fake.texts[IDC_H_STEP], "Step 1: 97, on /saves/save.dat");
  // The test stays what the person chose, the value field empty and ready.
  EXPECT_EQ(fake.choices[IDC_H_TEST], index(TestChoice::Value));
  EXPECT_TRUE(fake.enabled[IDC_H_VALUE]);
  EXPECT_EQ(fake.texts[IDC_H_VALUE], "");
  EXPECT_EQ(fake.focused, IDC_H_VALUE);
  EXPECT_TRUE(fake.enabled[IDC_H_NEXT]);
  EXPECT_FALSE(fake.enabled[IDC_H_UNDO]) << "nothing to undo at the first step";
  EXPECT_EQ(rowText(0), "16 0x10 u16le 97 100") << "Now: the value in the file as it is";
  EXPECT_EQ(rowText(2), "40 0x28 f32le 97 ?") << "past the end of the file now";

  // The value went up by 3 in the next snapshot.
  port.stepRows = {row(16, Encoding::U16le, 100), row(0x2bc, Encoding::U16le, 100)};
  // A step may read another file than the one before. The last step's file, and not the first
  // one's, is then the one Write goes to.
  fake.texts[IDC_H_FILE] = "/saves/save2.dat";
  // The blanks around the number are dropped: the port is handed "up:3".
  step(TestChoice::UpBy, " 3 ");
  EXPECT_EQ(portCalls("next /saves/save2.dat up:3"), 1);
  EXPECT_EQ(fake.rows, 2u);
  EXPECT_EQ(fake.columns.size(), 6u);
  EXPECT_EQ(fake.texts[IDC_H_STEP], "Step 2: up by 3, on /saves/save2.dat");
  EXPECT_TRUE(fake.enabled[IDC_H_UNDO]);
  // Offset, hex and encoding, then 97 at step 1, 100 at step 2 and 100 in the file now.
  EXPECT_EQ(rowText(0), "16 0x10 u16le 97 100 100");
  EXPECT_EQ(window.cellText(1, 1), "0x2bc") << "hex in lower case, as the command line";

  // A double-click on the row brings its value to New value.
  window.activateRow(0);
  EXPECT_EQ(fake.texts[IDC_H_WRITE_VALUE], "100");
  EXPECT_EQ(fake.focused, IDC_H_WRITE_VALUE);

  // Write goes into the last step's file, whatever File holds now.
  fake.texts[IDC_H_FILE] = "/elsewhere/other.dat";
  fake.selected = 0;
  fake.texts[IDC_H_WRITE_VALUE] = "9999";
  port.checksums = {"the CRC-32 (little-endian) at 28 (0x1c) over 0..27",
                    "the Adler-32 (big-endian) at 32 (0x20) over 0..31"};
  // Noted before the write, so that a fresh read of the values can be told from the page that was
  // already fetched.
  const int nowReads = port.valuesNowCalls;
  window.command(IDC_H_WRITE);
  ASSERT_EQ(port.writes.size(), 1u) << messages();
  EXPECT_EQ(port.writes[0].file, "/saves/save2.dat");
  EXPECT_EQ(port.writes[0].folder, window.huntFolder());
  // The one selected place goes along with its encoding: the same offset was also a candidate as
  // i16le at step 1, so the offset alone would not say how to store the value.
  EXPECT_EQ(port.writes[0].places, (std::vector<HuntPlace>{{16, Encoding::U16le}}));
  EXPECT_EQ(port.writes[0].value, "9999");
  EXPECT_TRUE(port.writes[0].backup);
  EXPECT_EQ(fake.texts[IDC_H_STATUS],
            "Wrote 9999 at 0x10 as u16le into /saves/save2.dat; kept the CRC-32 (little-endian) "
            "at 28 (0x1c) over 0..27 and the Adler-32 (big-endian) at 32 (0x20) over 0..31; the "
            "old file is kept as /saves/save2.dat.bak.");
  // The row showed 100 a moment ago and its page is kept. 9999 can appear here if the write made
  // the window drop the values it had read, and not otherwise.
  port.now = {{16, 9999}};
  EXPECT_EQ(window.cellText(0, 5), "9999") << "the Now column is read afresh after a write";
  EXPECT_GT(port.valuesNowCalls, nowReads);
  EXPECT_TRUE(fake.enabled[IDC_H_UNDO]);

  // Undo takes the write back first, then the step.
  window.command(IDC_H_UNDO);
  ASSERT_EQ(port.restores.size(), 1u);
  // The pair is the file to put back and the backup to take it from, both as the write reported
  // them.
  EXPECT_EQ(port.restores[0],
            (std::pair<std::string, std::string>{"/saves/save2.dat", "/saves/save2.dat.bak"}));
  EXPECT_EQ(fake.texts[IDC_H_STATUS],
            "Undid the write of 9999 at 0x10 as u16le into /saves/save2.dat: the file is back as "
            "it was.");
  // The step shown is still 2: the first Undo took back the write and left the hunt itself alone.
  EXPECT_EQ(fake.texts[IDC_H_STEP], "Step 2: up by 3, on /saves/save2.dat");

  // With nothing selected, Write asks before it writes at every candidate.
  fake.selected.reset();
  // The second write is set up to be irrevocable: nothing selected, so every place is meant, and
  // no backup. The first answer is No.
  fake.checked[IDC_H_BACKUP] = false;
  fake.answers = {false};
  window.command(IDC_H_WRITE);
  ASSERT_EQ(fake.questions.size(), 1u);
  EXPECT_TRUE(has(fake.questions[0], "at every candidate left (2 places) in /saves/save2.dat"))
      << fake.questions[0];
  EXPECT_EQ(port.writes.size(), 1u) << "No writes nothing";
  fake.answers = {true};
  port.checksums.clear();
  window.command(IDC_H_WRITE);
  ASSERT_EQ(port.writes.size(), 2u);
  // An empty list of places is how the window asks for every candidate left, so it must not be
  // sent when one row was meant.
  EXPECT_TRUE(port.writes[1].places.empty()) << "every candidate left";
  EXPECT_FALSE(port.writes[1].backup);
  EXPECT_EQ(fake.texts[IDC_H_STATUS],
            "Wrote 9999 at 2 places into /saves/save2.dat; no checksum was found to keep; no "
            "backup kept.");
  // A write without a backup cannot be taken back; Undo says so, then goes
  // back a step.
  window.command(IDC_H_UNDO);
  // The first Undo after such a write explains and does nothing else: no file is restored and the
  // hunt is not asked to go back. The next Undo goes on to the step.
  ASSERT_EQ(fake.messages.size(), 1u);
  EXPECT_TRUE(has(fake.messages[0].text, "kept no backup, so Undo cannot take it back"));
  EXPECT_EQ(port.restores.size(), 1u);
  EXPECT_EQ(portCalls("undo"), 0);
  fake.messages.clear();
  window.command(IDC_H_UNDO);
  EXPECT_EQ(fake.texts[IDC_H_STEP], "Step 1: 97, on /saves/save.dat");
  // The three rows of step 1 return although the port was since told to leave two: they come from
  // the kept step.
  EXPECT_EQ(fake.rows, 3u);
  EXPECT_EQ(fake.texts[IDC_H_STATUS], "Undid step 2 (up by 3): back to step 1.");
  EXPECT_TRUE(fake.messages.empty()) << messages();
}

TEST_F(HunterWindowTest, ExportIsAStepThatSuggestsANameAndAddsTxt) {
  startHunt();
  // One answer for each time the chooser opens, in this order: cancelled, a name without an
  // extension, a name with one.
  fake.chooserAnswers = {std::nullopt, std::string("/tmp/out"), std::string("/tmp/list.csv")};
  window.command(IDC_H_EXPORT);  // cancelled in the chooser
  EXPECT_TRUE(port.exports.empty());
  ASSERT_EQ(fake.saveChoices.size(), 1u);
  // Made from the last step's file: its folder and its name without the extension, so
  // /saves/save.dat suggests save-candidates.txt beside it.
  EXPECT_EQ(fake.saveChoices[0].startPath, "/saves/save-candidates.txt");
  EXPECT_EQ(fake.saveChoices[0].filterPattern, "*.txt");
  const int waits = fake.waits;
  window.command(IDC_H_EXPORT);
  ASSERT_EQ(port.exports.size(), 1u);
  EXPECT_EQ(port.exports[0].first, window.huntFolder());
  // The chosen name had no extension, so .txt was added. The path in the status has to be this one
  // and not the one picked.
  EXPECT_EQ(port.exports[0].second, "/tmp/out.txt");
  EXPECT_EQ(fake.waits, waits + 1) << "the export runs while the window waits";
  EXPECT_EQ(fake.texts[IDC_H_STATUS], "Exported 3 candidates to /tmp/out.txt.");
  window.command(IDC_H_EXPORT);
  ASSERT_EQ(port.exports.size(), 2u);
  EXPECT_EQ(port.exports[1].second, "/tmp/list.csv") << "an extension of its own is kept";
  EXPECT_TRUE(fake.questions.empty()) << "a small report is not asked about";

  // Cancel (or Esc) stops it, and nothing is said to be written.
  port.holdUntilCancelled = true;
  fake.chooserAnswers = {std::string("/tmp/big.txt")};
  // Runs while the export is at work and its thread is held until the cancel arrives, so without
  // the command below the export would not end.
  fake.duringStep = [&] {
    window.command(IDC_H_EXPORT);  // refused while one works
    window.command(IDC_H_CANCEL);
  };
  window.command(IDC_H_EXPORT);
  // Still the two from before: neither the refused export nor the cancelled one was recorded as
  // written.
  EXPECT_EQ(port.exports.size(), 2u);
  EXPECT_EQ(fake.texts[IDC_H_STATUS], "Export cancelled; nothing was written to /tmp/big.txt.");
  EXPECT_EQ(fake.bars.back().position, 0);
  EXPECT_TRUE(fake.enabled[IDC_H_EXPORT]);
}

// The size is worked out before the export is started, so that a No costs nothing.
TEST_F(HunterWindowTest, ALargeExportSaysItsSizeAndAsksFirst) {
  startHunt();
  // The hunt as after `any` on a large file: more rows than the list holds.
  constexpr std::uint64_t kRows = 1'150'000'000;
  // The kept summary is changed in the port without making the rows. The count and the size asked
  // about must therefore come from the summary and the few rows there are, not from a walk over
  // all of them.
  auto& kept = port.hunts[window.huntFolder()];
  kept.summary.candidates = kRows;
  kept.summary.last.total = kRows;
  FakeHunterServices again;
  // The first window still holds the summary from before the change. A second one over the same
  // folder loads the new numbers.
  HunterWindow reopened(again, port, hunts);
  reopened.open();
  ASSERT_EQ(again.rows, kRows);
  EXPECT_EQ(again.texts[IDC_H_COUNT], "1,150,000,000 candidates left in 3 encodings");
  again.chooserAnswers = {std::string("/tmp/all.txt")};
  again.answers = {false};
  reopened.command(IDC_H_EXPORT);
  ASSERT_EQ(again.questions.size(), 1u);
  // Each line as the rows show it: its number (10 digits) and a tab, then
  // "16\tu16le\t97\r\n" (13 bytes, as are the other two rows): 24 bytes,
  // 27.6 GB in all.
  EXPECT_EQ(again.questions[0],
            "The report of 1,150,000,000 candidates will be about 28 GB. Write it to "
            "/tmp/all.txt?");
  EXPECT_TRUE(port.exports.empty()) << "No starts nothing";
  EXPECT_EQ(again.texts[IDC_H_STATUS], "Export not started.");
}

// Write to... asks for the file and writes there as Write does into the last
// step's file: the same request, the file picked in place of that one; a
// read-only pick is refused, a cancelled one writes nothing, and Undo takes
// back the write in the file it went to.
TEST_F(HunterWindowTest, WriteToWritesIntoThePickedFileAndPlainWriteStillIntoTheLastStepsFile) {
  startHunt();
  // File names a third path, so a write that took its target from the field would show up in the
  // checks below.
  fake.texts[IDC_H_FILE] = "/elsewhere/other.dat";
  fake.selected = 2;
  fake.texts[IDC_H_WRITE_VALUE] = "5";
  EXPECT_TRUE(fake.enabled[IDC_H_WRITE_TO]);

  // Without a value nothing is asked.
  fake.texts[IDC_H_WRITE_VALUE] = " ";
  window.command(IDC_H_WRITE_TO);
  ASSERT_EQ(fake.messages.size(), 1u);
  EXPECT_EQ(fake.messages[0].text, "Type the new value first (New value).");
  EXPECT_TRUE(fake.fileChoices.empty());
  fake.messages.clear();
  fake.texts[IDC_H_WRITE_VALUE] = "5";

  // The chooser cancelled: nothing written.
  window.command(IDC_H_WRITE_TO);
  ASSERT_EQ(fake.fileChoices.size(), 1u);
  EXPECT_EQ(fake.fileChoices[0].startPath, "/saves/save.dat") << "from the last step's file";
  EXPECT_TRUE(port.writes.empty());
  EXPECT_TRUE(fake.messages.empty());

  // A read-only pick is refused before the hunt is asked.
  fake.readOnlyFiles = {"/copies/locked.dat"};
  fake.chooserAnswers = {std::string("/copies/locked.dat")};
  window.command(IDC_H_WRITE_TO);
  ASSERT_EQ(fake.messages.size(), 1u);
  EXPECT_TRUE(has(fake.messages[0].text, "\"/copies/locked.dat\" is read-only"));
  EXPECT_TRUE(port.writes.empty());
  fake.messages.clear();

  fake.chooserAnswers = {std::string("/copies/save copy.dat")};
  window.command(IDC_H_WRITE_TO);
  ASSERT_EQ(port.writes.size(), 1u) << messages();
  EXPECT_EQ(port.writes[0].file, "/copies/save copy.dat");
  EXPECT_EQ(port.writes[0].folder, window.huntFolder());
  // The selected row 2 is the float at offset 40, which the status below writes as 0x28.
  EXPECT_EQ(port.writes[0].places, (std::vector<HuntPlace>{{40, Encoding::F32le}}));
  EXPECT_EQ(port.writes[0].value, "5");
  EXPECT_EQ(fake.texts[IDC_H_STATUS],
            "Wrote 5 at 0x28 as f32le into /copies/save copy.dat; no checksum was found to keep; "
            "the old file is kept as /copies/save copy.dat.bak.");
  EXPECT_EQ(fake.texts[IDC_H_STEP], "Step 1: 97, on /saves/save.dat") << "the hunt is as it was";

  // With nothing selected the question names the picked file.
  fake.selected.reset();
  fake.chooserAnswers = {std::string("/copies/save copy.dat")};
  // The question comes after the pick, so it can name the file the write would go to. No leaves
  // the count of writes at one.
  fake.answers = {false};
  window.command(IDC_H_WRITE_TO);
  ASSERT_EQ(fake.questions.size(), 1u);
  EXPECT_TRUE(has(fake.questions[0], "(3 places) in /copies/save copy.dat?")) << fake.questions[0];
  EXPECT_EQ(port.writes.size(), 1u);

  // Undo takes back the write where it went.
  window.command(IDC_H_UNDO);
  ASSERT_EQ(port.restores.size(), 1u);
  EXPECT_EQ(port.restores[0], (std::pair<std::string, std::string>{"/copies/save copy.dat",
                                                                   "/copies/save copy.dat.bak"}));
  EXPECT_EQ(fake.texts[IDC_H_STATUS],
            "Undid the write of 5 at 0x28 as f32le into /copies/save copy.dat: the file is back "
            "as it was.");

  // Plain Write asks nothing and writes into the last step's file.
  fake.selected = 0;
  // The count of choosers so far. Plain Write must not open another, nor remember the picked copy
  // as its target.
  const std::size_t choices = fake.fileChoices.size();
  window.command(IDC_H_WRITE);
  ASSERT_EQ(port.writes.size(), 2u) << messages();
  EXPECT_EQ(port.writes[1].file, "/saves/save.dat");
  EXPECT_EQ(fake.fileChoices.size(), choices);
  EXPECT_TRUE(fake.messages.empty()) << messages();
}

// A message longer than the status's lines is handed over whole: every
// checksum kept and the backup's name are in it, none cut off.
TEST_F(HunterWindowTest, ALongStatusIsGivenWhole) {
  // The long folder name stands twice in the message, in the file written and in its backup, which
  // takes the text well past 400 characters together with three checksums.
  const std::string folder = "/saves/" + std::string(120, 'd');
  fake.texts[IDC_H_FILE] = folder + "/save.dat";
  startHunt();
  fake.selected = 0;
  fake.texts[IDC_H_WRITE_VALUE] = "12345";
  port.checksums = {"the CRC-32 (little-endian) at 60 (0x3c) over 0..59",
                    "the Adler-32 (big-endian) at 64 (0x40) over 0..63",
                    "the sum of bytes at 68 (0x44) over 0..67"};
  window.command(IDC_H_WRITE);
  ASSERT_EQ(port.writes.size(), 1u) << messages();
  const std::string& said = fake.texts[IDC_H_STATUS];
  // Searching backwards from position 0 can match at the start alone, so this says that the
  // message begins with these words.
  EXPECT_EQ(said.rfind("Wrote 12345 at 0x10 as u16le into " + folder + "/save.dat; ", 0), 0u)
      << said;
  for (const std::string& sum : port.checksums) EXPECT_TRUE(has(said, sum)) << said;
  EXPECT_TRUE(said.ends_with("; the old file is kept as " + folder + "/save.dat.bak.")) << said;
  EXPECT_GT(said.size(), 400u) << "longer than two lines of any window";
}

// Enter in a field reaches the window as a command with that field's id, and the window picks the
// button it stands for. In the value field this depends on whether there is a hunt.
TEST_F(HunterWindowTest, EnterInTheValueFieldsTakesTheirStep) {
  window.command(IDC_H_VALUE);  // no hunt yet: New hunt
  EXPECT_EQ(portCalls("start"), 1);
  fake.texts[IDC_H_VALUE] = "98";
  window.command(IDC_H_VALUE);  // a hunt: Next
  EXPECT_EQ(portCalls("next /saves/save.dat 98"), 1);
  // Row 1 has the same offset as row 0, so the encoding in the request is what shows that the
  // selected row was taken.
  fake.selected = 1;
  fake.texts[IDC_H_WRITE_VALUE] = "5";
  window.command(IDC_H_WRITE_VALUE);
  ASSERT_EQ(port.writes.size(), 1u) << messages();
  EXPECT_EQ(port.writes[0].places, (std::vector<HuntPlace>{{16, Encoding::I16le}}));
}

TEST_F(HunterWindowTest, AStepThatLeavesNothingSaysSoInTheWindowsWordsAndOffersUndo) {
  startHunt();
  // The port is told both the result and the reasons: no rows left, three encodings before the
  // step, two that cannot hold 70000 because 16 bits end at 65535, and 1234 places beyond the end
  // of the file.
  port.stepRows = {};
  port.before = setOf(Encoding::U16le) | setOf(Encoding::I16le) | setOf(Encoding::F32le);
  port.cannotHold = setOf(Encoding::U16le) | setOf(Encoding::I16le);
  port.pastEnd = 1234;
  step(TestChoice::Value, "70000");
  EXPECT_EQ(fake.rows, 0u);
  EXPECT_EQ(fake.texts[IDC_H_COUNT],
            "No candidate is left (before this step: u16le, i16le, f32le). Undo goes back to "
            "step 1.");
  EXPECT_EQ(fake.texts[IDC_H_STATUS],
            "1,234 candidates were past the end of the file: dropped. 70000 does not fit in "
            "u16le, i16le: they were dropped.");
  // With no candidate there is nothing to write or export, and the way out is to go back a step.
  EXPECT_TRUE(fake.enabled[IDC_H_UNDO]);
  EXPECT_FALSE(fake.enabled[IDC_H_WRITE]);
  EXPECT_FALSE(fake.enabled[IDC_H_EXPORT]);
  window.command(IDC_H_UNDO);
  EXPECT_EQ(fake.rows, 3u);
}

TEST_F(HunterWindowTest, AFailedStepShowsTheHuntsMessageAndKeepsThePreviousStep) {
  startHunt();
  // Set after the first step so that the second fails. The window passes the hunt's text on
  // unchanged, because it already names the file and the reason.
  port.stepError = "cannot open \"/saves/gone.dat\": No such file or directory";
  fake.texts[IDC_H_FILE] = "/saves/gone.dat";
  step(TestChoice::Value, "98");
  ASSERT_EQ(fake.messages.size(), 1u);
  EXPECT_EQ(fake.messages[0].text, port.stepError);
  EXPECT_EQ(fake.texts[IDC_H_STEP], "Step 1: 97, on /saves/save.dat");
  EXPECT_EQ(fake.rows, 3u);
  ASSERT_FALSE(fake.bars.empty());
  EXPECT_EQ(fake.bars.back().position, 0) << "a failed step leaves an empty bar";
  EXPECT_TRUE(fake.enabled[IDC_H_NEXT]);
}

// While a step works, the hunt belongs to its thread. The window refuses other commands and reads
// no rows until the step has ended, and a cancelled step leaves the hunt at the step it had.
TEST_F(HunterWindowTest, CancelStopsTheStepAndTheHuntStaysWhereItWas) {
  startHunt();
  port.holdUntilCancelled = true;
  // Runs in the middle of the wait. The step is held until it is cancelled, so the Cancel in here
  // is also what lets the test go on.
  fake.duringStep = [&] {
    window.command(IDC_H_NEW);   // refused while a step works
    window.command(IDC_H_UNDO);  // likewise
    EXPECT_EQ(window.cellText(200, 0), "") << "the hunt is not read during a step";
    window.command(IDC_H_CANCEL);
    EXPECT_FALSE(fake.enabled[IDC_H_CANCEL]) << "one Cancel is enough";
  };
  // Reads counted before the step, to prove that the cell asked for during it was answered without
  // going to the port.
  const int reads = port.candidatesCalls;
  step(TestChoice::Changed, "");
  EXPECT_EQ(port.candidatesCalls, reads);
  EXPECT_EQ(portCalls("start"), 1);
  EXPECT_EQ(portCalls("undo"), 0);
  EXPECT_EQ(fake.texts[IDC_H_STATUS], "Next cancelled; the hunt stays at step 1.");
  EXPECT_EQ(port.hunts[window.huntFolder()].summary.steps.size(), 1u);
  EXPECT_EQ(fake.rows, 3u);
  // Commands refused during a step are dropped without a box.
  EXPECT_TRUE(fake.messages.empty()) << messages();
  EXPECT_TRUE(fake.enabled[IDC_H_NEXT]) << "the window takes commands again";

  // A cancelled new hunt keeps the current one as it was.
  const std::string folder = window.huntFolder();
  fake.choices[IDC_H_TEST] = index(TestChoice::Value);
  fake.texts[IDC_H_VALUE] = "97";
  // The port still holds each step and the same commands still run in the wait, so this new hunt
  // is cancelled in the same way. The folder shown and the list must both be those from before.
  window.command(IDC_H_NEW);
  EXPECT_EQ(window.huntFolder(), folder);
  EXPECT_EQ(keptList(), (std::vector<std::string>{"save.dat.hunt"}));
  EXPECT_EQ(fake.texts[IDC_H_STATUS], "New hunt cancelled; the hunt shown is as it was.");
}

TEST_F(HunterWindowTest, TheCloseBoxDuringAStepCancelsItThenCloses) {
  startHunt();
  port.holdUntilCancelled = true;
  fake.duringStep = [&] {
    // Closing in the middle of a step asks it to stop and returns. The window closes once the step
    // is back, so its thread does not outlive what it uses.
    window.close();
    EXPECT_FALSE(fake.closed) << "the window waits for the step to stop";
  };
  step(TestChoice::Changed, "");
  EXPECT_TRUE(fake.closed);
  EXPECT_EQ(port.hunts[window.huntFolder()].summary.steps.size(), 1u);
  EXPECT_TRUE(fake.messages.empty());
}

// Hunts are kept side by side, newest first. New hunt adds a folder, and a choice in Hunts loads
// that folder and moves it to the front.
TEST_F(HunterWindowTest, ANewHuntKeepsTheOneBeforeAndHuntsGoesBackToIt) {
  startHunt();
  // A second step gives the first hunt something to lose: going back to it must show step 2 and
  // not start it again.
  step(TestChoice::Changed, "");
  const std::string first = window.huntFolder();
  fake.texts[IDC_H_FILE] = "/saves/other.dat";
  fake.choices[IDC_H_TEST] = index(TestChoice::Value);
  fake.texts[IDC_H_VALUE] = "5";
  // Another group than the first hunt had, so that All after going back can come from the kept
  // hunt alone.
  fake.choices[IDC_H_ENCODINGS] = static_cast<int>(EncodingsChoice::Integers);
  window.command(IDC_H_NEW);
  EXPECT_TRUE(fake.questions.empty()) << "nothing is removed, so nothing is asked";
  EXPECT_EQ(std::filesystem::path(window.huntFolder()).filename(), "other.dat.hunt");
  EXPECT_TRUE(port.isHunt(first)) << "the hunt before is kept";
  EXPECT_EQ(portCalls("discard"), 0);
  EXPECT_EQ(keptList(), (std::vector<std::string>{"other.dat.hunt", "save.dat.hunt"}));
  // The box shows the names without .hunt, in the order of the list. Entry 0 is the hunt on show.
  EXPECT_EQ(fake.entries[IDC_H_HUNTS], (std::vector<std::string>{"other.dat", "save.dat"}));
  EXPECT_EQ(fake.choices[IDC_H_HUNTS], 0);
  EXPECT_TRUE(fake.enabled[IDC_H_HUNTS]);
  EXPECT_TRUE(has(fake.texts[IDC_H_STATUS], "The hunt before is kept: Hunts goes back to it."));

  // A third hunt of the same file takes a name of its own.
  fake.texts[IDC_H_FILE] = "/saves/save.dat";
  // Typed again, since the new hunt before this one emptied the field.
  fake.texts[IDC_H_VALUE] = "5";
  window.command(IDC_H_NEW);
  // save.dat.hunt is taken by the first hunt, which must not be overwritten, so the name gets a
  // number before the ending.
  EXPECT_EQ(std::filesystem::path(window.huntFolder()).filename(), "save.dat-2.hunt");

  // Back to the first: the form is as that hunt was, and it is newest again.
  fake.choices[IDC_H_HUNTS] = 2;
  window.command(IDC_H_HUNTS);
  EXPECT_EQ(window.huntFolder(), first);
  EXPECT_EQ(fake.texts[IDC_H_STEP], "Step 2: changed, on /saves/save.dat");
  EXPECT_EQ(fake.choices[IDC_H_ENCODINGS], static_cast<int>(EncodingsChoice::All));
  EXPECT_EQ(keptList(),
            (std::vector<std::string>{"save.dat.hunt", "save.dat-2.hunt", "other.dat.hunt"}));
  EXPECT_EQ(fake.choices[IDC_H_HUNTS], 0);
  EXPECT_TRUE(fake.messages.empty()) << messages();
}

// Two ways for a new hunt to come to nothing: refused from the form, and run but empty. In both
// the hunt on show keeps its folder, its three steps and its place in the list.
TEST_F(HunterWindowTest, AnImpossibleOrEmptyNewHuntKeepsTheHuntShown) {
  startHunt();
  step(TestChoice::Changed, "");
  step(TestChoice::Changed, "");
  const std::string kept = window.huntFolder();
  // u8 only, value 300: refused before anything is read.
  fake.choices[IDC_H_ENCODINGS] = static_cast<int>(EncodingsChoice::List);
  fake.ticks[IDC_H_ENCODING_LIST] = {listEntryOf(Encoding::U8)};
  fake.choices[IDC_H_TEST] = index(TestChoice::Value);
  fake.texts[IDC_H_VALUE] = "300";
  window.command(IDC_H_NEW);
  EXPECT_EQ(portCalls("start"), 1);
  ASSERT_EQ(fake.messages.size(), 1u);
  // A first step that finds nothing is not kept.
  fake.messages.clear();
  // u16le can hold 300, so this time the form lets the hunt through and the port is asked.
  fake.ticks[IDC_H_ENCODING_LIST] = {listEntryOf(Encoding::U8), listEntryOf(Encoding::U16le)};
  port.stepRows.clear();
  port.cannotHold = setOf(Encoding::U8);
  window.command(IDC_H_NEW);
  EXPECT_EQ(portCalls("start"), 2);
  // The new hunt had a folder of its own from the start, so it can be thrown away without touching
  // save.dat.hunt.
  EXPECT_EQ(portCalls("discard save.dat-2.hunt"), 1);
  ASSERT_EQ(fake.messages.size(), 1u);
  EXPECT_EQ(fake.messages[0].text,
            "The new hunt found no candidate for 300 in /saves/save.dat 300 does not fit in u8: "
            "it was dropped. It was not kept; the hunt shown is as it was.");
  EXPECT_EQ(window.huntFolder(), kept);
  EXPECT_EQ(port.hunts[kept].summary.steps.size(), 3u);
  EXPECT_EQ(fake.texts[IDC_H_STEP], "Step 3: changed, on /saves/save.dat");
  // The port now leaves no rows for a new step. These three are the ones kept with the hunt on
  // show.
  EXPECT_EQ(fake.rows, 3u);
  EXPECT_EQ(keptList(), (std::vector<std::string>{"save.dat.hunt"}));
}

// A second window with an empty form, over the same port and folder: whatever it shows must come
// from the kept list and the hunt's own summary.
TEST_F(HunterWindowTest, AReopenedWindowResumesTheKeptHunt) {
  fake.choices[IDC_H_ENCODINGS] = static_cast<int>(EncodingsChoice::List);
  const std::vector<int> ticks = {listEntryOf(Encoding::U16le), listEntryOf(Encoding::F32le)};
  fake.ticks[IDC_H_ENCODING_LIST] = ticks;
  fake.choices[IDC_H_ALIGN] = choiceOfAlign(4);
  startHunt();
  EXPECT_EQ(port.calls.front(), "start /saves/save.dat 97 u16le,f32le 4");

  FakeHunterServices again;
  HunterWindow reopened(again, port, hunts);
  reopened.open();
  EXPECT_EQ(reopened.huntFolder(), window.huntFolder());
  EXPECT_EQ(again.texts[IDC_H_FILE], "/saves/save.dat");
  EXPECT_EQ(again.choices[IDC_H_ENCODINGS], static_cast<int>(EncodingsChoice::List));
  // A choice that matches no group comes back as List with its ticks, and the alignment comes back
  // with it.
  EXPECT_EQ(again.ticks[IDC_H_ENCODING_LIST], ticks);
  EXPECT_EQ(again.choices[IDC_H_ALIGN], choiceOfAlign(4));
  EXPECT_EQ(again.choices[IDC_H_TEST], index(TestChoice::Value));
  EXPECT_EQ(again.texts[IDC_H_STEP], "Step 1: 97, on /saves/save.dat");
  EXPECT_EQ(again.rows, 3u);
  EXPECT_TRUE(again.enabled[IDC_H_NEXT]);
  EXPECT_EQ(reopened.cellText(2, 2), "f32le");
  EXPECT_EQ(again.focused, IDC_H_FILE);
}

TEST_F(HunterWindowTest, AReopenedWindowReadsTheListOrAnOlderWindowsCurrentHunt) {
  // No window has run here to make the folder, so the test makes it and writes the list files by
  // hand.
  std::filesystem::create_directories(hunts);
  FakeHuntPort kept;
  for (const char* name : {"a.hunt", "b.hunt"}) {
    // The port knows a hunt by its whole path, while the list files hold the bare folder name.
    auto& h = kept.hunts[(std::filesystem::path(hunts) / name).string()];
    h.summary.steps = {{std::string("/saves/") + name, HuntTest{}}};
    h.rowsAtStep = {{}};
  }
  struct Case {
    const char* name;
    const char* list;     // hunts.txt, or nothing
    const char* current;  // current.txt, or nothing
    const char* shown;
    std::vector<std::string> entries;
  };
  // Lines may end in CRLF or LF. The old file with one current hunt counts when there is no list,
  // and is not mixed into a list that is there. Of the last case's names one leads out of the
  // folder, one lacks the .hunt ending, and b.hunt stays.
  const Case cases[] = {
      {"the list", "b.hunt\r\na.hunt\n", nullptr, "b.hunt", {"b", "a"}},
      {"an older window's current hunt", nullptr, "a.hunt\n", "a.hunt", {"a"}},
      {"the list comes first", "a.hunt\n", "b.hunt\n", "a.hunt", {"a"}},
      {"names that lead out are dropped",
       "../x.hunt\nsave.dat\nb.hunt\n",
       nullptr,
       "b.hunt",
       {"b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both files go before each case, so the one left by the case before cannot decide this one.
    // Removing a file that is not there is no error.
    std::filesystem::remove(std::filesystem::path(hunts) / kSavedHuntsFile);
    std::filesystem::remove(std::filesystem::path(hunts) / kCurrentHuntFile);
    // The stream is a temporary, closed at the end of the statement, so the text is on the disk
    // before the window opens.
    if (c.list) std::ofstream(std::filesystem::path(hunts) / kSavedHuntsFile) << c.list;
    if (c.current) std::ofstream(std::filesystem::path(hunts) / kCurrentHuntFile) << c.current;
    FakeHunterServices again;
    HunterWindow reopened(again, kept, hunts);
    reopened.open();
    EXPECT_EQ(std::filesystem::path(reopened.huntFolder()).filename(), c.shown);
    EXPECT_EQ(again.entries[IDC_H_HUNTS], c.entries);
  }
}

TEST_F(HunterWindowTest, AKeptHuntThatCannotBeReadSaysWhy) {
  std::filesystem::create_directories(hunts);
  std::ofstream(std::filesystem::path(hunts) / kSavedHuntsFile) << "broken.hunt\n";
  FakeHunterServices again;
  // This port knows no hunts, so the name in the list leads to a folder it will not accept.
  FakeHuntPort empty;
  HunterWindow reopened(again, empty, hunts);
  reopened.open();
  // The window opens all the same, without a hunt: the reason stands where the count would be, and
  // New hunt stays on.
  EXPECT_TRUE(reopened.huntFolder().empty());
  EXPECT_TRUE(has(again.texts[IDC_H_COUNT], "broken.hunt\" cannot be read: "))
      << again.texts[IDC_H_COUNT];
  EXPECT_TRUE(has(again.texts[IDC_H_COUNT], "is not a hunt"));
  EXPECT_FALSE(again.enabled[IDC_H_NEXT]);
  EXPECT_TRUE(again.enabled[IDC_H_NEW]);
}

// Rows are fetched when the list asks for a cell, a page at a time, and a few pages are kept. The
// counts of calls to the port show when a page was read and when it was found in store.
TEST_F(HunterWindowTest, TheListIsFetchedAPageAtATimeWhateverTheCount) {
  port.stepRows.clear();
  // The offset is twice the row's number, so any cell can be checked by sum: row 4500 is at 9000,
  // which is 0x2328.
  for (std::uint64_t i = 0; i < 5000; ++i) port.stepRows.push_back(row(i * 2, Encoding::U16le, 0));
  startHunt();
  EXPECT_EQ(fake.rows, 5000u);
  EXPECT_EQ(fake.texts[IDC_H_COUNT], "5,000 candidates left in 1 encoding");
  EXPECT_EQ(port.candidatesCalls, 0) << "nothing is read before the list asks";
  for (std::uint64_t r = 0; r < 40; ++r) window.cellText(r, 0);
  EXPECT_EQ(port.candidatesCalls, 1);
  EXPECT_EQ(port.valuesNowCalls, 1) << "the values now are read a page at a time too";
  EXPECT_EQ(window.cellText(4400, 0), "8800");
  EXPECT_EQ(window.cellText(4500, 1), "0x2328");
  EXPECT_EQ(port.candidatesCalls, 2) << "4400 and 4500 share a page";
  EXPECT_EQ(window.cellText(5000, 0), "") << "past the end";
  EXPECT_EQ(window.cellText(3, 0), "6");
  EXPECT_EQ(port.candidatesCalls, 2) << "the first page is still kept";
  // One cell from each page in turn, more pages than are kept, so the first one is pushed out and
  // row 0 has to be read again.
  for (std::uint64_t r = 0; r < 5000; r += CandidatePages::kPageRows) window.cellText(r, 0);
  const int calls = port.candidatesCalls;
  window.cellText(0, 0);
  EXPECT_EQ(port.candidatesCalls, calls + 1) << "only a few pages are kept";
  // Refreshing reads the values now again.
  const int nowReads = port.valuesNowCalls;
  window.refreshNow();
  // Column 4 is Now after one step. Asking for it is what brings on the new read, since refreshNow
  // itself only marks the values as old.
  window.cellText(0, 4);
  EXPECT_EQ(port.valuesNowCalls, nowReads + 1);
}

// The list of kept hunts is read and written through the file seam: a list
// that cannot be written or read says so, and nothing of the hunts is lost.
TEST(SavedHuntsTest, TheListGoesThroughTheFileSeam) {
  TempDir dir;
  const std::string hunts = (dir.path() / "hunts").string();
  // The fault below is set for this exact path, so it has to be spelled as the window builds it.
  const std::string list = (dir.path() / "hunts" / kSavedHuntsFile).string();
  testing::MemoryFileAccess files;
  FakeHunterServices fake;
  FakeHuntPort port;
  port.stepRows = {row(16, Encoding::U16le, 97)};
  HunterWindow window(fake, port, hunts, &files);
  window.open();
  fake.texts[IDC_H_FILE] = "/saves/a.dat";
  fake.texts[IDC_H_VALUE] = "97";
  // Creating the list fails, after the hunt itself was made. The box has to say that the hunt is
  // there but not listed, and the hunt stays on show.
  files.faults.failCreate = list;
  window.command(IDC_H_NEW);
  ASSERT_EQ(fake.messages.size(), 1u);
  EXPECT_TRUE(has(fake.messages[0].text, "\"" + list + "\""));
  EXPECT_TRUE(has(fake.messages[0].text, "The hunt is kept, but the window will not list it"));
  EXPECT_EQ(std::filesystem::path(window.huntFolder()).filename(), "a.dat.hunt")
      << "the hunt goes on";
  // The failed write leaves no empty or partial list behind, which a later window would take for
  // the real one.
  EXPECT_EQ(files.files.count(list), 0u);

  files.faults.failCreate.clear();
  fake.messages.clear();
  fake.texts[IDC_H_FILE] = "/saves/b.dat";
  fake.texts[IDC_H_VALUE] = "97";
  window.command(IDC_H_NEW);
  EXPECT_TRUE(fake.messages.empty()) << fake.messages[0].text;
  // a.dat.hunt is in the list too: the window kept the name after the failed write, and the next
  // good write makes up for it.
  EXPECT_EQ(files.files[list], "b.dat.hunt\na.dat.hunt\n");

  // A list that is there but cannot be read: the window says so and starts
  // empty, the list left as it was.
  files.faults.changing = list;
  files.faults.changeAfter = 0;
  FakeHunterServices again;
  HunterWindow reopened(again, port, hunts, &files);
  reopened.open();
  EXPECT_TRUE(reopened.huntFolder().empty());
  EXPECT_TRUE(has(again.texts[IDC_H_COUNT], "\"" + list + "\"")) << again.texts[IDC_H_COUNT];
  // The list is not rewritten as empty because it could not be read, which would lose the names of
  // both hunts.
  EXPECT_EQ(files.files[list], "b.dat.hunt\na.dat.hunt\n");
}

TEST(HuntsFolderTest, FollowsTheUsersDataFolder) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    // Passed in and not taken from the build, so the rules of both platforms are checked wherever
    // the test runs.
    bool windows;
    const char* folder;
  };
  // A relative or empty XDG_DATA_HOME counts as not set and HOME takes over. With LOCALAPPDATA
  // missing there is no such second choice, HOME or not, and an empty result means there is no
  // folder.
  const Case cases[] = {
      {"XDG_DATA_HOME", {{"XDG_DATA_HOME", "/d"}, {"HOME", "/h"}}, false, "/d/vantrel/hunts"},
      {"relative XDG_DATA_HOME is ignored",
       {{"XDG_DATA_HOME", "d"}, {"HOME", "/h"}},
       false,
       "/h/.local/share/vantrel/hunts"},
      {"empty XDG_DATA_HOME",
       {{"XDG_DATA_HOME", ""}, {"HOME", "/h"}},
       false,
       "/h/.local/share/vantrel/hunts"},
      {"nothing set", {}, false, ""},
      {"LOCALAPPDATA",
       {{"LOCALAPPDATA", "C:\\Users\\a\\AppData\\Local"}, {"HOME", "/h"}},
       true,
       "C:\\Users\\a\\AppData\\Local\\Vantrel\\hunts"},
      {"no LOCALAPPDATA", {{"HOME", "/h"}}, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Stands in for the process environment. A variable that is not set gives nullopt, one that is
    // set but empty gives an empty string, and the function under test sees the difference.
    auto env = [&](const char* name) -> std::optional<std::string> {
      const auto found = c.env.find(name);
      if (found == c.env.end()) return std::nullopt;
      return found->second;
    };
    EXPECT_EQ(huntsFolderFor(env, c.windows), c.folder);
  }
}

TEST(TestOfChoiceTest, EachChoiceGivesTheHuntsTest) {
  struct Case {
    TestChoice choice;
    const char* value;
    HuntTestKind kind;
    const char* text;   // as the hunt keeps it
    const char* words;  // as the window says it
  };
  // The number is trimmed but otherwise kept as typed, so 0x10 stays in hex. Any and Same take no
  // number, and a 5 left in the field is ignored.
  const Case cases[] = {
      {TestChoice::Value, " 97.5 ", HuntTestKind::Number, "97.5", "97.5"},
      {TestChoice::Value, "10..20", HuntTestKind::Range, "10..20", "10..20"},
      {TestChoice::Any, "5", HuntTestKind::Any, "any", "any"},
      {TestChoice::Same, "5", HuntTestKind::Same, "same", "same"},
      {TestChoice::Changed, "", HuntTestKind::Changed, "changed", "changed"},
      {TestChoice::Up, "", HuntTestKind::Up, "up", "up"},
      {TestChoice::Down, "", HuntTestKind::Down, "down", "down"},
      {TestChoice::UpBy, "3", HuntTestKind::UpBy, "up:3", "up by 3"},
      {TestChoice::DownBy, "0x10", HuntTestKind::DownBy, "down:0x10", "down by 0x10"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string problem;
    const auto test = testOfChoice(static_cast<int>(c.choice), c.value, &problem);
    ASSERT_TRUE(test) << problem;
    EXPECT_EQ(test->kind, c.kind);
    EXPECT_EQ(test->text, c.text);
    EXPECT_EQ(testWords(*test), c.words);
    // What the hunt reads back from its folder is the same test.
    const auto again = parseHuntTest(test->text, &problem);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->kind, test->kind);
    EXPECT_EQ(again->first, test->first);
  }
  std::string problem;
  // A word where a number is needed gives no test, and the reason is filled in for the box.
  EXPECT_FALSE(testOfChoice(static_cast<int>(TestChoice::UpBy), "up", &problem));
  EXPECT_FALSE(problem.empty());
}

TEST(HunterWordsTest, CountsAreGroupedHexIsLowerAndSizesRound) {
  struct Count {
    std::uint64_t n;
    const char* text;
  };
  // The groups start from the right, so 1000 is the first to get a comma. The last case is the
  // largest 64-bit count.
  for (const Count& c :
       std::initializer_list<Count>{{0, "0"},
                                    {999, "999"},
                                    {1000, "1,000"},
                                    {1234567, "1,234,567"},
                                    {18446744073709551615u, "18,446,744,073,709,551,615"}}) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(groupedCount(c.n), c.text);
  }
  EXPECT_EQ(countOf(1, "candidate"), "1 candidate");
  EXPECT_EQ(countOf(2000, "candidate"), "2,000 candidates");
  EXPECT_EQ(hexOffset(0x5F5E0FFCULL), "0x5f5e0ffc");
  EXPECT_EQ(hexOffset(0), "0x0");
  struct Size {
    std::uint64_t bytes;
    const char* text;
  };
  // Units are powers of ten. Below ten one decimal is kept unless it is 0, so 2,000,000 is "2 MB".
  // 9.96 GB rounds up to 10 and then reads as a whole number, not as "10.0".
  for (const Size& s : std::initializer_list<Size>{{300, "about 300 bytes"},
                                                   {1, "about 1 byte"},
                                                   {1200000, "about 1.2 MB"},
                                                   {2000000, "about 2 MB"},
                                                   {46000000000, "about 46 GB"},
                                                   {45600000000, "about 46 GB"},
                                                   {9960000000, "about 10 GB"}}) {
    SCOPED_TRACE(s.text);
    EXPECT_EQ(sizeWords(s.bytes), s.text);
  }
}

// Every control a person reaches has its own mnemonic, the ones people
// expect among them.
TEST(HunterControlsTest, EveryControlHasItsOwnMnemonic) {
  const std::map<int, char> expected = {
      {IDC_H_FILE, 'f'},  {IDC_H_BROWSE, 'b'},  {IDC_H_TEST, 'v'},        {IDC_H_ENCODINGS, 'c'},
      {IDC_H_ALIGN, 'a'}, {IDC_H_NEW, 'n'},     {IDC_H_NEXT, 'x'},        {IDC_H_UNDO, 'u'},
      {IDC_H_WRITE, 'w'}, {IDC_H_BACKUP, 'k'},  {IDC_H_WRITE_VALUE, 'l'}, {IDC_H_EXPORT, 'e'},
      {IDC_H_HUNTS, 'h'}, {IDC_H_WRITE_TO, 't'}};
  std::map<int, char> found;
  std::set<char> letters;
  const auto controls = hunterControls();
  for (std::size_t i = 0; i < controls.size(); ++i) {
    const std::string text = controls[i].text;
    const auto amp = text.find('&');
    // A text without an ampersand, or with one at its very end, has no mnemonic.
    if (amp == std::string::npos || amp + 1 >= text.size()) continue;
    // The cast to unsigned char is needed because tolower is undefined for a negative char.
    const char letter = static_cast<char>(std::tolower(static_cast<unsigned char>(text[amp + 1])));
    EXPECT_TRUE(letters.insert(letter).second) << "two controls answer to Alt+" << letter;
    // A label's mnemonic goes to the control after it.
    const int id = controls[i].id != -1 ? controls[i].id : controls[i + 1].id;
    found[id] = letter;
  }
  for (const auto& [id, letter] : expected) {
    SCOPED_TRACE(id);
    // A control without a mnemonic has no entry, and the lookup then gives a zero character, which
    // fails the comparison and does not crash.
    EXPECT_EQ(found[id], letter);
  }
  EXPECT_FALSE(letters.count('y')) << "Alt+Y answers a question's Yes";
}

TEST(HunterLayoutTest, EveryControlFitsAndNoneOverlapsAtAnySize) {
  struct Case {
    int width, height, unit;
  };
  // The first case asks for no size at all: the layout must then use the least size for the unit
  // and not squeeze the controls into nothing.
  const Case cases[] = {
      {0, 0, 16}, {900, 640, 16}, {1600, 1200, 16}, {700, 500, 13}, {2400, 1800, 32}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    const auto least = hunterMinimumSize(c.unit);
    // The size the layout really works with, and so the bounds the rects are held to.
    const int w = std::max(c.width, least.width), h = std::max(c.height, least.height);
    const auto rects = layoutHunter(c.width, c.height, c.unit);
    ASSERT_EQ(rects.size(), hunterControls().size());
    for (std::size_t i = 0; i < rects.size(); ++i) {
      const auto& a = rects[i];
      SCOPED_TRACE(i);
      EXPECT_GT(a.width, 0);
      EXPECT_GT(a.height, 0);
      EXPECT_GE(a.x, 0);
      EXPECT_GE(a.y, 0);
      EXPECT_LE(a.x + a.width, w);
      EXPECT_LE(a.y + a.height, h);
      for (std::size_t j = i + 1; j < rects.size(); ++j) {
        const auto& b = rects[j];
        // Two rects are apart when one ends at or before the other's start in either direction.
        // Shared edges are allowed: 0 to 100 and 100 to 200 do not overlap.
        const bool apart = a.x + a.width <= b.x || b.x + b.width <= a.x || a.y + a.height <= b.y ||
                           b.y + b.height <= a.y;
        EXPECT_TRUE(apart) << "controls " << i << " and " << j << " overlap";
      }
    }
  }
  // The candidate list takes what a taller window gains.
  const auto small = layoutHunter(900, 640, 16), tall = layoutHunter(900, 940, 16);
  const std::size_t list = slotOf(IDC_H_CANDIDATES);
  EXPECT_EQ(tall[list].height - small[list].height, 300);
}

// The status grows to the lines its text takes, up to kMostStatusLines, and
// the list gives it the room, keeping a least height of its own; nothing
// overlaps at any count of lines.
TEST(HunterLayoutTest, TheStatusGrowsToItsLinesAndTheListGivesWay) {
  constexpr int kUnit = 16;
  const std::size_t status = slotOf(IDC_H_STATUS), list = slotOf(IDC_H_CANDIDATES),
                    cancel = slotOf(IDC_H_CANCEL);
  const auto two = layoutHunter(900, 640, kUnit, 2);
  EXPECT_GE(two[status].height, 2 * kUnit);
  // The width for measuring the text and the width it is shown at must agree, or the lines counted
  // would not be the lines seen.
  EXPECT_EQ(statusWidth(900, kUnit), two[status].width);
  // Runs from 0 to past the most, so that both ends of the clamp are met: 0 and 1 get the room of
  // two lines, and counts above the most get no more than the most.
  for (int lines = 0; lines <= kMostStatusLines + 3; ++lines) {
    SCOPED_TRACE(lines);
    const auto r = layoutHunter(900, 640, kUnit, lines);
    const int shown = std::clamp(lines, 2, kMostStatusLines);
    EXPECT_GE(r[status].height, shown * kUnit) << "every line it takes in sight";
    // Room for the lines and less than one line over: three lines at unit 16 take from 48 to 63.
    EXPECT_LT(r[status].height, (shown + 1) * kUnit);
    // What the status gains the list loses, to the pixel, so the two together keep their height.
    EXPECT_EQ(r[list].height + r[status].height, two[list].height + two[status].height);
    EXPECT_EQ(r[status].y + r[status].height, two[status].y + two[status].height)
        << "the status ends at the bottom margin";
    EXPECT_EQ(r[cancel].y, r[status].y) << "Cancel beside the status's first line";
    for (std::size_t i = 0; i < r.size(); ++i) {
      for (std::size_t j = i + 1; j < r.size(); ++j) {
        const bool apart = r[i].x + r[i].width <= r[j].x || r[j].x + r[j].width <= r[i].x ||
                           r[i].y + r[i].height <= r[j].y || r[j].y + r[j].height <= r[i].y;
        EXPECT_TRUE(apart) << "controls " << i << " and " << j << " overlap";
      }
    }
  }
  // In the least window the list keeps its least height (five lines): the
  // status takes what is left, at least two lines, and a longer text
  // scrolls in it.
  const HunterSize least = hunterMinimumSize(kUnit);
  // The most lines in the least window cannot all be given: the list holds on to 5 * 16 = 80 and
  // the status ends up between two lines and the most.
  const auto small = layoutHunter(least.width, least.height, kUnit, kMostStatusLines);
  EXPECT_EQ(small[list].height, 5 * kUnit);
  EXPECT_GE(small[status].height, 2 * kUnit);
  EXPECT_LT(small[status].height, kMostStatusLines * kUnit);
}

// The tick list shows every encoding the hunt knows at the least width,
// laid out as the backends lay it out: columns of kTickColumnHalfLines half
// lines, rows of tickRowHeight, inside a border.
TEST(HunterLayoutTest, TheTickListHoldsEveryEncodingAtTheLeastWidth) {
  // The list of choices has to follow the encoding table: one entry for each encoding, or the
  // count below would prove too little.
  EXPECT_EQ(hunterChoices(IDC_H_ENCODING_LIST).size(), static_cast<std::size_t>(kEncodingCount));
  for (int unit : {13, 16, 20, 32}) {
    SCOPED_TRACE(unit);
    const HunterSize least = hunterMinimumSize(unit);
    const HunterRect ticks =
        layoutHunter(least.width, least.height, unit)[slotOf(IDC_H_ENCODING_LIST)];
    // The border of both sides together, so it is taken off once in each direction.
    constexpr int kBorder = 4;
    // The column's width is in half lines, and the unit is multiplied before it is halved, so an
    // odd unit such as 13 loses no more than the last half pixel. Whole columns and rows count,
    // since a cut one would hide an encoding.
    const int columns = (ticks.width - kBorder) / (unit * kTickColumnHalfLines / 2);
    const int rows = (ticks.height - kBorder) / tickRowHeight(unit);
    EXPECT_GE(columns * rows, kEncodingCount) << columns << " x " << rows;
  }
}

}  // namespace
}  // namespace vantrel
