#include "ui/hunter_window.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <new>
#include <system_error>
#include <thread>

#include "engine/hunt/hunt_vocabulary.h"
#include "ui/hunter_controls.h"
#include "ui/hunter_services.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;

// The rows fetched from the hunt at once, and how many such pages are kept:
// enough for a screenful and the scrolling around it, whatever the count.
constexpr std::uint64_t kPageRows = 256;
constexpr std::size_t kKeptPages = 8;

// The controls a person works with; all but Cancel are off while a step works.
constexpr int kInputs[] = {IDC_H_FILE,   IDC_H_BROWSE,    IDC_H_TEST,          IDC_H_VALUE,
                           IDC_H_ALIGN,  IDC_H_ENCODINGS, IDC_H_ENCODING_LIST, IDC_H_NEW,
                           IDC_H_NEXT,   IDC_H_UNDO,      IDC_H_WRITE_VALUE,   IDC_H_WRITE,
                           IDC_H_BACKUP, IDC_H_EXPORT};

std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

std::string escapedStepMessage(const std::exception_ptr& escaped) {
  try {
    std::rethrow_exception(escaped);
  } catch (const std::bad_alloc&) {
    return "The step stopped: there was not enough memory.";
  } catch (const std::exception& e) {
    return std::string("The step stopped: ") + e.what();
  } catch (...) {
  }
  return "The step stopped on an unexpected error.";
}

std::string joined(const std::vector<std::string>& items, const char* separator) {
  std::string out;
  for (const std::string& item : items) {
    if (!out.empty()) out += separator;
    out += item;
  }
  return out;
}

std::string hexText(std::uint64_t value) {
  char buffer[24];
  std::snprintf(buffer, sizeof buffer, "0x%" PRIX64, value);
  return buffer;
}

std::string stepsText(std::size_t steps) {
  return std::to_string(steps) + (steps == 1 ? " step" : " steps");
}

// A folder name made of the file's own name: letters, digits, '.', '-' and
// '_' kept, anything else '_', at most 40 characters.
std::string folderBaseOf(const std::string& file) {
  const auto slash = file.find_last_of("/\\");
  const std::string name = slash == std::string::npos ? file : file.substr(slash + 1);
  std::string base;
  for (char c : name) {
    if (base.size() == 40) break;
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '.' || c == '-' || c == '_';
    base.push_back(plain ? c : '_');
  }
  if (base.empty() || base.front() == '.') base.insert(0, "hunt");
  return base;
}

// A name the current-hunt file may hold: a hunt folder right in the hunts
// folder, nothing that leads out of it.
bool isHuntFolderName(const std::string& name) {
  constexpr std::string_view kEnd = ".hunt";
  return name.size() > kEnd.size() && name.ends_with(kEnd) &&
         name.find_first_of("/\\:") == std::string::npos && name.front() != '.';
}

// The step on a thread of its own; everything it throws is caught there.
struct StepWork {
  std::atomic<bool> done{false};
  HuntStepOutcome outcome;
  std::exception_ptr escaped;
};

class JoinOnExit {
 public:
  explicit JoinOnExit(std::thread& thread) : thread_(thread) {}
  ~JoinOnExit() {
    if (thread_.joinable()) thread_.join();
  }
  JoinOnExit(const JoinOnExit&) = delete;
  JoinOnExit& operator=(const JoinOnExit&) = delete;

 private:
  std::thread& thread_;
};

}  // namespace

std::string huntsFolderFor(const std::function<std::optional<std::string>(const char*)>& env,
                           bool windows) {
  if (windows) {
    const auto local = env("LOCALAPPDATA");
    if (!local || local->empty()) return {};
    return *local + "\\Vantrel\\hunts";
  }
  const auto data = env("XDG_DATA_HOME");
  if (data && !data->empty() && data->front() == '/') return *data + "/vantrel/hunts";
  const auto home = env("HOME");
  if (!home || home->empty()) return {};
  return *home + "/.local/share/vantrel/hunts";
}

namespace {

// The kind of test a choice makes, for the rule of which tests a step may
// take (a typed value is a number or a range: neither compares).
HuntTestKind testKind(TestChoice choice) {
  switch (choice) {
    case TestChoice::Value:
      return HuntTestKind::Number;
    case TestChoice::Any:
      return HuntTestKind::Any;
    case TestChoice::Same:
      return HuntTestKind::Same;
    case TestChoice::Changed:
      return HuntTestKind::Changed;
    case TestChoice::Up:
      return HuntTestKind::Up;
    case TestChoice::Down:
      return HuntTestKind::Down;
    case TestChoice::UpBy:
      return HuntTestKind::UpBy;
    case TestChoice::DownBy:
      return HuntTestKind::DownBy;
  }
  return HuntTestKind::Number;
}

}  // namespace

