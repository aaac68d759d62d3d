// vantrel.exe: the main dialog, and nothing else; the exit code is the
// dialog's result. The show-window value is not used, and of the command line
// only --help and --version count: they are answered on standard output
// without a window (see ui/dialog_command_line.h).
#include <windows.h>

#include <cstdlib>
#include <string>

#include "ui/dialog_command_line.h"
#include "ui/win32/main_dialog_proc.h"
#include "ui/win32/program_output.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  const vantrel::DialogCommandLine commandLine = vantrel::readDialogCommandLine(__argc, __argv);
  if (commandLine != vantrel::DialogCommandLine::OpenDialog) {
    const bool written = vantrel::writeProgramOutput(commandLine == vantrel::DialogCommandLine::Help
                                                         ? vantrel::dialogHelpText()
                                                         : vantrel::dialogVersionText());
    return written ? EXIT_SUCCESS : EXIT_FAILURE;
  }
  return vantrel::runMainDialog(instance);
}
