// A HunterServices that holds the window's controls in memory and records
// every call, and a HuntPort that keeps hunts in memory, so that the hunter
// window's logic is driven and checked without a window or a hunt library.
#ifndef VANTREL_TESTS_UI_HUNTER_FAKES_H_
#define VANTREL_TESTS_UI_HUNTER_FAKES_H_

#include <atomic>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/pipeline/progress_sink.h"
#include "ui/hunter_port.h"
#include "ui/hunter_services.h"

namespace vantrel::testing {

struct HunterMessage {
  std::string text, caption;
  MessageIcon icon;
};

// Tests fill the public members before they drive the window and read them afterwards. The
// overrides use the same maps, so what the window sets through setText is also what text returns
// next.
class FakeHunterServices final : public HunterServices {
 public:
  std::map<int, std::string> texts;
  std::map<int, int> choices;
  std::map<int, std::vector<int>> ticks;
  std::map<int, bool> checked;
  // Holds only the controls that setEnabled was called for; reading another id with [] gives
  // false, as if it had been disabled.
  std::map<int, bool> enabled;
  int focused = 0;
  // The row count and the titles below come from the latest showRows call. The rows themselves are
  // not passed to it.
  std::uint64_t rows = 0;
  std::vector<std::string> columns;
  int showRowsCalls = 0;
  std::optional<std::uint64_t> selected;
  std::vector<BarView> bars;
  std::vector<HunterMessage> messages;
  std::vector<std::string> questions;
  std::deque<bool> answers;  // nothing left: No
  std::vector<FileChoice> fileChoices;
  std::vector<SaveChoice> saveChoices;
  std::deque<std::optional<std::string>> chooserAnswers;  // nothing left: cancelled
  int waits = 0;
  bool closed = false;
  // Called once while a step works, on the window's thread, as a person's
  // click would come; then the wait polls until the step is done.
  std::function<void()> duringStep;
  // What Enabled said of each control while the step worked.
  std::map<int, bool> enabledDuringStep;

  PathEncoding pathEncoding() override { return {}; }
  std::string text(int id) override { return texts.count(id) ? texts[id] : std::string(); }
  void setText(int id, const std::string& text) override { texts[id] = text; }
  // An id that was never set reads as index 0, and asking does not add it to the map.
  int choice(int id) override { return choices.count(id) ? choices[id] : 0; }
  void setChoice(int id, int index) override { choices[id] = index; }
  // Asking for an unknown id adds an empty entry, which reads as nothing ticked; isChecked does
  // the same with false.
  std::vector<int> ticked(int id) override { return ticks[id]; }
  void setTicked(int id, const std::vector<int>& entries) override { ticks[id] = entries; }
  bool isChecked(int id) override { return checked[id]; }
  void setChecked(int id, bool on) override { checked[id] = on; }
  void setEnabled(int id, bool on) override { enabled[id] = on; }
  void focus(int id) override { focused = id; }
  void showRows(std::uint64_t count, const std::vector<std::string>& titles) override {
    ++showRowsCalls;
    rows = count;
    columns = titles;
  }
  std::optional<std::uint64_t> selectedRow() override { return selected; }
  void showProgress(const BarView& view) override { bars.push_back(view); }
  void waitForStep(const std::function<bool()>& finished,
                   const std::function<void()>& tick) override {
    ++waits;
    // Copied before duringStep runs, so that it shows the state the window had set up before
    // waiting, not what the callback changes.
    enabledDuringStep = enabled;
    if (duringStep) duringStep();
    while (!finished()) {
      tick();
      // Lets the thread that does the step run between polls.
      std::this_thread::yield();
    }
    // One more tick after the end, so that progress made since the last poll is still picked up.
    tick();
  }
  void showMessage(const std::string& text, const std::string& caption, MessageIcon icon) override {
    messages.push_back({text, caption, icon});
  }
  bool ask(const std::string& text, const std::string&) override {
    questions.push_back(text);
    if (answers.empty()) return false;
    const bool answer = answers.front();
    answers.pop_front();
    return answer;
  }
  std::optional<std::string> chooseFile(const FileChoice& choice) override {
    fileChoices.push_back(choice);
    return nextAnswer();
  }
  std::optional<std::string> chooseSaveFile(const SaveChoice& choice) override {
    saveChoices.push_back(choice);
    return nextAnswer();
  }
  void closeWindow() override { closed = true; }

