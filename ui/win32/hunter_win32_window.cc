#include "ui/win32/hunter_win32_window.h"

#include <commctrl.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "ui/hunter_controls.h"
#include "ui/hunter_services.h"
#include "ui/hunter_window.h"
#include "ui/win32/hunter_win32_rows.h"

namespace vantrel {
namespace {

constexpr char kClassName[] = "VantrelHunter";
// Posted by closeWindow, so that the window is destroyed once the command
// that asked for it has returned.
constexpr UINT kDestroyMessage = WM_APP + 1;
// How often the waiting window draws the step's progress, in milliseconds.
constexpr DWORD kTickMilliseconds = 15;
// How many entries an open drop-down list shows.
constexpr int kDropRows = 9;
// The candidate list's columns: the logic's column N is the list's N + 1,
// after an empty one of no width.
constexpr int kPlaceholderColumn = 0;
constexpr int kFirstColumn = 1;

class Win32HunterServices final : public HunterServices {
 public:
  Win32HunterServices(HWND window, HunterPlatform platform)
      : window_(window), platform_(std::move(platform)) {}

  PathEncoding pathEncoding() override {
    PathEncoding encoding;
    encoding.kind = PathEncoding::Kind::CodePage;
    encoding.name = "code page " + std::to_string(GetACP());
    return encoding;
  }
  std::string text(int id) override {
    const HWND control = GetDlgItem(window_, id);
    const int length = GetWindowTextLengthA(control);
    if (length <= 0) return {};
    std::string buffer(static_cast<std::size_t>(length) + 1, '\0');
    const int got = GetWindowTextA(control, buffer.data(), length + 1);
    buffer.resize(static_cast<std::size_t>(std::clamp(got, 0, length)));
    return buffer;
  }
  void setText(int id, const std::string& text) override {
    SetDlgItemTextA(window_, id, text.c_str());
    // The status as tall as its text's lines now.
    if (id == IDC_H_STATUS && relayout_) relayout_();
  }
  int choice(int id) override {
    const LRESULT chosen = SendDlgItemMessageA(window_, id, CB_GETCURSEL, 0, 0);
    return chosen == CB_ERR ? 0 : static_cast<int>(chosen);
  }
  void setChoice(int id, int index) override {
    SendDlgItemMessageA(window_, id, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
  }
  void setEntries(int id, const std::vector<std::string>& entries) override {
    SendDlgItemMessageA(window_, id, CB_RESETCONTENT, 0, 0);
    for (const std::string& entry : entries)
      SendDlgItemMessageA(window_, id, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry.c_str()));
  }
  bool readOnly(const std::string& path) override {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
  }
  std::vector<int> ticked(int id) override {
    const HWND list = GetDlgItem(window_, id);
    std::vector<int> entries;
    const int count = ListView_GetItemCount(list);
    for (int i = 0; i < count; ++i) {
      if (ListView_GetCheckState(list, i)) entries.push_back(i);
    }
    return entries;
  }
  void setTicked(int id, const std::vector<int>& entries) override {
    const HWND list = GetDlgItem(window_, id);
    const int count = ListView_GetItemCount(list);
    for (int i = 0; i < count; ++i) {
      const bool on = std::find(entries.begin(), entries.end(), i) != entries.end();
      ListView_SetCheckState(list, i, on);
    }
    // The list sets its columns to a width of its own whenever an entry
    // changes; narrower, every encoding is in sight.
    ListView_SetColumnWidth(list, 0, unit_ * kTickColumnHalfLines / 2);
  }
  bool isChecked(int id) override { return IsDlgButtonChecked(window_, id) == BST_CHECKED; }
  void setChecked(int id, bool checked) override {
    CheckDlgButton(window_, id, checked ? BST_CHECKED : BST_UNCHECKED);
  }
  void setEnabled(int id, bool enabled) override {
    EnableWindow(GetDlgItem(window_, id), enabled ? TRUE : FALSE);
  }
  void focus(int id) override {
    const HWND control = GetDlgItem(window_, id);
    SetFocus(control);
    SendMessageA(control, EM_SETSEL, 0, -1);
  }

