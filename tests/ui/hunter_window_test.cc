/*
 * Drives HunterWindow with fake services and a fake hunt port, so that its rules can be checked
 * without a screen or a real hunt. A test fills the form through maps keyed by control id, scripts
 * what the port will answer, sends a command, then reads the same maps and the port's record of
 * calls. The window has to be opened first, and the port scripted before the command that uses it.
 * A small file in the hunts folder names the current hunt, and through it a second window finds
 * the hunt of the first. The last tests check plain functions: the hunts folder, the test text and
 * the layout.
 */
#include "ui/hunter_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tests/ui/hunter_fakes.h"
#include "ui/hunter_controls.h"

namespace vantrel {
namespace {

using testing::FakeHunterServices;
using testing::FakeHuntPort;
using testing::TempDir;

// Holds the value of one step only. After a Next the list shows the earlier values in front of it,
// as with the 97 and 100 of the scripted hunt below.
HuntCandidate row(std::uint64_t offset, const char* encoding, const char* value) {
  return HuntCandidate{offset, encoding, {value}};
}

// The fake form keeps a choice as the number of its position, so the enum is compared and stored
// as an int.
int index(TestChoice c) { return static_cast<int>(c); }

// A window over fakes, its hunts kept in a temporary folder, with a file
// chosen and a value typed.
class HunterWindowTest : public ::testing::Test {
 public:
  // The window comes last among the members because it is given the fakes and the folder, which
  // must exist before it and outlive it. The fields are filled after open(), which sets up the
  // form itself.
  HunterWindowTest() : hunts((dir.path() / "hunts").string()), window(fake, port, hunts) {
    // Two of the rows share offset 16 and differ in encoding alone, so a test can tell whether the
    // right row was taken and not just the right offset.
    port.stepRows = {row(16, "u16le", "97"), row(16, "i16le", "97"), row(40, "f32le", "97")};
    window.open();
    fake.texts[IDC_H_FILE] = "/saves/save.dat";
    fake.texts[IDC_H_VALUE] = "97";
  }
  // A failed ASSERT leaves only this helper; the test that called it goes on.
  void startHunt() {
    window.command(IDC_H_NEW);
    ASSERT_FALSE(window.huntFolder().empty()) << messages();
  }
  std::string messages() const {
    std::string all;
    for (const auto& m : fake.messages) all += m.text + "\n";
    return all;
  }
  // Counts by prefix, so "start" matches every start whatever its arguments. A number at the end
  // is open too: "up:3" would also match "up:30".
  int portCalls(const std::string& prefix) const {
    return static_cast<int>(
        std::count_if(port.calls.begin(), port.calls.end(),
                      [&](const std::string& c) { return c.starts_with(prefix); }));
  }
  // Gives an empty string when the file is missing, since nothing can then be read into the line.
  std::string currentFile() const {
    std::ifstream in(std::filesystem::path(hunts) / kCurrentHuntFile);
    std::string line;
    std::getline(in, line);
    return line;
  }

