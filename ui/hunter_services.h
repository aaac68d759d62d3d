// What the hunter window's logic needs from a platform. The Qt and Win32
// backends carry these out on their windows; tests use a fake that records
// the calls. Every call comes on the window's thread.
#ifndef VANTREL_UI_HUNTER_SERVICES_H_
#define VANTREL_UI_HUNTER_SERVICES_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ui/dialog_services.h"
#include "ui/path_limit.h"
#include "ui/progress_bar.h"

namespace vantrel {

// A save-file dialog as the logic asks for it: it asks before it replaces an
// existing file, and the answer is a name the person confirmed.
struct SaveChoice {
  std::string title;
  std::string filterName;     // "Text files"
  std::string filterPattern;  // "*.txt"
  std::string startPath;
};

class HunterServices {
 public:
  virtual ~HunterServices() = default;

  // How the platform spells paths: the encoding of text() for the file field
  // and of the file choosers' answers.
  virtual PathEncoding pathEncoding() = 0;

  // The text of an edit (UTF-8 on Linux, the code page on Windows).
  virtual std::string text(int id) = 0;
  // Sets the text of an edit or a label.
  virtual void setText(int id, const std::string& text) = 0;
  // The chosen entry of a drop-down list (hunterChoices order).
  virtual int choice(int id) = 0;
  virtual void setChoice(int id, int index) = 0;
  // Replaces the entries of a drop-down list whose entries the logic makes
  // (IDC_H_HUNTS), choosing none.
  virtual void setEntries(int id, const std::vector<std::string>& entries) = 0;
  // The ticked entries of the tick list, in list order.
  virtual std::vector<int> ticked(int id) = 0;
  virtual void setTicked(int id, const std::vector<int>& entries) = 0;
  virtual bool isChecked(int id) = 0;
  virtual void setChecked(int id, bool checked) = 0;
  virtual void setEnabled(int id, bool enabled) = 0;
  // Moves the keyboard focus to control `id` (an edit's text selected).
  virtual void focus(int id) = 0;

  // The candidate list: its number of rows and its column titles. The list
  // asks HunterWindow::cellText for what it shows, for the rows it shows
  // only; this call drops whatever it had fetched before.
  virtual void showRows(std::uint64_t rows, const std::vector<std::string>& columns) = 0;
  // The candidate list's selected row (the current one), or nothing.
  virtual std::optional<std::uint64_t> selectedRow() = 0;

  // Draws the progress bar as `view` says; only when it changes.
  virtual void showProgress(const BarView& view) = 0;
  // Waits for a step that works on another thread, until `finished()` says it
  // is done. Meanwhile the window keeps painting itself and answering the
  // system, and the person's clicks and keys reach the window as ever: its
  // commands come to the logic, which takes only Cancel and the close box
  // while a step works. `tick()` is called every few tens of milliseconds.
  // Both are called on the window's thread and never throw.
  virtual void waitForStep(const std::function<bool()>& finished,
                           const std::function<void()>& tick) = 0;

  // A modal box owned by the window, with an OK button.
  virtual void showMessage(const std::string& text, const std::string& caption,
                           MessageIcon icon) = 0;
  // A modal question with Yes and No; true for Yes.
  virtual bool ask(const std::string& text, const std::string& caption) = 0;
  // The open-file dialog (an existing file); nothing when cancelled.
  virtual std::optional<std::string> chooseFile(const FileChoice& choice) = 0;
  // The save-file dialog; nothing when cancelled.
  virtual std::optional<std::string> chooseSaveFile(const SaveChoice& choice) = 0;

  // Whether the file at `path` is marked read-only (no write permission
  // for anyone; the read-only attribute on Windows), which the window will
  // not change whoever runs it. False for a file that is not there.
  virtual bool readOnly(const std::string& path) = 0;

  // Closes the window (the program ends with it).
  virtual void closeWindow() = 0;
};

}  // namespace vantrel

#endif  // VANTREL_UI_HUNTER_SERVICES_H_
