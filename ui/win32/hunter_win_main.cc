// vantrel-hunter.exe: the hunter window over the hunt library, its hunts kept
// in %LOCALAPPDATA%\Vantrel\hunts. The exit code is 0 when the window is
// closed, -1 when it cannot be created. The command line takes only --help
// and --version, answered on standard output without a window, and refuses
// anything else (ui/dialog_command_line.h).
#include <windows.h>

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
  if (const std::optional<int> status = vantrel::answerWindowCommandLine(
          "vantrel-hunter", __argc, __argv, vantrel::hunterHelpText(/*windows=*/true),
          vantrel::hunterVersionText()))
    return *status;
  vantrel::HuntLibraryPort port;
  const HWND window = vantrel::createHunterWindow(
      instance, port, vantrel::huntsFolderFor(environment, /*windows=*/true), {}, show);
  if (window == nullptr) return vantrel::kWindowNotOpened;
  return vantrel::runHunterLoop(window);
}