  TempDir dir;
  std::string hunts;
  FakeHunterServices fake;
  FakeHuntPort port;
  HunterWindow window;
};

TEST_F(HunterWindowTest, OpensWithoutAHuntReadyForTheFirstStep) {
  EXPECT_EQ(fake.texts[IDC_H_STEP], "No hunt yet: choose the file and the value, then New hunt.");
  EXPECT_EQ(fake.choices[IDC_H_TEST], index(TestChoice::Value));
  EXPECT_EQ(fake.choices[IDC_H_ENCODINGS], static_cast<int>(EncodingsChoice::All));
  EXPECT_TRUE(fake.checked[IDC_H_BACKUP]) << "a backup is kept unless the box is unticked";
  for (int id :
       {IDC_H_NEXT, IDC_H_UNDO, IDC_H_WRITE, IDC_H_EXPORT, IDC_H_CANCEL, IDC_H_ENCODING_LIST}) {
    SCOPED_TRACE(id);
    EXPECT_FALSE(fake.enabled[id]);
  }
  for (int id : {IDC_H_NEW, IDC_H_FILE, IDC_H_VALUE, IDC_H_BROWSE}) {
    SCOPED_TRACE(id);
    EXPECT_TRUE(fake.enabled[id]);
  }
  EXPECT_EQ(fake.rows, 0u);
  // Opening with no kept hunt asks the port nothing.
  EXPECT_TRUE(port.calls.empty());
}

TEST_F(HunterWindowTest, RefusesWhatCannotRunWithABoxAndTouchesNoHunt) {
  struct Case {
    const char* name;
    bool hunt;  // a hunt is started first
    // Changes one thing in a form that is otherwise ready to run, so the refusal can only come
    // from that.
    std::function<void(FakeHunterServices&)> form;
    int button;
    const char* says;
  };
  // A started hunt leaves the test at Same, so the cases that need another test after the first
  // step choose it themselves. The file of two spaces shows that blanks count as no file.
  const Case cases[] = {
      {"no file", false, [](auto& f) { f.texts[IDC_H_FILE] = "  "; }, IDC_H_NEW,
       "Choose the file to hunt first"},
      {"no value", false, [](auto& f) { f.texts[IDC_H_VALUE] = ""; }, IDC_H_NEW,
       "Type the value to look for"},
      {"same at the first step", false,
       [](auto& f) { f.choices[IDC_H_TEST] = index(TestChoice::Same); }, IDC_H_NEW,
       "\"same\" compares with the previous step"},
      {"up by without a number", true,
       [](auto& f) {
         // The set-up typed 97, which would do as the amount, so the value has to be blanked.
         f.choices[IDC_H_TEST] = index(TestChoice::UpBy);
         f.texts[IDC_H_VALUE] = "";
       },
       IDC_H_NEXT, "Type by how much the value went up"},
      {"no encoding ticked", false,
       [](auto& f) {
         // The choice changes without its command being sent, and opening ticked every encoding,
         // so the list has to be emptied by hand.
         f.choices[IDC_H_ENCODINGS] = static_cast<int>(EncodingsChoice::List);
         f.ticks[IDC_H_ENCODING_LIST].clear();
       },
       IDC_H_NEW, "Tick at least one encoding"},
      {"any after the first step", true,
       [](auto& f) { f.choices[IDC_H_TEST] = index(TestChoice::Any); }, IDC_H_NEXT,
       "\"any\" is for the first step only"},
      {"write without a selection", true, [](auto& f) { f.texts[IDC_H_WRITE_VALUE] = "5"; },
       IDC_H_WRITE, "Select a candidate in the list first."},
      {"write without a value", true, [](auto& f) { f.selected = 0; }, IDC_H_WRITE,
       "Type the new value first"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own folder, fakes and window, so a hunt or a message from one cannot
    // reach the next.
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
    // Taken after the set-up, whose New hunt has already left its calls in the record.
    const auto before = hunt.calls.size();
    c.form(services);
    w.command(c.button);
    ASSERT_EQ(services.messages.size(), 1u);
    EXPECT_NE(services.messages[0].text.find(c.says), std::string::npos)
        << services.messages[0].text;
    EXPECT_EQ(services.messages[0].caption, "Vantrel Hunter");
    EXPECT_EQ(services.messages[0].icon, MessageIcon::Stop);
    EXPECT_EQ(hunt.calls.size(), before) << "the hunt is not asked anything";
    // The one wait is the step of the set-up's New hunt; the refused command must not begin
    // another.
    EXPECT_EQ(services.waits, c.hunt ? 1 : 0);
  }
}

TEST_F(HunterWindowTest, TheTickListShowsTheGroupAndListStartsFromIt) {
  // Positions 0 to 17 in the list are the integer encodings and 18 to 21 the floats, 22 together.
  std::vector<int> all(22), integers(18), floats = {18, 19, 20, 21};
  for (int i = 0; i < 22; ++i) all[static_cast<std::size_t>(i)] = i;
  for (int i = 0; i < 18; ++i) integers[static_cast<std::size_t>(i)] = i;
  EXPECT_EQ(fake.ticks[IDC_H_ENCODING_LIST], all);
  struct Case {
    EncodingsChoice choice;
    std::vector<int> ticked;
  };
  const Case cases[] = {{EncodingsChoice::Floats, floats},
                        {EncodingsChoice::Integers, integers},
                        {EncodingsChoice::List, integers}};  // from the group before
  // One window serves all the cases and their order matters: List keeps the ticks of the group
  // chosen before it, here Integers.
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.choice));
    fake.choices[IDC_H_ENCODINGS] = static_cast<int>(c.choice);
    window.command(IDC_H_ENCODINGS);
    EXPECT_EQ(fake.ticks[IDC_H_ENCODING_LIST], c.ticked);
    EXPECT_EQ(fake.enabled[IDC_H_ENCODING_LIST], c.choice == EncodingsChoice::List);
  }
  // The choice is still List from the last case, so these ticks decide: position 0 is u8 and 19 is
  // f32be. The final 1 in the call is the alignment, left as it was.
  fake.ticks[IDC_H_ENCODING_LIST] = {0, 19};
  startHunt();
  EXPECT_EQ(port.calls.front(), "start /saves/save.dat 97 u8,f32be 1");
}

