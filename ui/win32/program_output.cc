#include "ui/win32/program_output.h"

#include <windows.h>

namespace vantrel {
namespace {

// A program without a console of its own has no standard output unless it
// was given one; the parent's console, when there is one, stands in.
HANDLE standardOutput() {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (out != nullptr && out != INVALID_HANDLE_VALUE) return out;
  if (!AttachConsole(ATTACH_PARENT_PROCESS)) return nullptr;
  out = CreateFileA("CONOUT$", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, 0, nullptr);
  return out == INVALID_HANDLE_VALUE ? nullptr : out;
}

}  // namespace

bool writeProgramOutput(const std::string& text) {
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

}  // namespace vantrel
