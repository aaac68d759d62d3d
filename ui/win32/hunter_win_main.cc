// vantrel-hunter.exe: the hunter window over the hunt library, its hunts kept
// in %LOCALAPPDATA%\Vantrel\hunts. The exit code is 0 when the window is
// closed, -1 when it cannot be created.
#include <windows.h>

#include <optional>
#include <string>

#include "ui/hunter_library_port.h"
#include "ui/hunter_window.h"
#include "ui/win32/hunter_win32_window.h"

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
  vantrel::HuntLibraryPort port;
  const HWND window = vantrel::createHunterWindow(
      instance, port, vantrel::huntsFolderFor(environment, /*windows=*/true), {}, show);
  if (window == nullptr) return -1;
  return vantrel::runHunterLoop(window);
}