TEST_F(HunterWindowTest, AScriptedHuntFromNewHuntToWriteAndExport) {
  fake.choices[IDC_H_ALIGN] = 1;  // 2
  startHunt();
  EXPECT_EQ(port.calls.front(), "start /saves/save.dat 97 all 2");
  EXPECT_TRUE(port.stepThreadWasOther) << "the step runs on a thread of its own";
  ASSERT_FALSE(fake.bars.empty());
  EXPECT_EQ(fake.bars.back().position, fake.bars.back().maximum) << "the bar ends full";
  // enabledDuringStep holds the controls as they were while the step ran; enabled holds them as
  // they are now.
  EXPECT_TRUE(fake.enabledDuringStep[IDC_H_CANCEL]);
  EXPECT_FALSE(fake.enabledDuringStep[IDC_H_NEXT]);
  EXPECT_FALSE(fake.enabled[IDC_H_CANCEL]) << "Cancel is off once the step is done";
  EXPECT_EQ(std::filesystem::path(window.huntFolder()).filename(), "save.dat.hunt");
  // The file holds the folder's name alone, not its path, and it is joined to the hunts folder
  // when read.
  EXPECT_EQ(currentFile(), "save.dat.hunt");
  EXPECT_EQ(fake.rows, 3u);
  // Three fixed columns, then one for each step.
  EXPECT_EQ(fake.columns, (std::vector<std::string>{"Offset", "Hex", "Encoding", "Step 1"}));
  EXPECT_EQ(fake.texts[IDC_H_COUNT], "3 candidates");
  EXPECT_EQ(fake.texts[IDC_H_STEP], "Step 1: 97, on /saves/save.dat");
  EXPECT_EQ(fake.choices[IDC_H_TEST], index(TestChoice::Same)) << "the next step's usual test";
  EXPECT_TRUE(fake.enabled[IDC_H_NEXT]);
  EXPECT_FALSE(fake.enabled[IDC_H_UNDO]) << "nothing to undo at the first step";

  // The value went up by 3 in the next snapshot.
  port.stepRows = {row(16, "u16le", "100")};
  // Both the file and the test change for this step. The blanks around 3 are dropped on the way,
  // so the port is asked for up:3.
  fake.texts[IDC_H_FILE] = "/saves/save2.dat";
  fake.choices[IDC_H_TEST] = index(TestChoice::UpBy);
  fake.texts[IDC_H_VALUE] = " 3 ";
  window.command(IDC_H_NEXT);
  EXPECT_EQ(portCalls("next /saves/save2.dat up:3"), 1);
  EXPECT_EQ(fake.rows, 1u);
  EXPECT_EQ(fake.columns.size(), 5u);
  EXPECT_EQ(fake.texts[IDC_H_STEP], "Step 2: up:3, on /saves/save2.dat");
  EXPECT_TRUE(fake.enabled[IDC_H_UNDO]);
  // Collected first so that a mismatch prints the whole row. Offset 16 is 0x10, and 97 to 100 is
  // the rise of 3.
  const std::vector<std::string> cells = {window.cellText(0, 0), window.cellText(0, 1),
                                          window.cellText(0, 2), window.cellText(0, 3),
                                          window.cellText(0, 4)};
  EXPECT_EQ(cells, (std::vector<std::string>{"16", "0x10", "u16le", "97", "100"}));

  // A double-click on the row brings its newest value to New value.
  window.activateRow(0);
  EXPECT_EQ(fake.texts[IDC_H_WRITE_VALUE], "100");
  EXPECT_EQ(fake.focused, IDC_H_WRITE_VALUE);

  // Write acts on the selected row, so the row is selected here and not left to the double-click.
  fake.selected = 0;
  fake.texts[IDC_H_WRITE_VALUE] = "9999";
  window.command(IDC_H_WRITE);
  ASSERT_EQ(port.writes.size(), 1u) << messages();
  EXPECT_EQ(port.writes[0].file, "/saves/save2.dat");
  EXPECT_EQ(port.writes[0].offset, 16u);
  EXPECT_EQ(port.writes[0].encoding, "u16le");
  EXPECT_EQ(port.writes[0].value, "9999");
  EXPECT_TRUE(port.writes[0].backup);
  EXPECT_EQ(fake.columns.back(), "Written");
  // Three fixed columns and two steps fill 0 to 4, which puts Written at 5.
  EXPECT_EQ(window.cellText(0, 5), "9999") << "the row shows the new value";
  window.activateRow(0);
  EXPECT_EQ(fake.texts[IDC_H_WRITE_VALUE], "9999") << "the value written is the newest";
  EXPECT_NE(fake.texts[IDC_H_STATUS].find("kept as /saves/save2.dat.bak"), std::string::npos);

  // The row and the value stay as they were, so the box is the one thing that differs between the
  // two writes.
  fake.checked[IDC_H_BACKUP] = false;
  window.command(IDC_H_WRITE);
  ASSERT_EQ(port.writes.size(), 2u);
  EXPECT_FALSE(port.writes[1].backup);
  EXPECT_NE(fake.texts[IDC_H_STATUS].find("no backup kept"), std::string::npos);

  // One answer for each Export: no path stands for a chooser that was cancelled, and the port must
  // then not be called.
  fake.chooserAnswers = {std::nullopt, std::string("/tmp/out.txt")};
  window.command(IDC_H_EXPORT);  // cancelled
  EXPECT_TRUE(port.exports.empty());
  window.command(IDC_H_EXPORT);
  ASSERT_EQ(port.exports.size(), 1u);
  EXPECT_EQ(port.exports[0].first, window.huntFolder());
  EXPECT_EQ(port.exports[0].second, "/tmp/out.txt");
  EXPECT_EQ(fake.saveChoices[0].filterPattern, "*.txt");

  // Undo brings back the whole of step 1, with its three rows and its file, though the last step
  // had cut the list to one.
  window.command(IDC_H_UNDO);
  EXPECT_EQ(fake.texts[IDC_H_STEP], "Step 1: 97, on /saves/save.dat");
  EXPECT_EQ(fake.rows, 3u);
  EXPECT_EQ(fake.texts[IDC_H_STATUS], "Back to step 1.");
  EXPECT_TRUE(fake.messages.empty()) << messages();
}

