// What the dialog logic needs from a platform. The Qt and Win32 backends
// carry these out on their windows; tests use a fake that records the calls.
// Every call comes on the dialog's thread.
#ifndef VANTREL_UI_DIALOG_SERVICES_H_
#define VANTREL_UI_DIALOG_SERVICES_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "ui/path_limit.h"
#include "ui/progress_bar.h"

namespace vantrel {

enum class MessageIcon { None, Stop };

// The open-file dialog as the logic asks for it. It accepts a name that does
// not exist yet (the report is created by the next run) and asks nothing
// about an existing one.
struct FileChoice {
  std::string title;          // "Open a File"
  std::string filterName;     // "Text files" or "All files"
  std::string filterPattern;  // "*.txt" or "*.*"
  std::string startPath;      // the path chosen last, whichever slot; empty the first time
};

class DialogServices {
 public:
  virtual ~DialogServices() = default;

  // How the platform spells paths: the encoding of fieldText and chooseFile.
  virtual PathEncoding pathEncoding() = 0;
  // The whole text of field `id`, as bytes in the platform's spelling of
  // paths; the logic applies the path limit.
  virtual std::string fieldText(int id) = 0;
  // The unsigned decimal number in field `id`, 0 when it holds none (see
  // parseFieldNumber for backends without a platform reading).
  virtual std::uint32_t fieldNumber(int id) = 0;
  virtual bool isChecked(int id) = 0;
  virtual void setFieldText(int id, const std::string& text) = 0;

  // Draws the progress bar as `view` says; the logic calls it only when what
  // the bar shows changes.
  virtual void showProgress(const BarView& view) = 0;
  // Waits for a run that works on another thread, until `finished()` says it
  // is done. Meanwhile the window keeps painting itself and answering the
  // system, the pointer over it is the busy pointer, and the person's input
  // to it (clicks, keys, the close box) is discarded, not kept for later; the
  // controls keep their look. `tick()` is called every few tens of
  // milliseconds. Both are called on the dialog's thread and never throw.
  virtual void waitForRun(const std::function<bool()>& finished,
                          const std::function<void()>& tick) = 0;

  // A modal box owned by the dialog, with an OK button; returns when closed.
  virtual void showMessage(const std::string& text, const std::string& caption,
                           MessageIcon icon) = 0;
  // The open-file dialog; the full path confirmed, or nothing when cancelled
  // or when the dialog failed.
  virtual std::optional<std::string> chooseFile(const FileChoice& choice) = 0;

  // Ends the modal dialog with `result`.
  virtual void endDialog(int result) = 0;
};

}  // namespace vantrel

#endif  // VANTREL_UI_DIALOG_SERVICES_H_
