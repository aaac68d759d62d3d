// Every file operation of a run, made to fail through the file-access seam,
// seen from the engine, the command line and the dialog: the right error,
// exit status 2, an "Error" box, no input touched, the old report kept
// whole and no file left open.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "cli/cli_app.h"
#include "cli/track_app.h"
#include "engine/pair/compare_run.h"
#include "engine/pair/scan.h"
#include "tests/support/file_roles.h"
#include "tests/support/memory_files.h"
#include "tests/support/reference_model.h"
#include "tests/ui/fake_dialog_services.h"
#include "ui/control_ids.h"
#include "ui/main_dialog.h"

namespace vantrel {
namespace {

using testing::Faults;
using testing::MemoryFileAccess;

// Has no report header, so a file that a run has replaced cannot compare equal to it.
const std::string kOldReport = "the report of an earlier run\r\n";

// Two 200000-byte inputs that differ at every third offset, so that the
// report is long and the run reads several blocks.
MemoryFileAccess twoInputs() {
  MemoryFileAccess access;
  std::string one(200000, '\0'), two(200000, '\0');
  // Offsets 0, 3, 6 and so on up to 199998 differ, 66667 in all. Adding 1 gives another byte even
  // where it wraps from 255 to 0, so no offset meant to differ is lost.
  for (std::size_t i = 0; i < one.size(); ++i) {
    one[i] = static_cast<char>(i * 7);
    two[i] = i % 3 == 0 ? static_cast<char>(i * 7 + 1) : one[i];
  }
  access.files["one.bin"] = one;
  access.files["two.bin"] = two;
  access.files["report.txt"] = kOldReport;
  return access;
}

// One fault and the error it must lead to. The same cases serve the engine, both command lines and
// the dialog, which differ only in how they put role, path, operation and reason together.
struct FaultCase {
  const char* name;
  std::function<void(Faults&)> arrange;
  std::string reportPath = "report.txt";
  FileRole role;
  std::string operation, reason;
  bool reportStarted;          // the failure came after the report was begun
  bool inputsChanged = false;  // the fault itself changes an input (another writer)
  bool file2Missing = false;
};

// The flags that end a case are reportStarted, inputsChanged and file2Missing, in that order; the
// last two are false when left out. The missing File 2 therefore ends in false, false, true: no
// report begun, no input altered by the fault, and the file taken away before the run.
std::vector<FaultCase> faultCases() {
  return {
      {"File 1 cannot be opened", [](Faults& f) { f.failOpen = "one.bin"; }, "report.txt",
       FileRole::File1, "open", "Permission denied", false},
      {"File 2 cannot be opened", [](Faults& f) { f.failOpen = "two.bin"; }, "report.txt",
       FileRole::File2, "open", "Permission denied", false},
      {"File 2 is missing", [](Faults&) {}, "report.txt", FileRole::File2, "open",
       "No such file or directory", false, false, true},
      {"the report cannot be created", [](Faults& f) { f.failCreate = "report.txt"; }, "report.txt",
       FileRole::Report, "create", "Read-only file system", false},
      {"the report is File 2", [](Faults&) {}, "two.bin", FileRole::Report, "create",
       "it is the same file as File 2", false},
      {"the disk fills after 1000 bytes of report", [](Faults& f) { f.reportSpace = 1000; },
       "report.txt", FileRole::Report, "write", "No space left on device", true},
      {"the report's close reports a write error", [](Faults& f) { f.failClose = true; },
       "report.txt", FileRole::Report, "write", "Input/output error", true},
      {"File 1 fails to read partway",
       [](Faults& f) {
         // No kind of change is set here, unlike in the shrinking and growing cases, and a plain
         // read error is expected. 70000 lies well inside the 200000 bytes, so the report has been
         // begun by then.
         f.changing = "one.bin";
         f.changeAfter = 70000;
       },
       "report.txt", FileRole::File1, "read", "Input/output error", true},
      {"File 2 is truncated while it is read",
       [](Faults& f) {
         f.changing = "two.bin";
         f.changeAfter = 70000;
         f.change = Faults::Change::Shrink;
       },
       "report.txt", FileRole::File2, "read", "the file became shorter while it was being read",
       true, true},
      {"File 1 grows while it is read",
       [](Faults& f) {
         f.changing = "one.bin";
         f.changeAfter = 70000;
         f.change = Faults::Change::Grow;
       },
       "report.txt", FileRole::File1, "read", "the file grew while it was being read", true, true},
  };
}

// Only the report's path varies between cases. When the report is given as two.bin, the error
// still has the report's role and that path.
std::string pathOf(FileRole role, const std::string& reportPath) {
  return role == FileRole::File1 ? "one.bin" : role == FileRole::File2 ? "two.bin" : reportPath;
}

// What must hold after a failed run, whoever started it. `before` is a copy taken after the fault
// was arranged, so the inputs are compared with what the run was given.
void expectAftermath(const FaultCase& c, const MemoryFileAccess& before,
                     const MemoryFileAccess& after) {
  EXPECT_EQ(after.openInputs, 0) << "an input was left open";
  EXPECT_EQ(after.openReports, 0) << "the report was left open";
  if (!c.inputsChanged) {
    EXPECT_EQ(after.files.at("one.bin"), before.files.at("one.bin"));
    // In the missing-file case there is no two.bin on either side, and at() would throw.
    if (before.files.count("two.bin")) {
      EXPECT_EQ(after.files.at("two.bin"), before.files.at("two.bin"));
    }
  }
  // However late the failure, the old report is whole: the new one was
  // being written aside, and was dropped.
  EXPECT_EQ(after.files.at("report.txt"), kOldReport);
  // Checked both ways: a report that was begun must have been dropped, and one refused at the
  // start must not show up as dropped.
  EXPECT_EQ(after.discarded.count(c.reportPath) > 0, c.reportStarted);
}

// Builds a new set of files for each run, so neither a fault nor a changed input carries over into
// the next one.
MemoryFileAccess arranged(const FaultCase& c) {
  MemoryFileAccess access = twoInputs();
  if (c.file2Missing) access.files.erase("two.bin");
  c.arrange(access.faults);
  return access;
}

TEST(FileFaultTest, TheEngineReportsWhichFileWhichOperationAndWhy) {
  for (const FaultCase& c : faultCases()) {
    for (ScanPath path : {ScanPath::Fast, ScanPath::Plain}) {
      SCOPED_TRACE(std::string(c.name) + (path == ScanPath::Fast ? " (fast)" : " (scalar)"));
      MemoryFileAccess access = arranged(c);
      // The copy has to be made before the run, which works on `access` itself.
      const MemoryFileAccess before = access;
      CompareRequest r;
      r.width = 2;
      r.file1Path = "one.bin";
      r.file2Path = "two.bin";
      r.outputPath = c.reportPath;
      NullProgress progress;
      const RunResult result = runCompare(r, progress, {path, &access});
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error().file, roleName(c.role));
      EXPECT_EQ(result.error().path, pathOf(c.role, c.reportPath));
      EXPECT_EQ(result.error().operation, c.operation);
      EXPECT_EQ(result.error().reason, c.reason);
      expectAftermath(c, before, access);
    }
  }
}

TEST(FileFaultTest, TheCommandLineExitsWithTwoAndSaysWhy) {
  for (const FaultCase& c : faultCases()) {
    SCOPED_TRACE(c.name);
    MemoryFileAccess access = arranged(c);
    const MemoryFileAccess before = access;
    // The report comes as the last plain argument here; the series program takes it after -o.
    std::vector<std::string> args = {"vantrel-compare", "-w",      "2",         "-d",
                                     "one.bin",         "two.bin", c.reportPath};
    // argv points into the strings of `args`, so `args` must stay alive and unaltered until the
    // run has returned.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    ::testing::internal::CaptureStderr();
    const int status = runCli(static_cast<int>(argv.size()), argv.data(), access);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 2);
    // The whole of standard error is compared, so a second message or a progress line would fail
    // the test too.
    EXPECT_EQ(err, "vantrel-compare: Cannot " + c.operation + " " + roleName(c.role) + " \"" +
                       pathOf(c.role, c.reportPath) + "\": " + c.reason + "\n");
    expectAftermath(c, before, access);
  }
}

