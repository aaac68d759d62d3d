// Every file operation of a run, made to fail through the file-access seam,
// seen from the engine, the command line and the dialog: the right error,
// exit status 2, an "Error" box, no input touched, the old report kept
// whole and no file left open.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "cli/cli_app.h"
#include "cli/hunt_app.h"
#include "cli/track_app.h"
#include "engine/hunt/hunt.h"
#include "engine/pair/compare_run.h"
#include "engine/pair/scan.h"
#include "tests/support/file_roles.h"
#include "tests/support/memory_files.h"
#include "tests/support/reference_model.h"
#include "tests/support/system_reasons.h"
#include "tests/support/temp_dir.h"
#include "tests/ui/fake_dialog_services.h"
#include "tests/ui/hunter_fakes.h"
#include "ui/control_ids.h"
#include "ui/hunter_controls.h"
#include "ui/hunter_library_port.h"
#include "ui/hunter_window.h"
#include "ui/main_dialog.h"

namespace vantrel {
namespace {

using testing::Faults;
using testing::MemoryFileAccess;
using testing::readFile;
using testing::TempDir;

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

struct FaultCase {
  const char* name;
  std::function<void(Faults&)> arrange;
  std::string reportPath = "report.txt";
  FileRole role;
  std::string operation, reason;
  bool reportStarted;          // the failure came after the report was begun
  bool inputsChanged = false;  // the fault itself changes an input (another writer)
  bool file2Missing = false;
  // The hunt's verbs that the fault fails. To the hunt, File 1 is the
  // snapshot of start, File 2 that of next and the file set changes, and
  // the report whatever a verb writes: the hunt's own files for start, next
  // and undo, the report of show -o, the file of set.
  std::string huntFails = "";
  // The hunt's message, where it is not "cannot OPERATION \"PATH\": REASON"
  // (<dir>: the folder).
  std::string huntMessage = "";
};

std::vector<FaultCase> faultCases() {
  return {
      {"File 1 cannot be opened", [](Faults& f) { f.failOpen = "one.bin"; }, "report.txt",
       FileRole::File1, "open", "Permission denied", false, false, false, "start"},
      {"File 2 cannot be opened", [](Faults& f) { f.failOpen = "two.bin"; }, "report.txt",
       FileRole::File2, "open", "Permission denied", false, false, false, "next set"},
      {"File 2 is missing", [](Faults&) {}, "report.txt", FileRole::File2, "open",
       "No such file or directory", false, false, true, "next set"},
      {"the report cannot be created", [](Faults& f) { f.failCreate = "report.txt"; }, "report.txt",
       FileRole::Report, "create", "Read-only file system", false, false, false,
       "start next show undo set"},
      {"the report is File 2", [](Faults&) {}, "two.bin", FileRole::Report, "create",
       "it is the same file as File 2", false, false, false, "show",
       "\"<dir>two.bin\" is the snapshot of step 2: a report there would replace it"},
      // The state file of undo is shorter than 1000 bytes.
      {"the disk fills after 1000 bytes of report", [](Faults& f) { f.reportSpace = 1000; },
       "report.txt", FileRole::Report, "write", "No space left on device", true, false, false,
       "start next show set"},
      {"the report's close reports a write error", [](Faults& f) { f.failClose = true; },
       "report.txt", FileRole::Report, "write", "Input/output error", true, false, false,
       "start next show undo set"},
      {"File 1 fails to read partway",
       [](Faults& f) {
         f.changing = "one.bin";
         f.changeAfter = 70000;
       },
       "report.txt", FileRole::File1, "read", "Input/output error", true, false, false, "start"},
      {"File 2 is truncated while it is read",
       [](Faults& f) {
         f.changing = "two.bin";
         f.changeAfter = 70000;
         f.change = Faults::Change::Shrink;
       },
       "report.txt", FileRole::File2, "read", "the file became shorter while it was being read",
       true, true, false, "next set"},
      {"File 1 grows while it is read",
       [](Faults& f) {
         f.changing = "one.bin";
         f.changeAfter = 70000;
         f.change = Faults::Change::Grow;
       },
       "report.txt", FileRole::File1, "read", "the file grew while it was being read", true, true,
       false, "start"},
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

// Whether `path` names a file in `folder` (or deeper), spelled with either
// separator where the system takes both.
bool inFolder(const std::string& path, const std::string& folder) {
  if (path.size() <= folder.size() || path.compare(0, folder.size(), folder) != 0) return false;
  const char next = path[folder.size()];
#ifdef _WIN32
  return next == '/' || next == '\\';
#else
  return next == '/';
#endif
}

// The real file system, for the hunt, which keeps its state in a folder:
// the files of a TempDir with a row's faults, named by their file names
// there. Once `armed`, an input fails to open, fails to read, shrinks or
// grows (on the disk, as another writer would make it) once `changeAfter`
// of its bytes were read; the report's faults strike the files that
// `written` says the verb writes. Open files are counted.
class DiskFaults final : public ForwardingFileAccess {
 public:
  explicit DiskFaults(const TempDir& dir) : ForwardingFileAccess(systemFileAccess()), dir_(dir) {}
  Faults faults;
  bool armed = false;
  std::function<bool(const std::string&)> written = [](const std::string&) { return false; };
  // The hunt's own operations, failed while armed: taking the lock, letting
  // it go (it then stays), removing a file of this name, copying to a file
  // of this name.
  bool failLock = false, failRelease = false;
  std::string failRemove, failCopyTo;
  int openInputs = 0, openReports = 0;
  std::multiset<std::string> openPaths;  // of the inputs open now

  // The inputs open now that are not files of `folder`.
  int openOutside(const std::string& folder) const {
    int n = 0;
    for (const std::string& path : openPaths) n += !inFolder(path, folder);
    return n;
  }

  std::unique_ptr<InputFile> openInput(const std::string& path, IoFailure* failure) override {
    if (armed && !faults.failOpen.empty() && path == dir_.file(faults.failOpen)) {
      *failure = {"open", "Permission denied"};
      return nullptr;
    }
    auto inner = systemFileAccess().openInput(path, failure);
    if (!inner) return inner;
    return std::make_unique<Input>(std::move(inner), *this, path);
  }
  std::unique_ptr<ReportFile> createReport(const std::string& path,
                                           std::span<const FileIdentity> inputs,
                                           IoFailure* failure) override {
    const bool struck = armed && written(path);
    if (struck && !faults.failCreate.empty()) {
      *failure = {"create", "Read-only file system"};
      return nullptr;
    }
    auto inner = systemFileAccess().createReport(path, inputs, failure);
    if (!inner) return inner;
    return std::make_unique<Report>(std::move(inner), *this, struck);
  }
  std::unique_ptr<HeldLock> takeLock(const std::string& path, std::string_view owner, bool* held,
                                     IoFailure* failure) override {
    if (armed && failLock) {
      *held = false;
      *failure = {"create", "Permission denied"};
      return nullptr;
    }
    if (!(armed && failRelease)) return systemFileAccess().takeLock(path, owner, held, failure);
    // The lock made as the system's is (a folder), never to be let go.
    if (!systemFileAccess().createFolder(path, failure)) return nullptr;
    return std::make_unique<StuckLock>();
  }
  bool removeFile(const std::string& path, IoFailure* failure) override {
    if (armed && !failRemove.empty() && nameOf(path) == failRemove) {
      *failure = {"remove", "Permission denied"};
      return false;
    }
    return systemFileAccess().removeFile(path, failure);
  }
  bool copyFile(const std::string& from, const std::string& to, IoFailure* failure) override {
    if (armed && !failCopyTo.empty() && nameOf(to) == failCopyTo) {
      *failure = {"create", "No space left on device"};
      return false;
    }
    return systemFileAccess().copyFile(from, to, failure);
  }

 private:
  static std::string nameOf(const std::string& path) {
    return path.substr(path.find_last_of("/\\") + 1);
  }
  // A lock that cannot be let go: it stays where it is, as a lock on a
  // folder that became read-only would.
  class StuckLock final : public HeldLock {
   public:
    bool release(IoFailure* failure) override {
      *failure = {"remove", "Device or resource busy"};
      return false;
    }
  };

  class Input final : public InputFile {
   public:
    Input(std::unique_ptr<InputFile> inner, DiskFaults& owner, std::string path)
        : inner_(std::move(inner)), owner_(owner), path_(std::move(path)) {
      ++owner_.openInputs;
      owner_.openPaths.insert(path_);
    }
    ~Input() override {
      --owner_.openInputs;
      owner_.openPaths.erase(owner_.openPaths.find(path_));
    }
    std::uint64_t size() const override { return inner_->size(); }
    FileIdentity identity() const override { return inner_->identity(); }
    bool isStream() const override { return inner_->isStream(); }
    bool positionedReads() const override { return inner_->positionedReads(); }
    bool currentSize(std::uint64_t* size, IoFailure* failure) override {
      return inner_->currentSize(size, failure);
    }
    bool unchanged(IoFailure* failure) override { return inner_->unchanged(failure); }
    bool read(std::span<unsigned char> buffer, std::size_t* got, IoFailure* failure) override {
      std::lock_guard<std::mutex> lock(owner_.mutex_);
      if (!meddle(failure)) return false;
      const bool ok = inner_->read(capped(buffer), got, failure);
      read_ += ok ? *got : 0;
      return ok;
    }
    bool readAt(std::uint64_t offset, std::span<unsigned char> buffer, std::size_t* got,
                IoFailure* failure) override {
      std::lock_guard<std::mutex> lock(owner_.mutex_);
      if (!meddle(failure)) return false;
      const bool ok = inner_->readAt(offset, capped(buffer), got, failure);
      read_ += ok ? *got : 0;
      return ok;
    }

   private:
    bool changing() const {
      const Faults& f = owner_.faults;
      return owner_.armed && !owner_.changed_ && !f.changing.empty() &&
             path_ == owner_.dir_.file(f.changing);
    }
    // A read stops where the change comes, as MemoryFileAccess's do.
    std::span<unsigned char> capped(std::span<unsigned char> buffer) const {
      if (!changing() || owner_.faults.changeAfter <= read_) return buffer;
      return buffer.first(std::min<std::size_t>(buffer.size(), owner_.faults.changeAfter - read_));
    }
    bool meddle(IoFailure* failure) {
      if (!changing() || read_ < owner_.faults.changeAfter) return true;
      owner_.changed_ = true;
      switch (owner_.faults.change) {
        case Faults::Change::ReadError:
          *failure = {"read", "Input/output error"};
          return false;
        case Faults::Change::Shrink:
          std::filesystem::resize_file(path_, read_);
          break;
        case Faults::Change::Grow:
          std::filesystem::resize_file(path_, std::filesystem::file_size(path_) + 1000);
          break;
      }
      return true;
    }
    std::unique_ptr<InputFile> inner_;
    DiskFaults& owner_;
    std::string path_;
    std::uint64_t read_ = 0;
  };

  class Report final : public ReportFile {
   public:
    Report(std::unique_ptr<ReportFile> inner, DiskFaults& owner, bool struck)
        : inner_(std::move(inner)), owner_(owner), struck_(struck) {
      ++owner_.openReports;
    }
    ~Report() override {
      if (open_) --owner_.openReports;
    }
    bool write(const char* data, std::size_t length, IoFailure* failure) override {
      const ReportPart part{data, length};
      return writeParts({&part, 1}, failure);
    }
    bool writeParts(std::span<const ReportPart> parts, IoFailure* failure) override {
      std::size_t length = 0;
      for (const ReportPart& part : parts) length += part.length;
      if (struck_ && written_ + length > owner_.faults.reportSpace) {
        *failure = {"write", "No space left on device"};
        return false;
      }
      written_ += length;
      return inner_->writeParts(parts, failure);
    }
    bool prefersEqualPieces() const override { return inner_->prefersEqualPieces(); }
    void keepDurable() override { inner_->keepDurable(); }
    bool close(IoFailure* failure) override {
      open_ = false;
      --owner_.openReports;
      if (struck_ && owner_.faults.failClose) {
        *failure = {"write", "Input/output error"};
        return false;  // dropped unclosed, as after any failure
      }
      return inner_->close(failure);
    }

   private:
    std::unique_ptr<ReportFile> inner_;
    DiskFaults& owner_;
    bool struck_;
    bool open_ = true;
    std::size_t written_ = 0;
  };

  const TempDir& dir_;
  std::mutex mutex_;
  bool changed_ = false;  // a change happens once
};

// Every file under `dir` with its bytes.
std::map<std::string, std::string> filesUnder(const TempDir& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path()))
    files[entry.path().string()] = entry.is_regular_file() ? readFile(entry.path().string()) : "/";
  return files;
}

// The names of the files that differ between two listings, or "".
std::string changedFiles(const std::map<std::string, std::string>& before,
                         const std::map<std::string, std::string>& after) {
  std::string changed;
  for (const auto& [name, bytes] : before)
    if (!after.count(name) || after.at(name) != bytes) changed += name + " ";
  for (const auto& [name, bytes] : after)
    if (!before.count(name)) changed += name + " ";
  return changed;
}

bool failsVerb(const FaultCase& c, const std::string& verb) {
  return (" " + c.huntFails + " ").find(" " + verb + " ") != std::string::npos;
}

// The inputs of twoInputs() and its old report, on the disk.
void writeTwoInputs(const TempDir& dir) {
  const MemoryFileAccess memory = twoInputs();
  for (const auto& [name, bytes] : memory.files) dir.write(name, bytes);
}

// The hunt's verbs, each on the hunt it needs: start on none, next on a
// first step, the others on two steps (the window writes a candidate of
// the list). The window's buttons do the same through the hunt library.
struct HuntVerb {
  const char* name;
  int stepsBefore;
  std::vector<std::string> args;  // <dir>: the folder, <h>: the hunt, <report>: the row's report
  int button;
};

const HuntVerb kHuntVerbs[] = {
    {"start", 0, {"start", "<h>", "<dir>one.bin", "any", "--as", "u8,u16le"}, IDC_H_NEW},
    {"next", 1, {"next", "<h>", "<dir>two.bin", "changed"}, IDC_H_NEXT},
    {"show", 2, {"show", "<h>", "-o", "<report>"}, IDC_H_EXPORT},
    {"undo", 2, {"undo", "<h>"}, IDC_H_UNDO},
    {"set", 2, {"set", "<dir>two.bin", "0", "7", "--as", "u8"}, IDC_H_WRITE},
};

int huntCli(std::vector<std::string> args, FileAccess& access, std::string* out, std::string* err) {
  args.insert(args.begin(), "vantrel-hunt");
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  const int status = runHuntCli(static_cast<int>(argv.size()), argv.data(), access);
  *out = ::testing::internal::GetCapturedStdout();
  *err = ::testing::internal::GetCapturedStderr();
  return status;
}

// Whether the hunt's message names the file the row's fault struck and the
// reason: for the hunt's own files, any file in its folder `hunt`.
void expectHuntMessage(const FaultCase& c, const HuntVerb& verb, const TempDir& dir,
                       const std::string& hunt, const std::string& message) {
  if (!c.huntMessage.empty()) {
    std::string expected = c.huntMessage;
    expected.replace(expected.find("<dir>"), 5, dir.file(""));
    EXPECT_EQ(message, expected);
    return;
  }
  const std::string verbName = verb.name;
  // On the disk, a missing file is said in the system's words.
  const std::string reason = c.file2Missing ? testing::missingFileReason() : c.reason;
  if (c.role != FileRole::Report || verbName == "show" || verbName == "set") {
    const std::string path = c.role == FileRole::File1 ? dir.file("one.bin")
                             : c.role == FileRole::File2 || verbName == "set"
                                 ? dir.file("two.bin")
                                 : dir.file(c.reportPath);
    EXPECT_EQ(message, "cannot " + c.operation + " \"" + path + "\": " + reason);
    return;
  }
  const std::string head = "cannot " + c.operation + " \"";
  const std::string tail = "\": " + reason;
  EXPECT_EQ(message.rfind(head, 0), 0u) << message;
  EXPECT_TRUE(inFolder(message.substr(head.size()), hunt)) << message;
  EXPECT_TRUE(message.size() > head.size() + tail.size() &&
              message.compare(message.size() - tail.size(), tail.size(), tail) == 0)
      << message;
}

// What a written verb may write, for the report's faults.
std::function<bool(const std::string&)> writtenBy(const HuntVerb& verb, const TempDir& dir,
                                                  const std::string& hunt, const FaultCase& c) {
  const std::string name = verb.name;
  if (name == "show") return [r = dir.file(c.reportPath)](const std::string& p) { return p == r; };
  if (name == "set") return [f = dir.file("two.bin")](const std::string& p) { return p == f; };
  return [hunt](const std::string& p) { return inFolder(p, hunt); };
}

TEST(FileFaultTest, TheHuntExitsWithTwoAndKeepsItsStepAndTheFile) {
  for (const FaultCase& c : faultCases()) {
    for (const HuntVerb& verb : kHuntVerbs) {
      SCOPED_TRACE(std::string(c.name) + ", " + verb.name);
      TempDir dir;
      writeTwoInputs(dir);
      const std::string h = dir.file("h");
      DiskFaults access(dir);
      std::string out, err;
      const auto placed = [&](std::vector<std::string> args) {
        for (std::string& a : args) {
          if (a == "<h>") a = h;
          if (a == "<report>") a = dir.file(c.reportPath);
          if (a.rfind("<dir>", 0) == 0) a = dir.file(a.substr(5));
        }
        return args;
      };
      for (int k = 0; k < verb.stepsBefore; ++k)
        ASSERT_EQ(huntCli(placed(kHuntVerbs[k].args), access, &out, &err), 0) << err;
      if (c.file2Missing) std::filesystem::remove(dir.file("two.bin"));
      c.arrange(access.faults);
      access.written = writtenBy(verb, dir, h, c);
      access.armed = true;
      std::map<std::string, std::string> before = filesUnder(dir);
      const int status = huntCli(placed(verb.args), access, &out, &err);
      EXPECT_EQ(access.openInputs, 0) << "an input was left open";
      EXPECT_EQ(access.openReports, 0) << "a file being written was left open";
      if (!failsVerb(c, verb.name)) {
        EXPECT_EQ(status, 0) << err;
        continue;
      }
      EXPECT_EQ(status, 2);
      EXPECT_EQ(out, "");
      ASSERT_EQ(err.rfind("vantrel-hunt: ", 0), 0u) << err;
      ASSERT_EQ(err.find('\n'), err.size() - 1) << err;
      expectHuntMessage(c, verb, dir, h, err.substr(14, err.size() - 15));
      // The hunt at its step, the report and the file of set as they were,
      // nothing left beside them; only the input another writer changed.
      std::map<std::string, std::string> after = filesUnder(dir);
      if (c.inputsChanged) {
        before.erase(dir.file(c.role == FileRole::File1 ? "one.bin" : "two.bin"));
        after.erase(dir.file(c.role == FileRole::File1 ? "one.bin" : "two.bin"));
      }
      EXPECT_EQ(changedFiles(before, after), "");
    }
  }
}

TEST(FileFaultTest, TheHunterWindowShowsTheHuntsErrorAndKeepsItsStep) {
  for (const FaultCase& c : faultCases()) {
    for (const HuntVerb& verb : kHuntVerbs) {
      SCOPED_TRACE(std::string(c.name) + ", " + verb.name);
      TempDir dir;
      writeTwoInputs(dir);
      // The window's folder of hunts, which it makes at its first start.
      const std::string hunts = dir.file("hunts");
      std::filesystem::create_directory(hunts);
      DiskFaults access(dir);
      HuntOptions options;
      options.access = &access;
      HuntLibraryPort port(options);
      testing::FakeHunterServices fake;
      HunterWindow window(fake, port, hunts);
      window.open();
      fake.choices[IDC_H_ENCODINGS] = static_cast<int>(EncodingsChoice::List);
      fake.ticks[IDC_H_ENCODING_LIST] = {static_cast<int>(Encoding::U8),
                                         static_cast<int>(Encoding::U16le)};
      // The buttons of the verbs, as a person gives them what they need.
      const auto press = [&](const HuntVerb& v) {
        const std::string name = v.name;
        fake.texts[IDC_H_FILE] = dir.file(name == "start" ? "one.bin" : "two.bin");
        fake.choices[IDC_H_TEST] =
            static_cast<int>(name == "start" ? TestChoice::Any : TestChoice::Changed);
        if (name == "show") fake.chooserAnswers = {dir.file(c.reportPath)};
        fake.selected = 0;
        fake.texts[IDC_H_WRITE_VALUE] = "7";
        fake.answers = {true};
        window.command(v.button);
      };
      for (int k = 0; k < verb.stepsBefore; ++k) {
        press(kHuntVerbs[k]);
        ASSERT_TRUE(fake.messages.empty()) << fake.messages[0].text;
      }
      if (c.file2Missing) std::filesystem::remove(dir.file("two.bin"));
      c.arrange(access.faults);
      access.written = writtenBy(verb, dir, hunts, c);
      access.armed = true;
      std::map<std::string, std::string> before = filesUnder(dir);
      press(verb);
      // The window keeps its hunt open, and with it the hunt's own files.
      EXPECT_EQ(access.openOutside(hunts), 0) << "an input was left open";
      EXPECT_EQ(access.openReports, 0) << "a file being written was left open";
      if (!failsVerb(c, verb.name)) {
        EXPECT_TRUE(fake.messages.empty()) << fake.messages[0].text;
        continue;
      }
      ASSERT_EQ(fake.messages.size(), 1u);
      EXPECT_EQ(fake.messages[0].caption, kHunterCaption);
      EXPECT_EQ(fake.messages[0].icon, MessageIcon::Stop);
      expectHuntMessage(c, verb, dir, hunts, fake.messages[0].text);
      std::map<std::string, std::string> after = filesUnder(dir);
      if (c.inputsChanged) {
        before.erase(dir.file(c.role == FileRole::File1 ? "one.bin" : "two.bin"));
        after.erase(dir.file(c.role == FileRole::File1 ? "one.bin" : "two.bin"));
      }
      EXPECT_EQ(changedFiles(before, after), "");
    }
  }
}

// The hunt's own operations on its folder, and set's backup, failed one at
// a time through the command line: each ends in one clear line, exit
// status 2, and nothing lost: the hunt at the step it was at (or, where the
// failure came after the work took effect, at the step the message says),
// the file of set as it was.
struct FolderFaultCase {
  const char* name;
  std::function<void(DiskFaults&, const TempDir&, const std::string& hunt)> arrange;
  const char* verb;     // of kHuntVerbs
  std::string message;  // <h>: the hunt's folder, <dir>: the test's
  int stepsAfter;       // the hunt's steps after the verb: -1 for no hunt
  bool changesFiles;    // whether the verb's work took effect all the same
};

std::vector<FolderFaultCase> folderFaultCases() {
  const auto lockFails = [](DiskFaults& a, const TempDir&, const std::string&) {
    a.failLock = true;
  };
  const auto lockStays = [](DiskFaults& a, const TempDir&, const std::string&) {
    a.failRelease = true;
  };
  return {
      {"the lock cannot be taken at start", lockFails, "start",
       "cannot create \"<h>/lock\": Permission denied", -1, false},
      {"the lock cannot be taken at next", lockFails, "next",
       "cannot create \"<h>/lock\": Permission denied", 1, false},
      {"the lock cannot be taken at undo", lockFails, "undo",
       "cannot create \"<h>/lock\": Permission denied", 2, false},
      {"the lock cannot be let go after next", lockStays, "next",
       "cannot remove \"<h>/lock\": Device or resource busy (the step is kept; remove "
       "\"<h>/lock\" before the next step)",
       2, true},
      {"the lock cannot be let go after undo", lockStays, "undo",
       "cannot remove \"<h>/lock\": Device or resource busy (the step is undone; remove "
       "\"<h>/lock\" before the next step)",
       1, true},
      {"the backup cannot be copied",
       [](DiskFaults& a, const TempDir&, const std::string&) { a.failCopyTo = "two.bin.bak"; },
       "set", "cannot create \"<dir>two.bin.bak\": No space left on device", 2, false},
      {"an undone step's file cannot be removed",
       [](DiskFaults& a, const TempDir&, const std::string&) { a.failRemove = "step-2.list"; },
       "undo",
       "cannot remove \"<h>/step-2.list\": Permission denied (the step is undone; the next step "
       "removes the file)",
       1, true},
      {"a stale file of the step cannot be removed",
       [](DiskFaults& a, const TempDir& dir, const std::string&) {
         dir.write("h/step-2.list", std::string("stale"));
         a.failRemove = "step-2.list";
       },
       "next", "cannot remove \"<h>/step-2.list\": Permission denied", 1, false},
  };
}

// The steps of the hunt in `folder` as the engine reads it; -1 for none.
int stepsOf(const std::string& folder) {
  std::unique_ptr<Hunt> hunt;
  if (!Hunt::open(folder, {}, &hunt).ok()) return -1;
  return static_cast<int>(hunt->steps().size());
}

TEST(FileFaultTest, TheHuntsFolderOperationsFailWithAClearMessageAndNothingLost) {
  for (const FolderFaultCase& c : folderFaultCases()) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    writeTwoInputs(dir);
    const std::string h = dir.file("h");
    DiskFaults access(dir);
    const auto placed = [&](std::vector<std::string> args) {
      for (std::string& a : args) {
        if (a == "<h>") a = h;
        if (a == "<report>") a = dir.file("report.txt");
        if (a.rfind("<dir>", 0) == 0) a = dir.file(a.substr(5));
      }
      return args;
    };
    const HuntVerb* verb = nullptr;
    for (const HuntVerb& v : kHuntVerbs)
      if (std::string(v.name) == c.verb) verb = &v;
    ASSERT_NE(verb, nullptr);
    std::string out, err;
    for (int k = 0; k < verb->stepsBefore; ++k)
      ASSERT_EQ(huntCli(placed(kHuntVerbs[k].args), access, &out, &err), 0) << err;
    c.arrange(access, dir, h);
    access.armed = true;
    const std::map<std::string, std::string> before = filesUnder(dir);
    const int status = huntCli(placed(verb->args), access, &out, &err);
    access.armed = false;
    EXPECT_EQ(status, 2);
    std::string expected = c.message;
    for (std::size_t at; (at = expected.find("<h>")) != std::string::npos;)
      expected.replace(at, 3, h);
    for (std::size_t at; (at = expected.find("<dir>")) != std::string::npos;)
      expected.replace(at, 5, dir.file(""));
    EXPECT_EQ(err, "vantrel-hunt: " + expected + "\n");
    EXPECT_EQ(access.openInputs, 0) << "an input was left open";
    EXPECT_EQ(access.openReports, 0) << "a file being written was left open";
    EXPECT_EQ(stepsOf(h), c.stepsAfter);
    if (!c.changesFiles) {
      EXPECT_EQ(changedFiles(before, filesUnder(dir)), "");
    }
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
