// vantrel-hunter.exe: the hunter window over the hunt library, its hunts kept
// in %LOCALAPPDATA%\Vantrel\hunts. The exit code is 0 when the window is
// closed, -1 when it cannot be created. Of the command line only --help and
// --version count: they are answered on standard output without a window.
#include <windows.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "ui/hunter_command_line.h"
#include "ui/hunter_library_port.h"
#include "ui/hunter_window.h"
#include "ui/win32/hunter_win32_window.h"
#include "ui/win32/program_output.h"

namespace {

std::optional<std::string> environment(const char* name) {
  const DWORD needed = GetEnvironmentVariableA(name, nullptr, 0);
  if (needed == 0) return std::nullopt;
  std::string value(needed, '\0');
  const DWORD got = GetEnvironmentVariableA(name, value.data(), needed);
  if (got == 0 || got >= needed) return std::nullopt;
  value.resize(got);
  return value;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show) {
  const vantrel::DialogCommandLine commandLine = vantrel::readDialogCommandLine(__argc, __argv);
  if (commandLine != vantrel::DialogCommandLine::OpenDialog) {
    const bool written = vantrel::writeProgramOutput(commandLine == vantrel::DialogCommandLine::Help
                                                         ? vantrel::hunterHelpText(/*windows=*/true)
                                                         : vantrel::hunterVersionText());
    return written ? EXIT_SUCCESS : EXIT_FAILURE;
  }
  vantrel::HuntLibraryPort port;
  const HWND window = vantrel::createHunterWindow(
      instance, port, vantrel::huntsFolderFor(environment, /*windows=*/true), {}, show);
  if (window == nullptr) return -1;
  return vantrel::runHunterLoop(window);
}