TEST_F(HunterWindowTest, EnterInTheValueFieldsTakesTheirStep) {
  // Enter in a field arrives as a command with the id of that field, and the window picks the step
  // from whether a hunt exists.
  window.command(IDC_H_VALUE);  // no hunt yet: New hunt
  EXPECT_EQ(portCalls("start"), 1);
  // The first step left the test at Same, which would ignore the typed 98.
  fake.choices[IDC_H_TEST] = index(TestChoice::Value);
  fake.texts[IDC_H_VALUE] = "98";
  window.command(IDC_H_VALUE);  // a hunt: Next
  EXPECT_EQ(portCalls("next /saves/save.dat 98"), 1);
  // Row 1 is the i16le one. It shares its offset with row 0, so the encoding checked below tells
  // the two apart.
  fake.selected = 1;
  fake.texts[IDC_H_WRITE_VALUE] = "5";
  window.command(IDC_H_WRITE_VALUE);
  ASSERT_EQ(port.writes.size(), 1u) << messages();
  EXPECT_EQ(port.writes[0].encoding, "i16le");
}

TEST_F(HunterWindowTest, AStepThatLeavesNothingSaysSoAndOffersUndo) {
  startHunt();
  // An empty answer, the encodings that still had rows before the step, and a note on those that
  // were dropped: the count line is put together from all three.
  port.stepRows = {};
  port.encodingsBefore = {"u16le", "i16le", "f32le"};
  port.notes = {"cannot hold 70000, dropped: u16le, i16le"};
  fake.choices[IDC_H_TEST] = index(TestChoice::Value);
  fake.texts[IDC_H_VALUE] = "70000";
  window.command(IDC_H_NEXT);
  EXPECT_EQ(fake.rows, 0u);
  EXPECT_EQ(fake.texts[IDC_H_COUNT],
            "No candidate is left (before this step: u16le, i16le, f32le) (cannot hold 70000, "
            "dropped: u16le, i16le). Undo goes back to step 1.");
  EXPECT_EQ(fake.texts[IDC_H_STATUS], "cannot hold 70000, dropped: u16le, i16le");
  // The step with no rows does count as a step, so Undo is on, while Write and Export have nothing
  // to act on.
  EXPECT_TRUE(fake.enabled[IDC_H_UNDO]);
  EXPECT_FALSE(fake.enabled[IDC_H_WRITE]);
  EXPECT_FALSE(fake.enabled[IDC_H_EXPORT]);
  window.command(IDC_H_UNDO);
  EXPECT_EQ(fake.rows, 3u);
  EXPECT_EQ(fake.texts[IDC_H_COUNT], "3 candidates");
}

