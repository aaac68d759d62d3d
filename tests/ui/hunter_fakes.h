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

// Tests fill these members as a person would fill the window, and read back from the same members
// what the logic set. The setters overwrite, so the maps show the latest state, while the vectors
// of messages, questions, bars and choices keep the order of the calls.
class FakeHunterServices final : public HunterServices {
 public:
  std::map<int, std::string> texts;
  std::map<int, int> choices;
  std::map<int, std::vector<int>> ticks;
  std::map<int, bool> checked;
  std::map<int, bool> enabled;
  int focused = 0;
  std::uint64_t rows = 0;
  std::vector<std::string> columns;
  // rows and columns hold just the latest showRows call; this count shows whether there was
  // another with the same content.
  int showRowsCalls = 0;
  std::optional<std::uint64_t> selected;
  std::map<int, std::vector<std::string>> entries;
  std::set<std::string> readOnlyFiles;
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
  // Looks before indexing, so that reading an unset control does not add an empty entry to the
  // map.
  std::string text(int id) override { return texts.count(id) ? texts[id] : std::string(); }
  void setText(int id, const std::string& text) override { texts[id] = text; }
  int choice(int id) override { return choices.count(id) ? choices[id] : 0; }
  void setChoice(int id, int index) override { choices[id] = index; }
  // New entries drop the selection to -1, so a choice has to be set after the list, not before it.
  void setEntries(int id, const std::vector<std::string>& list) override {
    entries[id] = list;
    choices[id] = -1;
  }
  bool readOnly(const std::string& path) override { return readOnlyFiles.count(path) > 0; }
  std::vector<int> ticked(int id) override { return ticks[id]; }
  void setTicked(int id, const std::vector<int>& list) override { ticks[id] = list; }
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
    // The snapshot comes before duringStep, so it holds what the logic had enabled for the step
    // and not what the callback changed.
    enabledDuringStep = enabled;
    if (duringStep) duringStep();
    while (!finished()) {
      tick();
      std::this_thread::yield();
    }
    // One more tick after the end lets the logic show progress made since the last poll.
    tick();
  }
  void showMessage(const std::string& text, const std::string& caption, MessageIcon icon) override {
    messages.push_back({text, caption, icon});
  }
  // Only the question's text is recorded; the caption is dropped.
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
  // Open and save dialogs draw from this one queue, so a test must list its answers in the order
  // the dialogs come up, whichever kind each is.
  std::optional<std::string> nextAnswer() {
    if (chooserAnswers.empty()) return std::nullopt;
    auto answer = chooserAnswers.front();
    chooserAnswers.pop_front();
    return answer;
  }
};

// Hunts kept in memory. A folder "exists" once a hunt was started in it (or
// it is named in `taken`). A step keeps `stepRows` (every candidate the test
// leaves, their values given for this step only), unless `stepError` says it
// fails or `holdUntilCancelled` holds it until the window cancels it. The
// file's values now are `now` (by offset; a place it lacks is past the end).
class FakeHuntPort : public HuntPort {
 public:
  // rowsAtStep runs parallel to summary.steps: step adds to both and undo takes from both, so
  // their lengths stay equal.
  struct Hunt {
    HuntSummary summary;
    std::vector<std::vector<Candidate>> rowsAtStep;  // one list per step
  };
  std::map<std::string, Hunt> hunts;
  std::set<std::string> taken;
  std::set<std::string> folders;  // made with makeFolder
  std::vector<std::string> calls;
  std::vector<Candidate> stepRows;
  std::string stepError;
  bool holdUntilCancelled = false;
  // Atomic because a step may set it on a worker thread while the window's thread reads it.
  std::atomic<bool> holding{false};  // a held step is waiting for its cancel
  // What every step says it dropped, beside its test.
  EncodingSet cannotHold = 0;
  std::uint64_t pastEnd = 0;
  EncodingSet before = 0;
  std::string writeError;
  std::vector<std::string> checksums;  // what a write says it kept
  std::vector<HuntWriteRequest> writes;
  std::vector<std::pair<std::string, std::string>> restores;  // file, backup
  std::vector<std::pair<std::string, std::string>> exports;   // folder, report
  std::map<std::uint64_t, std::uint64_t> now;
  std::atomic<int> candidatesCalls{0};
  int valuesNowCalls = 0;
  std::atomic<bool> stepThreadWasOther{false};
  // Taken when the fake is constructed, so it must be constructed on the window's thread for
  // stepThreadWasOther to mean anything.
  std::thread::id windowThread = std::this_thread::get_id();

  // Makes an entry for stepRows with just this step's value; step adds the earlier values and
  // fills known.
  static Candidate row(std::uint64_t offset, Encoding encoding, std::uint64_t value) {
    Candidate c;
    c.offset = offset;
    c.encoding = encoding;
    c.values = {value};
    return c;
  }

