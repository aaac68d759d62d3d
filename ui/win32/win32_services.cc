#include "ui/win32/win32_services.h"

#include <commctrl.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "ui/control_ids.h"

namespace vantrel {

// OPENFILENAME_SIZE_VERSION_400A, written so that it can be checked here.
constexpr DWORD kRecordSize400 = offsetof(OPENFILENAMEA, lpTemplateName) + sizeof(LPCSTR);
static_assert(kRecordSize400 == 76, "the record size the open-file dialog is given");
static_assert(MAX_PATH == 260, "the path buffers are 260 bytes");

Win32DialogServices::Win32DialogServices(HWND dialog, Win32Platform platform)
    : dialog_(dialog), platform_(std::move(platform)) {}

namespace {

// How often the waiting dialog draws the run's progress and looks whether it
// has ended, in milliseconds.
constexpr DWORD kTickMilliseconds = 15;

// The person's input, which a running dialog drops. Mouse moves pass (they
// bring WM_SETCURSOR, which shows the busy pointer), and so do clicks on the
// frame: the window can still be moved, and its close box reaches the logic
// as WM_CLOSE, which a running dialog refuses.
bool isInput(UINT message) {
  if (message >= WM_KEYFIRST && message <= WM_KEYLAST) return true;
  return message >= WM_MOUSEFIRST && message <= WM_MOUSELAST && message != WM_MOUSEMOVE;
}

}  // namespace

PathEncoding Win32DialogServices::pathEncoding() {
  PathEncoding encoding;
  encoding.kind = PathEncoding::Kind::CodePage;
  CPINFOEXA info{};
  if (!GetCPInfoExA(CP_ACP, 0, &info)) {
    encoding.name = "the system's code page";
    return encoding;
  }
  encoding.name = "code page " + std::to_string(info.CodePage);
  // LeadByte holds ranges of lead bytes, in pairs, ended by a pair of zeros.
  for (int i = 0; i + 1 < MAX_LEADBYTES && info.LeadByte[i] != 0; i += 2) {
    for (int b = info.LeadByte[i]; b <= info.LeadByte[i + 1]; ++b)
      encoding.leadByte[static_cast<std::size_t>(b)] = true;
  }
  return encoding;
}

std::string Win32DialogServices::fieldText(int id) {
  const int length = GetWindowTextLengthA(GetDlgItem(dialog_, id));
  if (length <= 0) return {};
  std::vector<char> buffer(static_cast<std::size_t>(length) + 1, '\0');
  const UINT got = GetDlgItemTextA(dialog_, id, buffer.data(), static_cast<int>(buffer.size()));
  return std::string(buffer.data(), std::min<std::size_t>(got, static_cast<std::size_t>(length)));
}

std::uint32_t Win32DialogServices::fieldNumber(int id) {
  // The success flag is not wanted: a field without a number reads as 0,
  // which is what GetDlgItemInt returns then.
  BOOL ok = FALSE;
  return GetDlgItemInt(dialog_, id, &ok, FALSE);
}

bool Win32DialogServices::isChecked(int id) {
  return IsDlgButtonChecked(dialog_, id) == BST_CHECKED;
}

void Win32DialogServices::setFieldText(int id, const std::string& text) {
  SetDlgItemTextA(dialog_, id, text.c_str());
}

void Win32DialogServices::showProgress(const BarView& view) {
  const HWND bar = GetDlgItem(dialog_, IDC_PROGRESS);
  if (view.maximum != barMaximum_) {
    barMaximum_ = view.maximum;
    SendMessageA(bar, PBM_SETRANGE32, 0, static_cast<LPARAM>(view.maximum));
  }
  SendMessageA(bar, PBM_SETPOS, static_cast<WPARAM>(view.position), 0);
}

void Win32DialogServices::waitForRun(const std::function<bool()>& finished,
                                     const std::function<void()>& tick) {
  SetCursor(LoadCursorA(nullptr, IDC_WAIT));
  bool quit = false;
  WPARAM quitCode = 0;
  while (!finished()) {
    MsgWaitForMultipleObjectsEx(0, nullptr, kTickMilliseconds, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) {
        quit = true;
        quitCode = message.wParam;
        continue;
      }
      if (isInput(message.message)) continue;
      TranslateMessage(&message);
      DispatchMessageA(&message);
    }
    tick();
  }
  tick();
  SetCursor(LoadCursorA(nullptr, IDC_ARROW));
  if (quit) PostQuitMessage(static_cast<int>(quitCode));
}

void Win32DialogServices::showMessage(const std::string& text, const std::string& caption,
                                      MessageIcon icon) {
  const auto type = static_cast<UINT>(MB_OK | (icon == MessageIcon::Stop ? MB_ICONERROR : 0));
  if (platform_.messageBox) {
    platform_.messageBox(dialog_, text.c_str(), caption.c_str(), type);
  } else {
    MessageBoxA(dialog_, text.c_str(), caption.c_str(), type);
  }
}

std::optional<std::string> Win32DialogServices::chooseFile(const FileChoice& choice) {
  // One filter: its name, a zero byte, its pattern, and a pair of zero bytes
  // (the second from c_str()).
  filter_ = choice.filterName;
  filter_.push_back('\0');
  filter_ += choice.filterPattern;
  filter_.push_back('\0');
  title_ = choice.title;

  const std::size_t start = std::min(choice.startPath.size(), sizeof pickerPath_ - 1);
  std::memcpy(pickerPath_, choice.startPath.data(), start);
  pickerPath_[start] = '\0';

  record_ = OPENFILENAMEA{};
  record_.lStructSize = kRecordSize400;
  record_.hwndOwner = dialog_;
  record_.lpstrFilter = filter_.c_str();
  record_.lpstrFile = pickerPath_;
  record_.nMaxFile = sizeof pickerPath_;
  record_.lpstrTitle = title_.c_str();
  record_.Flags = OFN_EXPLORER;

  const BOOL chosen =
      platform_.getOpenFileName ? platform_.getOpenFileName(&record_) : GetOpenFileNameA(&record_);
  if (chosen != 1) return std::nullopt;
  pickerPath_[sizeof pickerPath_ - 1] = '\0';
  return std::string(pickerPath_);
}

void Win32DialogServices::endDialog(int result) { EndDialog(dialog_, result); }

}  // namespace vantrel
