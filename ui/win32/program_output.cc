#include "ui/win32/program_output.h"

#include <windows.h>

#include "ui/dialog_command_line.h"

namespace vantrel {
namespace {

// A program without a console of its own has no standard output or error
// unless it was given one; the parent's console, when there is one, stands
// in.
HANDLE standardHandle(DWORD which) {
  HANDLE out = GetStdHandle(which);
  if (out != nullptr && out != INVALID_HANDLE_VALUE) return out;
  if (!AttachConsole(ATTACH_PARENT_PROCESS) && GetLastError() != ERROR_ACCESS_DENIED)
    return nullptr;
  out = CreateFileA("CONOUT$", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, 0, nullptr);
  return out == INVALID_HANDLE_VALUE ? nullptr : out;
}

bool writeTo(DWORD which, const std::string& text) {
  std::string crlf;
  for (char c : text) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  HANDLE out = standardHandle(which);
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

// The system's words for `error`, without the line end they come with.
std::string reasonFor(DWORD error) {
  char* text = nullptr;
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string reason = length > 0 && text != nullptr ? std::string(text, length) : "";
  if (text != nullptr) LocalFree(text);
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' ||
                             reason.back() == ' ' || reason.back() == '.'))
    reason.pop_back();
  return reason.empty() ? "error " + std::to_string(error) : reason;
}

}  // namespace

bool writeProgramOutput(const std::string& text) { return writeTo(STD_OUTPUT_HANDLE, text); }

bool writeProgramError(const std::string& text) { return writeTo(STD_ERROR_HANDLE, text); }

std::optional<int> answerWindowCommandLine(const char* program, int argc, const char* const* argv,
                                           const std::string& helpText,
                                           const std::string& versionText) {
  std::string problem;
  const DialogCommandLine line = readDialogCommandLine(argc, argv, &problem);
  if (line == DialogCommandLine::OpenDialog) return std::nullopt;
  if (line == DialogCommandLine::Refused) {
    writeProgramError(refusedArgumentText(program, problem));
    return kWindowArgumentRefused;
  }
  if (writeProgramOutput(line == DialogCommandLine::Help ? helpText : versionText))
    return kWindowClosed;
  const DWORD error = GetLastError();
  writeProgramError(std::string(program) + ": cannot write standard output" +
                    (error != 0 ? ": " + reasonFor(error) : std::string()) + "\n");
  return kWindowOutputFailed;
}

}  // namespace vantrel