 private:
  // The open and save dialogs draw from one queue, so answers must be queued in the order the
  // dialogs come up. An entry may itself be nullopt, which cancels that one call and leaves the
  // later answers in place.
  std::optional<std::string> nextAnswer() {
    if (chooserAnswers.empty()) return std::nullopt;
    auto answer = chooserAnswers.front();
    chooserAnswers.pop_front();
    return answer;
  }
};

// Hunts kept in memory, each with a real (empty) folder so that the window
// sees the names it takes. A step keeps `stepRows` (every candidate the test
// leaves, values given for this step only), unless `stepError` says it fails
// or `holdUntilCancelled` holds it until the window cancels it.
class FakeHuntPort : public HuntPort {
 public:
  // The last list in rowsAtStep belongs to the last entry in summary.steps. A step adds to both
  // and undo takes from both, so a test that fills in a hunt by hand must keep them the same
  // length.
  struct Hunt {
    HuntSummary summary;
    std::vector<std::vector<HuntCandidate>> rowsAtStep;  // one list per step
  };
  std::map<std::string, Hunt> hunts;
  std::vector<std::string> calls;
  std::vector<HuntCandidate> stepRows;
  std::string stepError;
  bool holdUntilCancelled = false;
  // Atomic because the step may set it on another thread while the test watches it to know when to
  // cancel.
  std::atomic<bool> holding{false};  // a held step is waiting for its cancel
  std::vector<std::string> encodingsBefore;
  std::vector<std::string> notes;  // what every step says it dropped
  std::string setError;
  std::vector<HuntWrite> writes;
  std::vector<std::pair<std::string, std::string>> exports;  // folder, report
  std::atomic<int> candidatesCalls{0};
  std::atomic<bool> stepThreadWasOther{false};
  // Taken when the fake is constructed, so construct it on the window's thread; stepThreadWasOther
  // is judged against this id.
  std::thread::id windowThread = std::this_thread::get_id();

  bool isHunt(const std::string& folder) const { return hunts.count(folder) > 0; }
  HuntStatus load(const std::string& folder, HuntSummary& summary) override {
    calls.push_back("load");
    if (!hunts.count(folder)) return {"\"" + folder + "\" is not a hunt"};
    summary = hunts[folder].summary;
    return {};
  }
  // The hunt is built in a local and stored only after a step that neither failed nor was
  // cancelled, so otherwise no entry or folder is made. A stored hunt with the same folder name is
  // replaced.
  HuntStepOutcome start(const std::string& folder, const HuntStartRequest& r,
                        ProgressSink& progress, const CancelCheck& cancelled) override {
    calls.push_back("start " + r.file + " " + r.test + " " + r.encodings + " " +
                    std::to_string(r.align));
    Hunt hunt;
    hunt.summary.encodings = r.encodings;
    hunt.summary.align = r.align;
    HuntStepOutcome outcome = step(hunt, r.file, r.test, progress, cancelled);
    if (outcome.status.ok() && !outcome.cancelled) {
      std::filesystem::create_directories(folder);
      hunts[folder] = hunt;
    }
    return outcome;
  }
  HuntStepOutcome next(const std::string& folder, const std::string& file, const std::string& test,
                       ProgressSink& progress, const CancelCheck& cancelled) override {
    calls.push_back("next " + file + " " + test);
    if (!hunts.count(folder)) {
      HuntStepOutcome refused;
      refused.status.error = "\"" + folder + "\" is not a hunt";
      return refused;
    }
    // The step works on a copy, so a failed or cancelled one leaves the stored steps and rows as
    // they were.
    Hunt hunt = hunts[folder];
    HuntStepOutcome outcome = step(hunt, file, test, progress, cancelled);
    if (outcome.status.ok() && !outcome.cancelled) hunts[folder] = hunt;
    return outcome;
  }
  HuntStatus undo(const std::string& folder) override {
    calls.push_back("undo");
    Hunt& hunt = hunts[folder];
    // The first step cannot be undone: with two steps one is removed, with one the call is
    // refused.
    if (hunt.summary.steps.size() < 2) return {"the hunt is at its first step"};
    hunt.summary.steps.pop_back();
    hunt.rowsAtStep.pop_back();
    setCount(hunt);
    return {};
  }
  HuntStatus candidates(const std::string& folder, std::uint64_t first, std::uint64_t count,
                        std::vector<HuntCandidate>& out) override {
    ++candidatesCalls;
    // The folder must be a stored hunt with at least one step, since back needs a list that is not
    // empty.
    const auto& rows = hunts[folder].rowsAtStep.back();
    out.clear();
    // Stops at whichever end comes first: with 4 rows, first 2 and count 3 give rows 2 and 3, and
    // a first of 4 gives none.
    for (std::uint64_t i = first; i < rows.size() && i < first + count; ++i) out.push_back(rows[i]);
    return {};
  }
  HuntStatus set(const HuntWrite& write, std::string& backupPath) override {
    calls.push_back("set");
    // A refused write is still in calls but not in writes.
    if (!setError.empty()) return {setError};
    writes.push_back(write);
    // Only the name is made up; no file is written or copied.
    backupPath = write.backup ? write.file + ".bak" : "";
    return {};
  }
  HuntStatus exportReport(const std::string& folder, const std::string& report) override {
    calls.push_back("export");
    exports.emplace_back(folder, report);
    return {};
  }
  HuntStatus discard(const std::string& folder) override {
    calls.push_back("discard " + std::filesystem::path(folder).filename().string());
    // Returns before remove_all when the folder is not a stored hunt, so such a path is not
    // deleted from disk.
    if (!hunts.erase(folder)) return {"\"" + folder + "\" is not a hunt"};
    std::filesystem::remove_all(folder);
    return {};
  }