  void showRows(std::uint64_t rows, const std::vector<std::string>& columns) override {
    const HWND list = GetDlgItem(window_, IDC_H_CANDIDATES);
    SendMessageA(list, WM_SETREDRAW, FALSE, 0);
    while (ListView_DeleteColumn(list, 0)) {
    }
    // A list view draws its first column on the left whatever it is told:
    // that one is an empty column of no width, so that the offsets, in the
    // next, line up on the right.
    LVCOLUMNA placeholder{};
    placeholder.mask = LVCF_WIDTH | LVCF_SUBITEM;
    placeholder.iSubItem = kPlaceholderColumn;
    SendMessageA(list, LVM_INSERTCOLUMNA, 0, reinterpret_cast<LPARAM>(&placeholder));
    for (std::size_t i = 0; i < columns.size(); ++i) {
      const bool words = i == static_cast<std::size_t>(CandidateColumn::Encoding);
      LVCOLUMNA column{};
      column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT | LVCF_SUBITEM;
      column.fmt = words ? LVCFMT_LEFT : LVCFMT_RIGHT;
      // Wide enough for a 64-bit value in decimal, and an encoding's name.
      column.cx = unit_ * (words ? 5 : 11);
      column.iSubItem = static_cast<int>(i) + kFirstColumn;
      column.pszText = const_cast<char*>(columns[i].c_str());
      SendMessageA(list, LVM_INSERTCOLUMNA, i + kFirstColumn, reinterpret_cast<LPARAM>(&column));
    }
    // The first row in sight and the selected one stay where they still
    // exist (a write redraws the list).
    rows_.reset(rows);
    SendMessageA(list, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(list, nullptr, TRUE);
  }
  std::optional<std::uint64_t> selectedRow() override { return rows_.selected(); }

  void showProgress(const BarView& view) override {
    const HWND bar = GetDlgItem(window_, IDC_H_PROGRESS);
    // The range is sent only when it differs from the last one sent. barMaximum_ therefore has to
    // match the control, and starts at 100 because a new bar runs from 0 to 100.
    if (view.maximum != barMaximum_) {
      barMaximum_ = view.maximum;
      SendMessageA(bar, PBM_SETRANGE32, 0, static_cast<LPARAM>(view.maximum));
    }
    SendMessageA(bar, PBM_SETPOS, static_cast<WPARAM>(view.position), 0);
  }

  // Pumps the thread's messages itself, as a modal loop does, until the step
  // has finished: the window paints, answers the system (sent messages are
  // answered at once), and takes the person's clicks and keys, of which the
  // logic acts on Cancel alone. A WM_QUIT met on the way is posted again.
  void waitForStep(const std::function<bool()>& finished,
                   const std::function<void()>& tick) override {
    bool quit = false;
    WPARAM quitCode = 0;
    while (!finished()) {
      // Sleeps until a message arrives or the tick time is over. MWMO_INPUTAVAILABLE makes it
      // return also for input that was already seen but is still queued; without it such input
      // would wait for the next tick.
      MsgWaitForMultipleObjectsEx(0, nullptr, kTickMilliseconds, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
      MSG message;
      while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
          // PM_REMOVE has taken the message off the queue, so the outer loop would never see it.
          // It is posted again only after the wait, since posting it here would make this loop
          // fetch it over and over.
          quit = true;
          quitCode = message.wParam;
          continue;
        }
        // Handles Tab, Enter and Esc as a dialog does. A message it has processed must not be
        // dispatched a second time.
        if (IsDialogMessageA(window_, &message)) continue;
        TranslateMessage(&message);
        DispatchMessageA(&message);
      }
      tick();
    }
    // Draws the final state, as the step may have finished after the last tick in the loop.
    tick();
    if (quit) PostQuitMessage(static_cast<int>(quitCode));
  }

