// What the dialog logic needs from a platform. The Qt and Win32 backends
// carry these out on their windows; tests use a fake that records the calls.
#ifndef VANTREL_UI_DIALOG_SERVICES_H_
#define VANTREL_UI_DIALOG_SERVICES_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace vantrel {

enum class MessageIcon { None, Stop };

// The open-file dialog as the logic asks for it.
struct FileChoice {
  std::string title;          // "Open a File"
  std::string filterName;     // "Text files" or "All files"
  std::string filterPattern;  // "*.txt" or "*.*"
  std::string startPath;      // the path chosen last, whichever slot; empty the first time
  bool acceptNewNames = true; // a name that does not exist yet may be chosen
};

class DialogServices {
 public:
  virtual ~DialogServices() = default;

  // The text of field `id`, at most `maxChars` characters of it (a longer
  // text is cut), as bytes in the platform's spelling of paths.
  virtual std::string fieldText(int id, std::size_t maxChars) = 0;
  // The unsigned decimal number in field `id`, 0 when it holds none (see
  // parseFieldNumber for backends without a platform reading).
  virtual std::uint32_t fieldNumber(int id) = 0;
  virtual bool isChecked(int id) = 0;
  virtual void setFieldText(int id, const std::string& text) = 0;

  // The progress bar: range 0..max with step 1 and position 0; one step.
  // The logic never steps past max.
  virtual void beginProgress(std::int64_t max) = 0;
  virtual void stepProgress() = 0;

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
