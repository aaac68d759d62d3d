/*
 * Drives the compare dialog through its commands, with a fake in place of the screen and small
 * real files in a temporary folder. A test scripts the fake's fields, checked buttons and chooser
 * answers, sends a command, then reads back the messages, bar positions and call log that the fake
 * recorded. A launch passes the refusal checks, compares on a thread other than the dialog's and
 * ends in one message box. Where the timing or failure of a run matters, the test hands the dialog
 * a runner of its own instead of the real compare. Stored paths outlive a command, so many table
 * tests build a new fake and dialog for each case.
 */
#include "ui/main_dialog.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <future>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/reference_model.h"
#include "tests/support/system_reasons.h"
#include "tests/support/temp_dir.h"
#include "tests/ui/fake_dialog_services.h"
#include "tests/ui/field_number_cases.h"
#include "ui/control_ids.h"

namespace vantrel {
namespace {

using testing::Bytes;
using testing::FakeDialogServices;
using testing::fileExists;
using testing::kHeader;
using testing::readFile;
using testing::reportLine;
using testing::TempDir;

// A dialog over a fake, with two small input files ready in a folder.
class MainDialogTest : public ::testing::Test {
 public:
  MainDialogTest() : dialog(fake) {
    // The two files differ at offset 1 alone, 1 against 255, so a one-byte Difference run over
    // them reports exactly one line.
    one = dir.write("one.bin", Bytes{0, 1, 2, 3});
    two = dir.write("two.bin", Bytes{0, 0xFF, 2, 3});
    // Only the name is made here. The file must not exist yet, because tests take its absence as
    // proof that no run wrote a report.
    report = dir.file("report.txt");
  }
  // Gives a launch all three paths it asks for. Tests of a bad path call this first and then spoil
  // a single field, so that nothing else can cause the refusal.
  void fillPaths() {
    fake.fields[IDC_PATH_FILE1] = one;
    fake.fields[IDC_PATH_FILE2] = two;
    fake.fields[IDC_PATH_OUTPUT] = report;
  }
  // Records a failure, without ending the test, unless exactly one message was shown. With no
  // message it returns a static blank, because back() on an empty vector is undefined. Otherwise
  // the reference points into fake.messages, so it must not be used after that list is cleared.
  const testing::ShownMessage& onlyMessage() {
    EXPECT_EQ(fake.messages.size(), 1u);
    static const testing::ShownMessage none{"", "", MessageIcon::None};
    return fake.messages.empty() ? none : fake.messages.back();
  }