TEST_F(HunterWindowTest, AFailedStepShowsTheHuntsMessageAndKeepsThePreviousStep) {
  startHunt();
  // The text has to reach the message box word for word, with nothing added by the window.
  port.stepError = "cannot open \"/saves/gone.dat\": No such file or directory";
  fake.texts[IDC_H_FILE] = "/saves/gone.dat";
  window.command(IDC_H_NEXT);
  ASSERT_EQ(fake.messages.size(), 1u);
  EXPECT_EQ(fake.messages[0].text, port.stepError);
  // The File field already names the missing file, but the step line still names the one that step
  // 1 read.
  EXPECT_EQ(fake.texts[IDC_H_STEP], "Step 1: 97, on /saves/save.dat");
  EXPECT_EQ(fake.rows, 3u);
  ASSERT_FALSE(fake.bars.empty());
  EXPECT_EQ(fake.bars.back().position, 0) << "a failed step leaves an empty bar";
  EXPECT_TRUE(fake.enabled[IDC_H_NEXT]);
}

TEST_F(HunterWindowTest, CancelStopsTheStepAndTheHuntStaysWhereItWas) {
  startHunt();
  // The step now waits to be cancelled, so the callback, which runs while it waits, has to send
  // the Cancel.
  port.holdUntilCancelled = true;
  fake.duringStep = [&] {
    window.command(IDC_H_NEW);   // refused while a step works
    window.command(IDC_H_UNDO);  // likewise
    EXPECT_EQ(window.cellText(200, 0), "") << "the hunt is not read during a step";
    window.command(IDC_H_CANCEL);
    EXPECT_FALSE(fake.enabled[IDC_H_CANCEL]) << "one Cancel is enough";
  };
  // Noted before the step, so that the comparison after it shows no candidate was read while it
  // ran or when it was cancelled.
  const int reads = port.candidatesCalls;
  window.command(IDC_H_NEXT);
  EXPECT_EQ(port.candidatesCalls, reads);
  EXPECT_EQ(portCalls("start"), 1);
  EXPECT_EQ(portCalls("undo"), 0);
  EXPECT_EQ(fake.texts[IDC_H_STATUS], "Next cancelled; the hunt stays at step 1.");
  // Looks in the port's own record of the hunt, not only at what the window shows.
  EXPECT_EQ(port.hunts[window.huntFolder()].summary.steps.size(), 1u);
  EXPECT_EQ(fake.rows, 3u);
  EXPECT_TRUE(fake.messages.empty()) << messages();
  EXPECT_TRUE(fake.enabled[IDC_H_NEXT]) << "the window takes commands again";

  // A cancelled new hunt keeps the current one as it was.
  const std::string folder = window.huntFolder();
  // The port still holds its steps and the callback is still set, so this New hunt is cancelled in
  // the same way. The answer is for the question about replacing the current hunt, and the test
  // has to be Value because a first step refuses Same.
  fake.answers = {true};
  fake.choices[IDC_H_TEST] = index(TestChoice::Value);
  window.command(IDC_H_NEW);
  EXPECT_EQ(window.huntFolder(), folder);
  // The old hunt is discarded only once a new one has started, so a cancelled start must leave
  // both the hunt and the file that names it.
  EXPECT_EQ(portCalls("discard"), 0);
  EXPECT_EQ(currentFile(), "save.dat.hunt");
  EXPECT_EQ(fake.texts[IDC_H_STATUS], "New hunt cancelled; the current hunt is as it was.");
}