std::string testText(int testChoice, const std::string& value) {
  const std::string v = trimmed(value);
  switch (static_cast<TestChoice>(testChoice)) {
    case TestChoice::Value:
      return v;
    case TestChoice::Any:
      return "any";
    case TestChoice::Same:
      return "same";
    case TestChoice::Changed:
      return "changed";
    case TestChoice::Up:
      return "up";
    case TestChoice::Down:
      return "down";
    case TestChoice::UpBy:
      return "up:" + v;
    case TestChoice::DownBy:
      return "down:" + v;
  }
  return v;
}

HunterWindow::HunterWindow(HunterServices& services, HuntPort& port, std::string huntsFolder)
    : services_(services), port_(port), huntsFolder_(std::move(huntsFolder)) {}

void HunterWindow::open() {
  try {
    resume();
  } catch (...) {
    try {
      error(escapedStepMessage(std::current_exception()));
    } catch (...) {
    }
  }
}

void HunterWindow::resume() {
  services_.setChoice(IDC_H_TEST, static_cast<int>(TestChoice::Value));
  services_.setChoice(IDC_H_ENCODINGS, static_cast<int>(EncodingsChoice::All));
  services_.setChoice(IDC_H_ALIGN, 0);
  services_.setChecked(IDC_H_BACKUP, true);
  services_.setEnabled(IDC_H_CANCEL, false);

  std::string name;
  if (!huntsFolder_.empty()) {
    if (std::FILE* f =
            std::fopen((fs::path(huntsFolder_) / kCurrentHuntFile).string().c_str(), "rb")) {
      char line[256] = {};
      if (std::fgets(line, sizeof line, f) != nullptr) name = trimmed(line);
      std::fclose(f);
      while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
    }
  }
  const std::string folder =
      isHuntFolderName(name) ? (fs::path(huntsFolder_) / name).string() : std::string();
  std::error_code ec;
  if (folder.empty() || !fs::exists(folder, ec)) {
    showEmpty("");
    return;
  }
  // A kept hunt that cannot be read says why (reload), rather than vanish.
  folder_ = folder;
  if (!reload()) return;
  // The form as the hunt was started, so that Next goes on with it.
  services_.setText(IDC_H_FILE, summary_.steps.back().file);
  const std::string& e = summary_.encodings;
  EncodingsChoice encodings = EncodingsChoice::List;
  if (e == "all") encodings = EncodingsChoice::All;
  if (e == "int") encodings = EncodingsChoice::Integers;
  if (e == "float") encodings = EncodingsChoice::Floats;
  services_.setChoice(IDC_H_ENCODINGS, static_cast<int>(encodings));
  if (encodings == EncodingsChoice::List) {
    std::vector<int> ticks;
    const auto names = hunterChoices(IDC_H_ENCODING_LIST);
    for (std::size_t i = 0; i < names.size(); ++i) {
      const std::string item = names[i];
      const std::string list = "," + e + ",";
      if (list.find("," + item + ",") != std::string::npos) ticks.push_back(static_cast<int>(i));
    }
    services_.setTicked(IDC_H_ENCODING_LIST, ticks);
  }
  for (int i = 0; i < 4; ++i) {
    if (alignOfChoice(i) == summary_.align) services_.setChoice(IDC_H_ALIGN, i);
  }
  services_.setChoice(IDC_H_TEST, static_cast<int>(TestChoice::Same));
  updateChoices();
  services_.setText(IDC_H_STATUS, "Resumed the hunt kept in " + folder_ + ".");
}

void HunterWindow::command(int id) {
  if (running_) {
    if (id == IDC_H_CANCEL) cancel();
    return;
  }
  // Nothing may leave for a backend's event loop or window procedure.
  try {
    dispatch(id);
    if (closeAsked_) services_.closeWindow();
  } catch (...) {
    try {
      error(escapedStepMessage(std::current_exception()));
    } catch (...) {
    }
  }
}