  TempDir dir;
  std::string one, two, report;
  // Members are built in the order of their declaration and the dialog is built over the fake, so
  // fake must stay above dialog.
  FakeDialogServices fake;
  MainDialog dialog;
};

// The checks run in the order zero file (Zero only), byte size, paths, and the first that fails
// gives the only message. Most cases break two rules at once to show which wins: a width without
// paths or a zero file reports the zero file under Zero, while the same lack of paths under
// Difference reports the paths.
TEST_F(MainDialogTest, RefusalsComeInTheirFixedOrder) {
  struct Case {
    const char* name;
    int button;
    std::vector<int> checked;
    bool paths;  // all three path fields filled
    const char* message;
  };
  const Case cases[] = {
      {"nothing chosen, Zero", IDC_RUN_ZERO, {}, false, "You must choose the zero file."},
      {"nothing chosen, Difference", IDC_RUN_DIFFERENCE, {}, false, "You must choose a byte size."},
      {"nothing chosen, Exact", IDC_RUN_EXACT, {}, true, "You must choose a byte size."},
      {"zero file but no width, Zero",
       IDC_RUN_ZERO,
       {IDC_ZERO_FILE2},
       true,
       "You must choose a byte size."},
      {"width but no paths, Zero without zero file",
       IDC_RUN_ZERO,
       {IDC_WIDTH_3},
       false,
       "You must choose the zero file."},
      {"width, no paths",
       IDC_RUN_DIFFERENCE,
       {IDC_WIDTH_2},
       false,
       "You must choose input/output files."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new fake and dialog for each case, since the buttons and fields of one case would
    // otherwise satisfy a check in the next.
    FakeDialogServices services;
    MainDialog d(services);
    services.checked.insert(c.checked.begin(), c.checked.end());
    if (c.paths) {
      services.fields[IDC_PATH_FILE1] = one;
      services.fields[IDC_PATH_FILE2] = two;
      services.fields[IDC_PATH_OUTPUT] = report;
    }
    dispatchCommand(d, c.button);
    ASSERT_EQ(services.messages.size(), 1u);
    EXPECT_EQ(services.messages[0].text, c.message);
    EXPECT_EQ(services.messages[0].caption, "Error");
    EXPECT_EQ(services.messages[0].icon, MessageIcon::Stop);
    EXPECT_TRUE(services.bars.empty()) << "a refused launch does not touch the progress bar";
    // The call log holds "waitForRun" once a run has started, so a count of zero shows that the
    // launch stopped at its checks.
    EXPECT_EQ(std::count(services.calls.begin(), services.calls.end(), "waitForRun"), 0);
    EXPECT_FALSE(fileExists(report));
  }
}

TEST_F(MainDialogTest, OneEmptyPathRefusesAndTheRunIsNotStarted) {
  fake.checked = {IDC_WIDTH_1};
  for (int empty : {IDC_PATH_FILE1, IDC_PATH_FILE2, IDC_PATH_OUTPUT}) {
    SCOPED_TRACE(empty);
    // Refills all three fields on each pass, because the pass before left one of them empty.
    // Exactly one path is then missing each time.
    fillPaths();
    fake.fields[empty].clear();
    fake.messages.clear();
    launchRun(dialog, CompareMode::Difference);
    EXPECT_EQ(onlyMessage().text, "You must choose input/output files.");
    EXPECT_FALSE(fileExists(report));
  }
}

// Shows where in a launch the typed fields are copied to the stored paths: after the zero-file and
// width checks but before the test for empty paths. A launch refused for its width therefore
// forgets "typed.bin", while one refused for its empty Output has already stored it.
TEST_F(MainDialogTest, StoredPathsChangeOnlyOncePastTheZeroFileAndWidthChecks) {
  // An earlier choice stored "old" for File 2; then a path is typed into the
  // File 2 field, Output is left empty, and a launch is refused. A browse for
  // File 1 then rewrites all three fields from the stored paths.
  struct Case {
    const char* name;
    std::vector<int> checked;
    int button;
    const char* refusal;
    std::string file2FieldAfterBrowse;
  };
  const Case cases[] = {
      {"refused at the path check: the typed text was stored",
       {IDC_WIDTH_1},
       IDC_RUN_DIFFERENCE,
       "You must choose input/output files.",
       "typed.bin"},
      {"refused at the width check: the older path comes back",
       {},
       IDC_RUN_DIFFERENCE,
       "You must choose a byte size.",
       "old.bin"},
      {"refused at the zero-file check: the older path comes back",
       {IDC_WIDTH_1},
       IDC_RUN_ZERO,
       "You must choose the zero file.",
       "old.bin"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeDialogServices services;
    MainDialog d(services);
    // The fake hands these out in order: "old.bin" to the File 2 browse just below, "first.bin" to
    // the File 1 browse after the refusal.
    services.chooserAnswers = {std::string("old.bin"), std::string("first.bin")};
    pickFile(d, FileSlot::File2);
    services.checked.insert(c.checked.begin(), c.checked.end());
    services.fields[IDC_PATH_FILE2] = "typed.bin";
    services.messages.clear();
    dispatchCommand(d, c.button);
    ASSERT_EQ(services.messages.size(), 1u);
    EXPECT_EQ(services.messages[0].text, c.refusal);
    // A browse rewrites every path field from the stored paths, so the File 2 field afterwards
    // reveals which path the refused launch left stored.
    pickFile(d, FileSlot::File1);
    EXPECT_EQ(services.fields[IDC_PATH_FILE1], "first.bin");
    EXPECT_EQ(services.fields[IDC_PATH_FILE2], c.file2FieldAfterBrowse);
    EXPECT_EQ(services.fields[IDC_PATH_OUTPUT], "");
  }
}

TEST(ParseFieldNumberTest, ReadsTheFieldAsTheWindowsDialogDoes) {
  // The table of texts and values is kept in a header of its own. The loop traces the text, so a
  // failure names the entry that was misread.
  for (const testing::FieldNumberCase& c : testing::kFieldNumberCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parseFieldNumber(c.text), c.value);
  }
}

// Covers the way from the text in a number field to the bytes compared. Zero reports a position
// where the chosen file holds the value and the other does not; Exact reports one where each file
// holds its own value.
TEST_F(MainDialogTest, NumberFieldsReachTheRun) {
  // File 1 holds 0 at offset 0 and File 2 does not hold 0 there only at offset 1 (255).
  fillPaths();
  fake.checked = {IDC_WIDTH_1, IDC_ZERO_FILE2};
  fake.fields[IDC_ZERO_VALUE] = "letters only";  // counts as 0
  // File 2 holds 0 only at offset 0, where File 1 holds 0 as well, so nothing qualifies. A report
  // without findings is an empty file and has no header either.
  launchRun(dialog, CompareMode::Zero);
  EXPECT_EQ(onlyMessage().text, "Compare Complete");
  EXPECT_EQ(readFile(report), "") << "File 2 holds 0 only where File 1 does too";

  fake.messages.clear();
  fake.checked = {IDC_WIDTH_1, IDC_ZERO_FILE1};
  fake.fields[IDC_ZERO_VALUE] =
      "  1 apple";  // leading blanks skipped, digits read up to the letters
  // The text is read as 1, which File 1 holds at offset 1 while File 2 holds 255 there, hence the
  // single line. The same report path is used again, so this also shows that a run replaces the
  // earlier report.
  launchRun(dialog, CompareMode::Zero);
  EXPECT_EQ(onlyMessage().text, "Compare Complete");
  EXPECT_EQ(readFile(report), kHeader + reportLine(1, 1, 1, 255));

  fake.messages.clear();
  fake.checked = {IDC_WIDTH_1};
  fake.fields[IDC_EXACT_FILE1] = "2";
  fake.fields[IDC_EXACT_FILE2] = "2xyz";
  // Both texts are read as 2, and offset 2 is the one place where both files hold it.
  launchRun(dialog, CompareMode::Exact);
  EXPECT_EQ(readFile(report), kHeader + reportLine(1, 2, 2, 2));
}

TEST_F(MainDialogTest, ALongPathFieldIsCutTo258Bytes) {
  fillPaths();
  fake.checked = {IDC_WIDTH_1};
  // The name fills the path up to 300 bytes, with 1 taken off for the separator. This needs a
  // temporary folder whose own path is shorter than 299 bytes, since the subtraction is unsigned.
  const std::string longPath = dir.file(std::string(300 - dir.path().string().size() - 1, 'x'));
  ASSERT_EQ(longPath.size(), 300u);
  fake.fields[IDC_PATH_FILE1] = longPath;
  launchRun(dialog, CompareMode::Difference);
  // The cut happens when the launch stores the field, so both the stored path and the path quoted
  // in the error are the first 258 bytes, not the 300 typed.
  EXPECT_EQ(dialog.storedPath(FileSlot::File1), longPath.substr(0, 258));
  EXPECT_EQ(onlyMessage().caption, "Error");
  EXPECT_NE(onlyMessage().text.find("\"" + longPath.substr(0, 258) + "\""), std::string::npos)
      << onlyMessage().text;
}

// Identical inputs give a finished run and an empty report, which leaves the bar as the thing that
// varies. Its maximum is the number of positions divided by 6000, rounded down, plus 5. For 30000
// bytes at width 2 there are 29999 positions, so 4 + 5 = 9. Five chunks of 6000 would cover them,
// so the sixth step shows that a chunk holds fewer positions than that.
TEST_F(MainDialogTest, CompletionBoxAndProgressAfterARun) {
  struct Case {
    const char* name;
    std::size_t size;
    int widthButton;
    std::int64_t max;
    std::int64_t steps;
  };
  const Case cases[] = {
      {"empty report, one chunk", 4, IDC_WIDTH_1, 5, 1},
      {"files shorter than the width", 2, IDC_WIDTH_3, 5, 0},
      {"several chunks", 30000, IDC_WIDTH_2, 9, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeDialogServices services;
    MainDialog d(services);
    services.fields[IDC_PATH_FILE1] = dir.write("same1.bin", Bytes(c.size, 7));
    services.fields[IDC_PATH_FILE2] = dir.write("same2.bin", Bytes(c.size, 7));
    services.fields[IDC_PATH_OUTPUT] = report;
    services.checked = {c.widthButton};
    dispatchCommand(d, IDC_RUN_DIFFERENCE);
    ASSERT_EQ(services.messages.size(), 1u);
    EXPECT_EQ(services.messages[0].text, "Compare Complete");
    EXPECT_EQ(services.messages[0].caption, "Finished");
    EXPECT_EQ(services.messages[0].icon, MessageIcon::None);
    ASSERT_FALSE(services.bars.empty());
    // The last view keeps the steps really taken. In the shorter-than-width case that is 0 of 5,
    // as no position exists to compare, and the run still counts as complete.
    EXPECT_EQ(services.bars.back(), (BarView{static_cast<int>(c.max), static_cast<int>(c.steps)}));
    EXPECT_EQ(readFile(report), "");
  }
}

TEST_F(MainDialogTest, TheBarNeverStepsPastItsMaximum) {
  // 60 million 4-byte positions take 10007 chunks of 5996 positions, while
  // the range counts one step per 6000: 10005.
  const std::string big1 = dir.file("big1.bin"), big2 = dir.file("big2.bin");
  for (const auto& path : {big1, big2}) {
    dir.write(std::filesystem::path(path).filename().string(), "");
    // Growing an empty file fills it with zero bytes, so the test need not build 60 MB in memory.
    // Four-byte positions start at every offset but the last three, and 60000003 - 3 = 60000000.
    std::filesystem::resize_file(path, 60000003);
  }
  fake.fields = {{IDC_PATH_FILE1, big1}, {IDC_PATH_FILE2, big2}, {IDC_PATH_OUTPUT, report}};
  fake.checked = {IDC_WIDTH_4};
  launchRun(dialog, CompareMode::Difference);
  EXPECT_EQ(onlyMessage().text, "Compare Complete");
  ASSERT_FALSE(fake.bars.empty());
  // 10007 steps arrive for a range of 10005, so the last two must leave the bar full where it is.
  EXPECT_EQ(fake.bars.back(), (BarView{10005, 10005}));
  for (std::size_t i = 1; i < fake.bars.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_LE(fake.bars[i].position, fake.bars[i].maximum);
    // Positions are compared only under the same maximum. When the maximum changes, a new range
    // has begun and the position may start lower.
    if (fake.bars[i].maximum == fake.bars[i - 1].maximum) {
      EXPECT_GE(fake.bars[i].position, fake.bars[i - 1].position) << "the bar never moves back";
    }
  }
}

// Each case spoils one path and expects the error to name the file's role, its full path and the
// reason. The inputs and the fields must come through a failed run unchanged, also when the report
// path is File 1 itself.
TEST_F(MainDialogTest, AFailedRunShowsAnErrorNamingTheFileNotCompletion) {
  struct Case {
    const char* name;
    std::function<void(MainDialogTest&)> arrange;
    std::string mention;
  };
  const Case cases[] = {
      {"missing input",
       [](MainDialogTest& t) { t.fake.fields[IDC_PATH_FILE2] = t.dir.file("missing.bin"); },
       "File 2 \"%DIR%/missing.bin\": " + testing::missingFileReason()},
      {"report in a missing folder",
       [](MainDialogTest& t) { t.fake.fields[IDC_PATH_OUTPUT] = t.dir.file("no/report.txt"); },
       "report \"%DIR%/no/report.txt\": " + testing::missingFolderReason()},
      {"report is an input", [](MainDialogTest& t) { t.fake.fields[IDC_PATH_OUTPUT] = t.one; },
       "report \"%DIR%/one.bin\": it is the same file as File 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The fake and dialog are shared by all the cases here, so messages and calls are emptied and
    // the fields refilled before each one.
    fake.messages.clear();
    fake.calls.clear();
    fillPaths();
    fake.checked = {IDC_WIDTH_1};
    c.arrange(*this);
    const auto fieldsBefore = fake.fields;
    dispatchCommand(dialog, IDC_RUN_DIFFERENCE);
    std::string mention = c.mention;
    // The folder as the platform spells it, separator included.
    mention.replace(mention.find("%DIR%/"), 6, (dir.path() / "").string());
    ASSERT_EQ(fake.messages.size(), 1u);
    EXPECT_EQ(fake.messages[0].caption, "Error");
    EXPECT_EQ(fake.messages[0].icon, MessageIcon::Stop);
    EXPECT_NE(fake.messages[0].text.find(mention), std::string::npos) << fake.messages[0].text;
    EXPECT_EQ(fake.fields, fieldsBefore);
    // The length is given because the first byte is zero, and a string built from the literal
    // alone would end there and be empty.
    EXPECT_EQ(readFile(one), std::string("\0\1\2\3", 4));
  }
}

// One dialog goes through a cancel, a choice for File 1 and a choice for Output in turn. The steps
// build on each other: the stored File 1 path must survive the Output choice and also become its
// starting point.
TEST_F(MainDialogTest, FileChoice) {
  // Cancel: nothing changes, typed text included.
  fake.fields[IDC_PATH_FILE2] = "typed";
  // No answer has been scripted, which the fake treats as a cancelled chooser.
  pickFile(dialog, FileSlot::File1);
  EXPECT_EQ(fake.calls, std::vector<std::string>{"chooseFile"});
  EXPECT_EQ(fake.fields[IDC_PATH_FILE2], "typed");
  EXPECT_EQ(dialog.storedPath(FileSlot::File1), "");

  // A choice stores its slot and rewrites all three fields from the stored paths.
  fake.chooserAnswers = {std::string("/data/a.sav")};
  pickFile(dialog, FileSlot::File1);
  EXPECT_EQ(dialog.storedPath(FileSlot::File1), "/data/a.sav");
  EXPECT_EQ(fake.fields[IDC_PATH_FILE1], "/data/a.sav");
  EXPECT_EQ(fake.fields[IDC_PATH_FILE2], "") << "typed text is replaced by the stored path";
  EXPECT_EQ(fake.fields[IDC_PATH_OUTPUT], "");

  // The next choice, for another slot, starts where the last one ended.
  fake.chooserAnswers = {std::string("/data/new-report.txt")};
  pickFile(dialog, FileSlot::Output);
  EXPECT_EQ(fake.fields[IDC_PATH_OUTPUT], "/data/new-report.txt");
  EXPECT_EQ(fake.fields[IDC_PATH_FILE1], "/data/a.sav");

  // The cancelled chooser is counted too, so the three requests are two for File 1 and one for
  // Output. Only Output asks for text files.
  ASSERT_EQ(fake.choices.size(), 3u);
  struct Expect {
    const char* filterName;
    const char* filterPattern;
    const char* startPath;
  };
  const Expect expected[] = {
      {"All files", "*.*", ""}, {"All files", "*.*", ""}, {"Text files", "*.txt", "/data/a.sav"}};
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(fake.choices[i].title, "Open a File");
    EXPECT_EQ(fake.choices[i].filterName, expected[i].filterName);
    EXPECT_EQ(fake.choices[i].filterPattern, expected[i].filterPattern);
    EXPECT_EQ(fake.choices[i].startPath, expected[i].startPath);
  }
}

// The longest path a field gives is 258 bytes, so 258 is accepted and 259 refused. Cutting a
// chosen path would silently name another file, which is why the choice is turned down whole and
// the stored paths, fields and next start stay as they were.
TEST_F(MainDialogTest, AChoiceLongerThanAFieldGivesIsRefusedNotCut) {
  struct Case {
    std::size_t length;
    bool accepted;
  };
  for (const Case c : {Case{258, true}, Case{259, false}, Case{400, false}}) {
    SCOPED_TRACE(c.length);
    FakeDialogServices services;
    MainDialog d(services);
    services.fields[IDC_PATH_FILE2] = "typed";
    // The slash counts as one byte, so the path is exactly c.length bytes long.
    const std::string chosen = "/" + std::string(c.length - 1, 'p');
    services.chooserAnswers = {chosen};
    pickFile(d, FileSlot::Output);
    if (c.accepted) {
      EXPECT_TRUE(services.messages.empty());
      EXPECT_EQ(services.fields[IDC_PATH_OUTPUT], chosen);
      continue;
    }
    ASSERT_EQ(services.messages.size(), 1u);
    EXPECT_EQ(services.messages[0].caption, "Error");
    EXPECT_EQ(services.messages[0].icon, MessageIcon::Stop);
    EXPECT_NE(services.messages[0].text.find(chosen), std::string::npos);
    EXPECT_NE(services.messages[0].text.find("258 bytes (UTF-8)"), std::string::npos)
        << "the message says what it counts";
    EXPECT_EQ(d.storedPath(FileSlot::Output), "");
    EXPECT_EQ(services.fields[IDC_PATH_FILE2], "typed") << "nothing is rewritten";
    // count() is used because operator[] would create the entry. Zero shows that the field was
    // never written.
    EXPECT_EQ(services.fields.count(IDC_PATH_OUTPUT), 0u);
    pickFile(d, FileSlot::File1);
    EXPECT_EQ(services.choices.back().startPath, "") << "the refused path is not the next start";
  }
}

// The browse commands alone fill the fields here, so the run depends on each choice being written
// to its field. The Output name has no file behind it until the run creates one.
TEST_F(MainDialogTest, ANewReportNameChosenIsCreatedByTheNextRun) {
  fake.chooserAnswers = {one, two, dir.file("not-yet.txt")};
  pickFile(dialog, FileSlot::File1);
  pickFile(dialog, FileSlot::File2);
  pickFile(dialog, FileSlot::Output);
  fake.checked = {IDC_WIDTH_1};
  dispatchCommand(dialog, IDC_RUN_DIFFERENCE);
  EXPECT_EQ(onlyMessage().text, "Compare Complete");
  EXPECT_EQ(readFile(dir.file("not-yet.txt")), kHeader + reportLine(1, 1, 1, 255));
}

// The call log tells apart closing, launching and browsing, but the three test buttons log the
// same refusal and the browse buttons the same chooser. The checks after the table look at the
// refusal text and the filter to tell more of them apart.
TEST_F(MainDialogTest, DispatchesEveryCommandOfTheTable) {
  struct Case {
    int id;
    std::vector<std::string> calls;
  };
  // With nothing chosen, a test button shows its first refusal; a browse
  // button opens the chooser (cancelled here).
  const Case cases[] = {
      {IDOK, {"endDialog 0"}},
      {IDCANCEL, {"endDialog 0"}},
      {IDC_RUN_ZERO, {"showMessage Error"}},
      {IDC_RUN_EXACT, {"showMessage Error"}},
      {IDC_RUN_DIFFERENCE, {"showMessage Error"}},
      {IDC_BROWSE_FILE1, {"chooseFile"}},
      {IDC_BROWSE_FILE2, {"chooseFile"}},
      {IDC_BROWSE_OUTPUT, {"chooseFile"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    FakeDialogServices services;
    MainDialog d(services);
    dispatchCommand(d, c.id);
    EXPECT_EQ(services.calls, c.calls);
  }
  const std::pair<int, const char*> modes[] = {{IDC_RUN_ZERO, "You must choose the zero file."},
                                               {IDC_RUN_EXACT, "You must choose a byte size."}};
  for (const auto& [id, text] : modes) {
    FakeDialogServices services;
    MainDialog d(services);
    dispatchCommand(d, id);
    EXPECT_EQ(services.messages.at(0).text, text);
  }
  FakeDialogServices outputPick;
  MainDialog d(outputPick);
  dispatchCommand(d, IDC_BROWSE_OUTPUT);
  // The text filter belongs to the Output slot alone, so it shows that this button was not wired
  // to an input file.
  EXPECT_EQ(outputPick.choices.at(0).filterName, "Text files");
}

TEST_F(MainDialogTest, OtherIdsAndTheCloseBox) {
  fillPaths();
  // Everything a Zero or Difference launch needs is filled in, so an id wrongly taken for a test
  // button would start a run and show up in the log.
  fake.checked = {IDC_WIDTH_1, IDC_ZERO_FILE1};
  for (int id : {0, 3, IDC_PATH_FILE1, IDC_PATH_FILE2, IDC_PATH_OUTPUT, IDC_ZERO_FILE1,
                 IDC_ZERO_FILE2, IDC_ZERO_VALUE, IDC_EXACT_FILE1, IDC_EXACT_FILE2, IDC_WIDTH_1,
                 IDC_WIDTH_2, IDC_WIDTH_3, IDC_WIDTH_4, 1015, 1020, IDC_PROGRESS, -1, 65535}) {
    SCOPED_TRACE(id);
    dispatchCommand(dialog, id);
    EXPECT_TRUE(fake.calls.empty());
  }
  closeDialog(dialog);
  // The log was never cleared, so this one entry also confirms that none of the ids above left a
  // call behind.
  EXPECT_EQ(fake.calls, std::vector<std::string>{"endDialog 0"});
}

// The limit is in bytes, but the cut falls between characters. With "a" before two-byte
// characters, 1 + 128 * 2 = 257 bytes are kept, because byte 258 would be half of the next one.
// Each case sends the same text first through a typed field and then through the chooser.
TEST_F(MainDialogTest, TypedAndChosenPathsFollowOneByteLimit) {
  // A typed path is cut to 258 bytes at a character boundary; a chosen path
  // that the cut would change is refused. "\xC3\xA9" is one character in
  // UTF-8; in the code page below 0x81 begins a two-byte character.
  const PathEncoding utf8;
  PathEncoding codePage;
  codePage.kind = PathEncoding::Kind::CodePage;
  codePage.name = "code page 932";
  codePage.leadByte[0x81] = true;
  const std::string e = "\xC3\xA9";
  const auto repeat = [](const std::string& part, int n) {
    std::string text;
    for (int i = 0; i < n; ++i) text += part;
    return text;
  };
  struct Case {
    const char* name;
    PathEncoding encoding;
    std::string typed;
    std::string stored;
  };
  const Case cases[] = {
      {"UTF-8 two-byte characters that fit", utf8, repeat(e, 129), repeat(e, 129)},
      {"UTF-8 cut between characters", utf8, repeat(e, 200), repeat(e, 129)},
      {"UTF-8 cut before a character that would be split", utf8, "a" + repeat(e, 200),
       "a" + repeat(e, 128)},
      {"UTF-8 four-byte character kept whole", utf8, repeat("a", 256) + "\xF0\x9F\x98\x80",
       repeat("a", 256)},
      {"bytes that are not UTF-8 count one each", utf8, repeat("\x80", 300), repeat("\x80", 258)},
      {"code page pairs", codePage, "a" + repeat("\x81\x40", 200), "a" + repeat("\x81\x40", 128)},
      {"code page: trail bytes that look like leads", codePage, "b" + repeat("\x81\x81", 200),
       "b" + repeat("\x81\x81", 128)},
      {"code page single bytes", codePage, repeat("\xE9", 300), repeat("\xE9", 258)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeDialogServices services;
    services.encoding = c.encoding;
    MainDialog d(services);
    services.fields[IDC_PATH_FILE1] = c.typed;
    services.checked = {IDC_WIDTH_1};
    // The other two paths are empty, so the launch is refused, but only after File 1 has been cut
    // and stored. The refusal is cleared before the chooser is tried.
    launchRun(d, CompareMode::Difference);
    EXPECT_EQ(d.storedPath(FileSlot::File1), c.stored);

    services.messages.clear();
    services.chooserAnswers = {c.typed};
    pickFile(d, FileSlot::File2);
    // Text that the cut leaves alone is accepted from the chooser as well. Anything the cut would
    // change must be refused and leave File 2 empty.
    const bool fits = c.typed == c.stored;
    EXPECT_EQ(d.storedPath(FileSlot::File2), fits ? c.typed : "");
    ASSERT_EQ(services.messages.size(), fits ? 0u : 1u);
    if (!fits) {
      EXPECT_NE(services.messages[0].text.find("258 bytes (" + c.encoding.name + ")"),
                std::string::npos)
          << services.messages[0].text;
    }
  }
}

// A run that blocks on its own thread until the test releases it.
class HeldRun {
 public:
  Runner runner() {
    return [this](const CompareRequest& request, ProgressSink& progress,
                  const RunOptions&) -> RunResult {
      ++calls;
      thread = std::this_thread::get_id();
      progress.beginProgress(10);
      for (int i = 0; i < 4; ++i) progress.stepProgress();
      started.set_value();
      release.get_future().wait();
      // Together with the 4 steps before the wait this makes 24 for a range of 10, enough to show
      // that the bar stops at full.
      for (int i = 0; i < 20; ++i) progress.stepProgress();
      // Copied after the release, when the test has already changed the File 1 field, so a request
      // that still followed the field would show "changed".
      lastRequest = request;
      return RunResult::success(0);
    };
  }
  std::promise<void> started, release;
  int calls = 0;
  std::thread::id thread;
  CompareRequest lastRequest;
};

TEST_F(MainDialogTest, ARunWorksOffTheDialogThreadAndTakesNoInputMeanwhile) {
  HeldRun held;
  FakeDialogServices services;
  MainDialog d(services, {}, held.runner());
  services.fields = {{IDC_PATH_FILE1, "a"}, {IDC_PATH_FILE2, "b"}, {IDC_PATH_OUTPUT, "c"}};
  services.checked = {IDC_WIDTH_2};
  std::vector<std::string> callsDuringRun;
  bool runningDuringRun = false;
  // The hook acts while the run is held. It must wait for started before it looks at the dialog,
  // and it must set release at the end, or the run and the launch waiting for it would never
  // finish.
  services.duringRun = [&] {
    held.started.get_future().wait();
    // The log length is taken once the run is under way, so that only calls caused by the commands
    // below are counted.
    const std::size_t before = services.calls.size();
    runningDuringRun = d.running();
    for (int id : {IDC_RUN_DIFFERENCE, IDC_RUN_ZERO, IDC_RUN_EXACT, IDOK, IDCANCEL,
                   IDC_BROWSE_FILE1, IDC_BROWSE_OUTPUT})
      dispatchCommand(d, id);
    closeDialog(d);
    callsDuringRun.assign(services.calls.begin() + static_cast<std::ptrdiff_t>(before),
                          services.calls.end());
    services.fields[IDC_PATH_FILE1] = "changed";  // the request was built before the run
    held.release.set_value();
  };
  dispatchCommand(d, IDC_RUN_DIFFERENCE);

  EXPECT_TRUE(runningDuringRun);
  EXPECT_TRUE(callsDuringRun.empty()) << "commands and the close box are discarded";
  EXPECT_EQ(held.calls, 1);
  // These members are safe to read here because dispatchCommand returns only after the run has
  // ended.
  EXPECT_NE(held.thread, std::this_thread::get_id());
  EXPECT_EQ(held.lastRequest.file1Path, "a");
  EXPECT_EQ(services.calls, (std::vector<std::string>{"waitForRun", "showMessage Finished"}));
  ASSERT_FALSE(services.bars.empty());
  EXPECT_EQ(services.bars.back(), (BarView{10, 10})) << "full at the end, never past it";
  EXPECT_FALSE(d.running());

  // Afterwards the dialog takes commands again.
  dispatchCommand(d, IDOK);
  EXPECT_EQ(services.calls.back(), "endDialog 0");
}

// An exception that leaves the function of a std::thread ends the whole program, so whatever a run
// throws has to be caught and brought back as a message. std::bad_alloc is itself a
// std::exception, and its own wording shows that it is told apart from the general case.
TEST_F(MainDialogTest, AnExceptionThatEscapesARunEndsInAnErrorBox) {
  struct Case {
    const char* name;
    std::function<void()> fail;
    std::string text;
  };
  const Case cases[] = {
      {"a standard exception", [] { throw std::runtime_error("disk on fire"); },
       "The compare stopped: disk on fire"},
      {"memory", [] { throw std::bad_alloc(); },
       "The compare stopped: there was not enough memory."},
      {"anything else", [] { throw 7; }, "The compare stopped on an unexpected error."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeDialogServices services;
    MainDialog d(services, {},
                 [&c](const CompareRequest&, ProgressSink&, const RunOptions&) -> RunResult {
                   // This always throws; the return below it only satisfies the result type.
                   c.fail();
                   return RunResult::success(0);
                 });
    services.fields = {{IDC_PATH_FILE1, "a"}, {IDC_PATH_FILE2, "b"}, {IDC_PATH_OUTPUT, "c"}};
    services.checked = {IDC_WIDTH_1};
    dispatchCommand(d, IDC_RUN_EXACT);
    ASSERT_EQ(services.messages.size(), 1u);
    EXPECT_EQ(services.messages[0].text, c.text);
    EXPECT_EQ(services.messages[0].caption, "Error");
    EXPECT_EQ(services.messages[0].icon, MessageIcon::Stop);
    // The failed run must also clear the running state, or the dialog would go on discarding
    // commands.
    EXPECT_FALSE(d.running());
  }
}

}  // namespace
}  // namespace vantrel
