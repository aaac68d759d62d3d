// The hunter window's logic, platform-free: the form read into a step, the
// step run on a thread of its own with its progress and its Cancel, the hunt
// kept in the user's data folder and resumed, the candidate list served a
// page at a time, Write and Export. A backend owns one HunterWindow for the
// life of its window and hands it every command on the window's thread.
#ifndef VANTREL_UI_HUNTER_WINDOW_H_
#define VANTREL_UI_HUNTER_WINDOW_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ui/hunter_port.h"
#include "ui/progress_bar.h"

namespace vantrel {

class HunterServices;

// Where the window keeps its hunts: $XDG_DATA_HOME/vantrel/hunts (XDG_DATA_HOME
// unset, empty or relative: $HOME/.local/share) on Linux,
// %LOCALAPPDATA%\Vantrel\hunts on Windows. Empty when the variables it needs
// are not set. `env` reads one environment variable.
std::string huntsFolderFor(const std::function<std::optional<std::string>(const char*)>& env,
                           bool windows);

// The name of the file, in the hunts folder, that names the window's current
// hunt (one line: the hunt folder's name). Hunt folders end in ".hunt".
inline constexpr char kCurrentHuntFile[] = "current.txt";

// The test text of a step from the test choice and the value field: "97",
// "10..20", "any", "same", "changed", "up", "down", "up:5", "down:5".
// Leading and trailing blanks of the value are dropped.
std::string testText(int testChoice, const std::string& value);

class HunterWindow {
 public:
  // `services` and `port` must outlive the window. `huntsFolder` is where the
  // hunts are kept (huntsFolderFor); empty when there is none, and then New
  // hunt says so.
  HunterWindow(HunterServices& services, HuntPort& port, std::string huntsFolder);
  HunterWindow(const HunterWindow&) = delete;
  HunterWindow& operator=(const HunterWindow&) = delete;

  // Sets the controls' first state and resumes the current hunt, if any (a
  // kept hunt that cannot be read says why in the count line). Called once,
  // after the window's controls exist. Never throws.
  void open();

  // A command from control `id`: a button, a change of a drop-down list, or
  // Enter in the value field (New hunt when there is no hunt, else Next) or
  // in the new value field (Write). While a step works only Cancel is taken.
  // Never throws.
  void command(int id);
  // A row double-clicked (or Enter on it): its newest value goes into the
  // New value field, which takes the focus, ready for Write.
  void activateRow(std::uint64_t row);
  // The close box: closes the window, or, while a step works, cancels it and
  // closes once it has stopped.
  void close();

  bool running() const { return running_; }
  // The folder of the hunt shown, empty when there is none.
  const std::string& huntFolder() const { return folder_; }
  const HuntSummary& summary() const { return summary_; }

  // What the candidate list shows at `row`, `column` (the columns given to
  // showRows). Rows are fetched from the hunt a page at a time and kept for a
  // while; empty text for a row that cannot be fetched, or that is not kept
  // while a step works (the hunt is not read then).
  std::string cellText(std::uint64_t row, int column);

 private:
  struct Page {
    std::uint64_t first = 0;
    std::vector<HuntCandidate> rows;
  };

  void resume();
  void dispatch(int id);
  void browse();
  void newHunt();
  void nextStep();
  void undo();
  void write();
  void exportCandidates();
  void cancel();
  void updateChoices();

  // Reads the test from the form; empty, with the message shown, when it
  // cannot be used.
  std::optional<std::string> readTest(bool first);
  // Runs `step` on a thread of its own while the window waits and draws.
  HuntStepOutcome runStep(
      const std::function<HuntStepOutcome(ProgressSink&, const CancelCheck&)>& step);
  // Loads the summary of `folder_` and shows it; on failure shows why.
  bool reload();
  void showHunt();
  void showEmpty(const std::string& why);
  void showNothingLeft(const HuntStepOutcome& outcome);
  // What a finished step shows besides the hunt: its notes, or nothing left.
  void showStepOutcome(const HuntStepOutcome& outcome);
  void setBusy(bool busy);
  void error(const std::string& text);
  const HuntCandidate* candidate(std::uint64_t row);
  std::string newFolderFor(const std::string& file) const;
  bool rememberCurrent(const std::string& name);

  HunterServices& services_;
  HuntPort& port_;
  std::string huntsFolder_;
  std::string folder_;
  HuntSummary summary_;
  BarView shownBar_;
  bool running_ = false;
  bool closeAsked_ = false;
  std::atomic<bool> cancelAsked_{false};
  std::vector<std::string> columns_;
  std::vector<Page> pages_;  // the most recently used last
  // Values written since the hunt was shown, by offset and encoding.
  std::map<std::pair<std::uint64_t, std::string>, std::string> written_;
};

}  // namespace vantrel

#endif  // VANTREL_UI_HUNTER_WINDOW_H_