 private:
  // Must run after each change to rowsAtStep, as the summary keeps its own count and text: "1
  // candidate", but "0 candidates" and "2 candidates".
  static void setCount(Hunt& hunt) {
    const auto n = hunt.rowsAtStep.empty() ? 0 : hunt.rowsAtStep.back().size();
    hunt.summary.candidates = n;
    hunt.summary.countText = std::to_string(n) + (n == 1 ? " candidate" : " candidates");
  }
  HuntStepOutcome step(Hunt& hunt, const std::string& file, const std::string& test,
                       ProgressSink& progress, const CancelCheck& cancelled) {
    if (std::this_thread::get_id() != windowThread) stepThreadWasOther = true;
    progress.beginProgress(4);
    HuntStepOutcome outcome;
    // All four units are reported before the hold, so a held step has already shown its full
    // progress.
    for (int i = 0; i < 4; ++i) progress.stepProgress();
    while (holdUntilCancelled && !cancelled()) {
      holding = true;
      std::this_thread::yield();
    }
    holding = false;
    // Comes before the stepError check, so a step that is both cancelled and set to fail counts as
    // cancelled. Neither way out has touched the hunt yet.
    if (cancelled()) {
      outcome.cancelled = true;
      return outcome;
    }
    if (!stepError.empty()) {
      outcome.status.error = stepError;
      return outcome;
    }
    // Each row keeps the values of the steps before it, then this step's.
    std::vector<HuntCandidate> rows;
    // Copied by value, because stepRows stays as the test set it for the steps that follow.
    for (HuntCandidate row : stepRows) {
      std::vector<std::string> values;
      if (!hunt.rowsAtStep.empty()) {
        for (const HuntCandidate& before : hunt.rowsAtStep.back()) {
          // A candidate is the same one only if both its offset and its encoding match.
          if (before.offset == row.offset && before.encoding == row.encoding)
            values = before.values;
        }
      }
      // This step is not in summary.steps yet, so the size is the number of earlier steps. A row
      // that first appears at the third step with the value "7" becomes "?", "?", "7"; a row
      // carried over already has the right length.
      values.resize(hunt.summary.steps.size(), "?");
      values.push_back(row.values.empty() ? "0" : row.values.back());
      row.values = values;
      rows.push_back(row);
    }
    // Added only after the loop, which counts on the earlier steps alone.
    hunt.summary.steps.push_back({file, test});
    hunt.rowsAtStep.push_back(rows);
    setCount(hunt);
    outcome.candidates = rows.size();
    outcome.notes = notes;
    // Given only when the step leaves no candidates.
    if (rows.empty()) outcome.encodingsBefore = encodingsBefore;
    return outcome;
  }
};

}  // namespace vantrel::testing

#endif  // VANTREL_TESTS_UI_HUNTER_FAKES_H_