void HunterWindow::activateRow(std::uint64_t row) {
  if (running_) return;
  try {
    const HuntCandidate* c = candidate(row);
    if (c == nullptr) return;
    const auto written = written_.find({c->offset, c->encoding});
    std::string value;
    if (written != written_.end()) {
      value = written->second;
    } else if (!c->values.empty()) {
      value = c->values.back();
    }
    services_.setText(IDC_H_WRITE_VALUE, value);
    services_.focus(IDC_H_WRITE_VALUE);
  } catch (...) {
    // Out of memory while fetching the row: nothing is filled in.
  }
}

void HunterWindow::close() {
  if (running_) {
    closeAsked_ = true;
    cancelAsked_ = true;
    return;
  }
  services_.closeWindow();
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
      write();
      break;
    case IDC_H_NEXT:
      nextStep();
      break;
    case IDC_H_UNDO:
      undo();
      break;
    case IDC_H_WRITE:
      write();
      break;
    case IDC_H_EXPORT:
      exportCandidates();
      break;
    default:
      break;
  }
}

void HunterWindow::error(const std::string& text) {
  services_.showMessage(text, kHunterCaption, MessageIcon::Stop);
}

void HunterWindow::updateChoices() {
  const int test = services_.choice(IDC_H_TEST);
  const bool takesValue = test == static_cast<int>(TestChoice::Value) ||
                          test == static_cast<int>(TestChoice::UpBy) ||
                          test == static_cast<int>(TestChoice::DownBy);
  services_.setEnabled(IDC_H_VALUE, takesValue && !running_);
  // The list shows what a group holds; choosing List then starts from the
  // group chosen before, to tick or untick from there.
  const auto encodings = static_cast<EncodingsChoice>(services_.choice(IDC_H_ENCODINGS));
  if (encodings != EncodingsChoice::List) {
    const int count = static_cast<int>(hunterChoices(IDC_H_ENCODING_LIST).size());
    const int floats = count - 4;  // f32le, f32be, f64le, f64be come last
    std::vector<int> group;
    for (int i = 0; i < count; ++i) {
      const bool isFloat = i >= floats;
      if (encodings == EncodingsChoice::All || (encodings == EncodingsChoice::Floats) == isFloat)
        group.push_back(i);
    }
    services_.setTicked(IDC_H_ENCODING_LIST, group);
  }
  services_.setEnabled(IDC_H_ENCODING_LIST, encodings == EncodingsChoice::List && !running_);
}

