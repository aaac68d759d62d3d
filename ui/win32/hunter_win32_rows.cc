#include "ui/win32/hunter_win32_rows.h"

// After windows.h, which it needs.
#include <commctrl.h>

#include <algorithm>

namespace vantrel {
namespace {

// Rows the wheel moves per notch, as the system's own lists do.
constexpr std::uint64_t kWheelRows = 3;
// A row's height in pixels where the list view cannot say.
constexpr LONG kFallbackRowHeight = 16;

}  // namespace

std::uint64_t CandidateRows::page() const {
  if (list_ == nullptr) return 1;
  RECT client{};
  GetClientRect(list_, &client);
  // The rows under the header, whole ones only.
  RECT header{};
  const HWND headerWindow = ListView_GetHeader(list_);
  if (headerWindow != nullptr) GetWindowRect(headerWindow, &header);
  const LONG headerHeight = header.bottom - header.top;
  // A row's height: an item's, or, with none, what two items take more
  // than one.
  LONG rowHeight = 0;
  RECT item{};
  if (ListView_GetItemCount(list_) > 0 && ListView_GetItemRect(list_, 0, &item, LVIR_BOUNDS)) {
    rowHeight = item.bottom - item.top;
  } else {
    const auto two = static_cast<DWORD>(ListView_ApproximateViewRect(list_, -1, -1, 2)) >> 16;
    const auto one = static_cast<DWORD>(ListView_ApproximateViewRect(list_, -1, -1, 1)) >> 16;
    rowHeight = static_cast<LONG>(two) - static_cast<LONG>(one);
  }
  if (rowHeight <= 0) rowHeight = kFallbackRowHeight;
  const LONG height = client.bottom - client.top - headerHeight;
  return static_cast<std::uint64_t>(std::max<LONG>(1, height / rowHeight));
}

void CandidateRows::reset(std::uint64_t total) {
  total_ = total;
  if (selected_ && *selected_ >= total_) selected_.reset();
  setTop(top_);
}

void CandidateRows::setTop(std::uint64_t top) {
  const std::uint64_t shown = page();
  const std::uint64_t last = total_ > shown ? total_ - shown : 0;
  top_ = std::min(top, last);
  refresh();
}

void CandidateRows::select(std::uint64_t row) {
  if (total_ == 0) return;
  row = std::min(row, total_ - 1);
  selected_ = row;
  const std::uint64_t shown = page();
  if (row < top_) {
    setTop(row);
  } else if (row >= top_ + shown) {
    setTop(row - shown + 1);
  } else {
    refresh();
  }
}

bool CandidateRows::key(WPARAM virtualKey) {
  if (total_ == 0) return false;
  const std::uint64_t at = selected_.value_or(top_);
  const std::uint64_t shown = page();
  switch (virtualKey) {
    case VK_UP:
      select(selected_ && at > 0 ? at - 1 : at);
      return true;
    case VK_DOWN:
      select(selected_ ? at + 1 : at);
      return true;
    case VK_PRIOR:
      select(at > shown ? at - shown : 0);
      return true;
    case VK_NEXT:
      select(at + shown);
      return true;
    case VK_HOME:
      select(0);
      return true;
    case VK_END:
      select(total_ - 1);
      return true;
    default:
      return false;
  }
}

void CandidateRows::wheel(int delta) {
  const auto notches = static_cast<std::uint64_t>(std::abs(delta) / WHEEL_DELTA);
  const std::uint64_t rows = std::max<std::uint64_t>(notches, 1) * kWheelRows;
  setTop(delta > 0 ? (top_ > rows ? top_ - rows : 0) : top_ + rows);
}

void CandidateRows::scrolled(WORD request) {
  const std::uint64_t shown = page();
  switch (request) {
    case SB_LINEUP:
      setTop(top_ > 0 ? top_ - 1 : 0);
      break;
    case SB_LINEDOWN:
      setTop(top_ + 1);
      break;
    case SB_PAGEUP:
      setTop(top_ > shown ? top_ - shown : 0);
      break;
    case SB_PAGEDOWN:
      setTop(top_ + shown);
      break;
    case SB_TOP:
      setTop(0);
      break;
    case SB_BOTTOM:
      setTop(total_);
      break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: {
      // The 32-bit position, which the message's 16 bits cannot carry.
      SCROLLINFO info{};
      info.cbSize = sizeof info;
      info.fMask = SIF_TRACKPOS | SIF_RANGE | SIF_PAGE;
      GetScrollInfo(scroll_, SB_CTL, &info);
      const std::uint64_t last = total_ > shown ? total_ - shown : 0;
      const auto track = static_cast<std::uint64_t>(std::max(info.nTrackPos, 0));
      const auto span =
          static_cast<std::uint64_t>(std::max(info.nMax - static_cast<int>(info.nPage) + 1, 1));
      // Within the scroll bar's own range the position is the row; past it,
      // the same fraction of the rows.
      setTop(total_ <= static_cast<std::uint64_t>(kScrollSteps)
                 ? track
                 : static_cast<std::uint64_t>(static_cast<long double>(track) * last / span));
      break;
    }
    default:
      break;
  }
}

void CandidateRows::itemSelected(int item) {
  if (syncing_ || item < 0) return;
  selected_ = rowOf(item);
}

void CandidateRows::refresh() {
  if (list_ == nullptr) return;
  std::uint64_t shown = page();
  std::uint64_t count = std::min(shown, total_ - std::min(top_, total_));
  syncing_ = true;
  ListView_SetItemCountEx(list_, static_cast<int>(count), LVSICF_NOSCROLL);
  // With items in it the list view measures a row itself, which may differ
  // from the estimate made without them.
  if (const std::uint64_t measured = page(); measured != shown) {
    shown = measured;
    const std::uint64_t last = total_ > shown ? total_ - shown : 0;
    top_ = std::min(top_, last);
    count = std::min(shown, total_ - std::min(top_, total_));
    ListView_SetItemCountEx(list_, static_cast<int>(count), LVSICF_NOSCROLL);
  }
  ListView_SetItemState(list_, -1, 0, LVIS_SELECTED | LVIS_FOCUSED);
  if (selected_ && *selected_ >= top_ && *selected_ - top_ < count) {
    const int item = static_cast<int>(*selected_ - top_);
    ListView_SetItemState(list_, item, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  }
  syncing_ = false;
  InvalidateRect(list_, nullptr, FALSE);

  SCROLLINFO info{};
  info.cbSize = sizeof info;
  info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_DISABLENOSCROLL;
  const std::uint64_t last = total_ > shown ? total_ - shown : 0;
  if (total_ <= static_cast<std::uint64_t>(kScrollSteps)) {
    info.nMax = total_ == 0 ? 0 : static_cast<int>(total_ - 1);
    info.nPage = static_cast<UINT>(shown);
    info.nPos = static_cast<int>(top_);
  } else {
    info.nMax = kScrollSteps - 1;
    const std::uint64_t thumb =
        std::max<std::uint64_t>(1, shown * static_cast<std::uint64_t>(kScrollSteps) / total_);
    info.nPage = static_cast<UINT>(thumb);
    const auto span = static_cast<std::uint64_t>(kScrollSteps) - thumb;
    info.nPos = last == 0 ? 0 : static_cast<int>(static_cast<long double>(top_) * span / last);
  }
  SetScrollInfo(scroll_, SB_CTL, &info, TRUE);
}

}  // namespace vantrel
