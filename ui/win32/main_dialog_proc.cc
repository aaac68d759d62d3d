#include "ui/win32/main_dialog_proc.h"

#include <commctrl.h>

#include <memory>

#include "ui/control_ids.h"
#include "ui/main_dialog.h"
#include "ui/win32/win32_services.h"

namespace vantrel {
namespace {

// What one dialog window owns: the services over it and the logic behind it.
// Made at WM_INITDIALOG, kept in the window's DWLP_USER slot, freed at
// WM_NCDESTROY, so a second dialog starts as fresh as the first.
struct DialogState {
  DialogState(HWND dialog, Win32Platform platform)
      : services(dialog, std::move(platform)),
        logic(services, RunOptions{}, services.platform().runner) {}
  Win32DialogServices services;
  MainDialog logic;
};

DialogState* stateOf(HWND dialog) {
  return reinterpret_cast<DialogState*>(GetWindowLongPtrA(dialog, DWLP_USER));
}

}  // namespace

int runMainDialog(HINSTANCE instance, const Win32Platform* platform) {
  INITCOMMONCONTROLSEX controls{};
  controls.dwSize = sizeof controls;
  controls.dwICC = ICC_PROGRESS_CLASS;
  // Should this fail, the dialog cannot create its progress bar and
  // DialogBoxParamA says so with -1.
  InitCommonControlsEx(&controls);
  return static_cast<int>(DialogBoxParamA(instance, MAKEINTRESOURCEA(IDD_MAIN), nullptr,
                                          mainDialogProc, reinterpret_cast<LPARAM>(platform)));
}

INT_PTR CALLBACK mainDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  try {
    switch (message) {
      case WM_INITDIALOG: {
        const auto* platform = reinterpret_cast<const Win32Platform*>(lParam);
        auto state = std::make_unique<DialogState>(dialog, platform ? *platform : Win32Platform{});
        SetWindowLongPtrA(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(state.release()));
        return TRUE;
      }
      case WM_COMMAND:
        if (DialogState* state = stateOf(dialog)) dispatchCommand(state->logic, LOWORD(wParam));
        return TRUE;
      case WM_SETCURSOR:
        // Over a running dialog, its controls included (they ask their
        // parent first), the pointer is the busy one.
        if (DialogState* state = stateOf(dialog); state && state->logic.running()) {
          SetCursor(LoadCursorA(nullptr, IDC_WAIT));
          SetWindowLongPtrA(dialog, DWLP_MSGRESULT, TRUE);
          return TRUE;
        }
        return FALSE;
      case WM_CLOSE:
        if (DialogState* state = stateOf(dialog)) {
          closeDialog(state->logic);
        } else {
          EndDialog(dialog, 0);
        }
        return TRUE;
      case WM_NCDESTROY:
        delete stateOf(dialog);
        SetWindowLongPtrA(dialog, DWLP_USER, 0);
        return FALSE;
      default:
        return FALSE;
    }
  } catch (...) {
    // Only running out of memory while the logic is set up can get here (its
    // commands throw nothing). A dialog whose logic could not be set up is
    // of no use: it ends as one that could not be created.
    if (message == WM_INITDIALOG) EndDialog(dialog, -1);
    return TRUE;
  }
}

}  // namespace vantrel