TEST_F(HunterWindowTest, TheCloseBoxDuringAStepCancelsItThenCloses) {
  startHunt();
  port.holdUntilCancelled = true;
  fake.duringStep = [&] {
    // Closing takes the place of Cancel here: it asks the step to stop, and the window goes away
    // only after the step has ended.
    window.close();
    EXPECT_FALSE(fake.closed) << "the window waits for the step to stop";
  };
  window.command(IDC_H_NEXT);
  EXPECT_TRUE(fake.closed);
  // The cancelled step was not added to the hunt.
  EXPECT_EQ(port.hunts[window.huntFolder()].summary.steps.size(), 1u);
  EXPECT_TRUE(fake.messages.empty());
}

TEST_F(HunterWindowTest, ANewHuntReplacesTheCurrentOneOnlyWhenAskedAndOnceItHasStarted) {
  startHunt();
  const std::string first = window.huntFolder();
  // Set once for the three attempts. Neither a No nor a failed start puts the test back to Same,
  // or the last attempt would be refused.
  fake.choices[IDC_H_TEST] = index(TestChoice::Value);

  fake.answers = {false};
  window.command(IDC_H_NEW);
  ASSERT_EQ(fake.questions.size(), 1u);
  EXPECT_NE(fake.questions[0].find("1 step on /saves/save.dat"), std::string::npos);
  // The one start is that of startHunt().
  EXPECT_EQ(portCalls("start"), 1) << "No keeps the hunt";

  fake.answers = {true};
  // The answer is Yes this time, but the start itself fails, so the current hunt must not have
  // been discarded beforehand.
  port.stepError = "cannot read \"/saves/save.dat\": Input/output error";
  window.command(IDC_H_NEW);
  EXPECT_EQ(window.huntFolder(), first) << "a failed start keeps the current hunt";
  EXPECT_EQ(portCalls("discard"), 0);

  fake.answers = {true};
  port.stepError.clear();
  window.command(IDC_H_NEW);
  // The first hunt is still in its folder while the new one starts, so the new one needs another
  // name. The failed attempt has not used up the 2.
  EXPECT_EQ(std::filesystem::path(window.huntFolder()).filename(), "save.dat-2.hunt");
  EXPECT_EQ(portCalls("discard save.dat.hunt"), 1);
  EXPECT_FALSE(port.isHunt(first));
  EXPECT_EQ(currentFile(), "save.dat-2.hunt");
}

TEST_F(HunterWindowTest, AReopenedWindowResumesTheKeptHunt) {
  fake.choices[IDC_H_ENCODINGS] = static_cast<int>(EncodingsChoice::List);
  fake.ticks[IDC_H_ENCODING_LIST] = {2, 18};  // u16le, f32le
  fake.choices[IDC_H_ALIGN] = 2;              // 4
  startHunt();
  EXPECT_EQ(port.calls.front(), "start /saves/save.dat 97 u16le,f32le 4");

  FakeHunterServices again;
  // The fake port keeps its hunts in memory, so the second window has to share it to find the
  // hunt; the services are new, so its form starts out empty.
  HunterWindow reopened(again, port, hunts);
  reopened.open();
  EXPECT_EQ(reopened.huntFolder(), window.huntFolder());
  EXPECT_EQ(again.texts[IDC_H_FILE], "/saves/save.dat");
  // The hunt gives back the encodings it was started with, and as they are no whole group they
  // return as List with the same two ticks. Alignment 4 is position 2.
  EXPECT_EQ(again.choices[IDC_H_ENCODINGS], static_cast<int>(EncodingsChoice::List));
  EXPECT_EQ(again.ticks[IDC_H_ENCODING_LIST], (std::vector<int>{2, 18}));
  EXPECT_EQ(again.choices[IDC_H_ALIGN], 2);
  EXPECT_EQ(again.choices[IDC_H_TEST], index(TestChoice::Same));
  EXPECT_EQ(again.texts[IDC_H_STEP], "Step 1: 97, on /saves/save.dat");
  EXPECT_EQ(again.rows, 3u);
  EXPECT_TRUE(again.enabled[IDC_H_NEXT]);
  // Row 2 is read through the new window, so the list works as well as the form.
  EXPECT_EQ(reopened.cellText(2, 2), "f32le");
}

