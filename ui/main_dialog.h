// The main dialog's logic, platform-free: the launch checks, the run, the
// file choice and the command dispatch. A backend owns one MainDialog for the
// life of its window and hands it every command, on the dialog's thread.
#ifndef VANTREL_UI_MAIN_DIALOG_H_
#define VANTREL_UI_MAIN_DIALOG_H_

#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <string_view>

#include "engine/pair/compare_request.h"
#include "engine/pair/compare_run.h"
#include "ui/progress_bar.h"

namespace vantrel {

class DialogServices;

enum class FileSlot { File1 = 0, File2 = 1, Output = 2 };

inline constexpr char kZeroFileMessage[] = "You must choose the zero file.";
inline constexpr char kWidthMessage[] = "You must choose a byte size.";
inline constexpr char kPathsMessage[] = "You must choose input/output files.";

// A snapshot of the inputs that a launch reads.
struct FormState {
  CompareMode mode = CompareMode::Difference;
  bool zeroFile1Checked = false;
  bool zeroFile2Checked = false;
  std::array<bool, 4> widthChecked{};   // 1012, 1013, 1014, 1019
  std::array<std::string, 3> pathText;  // File 1, File 2, Output
  std::uint32_t zeroValue = 0;
  std::uint32_t exactValue1 = 0;
  std::uint32_t exactValue2 = 0;
};

// Which check refused a launch.
enum class Refusal { None, ZeroFile, Width, Paths };

struct Validation {
  Refusal refusal = Refusal::None;
  CompareRequest request;  // meaningful when refusal is None
  // The text to show for a refusal; empty when there is none.
  const char* message() const;
};

// The checks in their fixed order: zero file (Zero only), width, paths.
Validation validateRun(const FormState& form);

// A number field's text as the dialog reads it: leading blanks skipped, then
// unsigned decimal digits; an empty field, text that does not begin with a
// digit, or a value past 4294967295 counts as 0.
std::uint32_t parseFieldNumber(std::string_view text);

// What carries out a launched run; runCompare unless a test holds the run
// through it. It is called on a thread of its own, not the dialog's, and its
// progress calls come from that thread.
using Runner = std::function<RunResult(const CompareRequest&, ProgressSink&, const RunOptions&)>;

// The "Error" box's text for an exception that escaped a run.
std::string escapedRunMessage(const std::exception_ptr& escaped);

class MainDialog {
 public:
  // `services` must outlive the dialog. `runOptions` reach every run (tests
  // give a file-access seam through them); `runner` carries them out, null
  // for runCompare.
  explicit MainDialog(DialogServices& services, RunOptions runOptions = {}, Runner runner = {});
  MainDialog(const MainDialog&) = delete;
  MainDialog& operator=(const MainDialog&) = delete;

  DialogServices& services() { return services_; }
  const RunOptions& runOptions() const { return runOptions_; }
  const Runner& runner() const { return runner_; }

  // True while a launched run works. A running dialog takes no command and no
  // close: every one is discarded, so no second run can start and nothing
  // is left to happen once the run ends.
  bool running() const { return running_; }
  void setRunning(bool running) { running_ = running; }
  // What the progress bar was last told to show.
  BarView& shownBar() { return shownBar_; }

  // The stored paths: kept for the dialog's life, written by a launch that
  // passes the zero-file and width checks and by a confirmed file choice.
  std::string& storedPath(FileSlot slot) { return stored_[static_cast<std::size_t>(slot)]; }
  const std::string& storedPath(FileSlot slot) const {
    return stored_[static_cast<std::size_t>(slot)];
  }
  // The path the open-file dialog starts at: the last one chosen, any slot.
  std::string& pickerPath() { return pickerPath_; }

 private:
  DialogServices& services_;
  RunOptions runOptions_;
  Runner runner_;
  bool running_ = false;
  BarView shownBar_;
  std::array<std::string, 3> stored_;
  std::string pickerPath_;
};

// Reads the form, refuses with an "Error" box or runs, then shows "Compare
// Complete" -- or, when the run fails, an "Error" box naming the file and the
// reason (or, should an exception escape it, escapedRunMessage). The run
// works on a thread of its own while the dialog's thread waits in
// DialogServices::waitForRun, drawing its progress; the box comes once that
// thread has been joined. Never throws.
void launchRun(MainDialog& dialog, CompareMode mode);

// Shows the open-file dialog for `slot`; a confirmed choice is stored in the
// slot and all three path fields are rewritten from the stored paths. A
// cancel changes nothing; so does a choice longer than kMaxPathBytes, which
// is refused with an "Error" box.
void pickFile(MainDialog& dialog, FileSlot slot);

// What the dialog does with a command from control `id` (WM_COMMAND's low
// word): 1 and 2 end the dialog with 0, the test buttons launch, the browse
// buttons pick; any other id does nothing. Nothing at all while running.
// Never throws.
void dispatchCommand(MainDialog& dialog, int id);

// The close box: ends the dialog with 0, unless it is running.
void closeDialog(MainDialog& dialog);

}  // namespace vantrel

#endif  // VANTREL_UI_MAIN_DIALOG_H_
