#include "ui/main_dialog.h"

#include <new>

#include "ui/background_work.h"
#include "ui/control_ids.h"
#include "ui/dialog_services.h"
#include "ui/path_limit.h"

namespace vantrel {
namespace {

constexpr int kPathFields[] = {IDC_PATH_FILE1, IDC_PATH_FILE2, IDC_PATH_OUTPUT};
constexpr int kWidthButtons[] = {IDC_WIDTH_1, IDC_WIDTH_2, IDC_WIDTH_3, IDC_WIDTH_4};

FormState readForm(DialogServices& services, CompareMode mode) {
  FormState form;
  form.mode = mode;
  form.zeroFile1Checked = services.isChecked(IDC_ZERO_FILE1);
  form.zeroFile2Checked = services.isChecked(IDC_ZERO_FILE2);
  for (std::size_t i = 0; i < 4; ++i) form.widthChecked[i] = services.isChecked(kWidthButtons[i]);
  const PathEncoding encoding = services.pathEncoding();
  for (std::size_t i = 0; i < 3; ++i)
    form.pathText[i] = std::string(cutPath(services.fieldText(kPathFields[i]), encoding));
  form.zeroValue = services.fieldNumber(IDC_ZERO_VALUE);
  form.exactValue1 = services.fieldNumber(IDC_EXACT_FILE1);
  form.exactValue2 = services.fieldNumber(IDC_EXACT_FILE2);
  return form;
}

// Draws what the bar should show now, when that differs from what it shows.
void drawProgress(MainDialog& dialog, const ProgressRelay& relay) {
  const BarView view = relay.view();
  if (view == dialog.shownBar()) return;
  dialog.shownBar() = view;
  dialog.services().showProgress(view);
}

class RunningFlag {
 public:
  explicit RunningFlag(MainDialog& dialog) : dialog_(dialog) { dialog_.setRunning(true); }
  ~RunningFlag() { dialog_.setRunning(false); }
  RunningFlag(const RunningFlag&) = delete;
  RunningFlag& operator=(const RunningFlag&) = delete;

 private:
  MainDialog& dialog_;
};

}  // namespace

std::string escapedRunMessage(const std::exception_ptr& escaped) {
  try {
    std::rethrow_exception(escaped);
  } catch (const std::bad_alloc&) {
    return "The compare stopped: there was not enough memory.";
  } catch (const std::exception& e) {
    return std::string("The compare stopped: ") + e.what();
  } catch (...) {
  }
  return "The compare stopped on an unexpected error.";
}

const char* Validation::message() const {
  switch (refusal) {
    case Refusal::ZeroFile:
      return kZeroFileMessage;
    case Refusal::Width:
      return kWidthMessage;
    case Refusal::Paths:
      return kPathsMessage;
    case Refusal::None:
      break;
  }
  return "";
}

Validation validateRun(const FormState& form) {
  Validation v;
  if (form.mode == CompareMode::Zero && !form.zeroFile1Checked && !form.zeroFile2Checked) {
    v.refusal = Refusal::ZeroFile;
    return v;
  }
  int width = 0;
  for (int i = 0; i < 4 && width == 0; ++i) {
    if (form.widthChecked[static_cast<std::size_t>(i)]) width = i + 1;
  }
  if (width == 0) {
    v.refusal = Refusal::Width;
    return v;
  }
  for (const std::string& path : form.pathText) {
    if (path.empty()) {
      v.refusal = Refusal::Paths;
      return v;
    }
  }
  CompareRequest& r = v.request;
  r.file1Path = form.pathText[0];
  r.file2Path = form.pathText[1];
  r.outputPath = form.pathText[2];
  r.width = width;
  r.mode = form.mode;
  // The first checked zero-file button wins, as the width buttons do.
  r.zeroFile = form.zeroFile1Checked || !form.zeroFile2Checked ? ZeroFile::File1 : ZeroFile::File2;
  r.zeroValue = form.zeroValue;
  r.exactValue1 = form.exactValue1;
  r.exactValue2 = form.exactValue2;
  return v;
}

std::uint32_t parseFieldNumber(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  std::uint64_t value = 0;
  bool any = false;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    any = true;
    value = value * 10 + static_cast<std::uint64_t>(text[i] - '0');
    if (value > 0xFFFFFFFFull) return 0;
  }
  return any ? static_cast<std::uint32_t>(value) : 0;
}

MainDialog::MainDialog(DialogServices& services, RunOptions runOptions, Runner runner)
    : services_(services), runOptions_(runOptions), runner_(std::move(runner)) {}

