#include "ui/win32/win32_services.h"

#include <commctrl.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstring>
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

std::string Win32DialogServices::fieldText(int id, std::size_t maxChars) {
  // GetDlgItemTextA's limit counts the terminator.
  std::vector<char> buffer(maxChars + 1, '\0');
  const UINT got = GetDlgItemTextA(dialog_, id, buffer.data(), static_cast<int>(buffer.size()));
  return std::string(buffer.data(), std::min<std::size_t>(got, maxChars));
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

void Win32DialogServices::beginProgress(std::int64_t max) {
  const HWND bar = GetDlgItem(dialog_, IDC_PROGRESS);
  progressMax_ = std::clamp<std::int64_t>(max, 0, INT_MAX);
  progressSteps_ = 0;
  progressShown_ = 0;
  RECT client{};
  GetClientRect(bar, &client);
  barPixels_ = std::max<std::int64_t>(1, client.right - client.left);
  SendMessageA(bar, PBM_SETRANGE32, 0, static_cast<LPARAM>(progressMax_));
  SendMessageA(bar, PBM_SETSTEP, 1, 0);
  SendMessageA(bar, PBM_SETPOS, 0, 0);
}

void Win32DialogServices::stepProgress() {
  ++progressSteps_;
  // The filled part, in pixels, for a count; the bar shows nothing finer.
  const auto filled = [this](std::int64_t steps) {
    return progressMax_ > 0 ? steps * barPixels_ / progressMax_ : 0;
  };
  if (filled(progressSteps_) != filled(progressShown_) || progressSteps_ >= progressMax_) {
    showProgress();
  }
}

void Win32DialogServices::showProgress() {
  if (progressShown_ == progressSteps_) return;
  progressShown_ = progressSteps_;
  SendMessageA(GetDlgItem(dialog_, IDC_PROGRESS), PBM_SETPOS,
               static_cast<WPARAM>(std::min<std::int64_t>(progressSteps_, INT_MAX)), 0);
}

void Win32DialogServices::showMessage(const std::string& text, const std::string& caption,
                                      MessageIcon icon) {
  showProgress();
  const UINT type = MB_OK | (icon == MessageIcon::Stop ? MB_ICONERROR : 0);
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
  record_.Flags = OFN_EXPLORER | (choice.acceptNewNames ? 0 : OFN_FILEMUSTEXIST);

  const BOOL chosen =
      platform_.getOpenFileName ? platform_.getOpenFileName(&record_) : GetOpenFileNameA(&record_);
  if (chosen != 1) return std::nullopt;
  pickerPath_[sizeof pickerPath_ - 1] = '\0';
  return std::string(pickerPath_);
}

void Win32DialogServices::endDialog(int result) { EndDialog(dialog_, result); }

}  // namespace vantrel