void HunterWindow::setBusy(bool busy) {
  for (int id : kInputs) services_.setEnabled(id, !busy);
  services_.setEnabled(IDC_H_CANCEL, busy);
  if (busy) return;
  const bool hunt = !folder_.empty();
  const bool any = hunt && summary_.candidates > 0;
  services_.setEnabled(IDC_H_NEXT, hunt);
  services_.setEnabled(IDC_H_UNDO, hunt && summary_.steps.size() > 1);
  services_.setEnabled(IDC_H_WRITE, any);
  services_.setEnabled(IDC_H_EXPORT, any);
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

std::optional<std::string> HunterWindow::readTest(bool first) {
  const int choice = services_.choice(IDC_H_TEST);
  const std::string value = trimmed(services_.text(IDC_H_VALUE));
  const std::string name = hunterChoices(IDC_H_TEST)[static_cast<std::size_t>(choice)];
  switch (static_cast<TestChoice>(choice)) {
    case TestChoice::Value:
      if (value.empty()) {
        error(
            "Type the value to look for: a number such as 97 or -1.5, or a range such as 10..20.");
        return std::nullopt;
      }
      break;
    case TestChoice::UpBy:
    case TestChoice::DownBy:
      if (value.empty()) {
        error("Type by how much the value went " + std::string(choice == 6 ? "up" : "down") +
              " in the Value field.");
        return std::nullopt;
      }
      break;
    default:
      break;
  }
  switch (stepTestFit(testKind(static_cast<TestChoice>(choice)), first)) {
    case StepTestFit::Fits:
      break;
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
  }
  return testText(choice, value);
}

HuntStepOutcome HunterWindow::runStep(
    const std::function<HuntStepOutcome(ProgressSink&, const CancelCheck&)>& step) {
  ProgressRelay relay;
  StepWork work;
  cancelAsked_ = false;
  running_ = true;
  setBusy(true);
  services_.setText(IDC_H_STATUS, "Reading the file...");
  auto draw = [this, &relay] {
    const BarView view = relay.view();
    if (view == shownBar_) return;
    shownBar_ = view;
    services_.showProgress(view);
  };
  try {
    const CancelCheck cancelled = [this] { return cancelAsked_.load(); };
    std::thread worker([&] {
      try {
        work.outcome = step(relay, cancelled);
      } catch (...) {
        work.escaped = std::current_exception();
      }
      work.done.store(true, std::memory_order_release);
    });
    const JoinOnExit joined(worker);
    services_.waitForStep([&work] { return work.done.load(std::memory_order_acquire); }, draw);
  } catch (...) {
    // A thread that could not be started, or a wait that failed; the worker
    // has been joined either way.
    if (!work.escaped) work.escaped = std::current_exception();
  }
  draw();
  running_ = false;
  if (work.escaped) {
    work.outcome = HuntStepOutcome{};
    work.outcome.status.error = escapedStepMessage(work.escaped);
  }
  // A finished step shows a full bar (a small file's steps may not reach
  // its maximum); a failed or cancelled one an empty bar.
  const bool done = work.outcome.status.ok() && !work.outcome.cancelled;
  const BarView last{shownBar_.maximum, done ? shownBar_.maximum : 0};
  if (last != shownBar_) {
    shownBar_ = last;
    services_.showProgress(shownBar_);
  }
  services_.setText(IDC_H_STATUS, "");
  setBusy(false);
  return work.outcome;
}

std::string HunterWindow::newFolderFor(const std::string& file) const {
  const std::string base = folderBaseOf(file);
  for (int n = 1;; ++n) {
    const std::string name = n == 1 ? base + ".hunt" : base + "-" + std::to_string(n) + ".hunt";
    std::error_code ec;
    if (!fs::exists(fs::path(huntsFolder_) / name, ec) && !ec) return name;
    if (ec || n > 10000) return {};
  }
}

bool HunterWindow::rememberCurrent(const std::string& name) {
  const std::string path = (fs::path(huntsFolder_) / kCurrentHuntFile).string();
  const std::string temporary = path + ".new";
  std::FILE* f = std::fopen(temporary.c_str(), "wb");
  bool ok = f != nullptr && std::fputs((name + "\n").c_str(), f) >= 0;
  int reason = errno;
  if (f != nullptr && std::fclose(f) != 0 && ok) {
    ok = false;
    reason = errno;
  }
  std::error_code ec;
  if (ok) fs::rename(temporary, path, ec);
  if (ok && !ec) return true;
  fs::remove(temporary, ec);
  error("Cannot write \"" + path + "\": " + (ok ? ec.message() : std::strerror(reason)) +
        ". The hunt is kept, but the window will not resume it when it is opened again.");
  return false;
}

void HunterWindow::newHunt() {
  const std::string file = services_.text(IDC_H_FILE);
  if (trimmed(file).empty()) {
    error("Choose the file to hunt first (File).");
    return;
  }
  const auto test = readTest(true);
  if (!test) return;
  HuntStartRequest request;
  request.file = file;
  request.test = *test;
  request.align = alignOfChoice(services_.choice(IDC_H_ALIGN));
  switch (static_cast<EncodingsChoice>(services_.choice(IDC_H_ENCODINGS))) {
    case EncodingsChoice::All:
      request.encodings = "all";
      break;
    case EncodingsChoice::Integers:
      request.encodings = "int";
      break;
    case EncodingsChoice::Floats:
      request.encodings = "float";
      break;
    case EncodingsChoice::List: {
      std::vector<std::string> names;
      for (int i : services_.ticked(IDC_H_ENCODING_LIST))
        names.push_back(hunterChoices(IDC_H_ENCODING_LIST)[static_cast<std::size_t>(i)]);
      if (names.empty()) {
        error("Tick at least one encoding in the list, or choose All.");
        return;
      }
      request.encodings = joined(names, ",");
      break;
    }
  }
  if (huntsFolder_.empty()) {
    error("There is no folder to keep the hunt in: the user's data folder is not known.");
    return;
  }
  if (!folder_.empty() &&
      !services_.ask("Start a new hunt? The current one (" + stepsText(summary_.steps.size()) +
                         " on " + summary_.steps.back().file +
                         ") is removed once the new one has its first step.",
                     kHunterCaption)) {
    return;
  }
  std::error_code ec;
  fs::create_directories(huntsFolder_, ec);
  if (ec) {
    error("Cannot create the folder \"" + huntsFolder_ + "\" to keep the hunt in: " + ec.message() +
          ".");
    return;
  }
  const std::string name = newFolderFor(file);
  if (name.empty()) {
    error("Cannot find a free name for the hunt in \"" + huntsFolder_ + "\".");
    return;
  }
  const std::string folder = (fs::path(huntsFolder_) / name).string();
  const HuntStepOutcome outcome = runStep([&](ProgressSink& progress, const CancelCheck& stop) {
    return port_.start(folder, request, progress, stop);
  });
  if (closeAsked_) return;
  if (outcome.cancelled) {
    services_.setText(IDC_H_STATUS, folder_.empty()
                                        ? "New hunt cancelled."
                                        : "New hunt cancelled; the current hunt is as it was.");
    return;
  }
  if (!outcome.status.ok()) {
    error(outcome.status.error);
    return;
  }
  const std::string previous = folder_;
  folder_ = folder;
  rememberCurrent(name);
  if (!previous.empty()) {
    const HuntStatus removed = port_.discard(previous);
    if (!removed.ok()) error(removed.error);
  }
  if (reload()) showStepOutcome(outcome);
  if (!folder_.empty()) services_.setChoice(IDC_H_TEST, static_cast<int>(TestChoice::Same));
  updateChoices();
}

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
  const std::size_t stepsBefore = summary_.steps.size();
  const HuntStepOutcome outcome = runStep([&](ProgressSink& progress, const CancelCheck& stop) {
    return port_.next(folder_, file, *test, progress, stop);
  });
  if (closeAsked_) return;
  if (outcome.cancelled) {
    services_.setText(IDC_H_STATUS, "Next cancelled; the hunt stays at step " +
                                        std::to_string(stepsBefore) + ".");
    return;
  }
  if (!outcome.status.ok()) {
    error(outcome.status.error);
    return;
  }
  if (reload()) showStepOutcome(outcome);
}