  bool isHunt(const std::string& folder) const { return hunts.count(folder) > 0; }
  HuntStatus load(const std::string& folder, HuntSummary& summary) override {
    calls.push_back("load");
    if (!hunts.count(folder)) return refused("\"" + folder + "\" is not a hunt");
    summary = hunts[folder].summary;
    return {};
  }
  // The hunt is built in a local and stored only if the step succeeds, so a refused or cancelled
  // start leaves the map as it was. A successful start replaces any hunt under the same folder.
  HuntStepOutcome start(const std::string& folder, const HuntStartRequest& r,
                        ProgressSink& progress, const CancelCheck& cancelled) override {
    calls.push_back("start " + r.file + " " + r.test.text + " " + encodingNames(r.encodings, ",") +
                    " " + std::to_string(r.align));
    Hunt hunt;
    hunt.summary.encodings = r.encodings;
    hunt.summary.align = r.align;
    HuntStepOutcome outcome = step(hunt, r.file, r.test, progress, cancelled);
    if (outcome.status.ok()) hunts[folder] = hunt;
    return outcome;
  }
  HuntStepOutcome next(const std::string& folder, const std::string& file, const HuntTest& test,
                       ProgressSink& progress, const CancelCheck& cancelled) override {
    calls.push_back("next " + file + " " + test.text);
    if (!hunts.count(folder)) {
      HuntStepOutcome outcome;
      outcome.status = refused("\"" + folder + "\" is not a hunt");
      return outcome;
    }
    // Works on a copy, so a step that fails or is cancelled cannot touch the stored hunt.
    Hunt hunt = hunts[folder];
    HuntStepOutcome outcome = step(hunt, file, test, progress, cancelled);
    if (outcome.status.ok()) hunts[folder] = hunt;
    return outcome;
  }
  HuntStatus undo(const std::string& folder) override {
    calls.push_back("undo");
    Hunt& hunt = hunts[folder];
    // The first step cannot be undone, which keeps at least one list of rows for candidates and
    // write to read.
    if (hunt.summary.steps.size() < 2) return refused("the hunt is at its first step");
    hunt.summary.steps.pop_back();
    hunt.rowsAtStep.pop_back();
    setCount(hunt);
    return {};
  }
  // Pages through the latest step's rows, so the folder must hold a hunt with a step. With 4 rows,
  // first 2 and count 3 give rows 2 and 3; a first past the end gives an empty list.
  HuntStatus candidates(const std::string& folder, std::uint64_t first, std::uint64_t count,
                        std::vector<Candidate>& out) override {
    ++candidatesCalls;
    const auto& rows = hunts[folder].rowsAtStep.back();
    out.clear();
    for (std::uint64_t i = first; i < rows.size() && i < first + count; ++i) out.push_back(rows[i]);
    return {};
  }
  // Gives one entry per place in the order asked, with nullopt for an offset that now lacks.
  HuntStatus valuesNow(const std::string&, const std::vector<HuntPlace>& places,
                       std::vector<std::optional<std::uint64_t>>& out) override {
    ++valuesNowCalls;
    out.clear();
    for (const HuntPlace& p : places) {
      const auto found = now.find(p.offset);
      out.push_back(found == now.end() ? std::nullopt
                                       : std::optional<std::uint64_t>(found->second));
    }
    return {};
  }
  // Reports one of two progress steps and then holds if asked, so a held write stands half way.
  // Cancel is looked at before writeError, and a request is recorded in writes only when neither
  // applies.
  HuntWriteOutcome write(const HuntWriteRequest& request, ProgressSink& progress,
                         const CancelCheck& cancelled) override {
    calls.push_back("write");
    HuntWriteOutcome outcome;
    progress.beginProgress(2);
    progress.stepProgress();
    while (holdUntilCancelled && !cancelled()) {
      holding = true;
      std::this_thread::yield();
    }
    holding = false;
    if (cancelled()) {
      outcome.status.cancelled = true;
      return outcome;
    }
    if (!writeError.empty()) {
      outcome.status = refused(writeError);
      return outcome;
    }
    writes.push_back(request);
    outcome.written = request.places;
    // A request without places means every candidate of the hunt's latest step.
    if (outcome.written.empty()) {
      for (const Candidate& c : hunts[request.folder].rowsAtStep.back())
        outcome.written.push_back({c.offset, c.encoding});
    }
    outcome.checksums = checksums;
    // Only the name is made up here; no backup file is created.
    outcome.backupPath = request.backup ? request.file + ".bak" : "";
    return outcome;
  }
  HuntStatus restore(const std::string& file, const std::string& backup) override {
    calls.push_back("restore");
    restores.emplace_back(file, backup);
    return {};
  }
  HuntStatus exportReport(const std::string& folder, const std::string& report,
                          ProgressSink& progress, const CancelCheck& cancelled) override {
    calls.push_back("export");
    progress.beginProgress(2);
    progress.stepProgress();
    while (holdUntilCancelled && !cancelled()) {
      holding = true;
      std::this_thread::yield();
    }
    holding = false;
    HuntStatus status;
    // Asked once and kept, so the returned status and the exports list cannot disagree.
    status.cancelled = cancelled();
    if (!status.cancelled) exports.emplace_back(folder, report);
    return status;
  }
  HuntStatus discard(const std::string& folder) override {
    // Only the last part of the path is logged, so the text does not depend on where the test's
    // folder lies: /tmp/a/h1 logs h1. Without a separator npos + 1 is 0 and the whole name is
    // logged.
    calls.push_back("discard " + folder.substr(folder.find_last_of("/\\") + 1));
    if (!hunts.erase(folder)) return refused("\"" + folder + "\" is not a hunt");
    return {};
  }
  // Looks at hunts and taken, not at folders or the disk, so a folder from makeFolder does not
  // exist here until a hunt is started in it.
  bool exists(const std::string& path) override {
    return hunts.count(path) > 0 || taken.count(path) > 0;
  }
  HuntStatus makeFolder(const std::string& path) override {
    folders.insert(path);
    // Unlike the hunts, this folder is really made on disk, parents included, so tests should pass
    // a path they clean up.
    std::filesystem::create_directories(path);
    return {};
  }

