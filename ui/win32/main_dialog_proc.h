// The main dialog on the Windows dialog manager: the entry's work and the
// dialog procedure, over the template IDD_MAIN in the executable's resources.
#ifndef VANTREL_UI_WIN32_MAIN_DIALOG_PROC_H_
#define VANTREL_UI_WIN32_MAIN_DIALOG_PROC_H_

#include <windows.h>

namespace vantrel {

struct Win32Platform;

// Makes sure the progress bar's class is registered, then shows IDD_MAIN from
// `instance` modally with no owner and returns its result: 0 after Exit,
// Enter, Esc or the close box, -1 when the dialog cannot be created.
// `platform` replaces the message box and the open-file dialog; null, as the
// program gives it, means the real ones. It is copied at WM_INITDIALOG.
int runMainDialog(HINSTANCE instance, const Win32Platform* platform = nullptr);

// The dialog procedure: a switch on the message, then on the control id.
// WM_INITDIALOG (lParam: a Win32Platform*, or 0) sets up the dialog's logic
// for the window's life and sets no control; WM_COMMAND hands LOWORD(wParam)
// to the logic; WM_CLOSE ends the dialog with 0 (the logic refuses both while
// a run works); WM_SETCURSOR shows the busy pointer while a run works. Those
// return TRUE, every other message FALSE. No exception leaves it.
INT_PTR CALLBACK mainDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace vantrel

#endif  // VANTREL_UI_WIN32_MAIN_DIALOG_PROC_H_
