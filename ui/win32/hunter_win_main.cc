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

// Where a program without a console of its own writes: the standard output
// it was given (a pipe or a file when redirected), or else the console of the
// program that started it, if it has one. Null when there is neither. (As
// vantrel.exe's entry does.)
HANDLE standardOutput() {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (out != nullptr && out != INVALID_HANDLE_VALUE) return out;
  if (!AttachConsole(ATTACH_PARENT_PROCESS)) return nullptr;
  out = CreateFileA("CONOUT$", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, 0, nullptr);
  return out == INVALID_HANDLE_VALUE ? nullptr : out;
}

// `text` with CR LF line ends; true when all of it was written.
bool writeOut(const std::string& text) {
  std::string crlf;
  for (char c : text) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  HANDLE out = standardOutput();
  if (out == nullptr) return false;
  std::size_t done = 0;
  while (done < crlf.size()) {
    DWORD written = 0;
    if (!WriteFile(out, crlf.data() + done, static_cast<DWORD>(crlf.size() - done), &written,
                   nullptr) ||
        written == 0)
      return false;
    done += written;
  }
  return true;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show) {
  const vantrel::DialogCommandLine commandLine = vantrel::readDialogCommandLine(__argc, __argv);
  if (commandLine != vantrel::DialogCommandLine::OpenDialog) {
    const bool written = writeOut(commandLine == vantrel::DialogCommandLine::Help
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
