// The hunter window's logic, platform-free: the form read into a step, the
// step, the export and the write run with their progress and their Cancel
// (StepRunner), the hunts kept in the user's data folder and gone back to
// (SavedHunts), the candidate list served a page at a time (CandidatePages).
// A backend owns one HunterWindow for the life of its window and hands it
// every command on the window's thread.
#ifndef VANTREL_UI_HUNTER_WINDOW_H_
#define VANTREL_UI_HUNTER_WINDOW_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ui/hunter_page_cache.h"
#include "ui/hunter_port.h"
#include "ui/hunter_saved_hunts.h"
#include "ui/hunter_step.h"

namespace vantrel {

class FileAccess;
class HunterServices;

// A report larger than this is asked about before Export writes it.
inline constexpr std::uint64_t kAskBeforeExportBytes = 300'000'000;

// The test of a step from the test choice and the value field, parsed;
// nothing, with *problem in the window's words, when the value is not one.
std::optional<HuntTest> testOfChoice(int testChoice, const std::string& value,
                                     std::string* problem);

// The columns of the candidate list, in order; the step columns come
// between Encoding and Now, one per step.
enum class CandidateColumn { Offset, Hex, Encoding, FirstStep };

class HunterWindow {
 public:
  // `services`, `port` and `access` must outlive the window. `huntsFolder`
  // is where the hunts are kept (huntsFolderFor); empty when there is none,
  // and then New hunt says so. The list of kept hunts is read and written
  // through `access` (the real file system when null).
  HunterWindow(HunterServices& services, HuntPort& port, std::string huntsFolder,
               FileAccess* access = nullptr);
  HunterWindow(const HunterWindow&) = delete;
  HunterWindow& operator=(const HunterWindow&) = delete;

  // Sets the controls' first state, resumes the current hunt, if any (a
  // kept hunt that cannot be read says why in the count line), and puts the
  // focus in File. Called once, after the window's controls exist. Never
  // throws.
  void open();

  // A command from control `id`: a button, a change of a drop-down list, or
  // Enter in the value field (New hunt when there is no hunt, else Next) or
  // in the new value field (Write). IDC_H_WRITE writes into the last step's
  // file, IDC_H_WRITE_TO into a file the person picks. IDC_H_CANCEL (the button, or Esc) stops
  // a running step, export or write and otherwise does nothing; while one
  // works only it is taken. Never throws.
  void command(int id);
  // A row double-clicked (or Enter on it): its newest value goes into the
  // New value field, which takes the focus, ready for Write.
  void activateRow(std::uint64_t row);
  // The close box: closes the window, or, while a step works, cancels it and
  // closes once it has stopped.
  void close();
  // Reads the Now column afresh (F5 in the list).
  void refreshNow();

  bool running() const { return runner_.running(); }
  // The folder of the hunt shown, empty when there is none.
  const std::string& huntFolder() const { return folder_; }
  const HuntSummary& summary() const { return summary_; }
  // The kept hunts, newest first, as IDC_H_HUNTS lists them.
  const std::vector<std::string>& keptHunts() const { return saved_.names(); }

  // What the candidate list shows at `row`, `column` (the columns given to
  // showRows). Empty text for a row that cannot be fetched, or that is not
  // kept while a step works (the hunt is not read then).
  std::string cellText(std::uint64_t row, int column);

 private:
  // The last write, which Undo takes back while it is the last thing done.
  struct LastWrite {
    std::string file;
    std::string backupPath;
    std::string what;  // "5 at 2 places"
  };

  void resume();
  void dispatch(int id);
  void browse();
  void newHunt();
  void nextStep();
  void undo();
  // Writes the value into `file`: the last step's (Write), or one the
  // person picked (Write to...), which must hold the last step's values
  // as that file does; the hunt's write checks it.
  void write(const std::string& file);
  void writeTo();
  void exportCandidates();
  void cancel();
  void chooseHunt();
  void updateChoices();
  void updateHuntsList();

  // Reads the test from the form; nothing, with the message shown, when it
  // cannot be used at this step.
  std::optional<HuntTest> readTest(bool first);
  std::optional<EncodingSet> readEncodings();
  // Runs `work` with the window busy; false (with the message shown) when
  // something escaped it.
  bool runBusy(const StepRunner::Work& work, const std::function<bool()>& finished,
               const std::string& doing);
  // Loads the summary of `folder_` and shows it; on failure shows why.
  bool reload();
  void showHunt();
  void showEmpty(const std::string& why);
  void showCount();
  void showFormFor(const HuntSummary& summary);
  void setBusy(bool busy);
  void status(const std::string& text);
  void error(const std::string& text);
  // Whether the last step's file is marked read-only; says so when it is.
  bool refusedReadOnly(const std::string& file);
  bool remember(const std::string& name);
  std::string writeFile() const;

  HunterServices& services_;
  HuntPort& port_;
  SavedHunts saved_;
  StepRunner runner_;
  CandidatePages pages_;
  std::string folder_;
  HuntSummary summary_;
  bool closeAsked_ = false;
  std::vector<std::string> columns_;
  std::optional<LastWrite> lastWrite_;
  // The kept hunts as IDC_H_HUNTS lists them (folder names, newest first).
  std::vector<std::string> huntsShown_;
};

}  // namespace vantrel

#endif  // VANTREL_UI_HUNTER_WINDOW_H_