TEST_F(HunterWindowTest, AReopenedWindowFollowsOnlyAHuntFolderOfItsOwn) {
  struct Case {
    const char* name;
    const char* current;
    bool kept;  // the port holds a hunt where the name leads
  };
  // In the first two cases the port does hold a hunt where the name leads, so only the name can be
  // the reason for not following it. In the last one the name is good and the hunt is missing.
  const Case cases[] = {
      {"a path out of the folder", "../elsewhere.hunt", true},
      {"not a hunt folder's name", "save.dat", true},
      {"a hunt folder that is gone", "gone.hunt", false},
  };
  // An ofstream does not create folders, so this one has to exist before the file in it is
  // written.
  std::filesystem::create_directories(hunts);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Opening empties the file left by the case before, and the unnamed stream closes at the end
    // of the statement, so the name is on disk before the window opens.
    std::ofstream(std::filesystem::path(hunts) / kCurrentHuntFile) << c.current << "\n";
    FakeHunterServices again;
    FakeHuntPort other;
    if (c.kept) {
      const auto led = std::filesystem::path(hunts) / c.current;
      // Kept under the path as joined and again with its ".." resolved, so the port would know the
      // hunt whichever form it was asked for.
      other.hunts[led.string()].summary.steps = {{"/x", "1"}};
      other.hunts[led.lexically_normal().string()].summary.steps = {{"/x", "1"}};
    }
    HunterWindow reopened(again, other, hunts);
    reopened.open();
    EXPECT_TRUE(reopened.huntFolder().empty());
    EXPECT_TRUE(other.calls.empty()) << "nothing is loaded";
    EXPECT_FALSE(again.enabled[IDC_H_NEXT]);
  }
}

TEST_F(HunterWindowTest, AKeptHuntThatCannotBeReadSaysWhy) {
  // The folder is there but the port knows no hunt in it, so loading fails and the reason is shown
  // in place of the count. The window still opens and can start a new hunt.
  std::filesystem::create_directories(std::filesystem::path(hunts) / "broken.hunt");
  std::ofstream(std::filesystem::path(hunts) / kCurrentHuntFile) << "broken.hunt\n";
  FakeHunterServices again;
  FakeHuntPort empty;
  HunterWindow reopened(again, empty, hunts);
  reopened.open();
  EXPECT_TRUE(reopened.huntFolder().empty());
  EXPECT_NE(again.texts[IDC_H_COUNT].find("broken.hunt\" cannot be read: "), std::string::npos)
      << again.texts[IDC_H_COUNT];
  EXPECT_NE(again.texts[IDC_H_COUNT].find("is not a hunt"), std::string::npos);
  EXPECT_FALSE(again.enabled[IDC_H_NEXT]);
  EXPECT_TRUE(again.enabled[IDC_H_NEW]);
}

TEST_F(HunterWindowTest, TheListIsFetchedAPageAtATimeWhateverTheCount) {
  port.stepRows.clear();
  // Row i has offset 2 * i, so a cell shows which row it came from: row 4400 gives 8800, and row
  // 4500 gives 9000, which is 0x2328.
  for (std::uint64_t i = 0; i < 5000; ++i) port.stepRows.push_back(row(i * 2, "u16le", "0"));
  startHunt();
  EXPECT_EQ(fake.rows, 5000u);
  // The number of rows is known from the step alone, without reading a single candidate.
  EXPECT_EQ(port.candidatesCalls, 0) << "nothing is read before the list asks";
  // The cells are not looked at, only how often the port was asked: forty rows must cost one read.
  for (std::uint64_t r = 0; r < 40; ++r) window.cellText(r, 0);
  EXPECT_EQ(port.candidatesCalls, 1);
  EXPECT_EQ(window.cellText(4400, 0), "8800");
  EXPECT_EQ(window.cellText(4500, 1), "0x2328");
  EXPECT_EQ(port.candidatesCalls, 2) << "4400 and 4500 share a page";
  EXPECT_EQ(window.cellText(5000, 0), "") << "past the end";
  EXPECT_EQ(window.cellText(3, 0), "6");
  EXPECT_EQ(port.candidatesCalls, 2) << "the first page is still kept";
  // Steps of 256 touch rows 0 to 4864, twenty places across the list, which is enough to push the
  // first page out. Reading row 0 again then costs exactly one more call.
  for (std::uint64_t r = 0; r < 5000; r += 256) window.cellText(r, 0);
  const int calls = port.candidatesCalls;
  window.cellText(0, 0);
  EXPECT_EQ(port.candidatesCalls, calls + 1) << "only a few pages are kept";
}