void HunterWindow::undo() {
  if (folder_.empty()) return;
  const HuntStatus status = port_.undo(folder_);
  if (!status.ok()) {
    error(status.error);
    return;
  }
  if (reload())
    services_.setText(IDC_H_STATUS, "Back to step " + std::to_string(summary_.steps.size()) + ".");
}

bool HunterWindow::reload() {
  HuntSummary summary;
  const HuntStatus status = port_.load(folder_, summary);
  if (!status.ok() || summary.steps.empty()) {
    const std::string folder = folder_;
    folder_.clear();
    summary_ = HuntSummary{};
    showEmpty("The hunt kept in \"" + folder +
              "\" cannot be read: " + (status.ok() ? std::string("it has no step") : status.error));
    return false;
  }
  summary_ = std::move(summary);
  showHunt();
  return true;
}

void HunterWindow::showEmpty(const std::string& why) {
  pages_.clear();
  written_.clear();
  columns_ = {"Offset", "Hex", "Encoding"};
  services_.showRows(0, columns_);
  services_.setText(IDC_H_STEP, "No hunt yet: choose the file and the value, then New hunt.");
  services_.setText(IDC_H_COUNT, why);
  setBusy(false);
}

void HunterWindow::showHunt() {
  pages_.clear();
  columns_ = {"Offset", "Hex", "Encoding"};
  for (std::size_t i = 1; i <= summary_.steps.size(); ++i)
    columns_.push_back("Step " + std::to_string(i));
  if (!written_.empty()) columns_.push_back("Written");
  services_.showRows(summary_.candidates, columns_);
  const HuntStepInfo& last = summary_.steps.back();
  services_.setText(IDC_H_STEP, "Step " + std::to_string(summary_.steps.size()) + ": " + last.test +
                                    ", on " + last.file);
  if (summary_.candidates == 0) {
    showNothingLeft(HuntStepOutcome{});
  } else {
    services_.setText(IDC_H_COUNT, summary_.countText);
  }
  setBusy(false);
}

void HunterWindow::showStepOutcome(const HuntStepOutcome& outcome) {
  if (outcome.candidates == 0) showNothingLeft(outcome);
  services_.setText(IDC_H_STATUS, joined(outcome.notes, "; "));
}

void HunterWindow::showNothingLeft(const HuntStepOutcome& outcome) {
  const std::size_t steps = summary_.steps.size();
  std::string text = "No candidate is left";
  if (!outcome.encodingsBefore.empty())
    text += " (before this step: " + joined(outcome.encodingsBefore, ", ") + ")";
  if (!outcome.notes.empty()) text += " (" + joined(outcome.notes, "; ") + ")";
  if (steps > 1) {
    text += ". Undo goes back to step " + std::to_string(steps - 1) + ".";
  } else {
    text +=
        ": the value is in none of the encodings. Try New hunt with another value or "
        "other encodings.";
  }
  services_.setText(IDC_H_COUNT, text);
}

