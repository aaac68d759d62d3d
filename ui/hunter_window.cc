/*
 * Turns the window's commands into calls on the hunt port and shows what came of them. A command
 * goes through dispatch() to one action, which checks the form, has runBusy() carry out the long
 * call while the window waits, then reads the outcome and shows the new state. folder_, summary_,
 * columns_ and the kept pages describe one hunt and have to change together. While a step works,
 * events re-enter this object on the same thread, so the entry points that act on the hunt test
 * running() first.
 */
#include "ui/hunter_window.h"

#include <algorithm>
#include <array>

#include "engine/hunt/hunt_vocabulary.h"
#include "engine/io/file_access.h"
#include "ui/hunter_controls.h"
#include "ui/hunter_services.h"
#include "ui/hunter_words.h"

namespace vantrel {
namespace {

// The controls a person works with; all but Cancel are off while a step works.
constexpr int kInputs[] = {IDC_H_FILE,  IDC_H_BROWSE,    IDC_H_TEST,          IDC_H_VALUE,
                           IDC_H_ALIGN, IDC_H_ENCODINGS, IDC_H_ENCODING_LIST, IDC_H_NEW,
                           IDC_H_NEXT,  IDC_H_UNDO,      IDC_H_HUNTS,         IDC_H_WRITE_VALUE,
                           IDC_H_WRITE, IDC_H_WRITE_TO,  IDC_H_BACKUP,        IDC_H_EXPORT};

// What the test choices are to the hunt, and the words a missing value is
// asked for in (empty where the choice takes no value).
struct TestChoiceInfo {
  // infoOf() looks entries up by this value, not by their position in the table.
  TestChoice choice;
  HuntTestKind kind;
  const char* missingValue;
};
constexpr std::array<TestChoiceInfo, 8> kTestChoices = {{
    {TestChoice::Value, HuntTestKind::Number,
     "Type the value to look for: a number such as 97 or -1.5, or a range such as 10..20."},
    {TestChoice::Any, HuntTestKind::Any, ""},
    {TestChoice::Same, HuntTestKind::Same, ""},
    {TestChoice::Changed, HuntTestKind::Changed, ""},
    {TestChoice::Up, HuntTestKind::Up, ""},
    {TestChoice::Down, HuntTestKind::Down, ""},
    {TestChoice::UpBy, HuntTestKind::UpBy,
     "Type by how much the value went up in the Value field."},
    {TestChoice::DownBy, HuntTestKind::DownBy,
     "Type by how much the value went down in the Value field."},
}};

const TestChoiceInfo& infoOf(int choice) {
  for (const TestChoiceInfo& info : kTestChoices) {
    if (static_cast<int>(info.choice) == choice) return info;
  }
  // An index that matches no entry, such as -1 for nothing chosen, is treated as the first entry,
  // Value.
  return kTestChoices.front();
}

// The table's message doubles as the mark: a choice with an empty message takes no value, so a new
// choice that needs one must be given its words.
bool takesValue(int choice) { return infoOf(choice).missingValue[0] != '\0'; }

std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

EncodingSet groupSet(const char* group) { return parseEncodings(group, nullptr).value_or(0); }

// The encodings of `set` that can hold the number or a bound of the range
// of `test`: where none can, a step would read the whole file for nothing.
EncodingSet holdersOf(const HuntTest& test, EncodingSet set) {
  // The other tests pass the set through unchanged, so newHunt()'s test for an empty result does
  // not stop them.
  if (test.kind != HuntTestKind::Number && test.kind != HuntTestKind::Range) return set;
  EncodingSet holders = 0;
  for (int e = 0; e < kEncodingCount; ++e) {
    const auto encoding = static_cast<Encoding>(e);
    if (!contains(set, encoding)) continue;
    std::string problem;
    const bool holds = parseEncodedValue(test.first, encoding, &problem).has_value() ||
                       (test.kind == HuntTestKind::Range &&
                        parseEncodedValue(test.second, encoding, &problem).has_value());
    if (holds) holders |= setOf(encoding);
  }
  return holders;
}

std::string fileNameOf(const std::string& path) {
  const auto slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string folderOf(const std::string& path) {
  const auto slash = path.find_last_of("/\\");
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The name Export suggests: beside the hunted file, named after it.
std::string suggestedReport(const std::string& file) {
  std::string name = fileNameOf(file);
  const auto dot = name.find_last_of('.');
  // A dot at the very start belongs to the name and is not an extension: "save.dat" gives
  // "save-candidates.txt", but ".profile" gives ".profile-candidates.txt".
  if (dot != std::string::npos && dot != 0) name.resize(dot);
  if (name.empty()) name = "hunt";
  return folderOf(file) + name + "-candidates.txt";
}

// A report name without an extension gets ".txt", as the filter says.
std::string withTextExtension(const std::string& path) {
  const std::string name = fileNameOf(path);
  // An empty name has no dot, so the first test settles it and back() is not called on it.
  if (name.find('.') == std::string::npos || name.back() == '.') return path + ".txt";
  return path;
}

// The report's bytes for `rows`, as writeReport lays them out: the number,
// the offset, the encoding and each step's value, tab-separated, CR LF.
std::uint64_t reportBytesOf(const std::vector<CandidateRow>& rows, std::uint64_t total,
                            std::size_t steps) {
  constexpr std::uint64_t kLineEnd = 2;
  // Without a sample there is no average to take, and the division below would be by zero.
  if (rows.empty()) return 0;
  std::uint64_t sampled = 0;
  for (const CandidateRow& row : rows) {
    sampled += std::to_string(row.candidate.offset).size() + 1 +
               std::string(encodingName(row.candidate.encoding)).size() + kLineEnd;
    for (std::size_t s = 0; s < row.candidate.values.size(); ++s)
      sampled += 1 + valueText(row.candidate.values[s], row.candidate.encoding).size();
  }
  // Each line's number and the tab after it.
  const std::uint64_t numbers = (std::to_string(total).size() + 1) * total;
  const std::uint64_t header = 16 + 7 * steps;
  // An estimate, scaled up from the average sampled line. With 1000 candidates each number counts
  // as 4 digits and a tab, 5000 bytes in all; 256 sampled rows of 5120 bytes average 20, which
  // adds 20000. Counting each number at the full width of the largest errs on the high side.
  return header + numbers + sampled / rows.size() * total;
}

}  // namespace

// Builds the hunt's test from the form's choice and the typed value. Nothing is returned when the
// value does not suit the choice, and `problem` then holds the line that readTest() shows.
std::optional<HuntTest> testOfChoice(int testChoice, const std::string& value,
                                     std::string* problem) {
  const TestChoiceInfo& info = infoOf(testChoice);
  const std::string v = trimmed(value);
  HuntTest test;
  switch (info.kind) {
    case HuntTestKind::Number: {
      // A number or a range, as the command line reads them.
      auto parsed = parseHuntTest(v, problem);
      if (!parsed) return std::nullopt;
      // The hunt's parser also reads words such as "any" or "same". Typed into the value field
      // they would silently become another test than the one chosen, so they are refused.
      if (parsed->kind != HuntTestKind::Number && parsed->kind != HuntTestKind::Range) {
        *problem =
            "\"" + v + "\" is not a value: type a number such as 97, or a range such as 10..20.";
        return std::nullopt;
      }
      return parsed;
    }
    case HuntTestKind::UpBy:
    case HuntTestKind::DownBy: {
      const auto amount = parseHuntTest(v, problem);
      if (!amount || amount->kind != HuntTestKind::Number) {
        if (amount) *problem = "\"" + v + "\" is not an amount: type a number such as 5.";
        return std::nullopt;
      }
      test.kind = info.kind;
      // The amount is kept as it was typed, in `first` and, with its prefix, in `text`: 5 with
      // UpBy gives "up:5".
      test.first = amount->first;
      test.text = (info.kind == HuntTestKind::UpBy ? "up:" : "down:") + amount->first;
      return test;
    }
    default: {
      // The tests without a value are named as the hunt names them.
      constexpr std::array<const char*, 5> kNames = {"any", "same", "changed", "up", "down"};
      for (const char* name : kNames) {
        auto parsed = parseHuntTest(name, problem);
        if (parsed && parsed->kind == info.kind) return parsed;
      }
      return std::nullopt;
    }
  }
}

// A null `access` means the system's own files. The services, the port and a given `access` are
// kept by reference, so they must outlive the window.
HunterWindow::HunterWindow(HunterServices& services, HuntPort& port, std::string huntsFolder,
                           FileAccess* access)
    : services_(services),
      port_(port),
      saved_(access != nullptr ? *access : systemFileAccess(), std::move(huntsFolder)),
      runner_(services),
      pages_(port) {}

void HunterWindow::open() {
  try {
    resume();
    services_.focus(IDC_H_FILE);
  } catch (...) {
    // Building or showing the message can throw as well, for example when memory is still short,
    // and that must not leave open() either.
    try {
      error(escapedStepMessage(std::current_exception()));
    } catch (...) {
    }
  }
}

// Sets the form's defaults and then brings back the hunt at the top of the saved list. The
// defaults come first because each way out ends in setBusy(false), which reads the test and
// encoding choices again.
void HunterWindow::resume() {
  services_.setChoice(IDC_H_TEST, static_cast<int>(TestChoice::Value));
  services_.setChoice(IDC_H_ENCODINGS, static_cast<int>(EncodingsChoice::All));
  services_.setChoice(IDC_H_ALIGN, choiceOfAlign(1));
  services_.setChecked(IDC_H_BACKUP, true);
  services_.setEnabled(IDC_H_CANCEL, false);
  std::string problem;
  if (!saved_.load(&problem)) {
    showEmpty(problem);
    updateHuntsList();
    return;
  }
  if (saved_.names().empty()) {
    showEmpty("");
    updateHuntsList();
    return;
  }
  // A kept hunt that cannot be read says why (reload), rather than vanish.
  folder_ = saved_.pathOf(saved_.names().front());
  // When it fails, reload() has emptied folder_ and shown the reason. The list is still filled
  // below, with no entry chosen, so another kept hunt can be picked.
  if (reload()) {
    showFormFor(summary_);
    status("Resumed the hunt kept in " + folder_ + ".");
  }
  updateHuntsList();
}

// The form as the hunt was started, so that Next goes on with it.
void HunterWindow::showFormFor(const HuntSummary& summary) {
  services_.setText(IDC_H_FILE, summary.steps.back().file);
  EncodingsChoice encodings = EncodingsChoice::List;
  if (summary.encodings == kAllEncodings) encodings = EncodingsChoice::All;
  if (summary.encodings == groupSet("int")) encodings = EncodingsChoice::Integers;
  if (summary.encodings == groupSet("float")) encodings = EncodingsChoice::Floats;
  services_.setChoice(IDC_H_ENCODINGS, static_cast<int>(encodings));
  // Only a set that equals none of the groups needs its own ticks here. For a group,
  // updateChoices() at the end ticks the list, and it leaves the ticks alone when the choice is
  // List.
  if (encodings == EncodingsChoice::List) {
    std::vector<int> ticks;
    for (int e = 0; e < kEncodingCount; ++e) {
      if (contains(summary.encodings, static_cast<Encoding>(e)))
        ticks.push_back(listEntryOf(static_cast<Encoding>(e)));
    }
    services_.setTicked(IDC_H_ENCODING_LIST, ticks);
  }
  services_.setChoice(IDC_H_ALIGN, choiceOfAlign(summary.align));
  updateChoices();
}

void HunterWindow::command(int id) {
  // waitForStep() keeps handling the person's clicks, so this is reached again from inside the
  // action that is still waiting. Starting a second action then would change state that the first
  // goes on to use.
  if (running()) {
    if (id == IDC_H_CANCEL) cancel();
    return;
  }
  // Nothing may leave for a backend's event loop or window procedure.
  try {
    dispatch(id);
    // A close asked for during a step waits until here. By then the action has returned, and the
    // locals that its work wrote into are no longer in use.
    if (closeAsked_) services_.closeWindow();
  } catch (...) {
    try {
      error(escapedStepMessage(std::current_exception()));
    } catch (...) {
    }
  }
}

// Copies a row's value into the new value field, ready to be edited: the value in the file now, or
// the newest step's where that cannot be read. Nothing is written to the file.
void HunterWindow::activateRow(std::uint64_t row) {
  if (running()) return;
  try {
    const CandidateRow* r = pages_.row(folder_, writeFile(), row, summary_.candidates);
    if (r == nullptr) return;
    const Candidate& c = r->candidate;
    std::string value;
    if (r->now) {
      value = valueText(*r->now, c.encoding);
    } else if (!c.values.empty()) {
      value = valueText(c.values.back(), c.encoding);
    }
    services_.setText(IDC_H_WRITE_VALUE, value);
    services_.focus(IDC_H_WRITE_VALUE);
  } catch (...) {
    // Out of memory while fetching the row: nothing is filled in.
  }
}

void HunterWindow::close() {
  if (running()) {
    // The window cannot go while the work still uses it. The work is asked to stop, the waiting
    // action sees closeAsked_ and returns early, and command() closes the window after that.
    closeAsked_ = true;
    runner_.cancel();
    return;
  }
  services_.closeWindow();
}

// The kept pages hold the file's values as they were when fetched. After a write or a restore they
// must be dropped, or the Now column would go on showing the old ones; the hunt's own rows are
// unchanged.
void HunterWindow::refreshNow() {
  if (running() || folder_.empty()) return;
  pages_.clear();
  services_.showRows(summary_.candidates, columns_);
}

void HunterWindow::dispatch(int id) {
  switch (id) {
    case IDC_H_BROWSE:
      browse();
      break;
    case IDC_H_TEST:
    case IDC_H_ENCODINGS:
      updateChoices();
      break;
    case IDC_H_NEW:
      newHunt();
      break;
    case IDC_H_VALUE:  // Enter in the value field: the step it is typed for
      if (folder_.empty()) {
        newHunt();
      } else {
        nextStep();
      }
      break;
    case IDC_H_WRITE_VALUE:  // Enter in the new value field
    case IDC_H_WRITE:
      write(writeFile());
      break;
    case IDC_H_WRITE_TO:
      writeTo();
      break;
    case IDC_H_NEXT:
      nextStep();
      break;
    case IDC_H_UNDO:
      undo();
      break;
    case IDC_H_HUNTS:
      chooseHunt();
      break;
    case IDC_H_EXPORT:
      exportCandidates();
      break;
    default:  // Cancel (or Esc) with nothing running, and anything else
      break;
  }
}

void HunterWindow::status(const std::string& text) { services_.setText(IDC_H_STATUS, text); }

void HunterWindow::error(const std::string& text) {
  services_.showMessage(text, kHunterCaption, MessageIcon::Stop);
}

void HunterWindow::updateChoices() {
  services_.setEnabled(IDC_H_VALUE, takesValue(services_.choice(IDC_H_TEST)) && !running());
  // The list shows what a group holds; None and All untick and tick it all,
  // to tick from there; List starts from the group chosen before.
  auto encodings = static_cast<EncodingsChoice>(services_.choice(IDC_H_ENCODINGS));
  if (encodings == EncodingsChoice::None) {
    // None acts as a button rather than a state: it clears the ticks and the choice moves on to
    // List at once, which also makes it harmless to call this again.
    services_.setTicked(IDC_H_ENCODING_LIST, {});
    services_.setChoice(IDC_H_ENCODINGS, static_cast<int>(EncodingsChoice::List));
    encodings = EncodingsChoice::List;
  }
  if (encodings != EncodingsChoice::List) {
    EncodingSet group = kAllEncodings;
    if (encodings == EncodingsChoice::Integers) group = groupSet("int");
    if (encodings == EncodingsChoice::Floats) group = groupSet("float");
    std::vector<int> ticks;
    for (int e = 0; e < kEncodingCount; ++e) {
      if (contains(group, static_cast<Encoding>(e)))
        ticks.push_back(listEntryOf(static_cast<Encoding>(e)));
    }
    services_.setTicked(IDC_H_ENCODING_LIST, ticks);
  }
  services_.setEnabled(IDC_H_ENCODING_LIST, encodings == EncodingsChoice::List && !running());
}

// Fills the drop-down list with the saved names, less their ".hunt" ending, and selects the one
// whose path is folder_. With no hunt open nothing matches, and the list stays without a choice.
void HunterWindow::updateHuntsList() {
  // chooseHunt() turns an entry's index back into a name through this copy. saved_ is reordered by
  // remember() before the entries on screen are, so an index must not be looked up there.
  huntsShown_ = saved_.names();
  std::vector<std::string> entries;
  int current = -1;
  constexpr std::string_view kEnd = ".hunt";
  for (std::size_t i = 0; i < huntsShown_.size(); ++i) {
    const std::string& name = huntsShown_[i];
    // Names come from load(), which checks the ending, or from freeName(), which adds it, so the
    // subtraction cannot go below zero.
    entries.push_back(name.substr(0, name.size() - kEnd.size()));
    if (saved_.pathOf(name) == folder_) current = static_cast<int>(i);
  }
  services_.setEntries(IDC_H_HUNTS, entries);
  if (current >= 0) services_.setChoice(IDC_H_HUNTS, current);
}

// Switches all the controls at once and then, when idle, takes back those that the present hunt
// has no use for. It reads folder_, summary_, lastWrite_ and the saved names, so it has to be
// called after they change, not before.
void HunterWindow::setBusy(bool busy) {
  for (int id : kInputs) services_.setEnabled(id, !busy);
  services_.setEnabled(IDC_H_CANCEL, busy);
  if (busy) return;
  const bool hunt = !folder_.empty();
  const bool any = hunt && summary_.candidates > 0;
  services_.setEnabled(IDC_H_NEXT, hunt);
  // A hunt at its first step has no step to undo, but a write made from it can still be taken
  // back.
  services_.setEnabled(IDC_H_UNDO, hunt && (summary_.steps.size() > 1 || lastWrite_));
  services_.setEnabled(IDC_H_WRITE, any);
  services_.setEnabled(IDC_H_WRITE_TO, any);
  services_.setEnabled(IDC_H_EXPORT, any);
  services_.setEnabled(IDC_H_HUNTS, saved_.names().size() > 1);
  // Comes last, because the loop above also turned on the value field and the encoding list, which
  // may have to stay off for the present choices.
  updateChoices();
}

void HunterWindow::browse() {
  FileChoice choice;
  choice.title = "Choose the file to hunt";
  choice.filterName = "All files";
  choice.filterPattern = "*.*";
  choice.startPath = services_.text(IDC_H_FILE);
  const auto chosen = services_.chooseFile(choice);
  if (chosen) services_.setText(IDC_H_FILE, *chosen);
}

// Reads the test from the form, with `first` telling a new hunt from a later step. When nothing is
// returned the person has already been told why, so callers just stop.
std::optional<HuntTest> HunterWindow::readTest(bool first) {
  const int choice = services_.choice(IDC_H_TEST);
  const TestChoiceInfo& info = infoOf(choice);
  const std::string value = trimmed(services_.text(IDC_H_VALUE));
  if (takesValue(choice) && value.empty()) {
    error(info.missingValue);
    return std::nullopt;
  }
  const std::string name = hunterChoices(IDC_H_TEST)[static_cast<std::size_t>(choice)];
  // Asked before the value is parsed, so that a test which cannot be used at this step is named as
  // the trouble, whatever was typed.
  switch (stepTestFit(info.kind, first)) {
    case StepTestFit::NeedsPrevious:
      error("\"" + name +
            "\" compares with the previous step, and a new hunt has none: start with a "
            "value, or with \"any\" when the value is not known.");
      return std::nullopt;
    case StepTestFit::AnyOnlyAtStart:
      error(
          "\"any\" is for the first step only (New hunt); a later step needs a value or a "
          "comparison such as \"changed\".");
      return std::nullopt;
    case StepTestFit::Fits:
      break;
  }
  std::string problem;
  auto test = testOfChoice(choice, value, &problem);
  if (!test) error(problem);
  return test;
}

std::optional<EncodingSet> HunterWindow::readEncodings() {
  switch (static_cast<EncodingsChoice>(services_.choice(IDC_H_ENCODINGS))) {
    case EncodingsChoice::All:
      return kAllEncodings;
    case EncodingsChoice::Integers:
      return groupSet("int");
    case EncodingsChoice::Floats:
      return groupSet("float");
    case EncodingsChoice::None:
    case EncodingsChoice::List:
      break;
  }
  EncodingSet set = 0;
  for (int entry : services_.ticked(IDC_H_ENCODING_LIST)) {
    // The list has an order of its own, so each entry is mapped to its encoding; an index outside
    // the list is left out.
    if (entry >= 0 && entry < kEncodingCount) set |= setOf(encodingOfListEntry(entry));
  }
  if (set == 0) {
    error("Tick at least one encoding in the list, or choose All.");
    return std::nullopt;
  }
  return set;
}

// Runs one long call with the controls off. True means that nothing was thrown, not that the call
// succeeded: callers still have to look at their outcome. The thread has been joined on return, so
// the outcome it wrote can be read without a lock.
bool HunterWindow::runBusy(const StepRunner::Work& work, const std::function<bool()>& finished,
                           const std::string& doing) {
  setBusy(true);
  status(doing);
  const std::string escaped = runner_.run(work, finished);
  // Clears the "doing" line before the caller goes on, so callers must set their closing status
  // after this returns.
  status("");
  setBusy(false);
  if (escaped.empty()) return true;
  error(escaped);
  return false;
}

// Puts the hunt at the top of the list and saves it. A failed save is told but undoes nothing: the
// hunt stays open and listed in this window.
bool HunterWindow::remember(const std::string& name) {
  saved_.putFirst(name);
  std::string problem;
  if (saved_.save(&problem)) return true;
  error(problem + ". The hunt is kept, but the window will not list it when it is opened again.");
  return false;
}

// Checks the whole form before it creates anything, and leaves folder_ and summary_ alone until
// the new hunt has found something. A refused, cancelled, failed or fruitless start therefore
// leaves the hunt on screen in place.
void HunterWindow::newHunt() {
  const std::string file = services_.text(IDC_H_FILE);
  if (trimmed(file).empty()) {
    error("Choose the file to hunt first (File).");
    return;
  }
  const auto test = readTest(true);
  if (!test) return;
  const auto encodings = readEncodings();
  if (!encodings) return;
  // Only whether any encoding is left matters here; the request below still carries the set as it
  // was chosen.
  if (holdersOf(*test, *encodings) == 0) {
    error(test->text + " does not fit in any of the encodings chosen (" +
          encodingWords(*encodings) +
          "): nothing was read, and the hunt shown is as it was. Choose other encodings, or "
          "check the value.");
    return;
  }
  if (saved_.folder().empty()) {
    error("There is no folder to keep the hunt in: the user's data folder is not known.");
    return;
  }
  if (const HuntStatus made = port_.makeFolder(saved_.folder()); !made.ok()) {
    error(made.error);
    return;
  }
  // start() needs a folder that does not exist yet, so names are also checked against the disk.
  const std::string name =
      saved_.freeName(file, [this](const std::string& path) { return port_.exists(path); });
  if (name.empty()) {
    error("Cannot find a free name for the hunt in \"" + saved_.folder() + "\".");
    return;
  }
  HuntStartRequest request;
  request.file = file;
  request.test = *test;
  request.encodings = *encodings;
  request.align = alignOfChoice(services_.choice(IDC_H_ALIGN));
  const std::string folder = saved_.pathOf(name);
  HuntStepOutcome outcome;
  if (!runBusy(
          [&](ProgressSink& progress, const CancelCheck& stop) {
            outcome = port_.start(folder, request, progress, stop);
          },
          [&] { return outcome.status.ok(); }, "Reading the file..."))
    return;
  // The window is about to close, so no message or box is put up.
  if (closeAsked_) return;
  // folder_ still names the hunt shown before; it is replaced further down.
  const bool before = !folder_.empty();
  if (outcome.status.cancelled) {
    status(before ? "New hunt cancelled; the hunt shown is as it was." : "New hunt cancelled.");
    return;
  }
  if (!outcome.status.ok()) {
    error(outcome.status.error);
    return;
  }
  if (outcome.summary.total == 0) {
    // A new hunt that finds nothing is not kept: the hunt before stays.
    const HuntStatus removed = port_.discard(folder);
    std::string text =
        "The new hunt found no candidate for " + testWords(request.test) + " in " + file;
    for (const std::string& note : droppedWords(outcome.summary)) text += " " + note;
    text += before ? " It was not kept; the hunt shown is as it was."
                   : " It was not kept. Try another value or other encodings.";
    if (!removed.ok()) text += " (" + removed.error + ")";
    services_.showMessage(text, kHunterCaption, MessageIcon::None);
    return;
  }
  folder_ = folder;
  // The last write belonged to the hunt before. Kept, it would make Undo here restore a file for a
  // hunt that is no longer shown.
  lastWrite_.reset();
  // Done before reload(), whose setBusy() turns the Hunts list on only when more than one name is
  // saved.
  remember(name);
  reload();
  std::string said;
  for (const std::string& note : droppedWords(outcome.summary)) said += note + " ";
  if (before) said += "The hunt before is kept: Hunts goes back to it.";
  status(trimmed(said));
  updateHuntsList();
  setBusy(false);
  // The next step is typed the same way: the test stays what the person
  // chose (a first step's "any" becomes a value to type), the value field
  // empty and ready.
  if (static_cast<TestChoice>(services_.choice(IDC_H_TEST)) == TestChoice::Any)
    services_.setChoice(IDC_H_TEST, static_cast<int>(TestChoice::Value));
  updateChoices();
  services_.setText(IDC_H_VALUE, "");
  services_.focus(IDC_H_VALUE);
}

// Narrows the open hunt by one step on the file named in the form, which may be another than the
// last step's. A step that leaves no candidate is kept, unlike a new hunt that finds none:
// showCount() then points to Undo.
void HunterWindow::nextStep() {
  if (folder_.empty()) {
    error("Start a hunt first: choose the file and the value, then New hunt.");
    return;
  }
  const std::string file = services_.text(IDC_H_FILE);
  if (trimmed(file).empty()) {
    error("Choose the file to hunt first (File).");
    return;
  }
  const auto test = readTest(false);
  if (!test) return;
  // The messages after the run name the step the hunt was at before it.
  const std::size_t stepsBefore = summary_.steps.size();
  HuntStepOutcome outcome;
  if (!runBusy(
          [&](ProgressSink& progress, const CancelCheck& stop) {
            outcome = port_.next(folder_, file, *test, progress, stop);
          },
          [&] { return outcome.status.ok(); }, "Reading the file..."))
    return;
  if (closeAsked_) return;
  if (outcome.status.cancelled) {
    status("Next cancelled; the hunt stays at step " + std::to_string(stepsBefore) + ".");
    return;
  }
  if (!outcome.status.ok()) {
    error(outcome.status.error);
    return;
  }
  // From here on Undo means this step. An earlier write can no longer be taken back through it.
  lastWrite_.reset();
  if (!reload()) return;
  std::string said;
  for (const std::string& note : droppedWords(outcome.summary)) said += note + " ";
  status(trimmed(said));
}

// Takes back the last write if there is one, otherwise the last step. With three steps and a write
// after them, the first Undo restores the file and the second goes back to step 2.
void HunterWindow::undo() {
  if (folder_.empty()) return;
  if (lastWrite_) {
    const LastWrite last = *lastWrite_;
    // A write without a backup is forgotten once the person has been told, so the next Undo
    // reaches the steps instead of stopping here again.
    lastWrite_.reset();
    if (last.backupPath.empty()) {
      error("The last write (" + last.what + " into " + last.file +
            ") kept no backup, so Undo cannot take it back. Undo again goes back a step.");
      setBusy(false);
      return;
    }
    const HuntStatus restored = port_.restore(last.file, last.backupPath);
    if (!restored.ok()) {
      // Remembered again, so that Undo can be tried once more when the cause is gone.
      lastWrite_ = last;
      error(restored.error);
      return;
    }
    refreshNow();
    setBusy(false);
    status("Undid the write of " + last.what + " into " + last.file +
           ": the file is back as it was.");
    return;
  }
  const std::size_t steps = summary_.steps.size();
  // Put into words before the undo, because reload() replaces summary_ and the step is gone from
  // it.
  const std::string undone = steps > 0 ? testWords(summary_.steps.back().test) : std::string();
  const HuntStatus done = port_.undo(folder_);
  if (!done.ok()) {
    error(done.error);
    return;
  }
  if (reload())
    status("Undid step " + std::to_string(steps) + " (" + undone + "): back to step " +
           std::to_string(summary_.steps.size()) + ".");
}

void HunterWindow::chooseHunt() {
  const int chosen = services_.choice(IDC_H_HUNTS);
  // Covers a list with nothing chosen as well as an index past the entries last shown.
  if (chosen < 0 || static_cast<std::size_t>(chosen) >= huntsShown_.size()) return;
  const std::string name = huntsShown_[static_cast<std::size_t>(chosen)];
  const std::string folder = saved_.pathOf(name);
  if (folder == folder_) return;
  // Set before reload(), which loads whatever folder_ names. If that fails folder_ ends up empty,
  // and the hunt shown before is not brought back.
  folder_ = folder;
  lastWrite_.reset();
  if (reload()) {
    showFormFor(summary_);
    // Only a hunt that could be read moves to the top, so an unreadable one does not become the
    // hunt that is resumed at the next opening.
    remember(name);
    status("Back to the hunt kept in " + folder_ + ".");
  }
  updateHuntsList();
  setBusy(false);
}

// Loads the hunt in folder_ into summary_ and shows it. On failure it leaves the window with no
// hunt at all, rather than a folder whose summary is out of date, and says why in the count line.
bool HunterWindow::reload() {
  HuntSummary summary;
  const HuntStatus loaded = port_.load(folder_, summary);
  if (!loaded.ok() || summary.steps.empty()) {
    const std::string folder = folder_;
    // Both are emptied before showEmpty(), whose setBusy() decides from them which buttons stay
    // on.
    folder_.clear();
    summary_ = HuntSummary{};
    showEmpty("The hunt kept in \"" + folder +
              "\" cannot be read: " + (loaded.ok() ? std::string("it has no step") : loaded.error));
    return false;
  }
  summary_ = std::move(summary);
  showHunt();
  return true;
}

void HunterWindow::showEmpty(const std::string& why) {
  // Kept pages carry no mark of their hunt, so rows of the last one would be found again under the
  // next.
  pages_.clear();
  columns_ = {"Offset", "Hex", "Encoding"};
  services_.showRows(0, columns_);
  services_.setText(IDC_H_STEP, "No hunt yet: choose the file and the value, then New hunt.");
  services_.setText(IDC_H_COUNT, why);
  setBusy(false);
}

// Says how many candidates are left and, when there are none, what can be done: after a later step
// Undo helps, at the first step only another hunt does.
void HunterWindow::showCount() {
  std::string text = leftWords(summary_.last);
  if (summary_.candidates == 0) {
    if (summary_.steps.size() > 1) {
      text += ". Undo goes back to step " + std::to_string(summary_.steps.size() - 1) + ".";
    } else {
      text +=
          ": the value is in none of the encodings. Try New hunt with another value or "
          "other encodings.";
    }
  }
  services_.setText(IDC_H_COUNT, text);
}

// Brings the window in line with summary_, which must have a step. Two steps give six columns:
// Offset, Hex, Encoding, Step 1, Step 2, Now. cellText() relies on this order.
void HunterWindow::showHunt() {
  pages_.clear();
  columns_ = {"Offset", "Hex", "Encoding"};
  for (std::size_t i = 1; i <= summary_.steps.size(); ++i)
    columns_.push_back("Step " + std::to_string(i));
  columns_.push_back("Now");
  services_.showRows(summary_.candidates, columns_);
  const HuntStepInfo& last = summary_.steps.back();
  services_.setText(IDC_H_STEP, "Step " + std::to_string(summary_.steps.size()) + ": " +
                                    testWords(last.test) + ", on " + last.file);
  showCount();
  setBusy(false);
}

// The newest step's file: the one Write goes into and the Now column is read from. Empty without a
// hunt, which leaves the present values unknown.
std::string HunterWindow::writeFile() const {
  return summary_.steps.empty() ? std::string() : summary_.steps.back().file;
}

// Gives the text of one cell, fetching its page if need be. A row or column that is not there
// gives an empty text rather than an error, as this is called while the list draws itself.
std::string HunterWindow::cellText(std::uint64_t row, int column) {
  if (column < 0 || static_cast<std::size_t>(column) >= columns_.size()) return {};
  // While a step works, the hunt is being switched to its next state: only
  // rows fetched before are shown.
  const CandidateRow* r =
      pages_.row(folder_, writeFile(), row, running() ? 0 : summary_.candidates);
  if (r == nullptr) return {};
  const Candidate& c = r->candidate;
  switch (static_cast<CandidateColumn>(column)) {
    case CandidateColumn::Offset:
      return std::to_string(c.offset);
    case CandidateColumn::Hex:
      return hexOffset(c.offset);
    case CandidateColumn::Encoding:
      return encodingName(c.encoding);
    case CandidateColumn::FirstStep:
    default:
      break;
  }
  const auto step = static_cast<std::size_t>(column - static_cast<int>(CandidateColumn::FirstStep));
  if (step < summary_.steps.size()) {
    // A candidate may hold fewer values than the hunt has steps; the cell is then empty, whereas
    // "?" stands for a value marked as not known.
    if (step >= c.values.size()) return {};
    // Steps beyond the end of `known` count as known.
    const bool known = step >= c.known.size() || c.known[step];
    std::string text = known ? valueText(c.values[step], c.encoding) : "?";
    // A candidate that moved with the file's layout: its offset at the first
    // step and wherever it changed, after the value.
    bool moved = false;
    for (const std::uint64_t at : c.offsets) moved = moved || at != c.offset;
    // With the offsets 16, 16 and 32 and the candidate now at 32, the first and third steps show
    // their offset and the second does not. A candidate that was at one place throughout shows
    // none.
    if (moved && step < c.offsets.size() && (step == 0 || c.offsets[step] != c.offsets[step - 1]))
      text += " at " + hexOffset(c.offsets[step]);
    return text;
  }
  // The column after the steps: the value in the file now.
  return r->now ? valueText(*r->now, c.encoding) : "?";
}

// True means the write must stop, and that the person has been told.
bool HunterWindow::refusedReadOnly(const std::string& file) {
  if (!services_.readOnly(file)) return false;
  error("\"" + file +
        "\" is read-only: the window does not write into it. Clear its read-only mark first if "
        "it is to change.");
  return true;
}

void HunterWindow::writeTo() {
  // write() makes the same checks, but here they come before the file dialog, so that nobody picks
  // a file for nothing.
  if (folder_.empty() || summary_.candidates == 0) {
    error("Start a hunt first: Write puts a value at its candidates.");
    return;
  }
  if (trimmed(services_.text(IDC_H_WRITE_VALUE)).empty()) {
    error("Type the new value first (New value).");
    return;
  }
  FileChoice choice;
  choice.title = "Write the value into";
  choice.filterName = "All files";
  choice.filterPattern = "*.*";
  choice.startPath = writeFile();
  const auto chosen = services_.chooseFile(choice);
  if (!chosen) return;
  write(*chosen);
}

// Writes the typed value into `file`, at the selected candidate or, once the person agrees, at all
// those left. The request is complete before the background call starts, and the hunt itself does
// not change.
void HunterWindow::write(const std::string& file) {
  if (folder_.empty() || summary_.candidates == 0) {
    error("Start a hunt first: Write puts a value at its candidates.");
    return;
  }
  const std::string value = trimmed(services_.text(IDC_H_WRITE_VALUE));
  if (value.empty()) {
    error("Type the new value first (New value).");
    return;
  }
  if (refusedReadOnly(file)) return;
  HuntWriteRequest request;
  request.folder = folder_;
  request.file = file;
  request.value = value;
  request.backup = services_.isChecked(IDC_H_BACKUP);
  const auto row = services_.selectedRow();
  if (row && *row < summary_.candidates) {
    const CandidateRow* r = pages_.row(folder_, writeFile(), *row, summary_.candidates);
    // It must stop here: with `places` left empty the request would mean every candidate, not the
    // one that was selected.
    if (r == nullptr) {
      error("The candidate cannot be read from the hunt kept in \"" + folder_ + "\".");
      return;
    }
    request.places.push_back({r->candidate.offset, r->candidate.encoding});
  } else if (!services_.ask("No candidate is selected. Write " + value +
                                " at every candidate "
                                "left (" +
                                countOf(summary_.candidates, "place") + ") in " + file + "?",
                            kHunterCaption)) {
    return;
  }
  HuntWriteOutcome outcome;
  if (!runBusy([&](ProgressSink& progress,
                   const CancelCheck& stop) { outcome = port_.write(request, progress, stop); },
               [&] { return outcome.status.ok(); }, "Writing " + file + "..."))
    return;
  if (closeAsked_) return;
  if (outcome.status.cancelled) {
    status("Write cancelled; " + file + " is as it was.");
    return;
  }
  if (!outcome.status.ok()) {
    error(outcome.status.error);
    return;
  }
  std::string where;
  if (outcome.written.size() == 1) {
    where = "at " + hexOffset(outcome.written.front().offset) + " as " +
            encodingName(outcome.written.front().encoding);
  } else {
    where = "at " + countOf(outcome.written.size(), "place");
  }
  const std::string what = value + " " + where;
  std::string said = "Wrote " + what + " into " + file + "; ";
  if (outcome.checksums.empty()) {
    said += "no checksum was found to keep";
  } else {
    // "kept the CRC-32 (little-endian) at 60 (0x3c) over 0..59", as the
    // command line says it.
    said += "kept ";
    for (std::size_t i = 0; i < outcome.checksums.size(); ++i) {
      // Three checksums read "a, b and c": the comma goes before the second and the "and" before
      // the last.
      if (i != 0) said += i + 1 == outcome.checksums.size() ? " and " : ", ";
      said += outcome.checksums[i];
    }
  }
  said += outcome.backupPath.empty() ? "; no backup kept."
                                     : "; the old file is kept as " + outcome.backupPath + ".";
  // Kept even without a backup, so that Undo can say why it cannot take the write back. It has to
  // be set before setBusy(false), which turns Undo on because of it.
  lastWrite_ = LastWrite{file, outcome.backupPath, what};
  refreshNow();
  setBusy(false);
  status(said);
}

// Exports all the candidates to a file the person names. The first page, fetched if it is not
// kept, serves as the sample for the size, and the question is asked only above the limit.
void HunterWindow::exportCandidates() {
  if (folder_.empty()) return;
  SaveChoice choice;
  choice.title = "Export the candidates";
  choice.filterName = "Text files";
  choice.filterPattern = "*.txt";
  choice.startPath = suggestedReport(writeFile());
  const auto chosen = services_.chooseSaveFile(choice);
  if (!chosen) return;
  const std::string report = withTextExtension(*chosen);
  const std::uint64_t bytes =
      reportBytesOf(pages_.firstPage(folder_, writeFile(), summary_.candidates),
                    summary_.candidates, summary_.steps.size());
  if (bytes > kAskBeforeExportBytes &&
      !services_.ask("The report of " + countOf(summary_.candidates, "candidate") + " will be " +
                         sizeWords(bytes) + ". Write it to " + report + "?",
                     kHunterCaption)) {
    status("Export not started.");
    return;
  }
  HuntStatus exported;
  if (!runBusy(
          [&](ProgressSink& progress, const CancelCheck& stop) {
            exported = port_.exportReport(folder_, report, progress, stop);
          },
          [&] { return exported.ok(); }, "Exporting to " + report + "..."))
    return;
  if (closeAsked_) return;
  if (exported.cancelled) {
    status("Export cancelled; nothing was written to " + report + ".");
    return;
  }
  if (!exported.ok()) {
    error(exported.error);
    return;
  }
  status("Exported " + countOf(summary_.candidates, "candidate") + " to " + report + ".");
}

// Only asks: the work goes on until it next polls its cancel check, and the waiting action then
// reports how it ended. The button goes off so that it is not pressed twice; the next
// setBusy(true) turns it on again.
void HunterWindow::cancel() {
  runner_.cancel();
  services_.setEnabled(IDC_H_CANCEL, false);
  status("Cancelling...");
}

}  // namespace vantrel