void launchRun(MainDialog& dialog, CompareMode mode) {
  DialogServices& services = dialog.services();
  const FormState form = readForm(services, mode);
  const Validation v = validateRun(form);
  // The path texts are stored once the zero-file and width checks have
  // passed, even when the path check then refuses.
  if (v.refusal == Refusal::None || v.refusal == Refusal::Paths) {
    dialog.storedPath(FileSlot::File1) = form.pathText[0];
    dialog.storedPath(FileSlot::File2) = form.pathText[1];
    dialog.storedPath(FileSlot::Output) = form.pathText[2];
  }
  if (v.refusal != Refusal::None) {
    services.showMessage(v.message(), "Error", MessageIcon::Stop);
    return;
  }
  // The dialog's thread waits for the worker while it draws; the worker
  // touches no window. The box comes only once the worker has been joined.
  ProgressRelay relay;
  RunResult result = RunResult::success(0);
  std::exception_ptr escaped;
  {
    RunningFlag running(dialog);
    const Runner& runner = dialog.runner();
    const RunOptions& options = dialog.runOptions();
    escaped = runInBackground(
        [&] {
          result =
              runner ? runner(v.request, relay, options) : runCompare(v.request, relay, options);
        },
        [&](const std::function<bool()>& finished) {
          services.waitForRun(finished, [&dialog, &relay] { drawProgress(dialog, relay); });
        });
    drawProgress(dialog, relay);
  }
  if (escaped) {
    services.showMessage(escapedRunMessage(escaped), "Error", MessageIcon::Stop);
  } else if (result.ok()) {
    services.showMessage("Compare Complete", "Finished", MessageIcon::None);
  } else {
    services.showMessage(result.message(), "Error", MessageIcon::Stop);
  }
}

void pickFile(MainDialog& dialog, FileSlot slot) {
  DialogServices& services = dialog.services();
  FileChoice choice;
  choice.title = "Open a File";
  if (slot == FileSlot::Output) {
    choice.filterName = "Text files";
    choice.filterPattern = "*.txt";
  } else {
    choice.filterName = "All files";
    choice.filterPattern = "*.*";
  }
  choice.startPath = dialog.pickerPath();
  const auto chosen = services.chooseFile(choice);
  if (!chosen) return;
  // A launch cuts a path field to kMaxPathBytes, so a longer choice would be
  // cut there and name another file (for Output, create it). It is refused
  // as a cancel would be, saying why.
  const PathEncoding encoding = services.pathEncoding();
  if (cutPath(*chosen, encoding).size() != chosen->size()) {
    services.showMessage(pathTooLongMessage(*chosen, encoding), "Error", MessageIcon::Stop);
    return;
  }
  dialog.pickerPath() = *chosen;
  dialog.storedPath(slot) = dialog.pickerPath();
  for (int i = 0; i < 3; ++i)
    services.setFieldText(kPathFields[i], dialog.storedPath(static_cast<FileSlot>(i)));
}

namespace {

void dispatch(MainDialog& dialog, int id) {
  switch (id) {
    case IDOK:
    case IDCANCEL:
      dialog.services().endDialog(0);
      break;
    case IDC_RUN_ZERO:
      launchRun(dialog, CompareMode::Zero);
      break;
    case IDC_RUN_EXACT:
      launchRun(dialog, CompareMode::Exact);
      break;
    case IDC_RUN_DIFFERENCE:
      launchRun(dialog, CompareMode::Difference);
      break;
    case IDC_BROWSE_FILE1:
      pickFile(dialog, FileSlot::File1);
      break;
    case IDC_BROWSE_FILE2:
      pickFile(dialog, FileSlot::File2);
      break;
    case IDC_BROWSE_OUTPUT:
      pickFile(dialog, FileSlot::Output);
      break;
    default:
      break;
  }
}

}  // namespace

void dispatchCommand(MainDialog& dialog, int id) {
  if (dialog.running()) return;
  // Nothing may leave for a backend's event loop or window procedure; a run
  // catches its own failures, so only running out of memory outside one can
  // get here.
  try {
    dispatch(dialog, id);
  } catch (...) {
    try {
      dialog.services().showMessage(escapedRunMessage(std::current_exception()), "Error",
                                    MessageIcon::Stop);
    } catch (...) {
    }
  }
}

void closeDialog(MainDialog& dialog) {
  if (!dialog.running()) dialog.services().endDialog(0);
}

}  // namespace vantrel