TEST(FileFaultTest, TheSeriesProgramExitsWithTwoAndSaysWhy) {
  for (const FaultCase& c : faultCases()) {
    SCOPED_TRACE(c.name);
    MemoryFileAccess access = arranged(c);
    const MemoryFileAccess before = access;
    // Each input is followed by its test: one.bin with "any", two.bin with "changed". The inputs
    // keep the roles File 1 and File 2, so the cases need no expectations of their own for this
    // program.
    std::vector<std::string> args = {"vantrel-track", "-w",      "2",  "one.bin",   "any",
                                     "two.bin",       "changed", "-o", c.reportPath};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    ::testing::internal::CaptureStderr();
    const int status = runTrackCli(static_cast<int>(argv.size()), argv.data(), access);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 2);
    EXPECT_EQ(err, "vantrel-track: Cannot " + c.operation + " " + roleName(c.role) + " \"" +
                       pathOf(c.role, c.reportPath) + "\": " + c.reason + "\n");
    expectAftermath(c, before, access);
  }
}

TEST(FileFaultTest, TheDialogShowsAnErrorBoxNotCompletion) {
  for (const FaultCase& c : faultCases()) {
    SCOPED_TRACE(c.name);
    MemoryFileAccess access = arranged(c);
    const MemoryFileAccess before = access;
    testing::FakeDialogServices services;
    MainDialog dialog(services, {ScanPath::Fast, &access});
    services.fields = {
        {IDC_PATH_FILE1, "one.bin"}, {IDC_PATH_FILE2, "two.bin"}, {IDC_PATH_OUTPUT, c.reportPath}};
    services.checked = {IDC_WIDTH_2};
    dispatchCommand(dialog, IDC_RUN_DIFFERENCE);
    // Exactly one box: a completion message shown after the error would make it two.
    ASSERT_EQ(services.messages.size(), 1u);
    EXPECT_EQ(services.messages[0].caption, "Error");
    EXPECT_EQ(services.messages[0].icon, MessageIcon::Stop);
    // The same sentence as on the command line, without the program's name in front and the
    // newline at the end.
    EXPECT_EQ(services.messages[0].text, std::string("Cannot ") + c.operation + " " +
                                             roleName(c.role) + " \"" +
                                             pathOf(c.role, c.reportPath) + "\": " + c.reason);
    expectAftermath(c, before, access);
  }
}

TEST(FileFaultTest, ShortReadsChangeNothing) {
  // With a width of 3, reads of 1 or 65537 bytes can end inside a value, while 3, 4095 and 6000
  // are multiples of it. The report must come out the same wherever the pieces are cut.
  for (std::size_t chunk : {1u, 3u, 4095u, 6000u, 65537u}) {
    SCOPED_TRACE(chunk);
    MemoryFileAccess access = twoInputs();
    access.faults.readChunk = chunk;
    CompareRequest r;
    r.width = 3;
    r.file1Path = "one.bin";
    r.file2Path = "two.bin";
    r.outputPath = "report.txt";
    NullProgress progress;
    ASSERT_TRUE(runCompare(r, progress, {ScanPath::Fast, &access}).ok());
    const auto bytes = [&](const char* name) {
      const std::string& s = access.files.at(name);
      return testing::Bytes(s.begin(), s.end());
    };
    // The reference model works the report out from the complete inputs, so it knows nothing of
    // how they were read.
    EXPECT_EQ(access.files.at("report.txt"),
              testing::referenceReport(bytes("one.bin"), bytes("two.bin"), r));
  }
}

}  // namespace
}  // namespace vantrel