  void showMessage(const std::string& text, const std::string& caption, MessageIcon icon) override {
    box(text, caption, static_cast<UINT>(MB_OK | (icon == MessageIcon::Stop ? MB_ICONERROR : 0)));
  }
  bool ask(const std::string& text, const std::string& caption) override {
    return box(text, caption, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
  }
  std::optional<std::string> chooseFile(const FileChoice& choice) override {
    return chooser(choice.title, choice.filterName, choice.filterPattern, choice.startPath,
                   OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY,
                   platform_.getOpenFileName, GetOpenFileNameA);
  }
  std::optional<std::string> chooseSaveFile(const SaveChoice& choice) override {
    return chooser(choice.title, choice.filterName, choice.filterPattern, choice.startPath,
                   OFN_EXPLORER | OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY,
                   platform_.getSaveFileName, GetSaveFileNameA);
  }
  void closeWindow() override { PostMessageA(window_, kDestroyMessage, 0, 0); }

  void setUnit(int unit) { unit_ = unit; }
  void setRelayout(std::function<void()> relayout) { relayout_ = std::move(relayout); }
  CandidateRows& rows() { return rows_; }

 private:
  int box(const std::string& text, const std::string& caption, UINT type) {
    if (platform_.messageBox)
      return platform_.messageBox(window_, text.c_str(), caption.c_str(), type);
    return MessageBoxA(window_, text.c_str(), caption.c_str(), type);
  }
  // Shared by both file choosers, which differ in their flags and in the function called.
  // `replaced` takes the place of the system's dialog when it is set. A cancelled dialog and a
  // failed one both give nullopt.
  std::optional<std::string> chooser(const std::string& title, const std::string& filterName,
                                     const std::string& pattern, const std::string& start,
                                     DWORD flags,
                                     const std::function<BOOL(OPENFILENAMEA*)>& replaced,
                                     BOOL(WINAPI* real)(OPENFILENAMEA*)) {
    // One filter: its name, a zero byte, its pattern, and a pair of zero
    // bytes (the second from c_str()).
    std::string filter = filterName;
    filter.push_back('\0');
    filter += pattern;
    filter.push_back('\0');
    std::vector<char> path(32768, '\0');
    // The buffer carries the suggested path in and the chosen one out. A start longer than 32767
    // bytes is cut there, so the last byte stays zero as the terminator.
    std::copy_n(start.begin(), std::min(start.size(), path.size() - 1), path.begin());
    OPENFILENAMEA record{};
    record.lStructSize = sizeof record;
    record.hwndOwner = window_;
    record.lpstrFilter = filter.c_str();
    record.lpstrFile = path.data();
    record.nMaxFile = static_cast<DWORD>(path.size());
    record.lpstrTitle = title.c_str();
    record.Flags = flags;
    const BOOL chosen = replaced ? replaced(&record) : real(&record);
    if (!chosen) return std::nullopt;
    path.back() = '\0';
    return std::string(path.data());
  }

  HWND window_;
  HunterPlatform platform_;
  int barMaximum_ = 100;  // a fresh bar's range
  int unit_ = 16;
  CandidateRows rows_;
  std::function<void()> relayout_;
};

// Borrowed pointers for the time of CreateWindowExA alone: WM_NCCREATE, sent during that call,
// reads them to build the WindowState.
struct CreateParams {
  HuntPort* port;
  const std::string* huntsFolder;
  const HunterPlatform* platform;
  HFONT font;
  int unit;
};

// What one window owns: the services over it, the logic behind it and its
// controls in table order (the font is the process's). Made at WM_NCCREATE, freed at
// WM_NCDESTROY.
struct WindowState {
  WindowState(HWND window, const CreateParams& p)
      : services(window, *p.platform),
        logic(services, *p.port, *p.huntsFolder),
        font(p.font),
        unit(p.unit) {
    services.setUnit(unit);
  }
  WindowState(const WindowState&) = delete;
  WindowState& operator=(const WindowState&) = delete;