const HuntCandidate* HunterWindow::candidate(std::uint64_t row) {
  const std::uint64_t first = row - row % kPageRows;
  for (std::size_t i = 0; i < pages_.size(); ++i) {
    if (pages_[i].first != first) continue;
    if (i + 1 != pages_.size()) {
      Page page = std::move(pages_[i]);
      pages_.erase(pages_.begin() + static_cast<std::ptrdiff_t>(i));
      pages_.push_back(std::move(page));
    }
    const Page& page = pages_.back();
    return row - first < page.rows.size() ? &page.rows[static_cast<std::size_t>(row - first)]
                                          : nullptr;
  }
  // While a step works, the hunt is being switched to its next state.
  if (running_ || folder_.empty() || row >= summary_.candidates) return nullptr;
  Page page;
  page.first = first;
  if (!port_.candidates(folder_, first, kPageRows, page.rows).ok()) return nullptr;
  if (pages_.size() == kKeptPages) pages_.erase(pages_.begin());
  pages_.push_back(std::move(page));
  const Page& kept = pages_.back();
  return row - first < kept.rows.size() ? &kept.rows[static_cast<std::size_t>(row - first)]
                                        : nullptr;
}

std::string HunterWindow::cellText(std::uint64_t row, int column) {
  const HuntCandidate* c = candidate(row);
  if (c == nullptr || column < 0 || static_cast<std::size_t>(column) >= columns_.size()) return {};
  if (column == 0) return std::to_string(c->offset);
  if (column == 1) return hexText(c->offset);
  if (column == 2) return c->encoding;
  const std::size_t step = static_cast<std::size_t>(column) - 3;
  if (step < c->values.size() && step < summary_.steps.size()) return c->values[step];
  if (!written_.empty() && static_cast<std::size_t>(column) == columns_.size() - 1) {
    const auto found = written_.find({c->offset, c->encoding});
    return found == written_.end() ? std::string() : found->second;
  }
  return {};
}

void HunterWindow::write() {
  const auto row = services_.selectedRow();
  if (folder_.empty() || !row || *row >= summary_.candidates) {
    error("Select a candidate in the list first.");
    return;
  }
  const std::string value = trimmed(services_.text(IDC_H_WRITE_VALUE));
  if (value.empty()) {
    error("Type the new value first (New value).");
    return;
  }
  const std::string file = services_.text(IDC_H_FILE);
  if (trimmed(file).empty()) {
    error("Choose the file to write to first (File).");
    return;
  }
  const HuntCandidate* c = candidate(*row);
  if (c == nullptr) {
    error("The candidate cannot be read from the hunt kept in \"" + folder_ + "\".");
    return;
  }
  HuntWrite request;
  request.file = file;
  request.offset = c->offset;
  request.encoding = c->encoding;
  request.value = value;
  request.backup = services_.isChecked(IDC_H_BACKUP);
  std::string backup;
  const HuntStatus status = port_.set(request, backup);
  if (!status.ok()) {
    error(status.error);
    return;
  }
  if (written_.empty()) columns_.push_back("Written");
  written_[{request.offset, request.encoding}] = value;
  services_.showRows(summary_.candidates, columns_);
  services_.setText(
      IDC_H_STATUS,
      "Wrote " + value + " as " + request.encoding + " at offset " +
          std::to_string(request.offset) + " of " + file +
          (backup.empty() ? "; no backup kept." : "; the old file is kept as " + backup + "."));
}

void HunterWindow::exportCandidates() {
  if (folder_.empty()) return;
  SaveChoice choice;
  choice.title = "Export the candidates";
  choice.filterName = "Text files";
  choice.filterPattern = "*.txt";
  const auto chosen = services_.chooseSaveFile(choice);
  if (!chosen) return;
  const HuntStatus status = port_.exportReport(folder_, *chosen);
  if (!status.ok()) {
    error(status.error);
    return;
  }
  services_.setText(IDC_H_STATUS, "Exported " + std::to_string(summary_.candidates) +
                                      (summary_.candidates == 1 ? " candidate" : " candidates") +
                                      " to " + *chosen + ".");
}

void HunterWindow::cancel() {
  cancelAsked_ = true;
  services_.setEnabled(IDC_H_CANCEL, false);
  services_.setText(IDC_H_STATUS, "Cancelling...");
}

}  // namespace vantrel
