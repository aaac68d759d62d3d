// DialogServices over USER32, comdlg32 and the common controls' progress bar:
// the dialog logic's calls carried out on the real dialog window.
#ifndef VANTREL_UI_WIN32_WIN32_SERVICES_H_
#define VANTREL_UI_WIN32_WIN32_SERVICES_H_

#include <windows.h>
// After windows.h, which it needs.
#include <commdlg.h>

#include <functional>

#include "ui/dialog_services.h"
#include "ui/main_dialog.h"

namespace vantrel {

// The two platform dialogs, replaceable so that a test can drive the real
// window unattended. An empty function means the platform's own
// (MessageBoxA, GetOpenFileNameA); a replacement gets exactly what the real
// call would have got. `runner` carries out the runs (empty: runCompare), so
// that a test can hold one.
struct Win32Platform {
  std::function<int(HWND owner, const char* text, const char* caption, UINT type)> messageBox;
  std::function<BOOL(OPENFILENAMEA* record)> getOpenFileName;
  Runner runner;
};

class Win32DialogServices final : public DialogServices {
 public:
  // `dialog` must outlive the services.
  Win32DialogServices(HWND dialog, Win32Platform platform);
  Win32DialogServices(const Win32DialogServices&) = delete;
  Win32DialogServices& operator=(const Win32DialogServices&) = delete;

  // The system's ANSI code page, the one the A functions speak.
  PathEncoding pathEncoding() override;
  // The field's whole text (GetWindowTextLengthA, then GetDlgItemTextA).
  std::string fieldText(int id) override;
  std::uint32_t fieldNumber(int id) override;
  bool isChecked(int id) override;
  void setFieldText(int id, const std::string& text) override;
  // The range is set with PBM_SETRANGE32, so a large file's maximum is not
  // cut to 16 bits, and only when it changes; then PBM_SETPOS.
  void showProgress(const BarView& view) override;
  // Pumps the thread's messages itself, as a modal loop does, until the run
  // has finished: sent messages (WM_NULL from the system's hang check
  // included) and posted ones are answered at once, and painting goes on;
  // the person's keys, clicks and wheel turns are taken off the queue and
  // dropped. A WM_QUIT met on the way is posted again afterwards.
  void waitForRun(const std::function<bool()>& finished,
                  const std::function<void()>& tick) override;
  void showMessage(const std::string& text, const std::string& caption, MessageIcon icon) override;
  // Flags OFN_EXPLORER alone (a name that does not exist yet is accepted),
  // record size 76 (the size without the three fields added after Windows
  // 2000), the chosen path in a 260-byte buffer shared by all choices.
  std::optional<std::string> chooseFile(const FileChoice& choice) override;
  void endDialog(int result) override;

  const Win32Platform& platform() const { return platform_; }

 private:
  HWND dialog_;
  Win32Platform platform_;
  int barMaximum_ = 100;  // a fresh bar's range
  // The record and the texts it points at live as long as the dialog.
  OPENFILENAMEA record_{};
  char pickerPath_[MAX_PATH] = {};
  std::string filter_;
  std::string title_;
};

}  // namespace vantrel

#endif  // VANTREL_UI_WIN32_WIN32_SERVICES_H_