  Win32HunterServices services;
  HunterWindow logic;
  HFONT font;
  int unit;
  std::vector<HWND> controls;
  std::string cell;     // the text last handed to the list, kept until it asks again
  int statusLines = 0;  // the lines the status's text took when last placed
};

// Null before WM_NCCREATE has stored the state and after WM_NCDESTROY has cleared it. Windows
// sends some messages that early (WM_GETMINMAXINFO comes first for a window of this style), so the
// message cases test for it.
WindowState* stateOf(HWND window) {
  return reinterpret_cast<WindowState*>(GetWindowLongPtrA(window, GWLP_USERDATA));
}

constexpr DWORD kWindowStyle = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;

HWND makeControl(HWND parent, const HunterControl& c, HINSTANCE instance) {
  const char* cls = "STATIC";
  DWORD style = WS_CHILD | WS_VISIBLE;
  DWORD exStyle = 0;
  switch (c.kind) {
    case HunterControlKind::Label:
      // A label without an id carries the mnemonic of the control after
      // it; the others show text as it is, and the status wraps.
      style |= SS_LEFT | SS_ENDELLIPSIS | SS_CENTERIMAGE;
      if (c.id != -1) style |= SS_NOPREFIX;
      break;
    case HunterControlKind::Text:
      // The status: a read-only edit that wraps its text, as tall as its
      // lines (placeControls) and given a scroll bar past the most; not a
      // tab stop, yet selectable with the mouse, so that a path can be
      // copied. Read-only, it is drawn on the window's own background.
      cls = "EDIT";
      style |= ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL;
      break;
    case HunterControlKind::Edit:
      cls = "EDIT";
      style |= WS_TABSTOP | ES_AUTOHSCROLL;
      exStyle = WS_EX_CLIENTEDGE;
      break;
    case HunterControlKind::Button:
      cls = "BUTTON";
      style |= WS_TABSTOP | BS_PUSHBUTTON;
      break;
    case HunterControlKind::CheckBox:
      cls = "BUTTON";
      style |= WS_TABSTOP | BS_AUTOCHECKBOX;
      break;
    case HunterControlKind::DropDown:
      cls = "COMBOBOX";
      style |= WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST;
      break;
    case HunterControlKind::TickList:
      // Narrow columns side by side (setTicked sets their width), every
      // entry in sight as the layout sizes it: nothing to scroll to.
      cls = WC_LISTVIEWA;
      style |= WS_TABSTOP | LVS_LIST | LVS_SINGLESEL | LVS_NOSCROLL;
      exStyle = WS_EX_CLIENTEDGE;
      break;
    case HunterControlKind::CandidateList:
      cls = WC_LISTVIEWA;
      style |= WS_TABSTOP | LVS_REPORT | LVS_OWNERDATA | LVS_SINGLESEL | LVS_SHOWSELALWAYS;
      exStyle = WS_EX_CLIENTEDGE;
      break;
    case HunterControlKind::ProgressBar:
      cls = PROGRESS_CLASSA;
      break;
  }
  const HWND control =
      CreateWindowExA(exStyle, cls, c.text, style, 0, 0, 10, 10, parent,
                      reinterpret_cast<HMENU>(static_cast<INT_PTR>(c.id)), instance, nullptr);
  if (control == nullptr) return nullptr;
  if (c.kind == HunterControlKind::DropDown) {
    for (const char* entry : hunterChoices(c.id))
      SendMessageA(control, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry));
  }
  if (c.kind == HunterControlKind::TickList) {
    ListView_SetExtendedListViewStyle(control, LVS_EX_CHECKBOXES);
    int i = 0;
    for (const char* entry : hunterChoices(c.id)) {
      LVITEMA item{};
      item.mask = LVIF_TEXT;
      item.iItem = i++;
      item.pszText = const_cast<char*>(entry);
      SendMessageA(control, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item));
    }
  }
  if (c.kind == HunterControlKind::CandidateList) {
    ListView_SetExtendedListViewStyle(
        control, LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES | LVS_EX_DOUBLEBUFFER);
  }
  return control;
}

// The candidate list view's own keys and wheel, which would scroll it in
// its own way: they move among all the rows instead (CandidateRows).
LRESULT CALLBACK candidateListProc(HWND list, UINT message, WPARAM wParam, LPARAM lParam) {
  const auto previous = reinterpret_cast<WNDPROC>(GetWindowLongPtrA(list, GWLP_USERDATA));
  if (WindowState* state = stateOf(GetParent(list))) {
    CandidateRows& rows = state->services.rows();
    if (message == WM_KEYDOWN && rows.key(wParam)) return 0;
    if (message == WM_MOUSEWHEEL) {
      rows.wheel(GET_WHEEL_DELTA_WPARAM(wParam));
      return 0;
    }
  }
  return CallWindowProcA(previous, list, message, wParam, lParam);
}

void moveControls(HWND window, WindowState& state);

int clientWidth(HWND window) {
  RECT client{};
  GetClientRect(window, &client);
  return client.right;
}
int clientHeight(HWND window) {
  RECT client{};
  GetClientRect(window, &client);
  return client.bottom;
}
// Where the status is in hunterControls() and in layoutHunter's rects.
std::size_t statusSlot() {
  const auto table = hunterControls();
  std::size_t slot = 0;
  while (slot + 1 < table.size() && table[slot].id != IDC_H_STATUS) ++slot;
  return slot;
}

// Places the controls, the status as tall as the lines its text takes at
// its width: the edit wraps the text where it is, and says how many lines
// that made; its width does not follow its height, so one more placing at
// most makes them agree. A text longer than the status shows gets a scroll
// bar, which the edit's lines are counted beside.
// The status edit's keys: a multi-line edit asks the dialog manager for
// every key, so that Tab would stay in it and Esc would close the window
// (the edit posts WM_CLOSE); read-only, it keeps only the arrows and the
// selection, and Tab, Enter and Esc do what they do everywhere else.
LRESULT CALLBACK statusProc(HWND status, UINT message, WPARAM wParam, LPARAM lParam) {
  const auto previous = reinterpret_cast<WNDPROC>(GetWindowLongPtrA(status, GWLP_USERDATA));
  if (message == WM_GETDLGCODE)
    return CallWindowProcA(previous, status, message, wParam, lParam) &
           ~static_cast<LRESULT>(DLGC_WANTALLKEYS | DLGC_WANTTAB | DLGC_WANTCHARS);
  if ((message == WM_KEYDOWN || message == WM_CHAR) &&
      (wParam == VK_ESCAPE || wParam == VK_RETURN || wParam == VK_TAB))
    return 0;
  return CallWindowProcA(previous, status, message, wParam, lParam);
}

void placeControls(HWND window, WindowState& state) {
  const HWND status = GetDlgItem(window, IDC_H_STATUS);
  for (int pass = 0; pass < 3; ++pass) {
    moveControls(window, state);
    int lines = 0;
    if (status != nullptr && GetWindowTextLengthA(status) > 0) {
      lines = static_cast<int>(SendMessageA(status, EM_GETLINECOUNT, 0, 0));
      // The lines the status can show: its height, placed for the lines
      // counted before (the layout gives it what it asks for, as far as the
      // list keeps its least height).
      const int shown = std::min(lines, kMostStatusLines);
      const auto rects = layoutHunter(clientWidth(window), clientHeight(window), state.unit, shown);
      const HunterRect& at = rects[statusSlot()];
      const bool scrolled = lines > at.height / std::max(state.unit, 1);
      ShowScrollBar(status, SB_VERT, scrolled ? TRUE : FALSE);
      if (scrolled) lines = static_cast<int>(SendMessageA(status, EM_GETLINECOUNT, 0, 0));
    }
    if (lines == state.statusLines) break;
    state.statusLines = lines;
  }
}

void moveControls(HWND window, WindowState& state) {
  RECT client{};
  GetClientRect(window, &client);
  const auto rects = layoutHunter(client.right, client.bottom, state.unit, state.statusLines);
  const auto table = hunterControls();
  HDWP moves = BeginDeferWindowPos(static_cast<int>(state.controls.size()));
  for (std::size_t i = 0; i < state.controls.size() && i < rects.size(); ++i) {
    const HunterRect& r = rects[i];
    // A drop-down list's height is that of its open list.
    const int height =
        table[i].kind == HunterControlKind::DropDown ? r.height * kDropRows : r.height;
    // The candidate list leaves its right edge to its scroll bar.
    const int bar = table[i].kind == HunterControlKind::CandidateList
                        ? std::min(GetSystemMetrics(SM_CXVSCROLL), r.width / 2)
                        : 0;
    if (moves != nullptr) {
      moves = DeferWindowPos(moves, state.controls[i], nullptr, r.x, r.y, r.width - bar, height,
                             SWP_NOZORDER | SWP_NOACTIVATE);
    }
    if (bar != 0 && moves != nullptr) {
      moves = DeferWindowPos(moves, state.services.rows().scroll(), nullptr, r.x + r.width - bar,
                             r.y, bar, r.height, SWP_NOZORDER | SWP_NOACTIVATE);
    }
  }
  if (moves != nullptr) EndDeferWindowPos(moves);
  state.services.rows().resized();
}

// The outer size of a window whose client area is `size`.
SIZE outerSize(HunterSize size) {
  RECT rect{0, 0, size.width, size.height};
  // The rectangle grows outwards from the client area, so its left and top turn negative. If the
  // frame takes 8 pixels on each side, a client width of 800 becomes -8 to 808, an outer width of
  // 816.
  AdjustWindowRectEx(&rect, kWindowStyle, FALSE, 0);
  return SIZE{rect.right - rect.left, rect.bottom - rect.top};
}

// Decides which WM_COMMAND messages are commands for the logic. Controls also report focus
// changes, edits and the like through it; of those from a control only a button's click and a
// drop-down list's new choice pass.
bool forwards(const HunterControl* c, WORD code, LPARAM from) {
  if (from == 0) return true;  // a key the dialog manager turned into a command
  if (c == nullptr) return false;
  if (c->kind == HunterControlKind::Button) return code == BN_CLICKED;
  if (c->kind == HunterControlKind::DropDown) return code == CBN_SELCHANGE;
  return false;
}

LRESULT handle(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  WindowState* state = stateOf(window);
  switch (message) {
    case WM_NCCREATE: {
      const auto* create = reinterpret_cast<const CREATESTRUCTA*>(lParam);
      const auto* params = static_cast<const CreateParams*>(create->lpCreateParams);
      auto made = std::make_unique<WindowState>(window, *params);
      SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(made.release()));
      break;
    }
    case WM_CREATE: {
      const HINSTANCE instance = reinterpret_cast<const CREATESTRUCTA*>(lParam)->hInstance;
      for (const HunterControl& c : hunterControls()) {
        const HWND control = makeControl(window, c, instance);
        if (control == nullptr) return -1;
        SendMessageA(control, WM_SETFONT, reinterpret_cast<WPARAM>(state->font), FALSE);
        state->controls.push_back(control);
      }
      state->services.setRelayout([window, state] { placeControls(window, *state); });
      if (const HWND status = GetDlgItem(window, IDC_H_STATUS)) {
        SetWindowLongPtrA(status, GWLP_USERDATA, GetWindowLongPtrA(status, GWLP_WNDPROC));
        SetWindowLongPtrA(status, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(statusProc));
      }
      {
        const HWND list = GetDlgItem(window, IDC_H_CANDIDATES);
        const HWND scroll = CreateWindowExA(
            0, "SCROLLBAR", "", WS_CHILD | WS_VISIBLE | SBS_VERT, 0, 0, 10, 10, window,
            reinterpret_cast<HMENU>(static_cast<INT_PTR>(kCandidateScrollId)), instance, nullptr);
        if (scroll == nullptr) return -1;
        state->services.rows().attach(list, scroll);
        SetWindowLongPtrA(list, GWLP_USERDATA, GetWindowLongPtrA(list, GWLP_WNDPROC));
        SetWindowLongPtrA(list, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(candidateListProc));
      }
      placeControls(window, *state);
      return 0;
    }
    case WM_VSCROLL:
      if (state != nullptr && reinterpret_cast<HWND>(lParam) == state->services.rows().scroll()) {
        state->services.rows().scrolled(LOWORD(wParam));
        return 0;
      }
      break;
    case WM_SIZE:
      if (state != nullptr && !state->controls.empty()) placeControls(window, *state);
      return 0;
    case WM_GETMINMAXINFO:
      if (state != nullptr) {
        SIZE least = outerSize(hunterMinimumSize(state->unit));
        RECT work{};
        if (SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0)) {
          least.cx = std::min<LONG>(least.cx, work.right - work.left);
          least.cy = std::min<LONG>(least.cy, work.bottom - work.top);
        }
        auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
        info->ptMinTrackSize = POINT{least.cx, least.cy};
        return 0;
      }
      break;
    case WM_COMMAND:
      if (state != nullptr) {
        int id = LOWORD(wParam);
        // Esc, which the dialog manager reports as IDCANCEL, is Cancel.
        if (id == IDCANCEL && lParam == 0) id = IDC_H_CANCEL;
        // Enter, which the dialog manager reports as IDOK, in one of the
        // value fields is that field's command.
        if (id == IDOK && lParam == 0) {
          const HWND focused = GetFocus();
          if (focused == GetDlgItem(window, IDC_H_VALUE)) id = IDC_H_VALUE;
          if (focused == GetDlgItem(window, IDC_H_WRITE_VALUE)) id = IDC_H_WRITE_VALUE;
        }
        if (forwards(findHunterControl(id), HIWORD(wParam), lParam)) state->logic.command(id);
        return 0;
      }
      break;
    case WM_NEXTDLGCTL: {
      // The dialog manager's way to move the focus (a label's mnemonic
      // moves it to the control after the label), which only a dialog's own
      // procedure would carry out.
      HWND next = reinterpret_cast<HWND>(wParam);
      if (LOWORD(lParam) == FALSE) next = GetNextDlgTabItem(window, GetFocus(), wParam != 0);
      if (next != nullptr) {
        SetFocus(next);
        if (SendMessageA(next, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL)
          SendMessageA(next, EM_SETSEL, 0, -1);
      }
      return 0;
    }
    case WM_NOTIFYFORMAT:
      return NFR_ANSI;
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lParam);
      if (state != nullptr && header->idFrom == IDC_H_CANDIDATES &&
          header->code == LVN_GETDISPINFOA) {
        auto* info = reinterpret_cast<NMLVDISPINFOA*>(lParam);
        if ((info->item.mask & LVIF_TEXT) && info->item.pszText != nullptr &&
            info->item.cchTextMax > 0) {
          state->cell = info->item.iSubItem < kFirstColumn
                            ? std::string()
                            : state->logic.cellText(state->services.rows().rowOf(info->item.iItem),
                                                    info->item.iSubItem - kFirstColumn);
          lstrcpynA(info->item.pszText, state->cell.c_str(), info->item.cchTextMax);
        }
        return 0;
      }
      if (state != nullptr && header->idFrom == IDC_H_CANDIDATES && header->code == LVN_KEYDOWN &&
          reinterpret_cast<const NMLVKEYDOWN*>(lParam)->wVKey == VK_F5) {
        state->logic.refreshNow();
        return 0;
      }
      if (state != nullptr && header->idFrom == IDC_H_CANDIDATES &&
          header->code == LVN_ITEMACTIVATE) {
        const auto* activate = reinterpret_cast<const NMITEMACTIVATE*>(lParam);
        if (activate->iItem >= 0)
          state->logic.activateRow(state->services.rows().rowOf(activate->iItem));
        return 0;
      }
      if (state != nullptr && header->idFrom == IDC_H_CANDIDATES &&
          header->code == LVN_ITEMCHANGED) {
        const auto* change = reinterpret_cast<const NMLISTVIEW*>(lParam);
        if ((change->uChanged & LVIF_STATE) && (change->uNewState & LVIS_SELECTED))
          state->services.rows().itemSelected(change->iItem);
        return 0;
      }
      break;
    }
    case WM_SETCURSOR:
      // Over a window whose step works, the pointer says so; the window
      // still takes clicks (Cancel).
      if (state != nullptr && state->logic.running() && LOWORD(lParam) == HTCLIENT) {
        SetCursor(LoadCursorA(nullptr, IDC_APPSTARTING));
        return TRUE;
      }
      break;
    case WM_CLOSE:
      if (state != nullptr) {
        state->logic.close();
        return 0;
      }
      break;
    case kDestroyMessage:
      DestroyWindow(window);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    case WM_NCDESTROY:
      delete state;
      SetWindowLongPtrA(window, GWLP_USERDATA, 0);
      break;
    default:
      break;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