 private:
  static HuntStatus refused(std::string error) {
    HuntStatus status;
    status.error = std::move(error);
    return status;
  }
  // Recomputes the count and the set of encodings from the latest rows; to be called after each
  // change to rowsAtStep.
  static void setCount(Hunt& hunt) {
    const auto n = hunt.rowsAtStep.empty() ? 0 : hunt.rowsAtStep.back().size();
    hunt.summary.candidates = n;
    hunt.summary.last.total = n;
    hunt.summary.last.left = 0;
    if (!hunt.rowsAtStep.empty()) {
      for (const Candidate& c : hunt.rowsAtStep.back()) hunt.summary.last.left |= setOf(c.encoding);
    }
  }
  // Shared by start and next. Progress runs to its full four steps before any hold, then cancel is
  // looked at before stepError, and the hunt is changed only once both are past.
  HuntStepOutcome step(Hunt& hunt, const std::string& file, const HuntTest& test,
                       ProgressSink& progress, const CancelCheck& cancelled) {
    if (std::this_thread::get_id() != windowThread) stepThreadWasOther = true;
    progress.beginProgress(4);
    HuntStepOutcome outcome;
    for (int i = 0; i < 4; ++i) progress.stepProgress();
    while (holdUntilCancelled && !cancelled()) {
      holding = true;
      std::this_thread::yield();
    }
    holding = false;
    if (cancelled()) {
      outcome.status.cancelled = true;
      return outcome;
    }
    if (!stepError.empty()) {
      outcome.status = refused(stepError);
      return outcome;
    }
    // Each row keeps the values of the steps before it, then this step's.
    std::vector<Candidate> rows;
    for (Candidate row : stepRows) {
      std::vector<std::uint64_t> values;
      if (!hunt.rowsAtStep.empty()) {
        // A row is the same candidate only if offset and encoding both match; one offset may
        // appear under several encodings.
        for (const Candidate& earlier : hunt.rowsAtStep.back()) {
          if (earlier.offset == row.offset && earlier.encoding == row.encoding)
            values = earlier.values;
        }
      }
      // steps does not yet include this step, so its size is the number of earlier values wanted.
      // A row with value 7 first seen at the third step gets 0, 0, 7.
      values.resize(hunt.summary.steps.size(), 0);
      values.push_back(row.values.empty() ? 0 : row.values.back());
      row.values = values;
      row.known.assign(values.size(), true);
      rows.push_back(row);
    }
    hunt.summary.steps.push_back({file, test});
    hunt.rowsAtStep.push_back(rows);
    setCount(hunt);
    StepSummary& s = outcome.summary;
    // Counted after the push, so the first step is number 1.
    s.step = static_cast<int>(hunt.summary.steps.size());
    s.total = rows.size();
    // Relies on setCount having just rebuilt the set from the new rows.
    s.left = hunt.summary.last.left;
    s.before = before;
    s.cannotHold = cannotHold;
    s.pastEnd = pastEnd;
    s.test = test.text;
    hunt.summary.last = s;
    return outcome;
  }
};

}  // namespace vantrel::testing

#endif  // VANTREL_TESTS_UI_HUNTER_FAKES_H_
