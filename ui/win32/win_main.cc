// vantrel.exe: the main dialog, and nothing else. The command line and the
// show-window value are not used; the exit code is the dialog's result.
#include <windows.h>

#include "ui/win32/main_dialog_proc.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  return vantrel::runMainDialog(instance);
}
