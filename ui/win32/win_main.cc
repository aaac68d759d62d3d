// vantrel.exe: the main dialog, and nothing else; the exit code is the
// dialog's result. The show-window value is not used; the command line takes
// only --help and --version, answered on standard output without a window,
// and refuses anything else (ui/dialog_command_line.h).
#include <windows.h>

#include <optional>

#include "ui/dialog_command_line.h"
#include "ui/win32/main_dialog_proc.h"
#include "ui/win32/program_output.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  if (const std::optional<int> status = vantrel::answerWindowCommandLine(
          "vantrel", __argc, __argv, vantrel::dialogHelpText(), vantrel::dialogVersionText()))
    return *status;
  return vantrel::runMainDialog(instance);
}