TEST(HuntsFolderTest, FollowsTheUsersDataFolder) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    // The platform is an argument and the environment a function, so both sets of rules are
    // checked on whatever system runs the test.
    bool windows;
    const char* folder;
  };
  // An empty folder means that none could be found. On Windows HOME does not stand in for a
  // missing LOCALAPPDATA; elsewhere it does for XDG_DATA_HOME when that is unset, empty or
  // relative.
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
    // Keeps a variable that is not set (nullopt) apart from one set to an empty string, as the
    // cases have both.
    auto env = [&](const char* name) -> std::optional<std::string> {
      const auto found = c.env.find(name);
      if (found == c.env.end()) return std::nullopt;
      return found->second;
    };
    EXPECT_EQ(huntsFolderFor(env, c.windows), c.folder);
  }
}

TEST(TestTextTest, EachChoiceGivesTheHuntsTestText) {
  struct Case {
    TestChoice choice;
    const char* value;
    const char* test;
  };
  // Value passes on what was typed without its outer blanks, ranges included. Any and Same ignore
  // the 5 in the field, and UpBy and DownBy put their word before the amount, where 0x10 stays as
  // typed.
  const Case cases[] = {
      {TestChoice::Value, " 97.5 ", "97.5"},
      {TestChoice::Value, "10..20", "10..20"},
      {TestChoice::Any, "5", "any"},
      {TestChoice::Same, "5", "same"},
      {TestChoice::Changed, "", "changed"},
      {TestChoice::Up, "", "up"},
      {TestChoice::Down, "", "down"},
      {TestChoice::UpBy, "3", "up:3"},
      {TestChoice::DownBy, "0x10", "down:0x10"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.test);
    EXPECT_EQ(testText(static_cast<int>(c.choice), c.value), c.test);
  }
}

TEST(HunterLayoutTest, EveryControlFitsAndNoneOverlapsAtAnySize) {
  struct Case {
    int width, height, unit;
  };
  // The first size is below the minimum, which checks that the layout then uses the minimum and
  // does not shrink the controls to nothing.
  const Case cases[] = {
      {0, 0, 16}, {900, 640, 16}, {1600, 1200, 16}, {700, 500, 13}, {2400, 1800, 32}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    const auto least = hunterMinimumSize(c.unit);
    // The bounds the controls must keep to: the size asked for, or the minimum where that is
    // larger.
    const int w = std::max(c.width, least.width), h = std::max(c.height, least.height);
    const auto rects = layoutHunter(c.width, c.height, c.unit);
    // Rectangles and controls are matched by position, so the two lists must be equally long.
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
      // Starting at i + 1 compares each pair once and no control with itself.
      for (std::size_t j = i + 1; j < rects.size(); ++j) {
        const auto& b = rects[j];
        // Two rectangles are apart when one ends at or before the start of the other, across or
        // down; edges that touch are no overlap.
        const bool apart = a.x + a.width <= b.x || b.x + b.width <= a.x || a.y + a.height <= b.y ||
                           b.y + b.height <= a.y;
        EXPECT_TRUE(apart) << "controls " << i << " and " << j << " overlap";
      }
    }
  }
  // The candidate list takes what a taller window gains.
  const auto small = layoutHunter(900, 640, 16), tall = layoutHunter(900, 940, 16);
  // The position of the candidate list among the controls is also that of its rectangle. The
  // search has no other end, so the list must be one of the controls.
  std::size_t list = 0;
  while (hunterControls()[list].id != IDC_H_CANDIDATES) ++list;
  // 940 - 640 = 300: all of the added height goes to the list and none to the other controls.
  EXPECT_EQ(tall[list].height - small[list].height, 300);
}

}  // namespace
}  // namespace vantrel