// Stops every C++ exception here, since none may unwind through the system code that calls a
// window procedure.
LRESULT CALLBACK hunterWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  try {
    return handle(window, message, wParam, lParam);
  } catch (...) {
    // Only running out of memory while the window is set up can get here
    // (the logic's commands throw nothing): the window is not created.
    if (message == WM_NCCREATE) return FALSE;
    if (message == WM_CREATE) return -1;
    return 0;
  }
}

}  // namespace

HWND createHunterWindow(HINSTANCE instance, HuntPort& port, const std::string& huntsFolder,
                        const HunterPlatform& platform, int show) {
  INITCOMMONCONTROLSEX controls{};
  controls.dwSize = sizeof controls;
  controls.dwICC = ICC_LISTVIEW_CLASSES | ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES;
  InitCommonControlsEx(&controls);

  WNDCLASSEXA existing{};
  existing.cbSize = sizeof existing;
  if (!GetClassInfoExA(instance, kClassName, &existing)) {
    WNDCLASSEXA cls{};
    cls.cbSize = sizeof cls;
    cls.lpfnWndProc = hunterWindowProc;
    cls.hInstance = instance;
    cls.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(IDI_HUNTER));
    cls.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    cls.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    cls.lpszClassName = kClassName;
    if (!RegisterClassExA(&cls)) return nullptr;
  }

  // The system's message font, made once for every window of the process,
  // and the line height everything is measured in.
  static const HFONT font = [] {
    NONCLIENTMETRICSA metrics{};
    metrics.cbSize = sizeof metrics;
    if (!SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0))
      return static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    const HFONT made = CreateFontIndirectA(&metrics.lfMessageFont);
    return made != nullptr ? made : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  }();
  int unit = 16;
  if (const HDC dc = GetDC(nullptr)) {
    const HGDIOBJ old = SelectObject(dc, font);
    TEXTMETRICA text{};
    if (GetTextMetricsA(dc, &text)) unit = text.tmHeight;
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
  }
  const CreateParams params{&port, &huntsFolder, &platform, font, unit};
  SIZE size = outerSize(hunterDefaultSize(unit));
  // Within the screen's work area, whatever its scale.
  RECT work{};
  if (SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0)) {
    size.cx = std::min<LONG>(size.cx, work.right - work.left);
    size.cy = std::min<LONG>(size.cy, work.bottom - work.top);
  }
  const HWND window = CreateWindowExA(0, kClassName, kHunterCaption, kWindowStyle, CW_USEDEFAULT,
                                      CW_USEDEFAULT, size.cx, size.cy, nullptr, nullptr, instance,
                                      const_cast<CreateParams*>(&params));
  if (window == nullptr) return nullptr;
  ShowWindow(window, show);
  UpdateWindow(window);
  if (WindowState* state = stateOf(window)) state->logic.open();
  return window;
}

// The pointer is valid until the window is destroyed. The window has to be a hunter window,
// because its user data is taken to be a WindowState.
HunterWindow* hunterLogicOf(HWND window) {
  WindowState* state = stateOf(window);
  return state == nullptr ? nullptr : &state->logic;
}

int runHunterLoop(HWND window) {
  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0) > 0) {
    // IsWindow is asked each time because the window can be gone while messages for the thread
    // still arrive.
    if (IsWindow(window) && IsDialogMessageA(window, &message)) continue;
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  return static_cast<int>(message.wParam);
}

}  // namespace vantrel
