// vantrel.exe: the main dialog, and nothing else; the exit code is the
// dialog's result. The show-window value is not used, and of the command line
// only --help and --version count: they are answered on standard output
// without a window (see ui/dialog_command_line.h).
#include <windows.h>

#include <cstdlib>
#include <string>

#include "ui/dialog_command_line.h"
#include "ui/win32/main_dialog_proc.h"

namespace {

// Where a program without a console of its own writes: the standard output
// it was given (a pipe or a file when redirected), or else the console of the
// program that started it, if it has one. Null when there is neither.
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

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  const vantrel::DialogCommandLine commandLine = vantrel::readDialogCommandLine(__argc, __argv);
  if (commandLine != vantrel::DialogCommandLine::OpenDialog) {
    const bool written =
        writeOut(commandLine == vantrel::DialogCommandLine::Help ? vantrel::dialogHelpText()
                                                                 : vantrel::dialogVersionText());
    return written ? EXIT_SUCCESS : EXIT_FAILURE;
  }
  return vantrel::runMainDialog(instance);
}
