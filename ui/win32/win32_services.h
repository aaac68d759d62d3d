// DialogServices over USER32, comdlg32 and the common controls' progress bar:
// the dialog logic's calls carried out on the real dialog window.
#ifndef VANTREL_UI_WIN32_WIN32_SERVICES_H_
#define VANTREL_UI_WIN32_WIN32_SERVICES_H_

#include <windows.h>
// After windows.h, which it needs.
#include <commdlg.h>

#include <functional>

#include "ui/dialog_services.h"

namespace vantrel {

// The two platform dialogs, replaceable so that a test can drive the real
// window unattended. An empty function means the platform's own
// (MessageBoxA, GetOpenFileNameA); a replacement gets exactly what the real
// call would have got.
struct Win32Platform {
  std::function<int(HWND owner, const char* text, const char* caption, UINT type)> messageBox;
  std::function<BOOL(OPENFILENAMEA* record)> getOpenFileName;
};

class Win32DialogServices final : public DialogServices {
 public:
  // `dialog` must outlive the services.
  Win32DialogServices(HWND dialog, Win32Platform platform);
  Win32DialogServices(const Win32DialogServices&) = delete;
  Win32DialogServices& operator=(const Win32DialogServices&) = delete;

  std::string fieldText(int id, std::size_t maxChars) override;
  std::uint32_t fieldNumber(int id) override;
  bool isChecked(int id) override;
  void setFieldText(int id, const std::string& text) override;
  // The range is set with PBM_SETRANGE32, so a large file's maximum is not
  // cut to 16 bits; a maximum past INT_MAX is held at INT_MAX.
  void beginProgress(std::int64_t max) override;
  // Counts the step, and moves the bar when the step changes what it shows
  // (a repaint per step would cost a large file's run more than the
  // comparison). The bar is brought to the exact count before a message box
  // is shown, so it ends every run there.
  void stepProgress() override;
  void showMessage(const std::string& text, const std::string& caption, MessageIcon icon) override;
  // Flags OFN_EXPLORER alone (a name that does not exist yet is accepted),
  // record size 76 (the size without the three fields added after Windows
  // 2000), the chosen path in a 260-byte buffer shared by all choices.
  std::optional<std::string> chooseFile(const FileChoice& choice) override;
  void endDialog(int result) override;

 private:
  void showProgress();

  HWND dialog_;
  Win32Platform platform_;
  // The run's progress: the count of steps, the last count the bar was
  // given, and the bar's width in pixels, its finest visible step.
  std::int64_t progressMax_ = 0;
  std::int64_t progressSteps_ = 0;
  std::int64_t progressShown_ = 0;
  std::int64_t barPixels_ = 1;
  // The record and the texts it points at live as long as the dialog.
  OPENFILENAMEA record_{};
  char pickerPath_[MAX_PATH] = {};
  std::string filter_;
  std::string title_;
};

}  // namespace vantrel

#endif  // VANTREL_UI_WIN32_WIN32_SERVICES_H_
