// The real hunter window, created by createHunterWindow over the fake hunt of
// tests/ui and driven through its controls with messages: typed text, chosen
// entries, clicked buttons, the virtual list read back through the control
// itself. The boxes and file dialogs are replaced by a script; everything
// else is the platform's. Then vantrel-hunter.exe itself, started and closed.
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which they need.
#include <commctrl.h>
#include <commdlg.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tests/ui/hunter_fakes.h"
#include "tests/win32/win32_test_util.h"
#include "ui/hunter_controls.h"
#include "ui/hunter_library_port.h"
#include "ui/hunter_window.h"
#include "ui/win32/hunter_win32_window.h"

namespace vantrel {
namespace {

using testing::FakeHuntPort;
using testing::TempDir;

// The value doubles as the entry's position in the test drop-down, which the combo box messages
// take as a plain number, so the order of TestChoice has to match the order of the entries.
int index(TestChoice c) { return static_cast<int>(c); }
void savePicture(HWND window, const std::string& path);

// Drops what a destroyed window left in the thread's queue (its WM_QUIT).
void drainQueue() {
  MSG message;
  // No filter is given, so a WM_QUIT is taken out too. Nothing is dispatched: a quit left behind
  // would reach the next test that reads messages on this thread.
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
  }
}

std::string className(HWND window) {
  char name[64] = {};
  GetClassNameA(window, name, sizeof name);
  return name;
}

std::string windowText(HWND window) {
  // The length leaves out the terminator, hence the extra byte, and may be larger than the real
  // text, so the string is cut to what GetWindowTextA copied. For "97" the length is 2, the buffer
  // 3 and the result 2 characters.
  const int length = GetWindowTextLengthA(window);
  std::string text(static_cast<std::size_t>(std::max(length, 0)) + 1, '\0');
  text.resize(static_cast<std::size_t>(
      std::max(GetWindowTextA(window, text.data(), static_cast<int>(text.size())), 0)));
  return text;
}

// The height of a line of the window's font in `control`.
int lineHeight(HWND control) {
  const HDC dc = GetDC(control);
  // A fresh device context has the system font selected, not the control's, so the metrics would
  // be wrong without this. The old font goes back before the context is released.
  const HGDIOBJ old =
      SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageA(control, WM_GETFONT, 0, 0)));
  TEXTMETRICA metrics{};
  GetTextMetricsA(dc, &metrics);
  SelectObject(dc, old);
  ReleaseDC(control, dc);
  return metrics.tmHeight;
}

// The list's columns: the window's column N is the list's N + 1, after an
// empty one of no width that lets the offsets line up on the right.
constexpr int kFirstColumn = 1;

// The text the list shows at a row and column, asked of the control, which
// asks the window (LVN_GETDISPINFO) as it does when it paints.
std::string cell(HWND list, int row, int column) {
  char text[256] = {};
  LVITEMA item{};
  // Columns are counted as the window counts them, so 0 is the offset column and not the empty
  // one. The buffer starts zeroed and holds 255 characters; a longer text comes back cut.
  item.iSubItem = column + kFirstColumn;
  item.pszText = text;
  item.cchTextMax = sizeof text;
  SendMessageA(list, LVM_GETITEMTEXTA, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
  return text;
}

std::string columnTitle(HWND list, int column) {
  char text[64] = {};
  LVCOLUMNA c{};
  c.mask = LVCF_TEXT;
  c.pszText = text;
  c.cchTextMax = sizeof text;
  // A column that does not exist gives "(none)", which a failing test can tell from a column whose
  // title is empty.
  if (!SendMessageA(list, LVM_GETCOLUMNA, static_cast<WPARAM>(column + kFirstColumn),
                    reinterpret_cast<LPARAM>(&c)))
    return "(none)";
  return text;
}

// Each test gets a new window over the fake port, with boxes and file dialogs answered from the
// members below. The destructor's body takes the window down before the members that those answers
// use are destroyed.
class HunterWin32WindowTest : public ::testing::Test {
 public:
  HunterWin32WindowTest() {
    // What the fake reports as found. The third row has a 64-bit offset and a 64-bit value, 19
    // digits each, to try the columns' width; the three encodings show up in the count of
    // encodings.
    port.stepRows = {
        FakeHuntPort::row(16, Encoding::U16le, 97), FakeHuntPort::row(16, Encoding::I16le, 97),
        FakeHuntPort::row(6732855642104355448u, Encoding::U64le, 6732855642104355448u)};
    platform.messageBox = [this](HWND, const char* text, const char*, UINT type) {
      boxes.push_back(text);
      // A question gets Yes and a plain box OK, so no test waits for a person. The texts pile up
      // in boxes, and tests check that list both for the box they expect and for none having come.
      return (type & MB_YESNO) ? IDYES : IDOK;
    };
    platform.getSaveFileName = [this](OPENFILENAMEA* r) -> BOOL {
      saveFlags = r->Flags;
      const std::string path = dir.file("export.txt");
      // The dialog hands its answer back in the caller's buffer, so the path is copied there with
      // its terminator, which is the + 1.
      std::memcpy(r->lpstrFile, path.c_str(), path.size() + 1);
      return TRUE;
    };
    platform.getOpenFileName = [this](OPENFILENAMEA* r) -> BOOL {
      // lpstrFile is both the name the dialog starts with and the place for the answer, so the
      // start has to be read before the copy below overwrites it.
      openStartedAt = r->lpstrFile;
      // FALSE is what the real dialog returns when it is cancelled; the buffer then stays as it
      // was.
      if (openAnswer.empty()) return FALSE;
      std::memcpy(r->lpstrFile, openAnswer.c_str(), openAnswer.size() + 1);
      return TRUE;
    };
    // The result is not checked here, because a fatal assertion cannot leave a constructor. Each
    // test of this fixture therefore begins by asserting that window is not null.
    window = createHunterWindow(GetModuleHandleA(nullptr), port, dir.file("hunts"), platform,
                                SW_SHOWNORMAL);
  }
  ~HunterWin32WindowTest() override {
    // The test of the close box has already destroyed the window by the time this runs.
    if (IsWindow(window)) DestroyWindow(window);
    drainQueue();
  }
  HWND item(int id) const { return GetDlgItem(window, id); }
  // Replaces the field's whole text at once and leaves the focus where it is, so tests that depend
  // on the focus set it themselves.
  void type(int id, const char* text) { SetWindowTextA(item(id), text); }
  // Sent, not posted: the call returns only after the button's command has been handled, so the
  // next line can check the outcome. For a step that is held, that means after it has been
  // cancelled.
  void click(int id) { SendMessageA(item(id), BM_CLICK, 0, 0); }
  void choose(int id, int index) {
    // CB_SETCURSEL changes the selection without telling the parent, so the notification a
    // person's choice would cause is sent by hand after it. Without it the window would not learn
    // of the new choice.
    SendMessageA(item(id), CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    SendMessageA(window, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(item(id)));
  }
  // The list is given only the rows in sight, as the test with a billion rows shows, so this
  // equals the number of candidates only while they all fit.
  int rows() const { return ListView_GetItemCount(item(IDC_H_CANDIDATES)); }
  // A key as the program's loop hands it to the dialog manager, to the
  // control with the focus.
  bool key(UINT message, WPARAM code) {
    // GetFocus is null when no window of this thread has the keyboard focus; the key then goes to
    // the window itself.
    const HWND focused = GetFocus() != nullptr ? GetFocus() : window;
    // Alt held: bit 29 of a system key's lParam.
    const LPARAM flags = message == WM_SYSCHAR || message == WM_SYSKEYDOWN ? (1 << 29) | 1 : 1;
    MSG m{focused, message, code, flags, 0, {}};
    // The dialog manager deals with Tab, Enter, Esc and mnemonics here and dispatches the message
    // itself. True means it was processed, so the caller must not dispatch it again.
    return IsDialogMessageA(window, &m) != FALSE;
  }
  // Alt+letter: the control with that mnemonic.
  bool alt(char letter) { return key(WM_SYSCHAR, static_cast<WPARAM>(letter)); }
  void picture(const char* name);

  TempDir dir;
  FakeHuntPort port;
  HunterPlatform platform;
  std::vector<std::string> boxes;
  DWORD saveFlags = 0;
  std::string openAnswer;  // what the open-file dialog answers; empty: cancelled
  std::string openStartedAt;
  HWND window = nullptr;
};

// Walks the control table and checks that each entry became a control of the matching window
// class, then checks the first state of the window and how it lays itself out at three sizes.
TEST_F(HunterWin32WindowTest, ControlsAreTheTableInAResizableWindow) {
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(windowText(window), "Vantrel Hunter");
  const LONG style = GetWindowLongA(window, GWL_STYLE);
  EXPECT_TRUE(style & WS_THICKFRAME);
  EXPECT_TRUE(style & WS_MAXIMIZEBOX);
  for (const HunterControl& c : hunterControls()) {
    // An id of -1 is no id to look a control up by, so these entries are left out.
    if (c.id == -1) continue;
    // Adds the id to any failure below, which would otherwise not say which control was meant.
    SCOPED_TRACE(c.id);
    const HWND control = item(c.id);
    ASSERT_NE(control, nullptr);
    const char* expected = "";
    switch (c.kind) {
      case HunterControlKind::Label:
        expected = "Static";
        break;
      case HunterControlKind::Text:
      case HunterControlKind::Edit:
        expected = "Edit";
        break;
      case HunterControlKind::Button:
      case HunterControlKind::CheckBox:
        expected = "Button";
        // Window text comes back with its ampersands, so the mnemonics are compared along with the
        // words.
        EXPECT_EQ(windowText(control), c.text);
        break;
      case HunterControlKind::DropDown:
        expected = "ComboBox";
        EXPECT_EQ(SendMessageA(control, CB_GETCOUNT, 0, 0),
                  static_cast<LRESULT>(hunterChoices(c.id).size()));
        break;
      case HunterControlKind::TickList:
      case HunterControlKind::CandidateList:
        expected = "SysListView32";
        break;
      case HunterControlKind::ProgressBar:
        expected = "msctls_progress32";
        break;
    }
    EXPECT_EQ(className(control), expected);
  }
  // With LVS_OWNERDATA the list stores no texts and asks the window for each one it needs, which
  // is what makes very long hunts possible.
  EXPECT_TRUE(GetWindowLongA(item(IDC_H_CANDIDATES), GWL_STYLE) & LVS_OWNERDATA);
  // Every encoding, by the vocabulary's names, the text ones last.
  EXPECT_EQ(ListView_GetItemCount(item(IDC_H_ENCODING_LIST)), kEncodingCount);
  // These two entries sit at the position of their enum value. To find the entry of another
  // encoding, go through listEntryOf, as the keyboard test does for u8.
  for (const int last : {kEncodingCount - 2, kEncodingCount - 1}) {
    char name[32] = {};
    LVITEMA entry{};
    entry.iSubItem = 0;
    entry.pszText = name;
    entry.cchTextMax = sizeof name;
    SendMessageA(item(IDC_H_ENCODING_LIST), LVM_GETITEMTEXTA, static_cast<WPARAM>(last),
                 reinterpret_cast<LPARAM>(&entry));
    EXPECT_STREQ(name, encodingName(static_cast<Encoding>(last)));
  }
  EXPECT_EQ(IsDlgButtonChecked(window, IDC_H_BACKUP), BST_CHECKED);
  EXPECT_FALSE(IsWindowEnabled(item(IDC_H_CANCEL)));
  EXPECT_FALSE(IsWindowEnabled(item(IDC_H_NEXT)));
  EXPECT_EQ(GetFocus(), item(IDC_H_FILE)) << "the focus starts in File";
  // Within the screen's work area.
  RECT work{}, frame{};
  SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
  GetWindowRect(window, &frame);
  EXPECT_LE(frame.bottom - frame.top, work.bottom - work.top);
  // The status: read-only text that wraps, out of the tab order.
  const LONG statusStyle = GetWindowLongA(item(IDC_H_STATUS), GWL_STYLE);
  EXPECT_TRUE(statusStyle & ES_MULTILINE);
  EXPECT_TRUE(statusStyle & ES_READONLY);
  EXPECT_FALSE(statusStyle & ES_AUTOHSCROLL) << "it wraps";
  EXPECT_FALSE(statusStyle & WS_TABSTOP);
  {
    const HWND ticks = item(IDC_H_ENCODING_LIST);
    RECT last{}, inside{};
    // Both rectangles are in the list's client coordinates, so right and bottom can be compared
    // directly.
    ASSERT_TRUE(ListView_GetItemRect(ticks, kEncodingCount - 1, &last, LVIR_BOUNDS));
    GetClientRect(ticks, &inside);
    EXPECT_LE(last.right, inside.right) << "every encoding in sight";
    EXPECT_LE(last.bottom, inside.bottom);
  }

  picture("win32-first-view.bmp");

  // A larger window gives its room to the list.
  RECT before{}, after{};
  GetWindowRect(item(IDC_H_CANDIDATES), &before);
  RECT outer{};
  GetWindowRect(window, &outer);
  // The position arguments are ignored because of SWP_NOMOVE; only the size changes. The list must
  // grow by exactly these 120 and 90 pixels, so no other control may take a share of them.
  SetWindowPos(window, nullptr, 0, 0, outer.right - outer.left + 120, outer.bottom - outer.top + 90,
               SWP_NOMOVE | SWP_NOZORDER);
  GetWindowRect(item(IDC_H_CANDIDATES), &after);
  EXPECT_EQ((after.right - after.left) - (before.right - before.left), 120);
  EXPECT_EQ((after.bottom - after.top) - (before.bottom - before.top), 90);

  // At its least size the tick list still shows every encoding.
  SetWindowPos(window, nullptr, 0, 0, 1, 1, SWP_NOMOVE | SWP_NOZORDER);
  // The 1 by 1 asked for above is raised to the window's own minimum while SetWindowPos runs, so
  // what follows is measured at that least size.
  const HWND ticks = item(IDC_H_ENCODING_LIST);
  RECT last{}, inside{};
  ASSERT_TRUE(ListView_GetItemRect(ticks, kEncodingCount - 1, &last, LVIR_BOUNDS));
  GetClientRect(ticks, &inside);
  EXPECT_LE(last.right, inside.right) << "every encoding in sight at the least width";
  EXPECT_LE(last.bottom, inside.bottom);
}

// A status longer than two lines grows to show every line; one longer than
// the status's most lines scrolls, whole.
TEST_F(HunterWin32WindowTest, ALongStatusIsShownWhole) {
  ASSERT_NE(window, nullptr);
  // The path has 78 characters (9 + 60 + 9), and the status names it twice, once for the file and
  // once for its backup.
  const std::string path = "C:\\saves\\" + std::string(60, 'd') + "\\save.dat";
  type(IDC_H_FILE, path.c_str());
  type(IDC_H_VALUE, "97");
  click(IDC_H_NEW);
  ASSERT_TRUE(boxes.empty()) << boxes.front();
  const HWND status = item(IDC_H_STATUS);
  // The status's height before the write, kept to show afterwards that it has grown.
  RECT two{};
  GetClientRect(status, &two);
  // The checksums the fake says it kept; the status is expected to join them with "and".
  port.checksums = {"the CRC-32 (little-endian) at 60 (0x3c) over 0..59",
                    "the Adler-32 (big-endian) at 64 (0x40) over 0..63"};
  // Write acts on the selected rows. The first pair of flags is the new state, the second says
  // which bits to change.
  ListView_SetItemState(item(IDC_H_CANDIDATES), 0, LVIS_SELECTED | LVIS_FOCUSED,
                        LVIS_SELECTED | LVIS_FOCUSED);
  type(IDC_H_WRITE_VALUE, "9999");
  click(IDC_H_WRITE);
  ASSERT_TRUE(boxes.empty()) << boxes.front();
  const std::string said = "Wrote 9999 at 0x10 as u16le into " + path +
                           "; kept the CRC-32 (little-endian) at 60 (0x3c) over 0..59 and the "
                           "Adler-32 (big-endian) at 64 (0x40) over 0..63; the old file is kept "
                           "as " +
                           path + ".bak.";
  EXPECT_EQ(windowText(status), said);
  // For a multiline edit this counts lines as they are wrapped on screen, not line breaks in the
  // text.
  const int lines = static_cast<int>(SendMessageA(status, EM_GETLINECOUNT, 0, 0));
  EXPECT_GT(lines, 2);
  // Fatal, because the checks after it hold only while the text still fits without scrolling.
  ASSERT_LE(lines, kMostStatusLines);
  RECT shown{};
  GetClientRect(status, &shown);
  EXPECT_GE(shown.bottom, lines * lineHeight(status)) << "every line in sight";
  EXPECT_GT(shown.bottom, two.bottom);
  EXPECT_FALSE(GetWindowLongA(status, GWL_STYLE) & WS_VSCROLL) << "no scroll bar for it";
  picture("win32-long-status.bmp");
  // Clicked into, the status keeps neither Esc (which would close the
  // window) nor Tab (which moves on).
  SetFocus(status);
  EXPECT_TRUE(key(WM_KEYDOWN, VK_ESCAPE));
  // A multiline edit would ask for the close with a posted message, so the queue is worked off
  // before the window is looked at. Checked straight away, the window would still be there either
  // way.
  MSG posted;
  while (PeekMessageA(&posted, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&posted);
  ASSERT_TRUE(IsWindow(window)) << "Esc in the status closed the window";
  EXPECT_TRUE(IsWindowVisible(window));
  SetFocus(status);
  EXPECT_TRUE(key(WM_KEYDOWN, VK_TAB));
  EXPECT_NE(GetFocus(), status) << "Tab stayed in the status";

  // Ten times as long: as many lines as the status has, and a scroll bar.
  std::string longer = "C:\\saves";
  // Ten folders of 61 characters each, with the backslash: 8 + 610 + 9 gives 627 characters, and
  // the status names the path twice.
  for (int i = 0; i < 10; ++i) longer += "\\" + std::string(60, 'e');
  longer += "\\save.dat";
  // Set before Next, since this is what the fake reports as left after the step; the write below
  // needs row 0 to exist.
  port.stepRows = {FakeHuntPort::row(16, Encoding::U16le, 9999)};
  type(IDC_H_FILE, longer.c_str());
  type(IDC_H_VALUE, "9999");
  click(IDC_H_NEXT);
  type(IDC_H_WRITE_VALUE, "1");
  ListView_SetItemState(item(IDC_H_CANDIDATES), 0, LVIS_SELECTED | LVIS_FOCUSED,
                        LVIS_SELECTED | LVIS_FOCUSED);
  click(IDC_H_WRITE);
  ASSERT_TRUE(boxes.empty()) << boxes.front();
  EXPECT_NE(windowText(status).find(longer + ".bak."), std::string::npos) << "whole";
  EXPECT_GT(SendMessageA(status, EM_GETLINECOUNT, 0, 0), kMostStatusLines);
  EXPECT_TRUE(GetWindowLongA(status, GWL_STYLE) & WS_VSCROLL);
  RECT most{};
  GetClientRect(status, &most);
  EXPECT_GE(most.bottom, kMostStatusLines * lineHeight(status));
}

// A whole hunt from the keyboard alone, as the program's loop hands keys to
// the dialog manager: Alt+letter for every button, Enter in the value
// fields, Esc for Cancel.
TEST_F(HunterWin32WindowTest, AWholeHuntFromTheKeyboard) {
  ASSERT_NE(window, nullptr);
  ASSERT_EQ(GetFocus(), item(IDC_H_FILE));
  type(IDC_H_FILE, "C:\\saves\\save.dat");
  // The alignment is given as an entry's position, found by choiceOfAlign; it comes back as the
  // final 2 of the start call below.
  choose(IDC_H_ALIGN, choiceOfAlign(2));
  EXPECT_TRUE(alt('v'));
  EXPECT_EQ(GetFocus(), item(IDC_H_TEST))
      << "Alt+V: the test of Value, not " << className(GetFocus()) << " "
      << GetDlgCtrlID(GetFocus());
  // Alt+V ended on the test drop-down, so the value field is focused by hand. The check further
  // down expects to find the focus there after New hunt.
  SetFocus(item(IDC_H_VALUE));
  type(IDC_H_VALUE, "97");
  EXPECT_TRUE(alt('n'));  // New hunt
  ASSERT_TRUE(boxes.empty()) << boxes.front();
  ASSERT_FALSE(port.calls.empty());
  // The fake logs calls as text: start, the file, the value, the encodings joined by commas, the
  // alignment. The first entry is compared, as the window makes further calls after it.
  EXPECT_EQ(port.calls.front(),
            "start C:\\saves\\save.dat 97 " + encodingNames(kAllEncodings, ",") + " 2");
  const HWND list = item(IDC_H_CANDIDATES);
  EXPECT_EQ(rows(), 3);
  // Columns 0 to 2 are the offset, the offset in hex and the encoding. From 3 on there is one
  // column for each step, then Now, so Now moves right with every step: column 4 after one step, 6
  // after three.
  EXPECT_EQ(columnTitle(list, 3), "Step 1");
  EXPECT_EQ(columnTitle(list, 4), "Now");
  EXPECT_EQ(cell(list, 2, 0), "6732855642104355448");
  EXPECT_EQ(cell(list, 2, 1), "0x5d6fe888c79d5a78");
  EXPECT_EQ(cell(list, 2, 3), "6732855642104355448");
  // The offsets line up on the right, and their column holds a 64-bit one.
  LVCOLUMNA offsets{};
  offsets.mask = LVCF_FMT | LVCF_WIDTH;
  ASSERT_TRUE(SendMessageA(list, LVM_GETCOLUMNA, kFirstColumn, reinterpret_cast<LPARAM>(&offsets)));
  // fmt can carry other bits, so only the justification is compared. A list view keeps its column
  // 0 left-aligned whatever it is told, which is why the offsets are not put there.
  EXPECT_EQ(offsets.fmt & LVCFMT_JUSTIFYMASK, LVCFMT_RIGHT);
  EXPECT_GE(offsets.cx, ListView_GetStringWidth(list, "6732855642104355448"));
  EXPECT_EQ(windowText(item(IDC_H_COUNT)), "3 candidates left in 3 encodings");
  picture("win32-long-values.bmp");
  EXPECT_EQ(SendMessageA(item(IDC_H_TEST), CB_GETCURSEL, 0, 0), index(TestChoice::Value))
      << "the test stays";
  EXPECT_EQ(GetFocus(), item(IDC_H_VALUE)) << "the value field, empty, for the next step";
  EXPECT_EQ(windowText(item(IDC_H_VALUE)), "");
  const HWND bar = item(IDC_H_PROGRESS);
  // With FALSE, PBM_GETRANGE returns the upper limit, so equality means that the bar is full.
  EXPECT_EQ(SendMessageA(bar, PBM_GETPOS, 0, 0), SendMessageA(bar, PBM_GETRANGE, FALSE, 0));

  // The next snapshot: the value went up by 3. Enter in the value field.
  port.stepRows = {FakeHuntPort::row(16, Encoding::U16le, 100)};
  type(IDC_H_FILE, "C:\\saves\\save2.dat");
  choose(IDC_H_TEST, index(TestChoice::UpBy));
  SetFocus(item(IDC_H_VALUE));
  type(IDC_H_VALUE, "3");
  EXPECT_TRUE(key(WM_KEYDOWN, VK_RETURN));
  // The step's own call is the last but one, because the window makes one more call after it.
  EXPECT_EQ(port.calls[port.calls.size() - 2], "next C:\\saves\\save2.dat up:3");
  EXPECT_EQ(rows(), 1);
  EXPECT_EQ(windowText(item(IDC_H_STEP)), "Step 2: up by 3, on C:\\saves\\save2.dat");
  EXPECT_EQ(cell(list, 0, 3), "97");
  EXPECT_EQ(cell(list, 0, 4), "100");
  EXPECT_TRUE(IsWindowEnabled(item(IDC_H_UNDO)));

  // An impossible New hunt (u8 alone, 300) keeps the hunt as it was.
  choose(IDC_H_ENCODINGS, static_cast<int>(EncodingsChoice::None));
  // None has cleared the ticks, so this leaves u8 alone. Its largest value is 255, and 300 cannot
  // fit.
  ListView_SetCheckState(item(IDC_H_ENCODING_LIST), listEntryOf(Encoding::U8), TRUE);
  choose(IDC_H_TEST, index(TestChoice::Value));
  type(IDC_H_VALUE, "300");
  const std::size_t calls = port.calls.size();
  EXPECT_TRUE(alt('n'));
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].find("300 does not fit in any of the encodings chosen (u8)"),
            std::string::npos)
      << boxes[0];
  // Emptied so that the later checks for no boxes speak only of what comes after this point.
  boxes.clear();
  // The count has not moved, so the value was turned down by the window before the port was asked
  // for anything.
  EXPECT_EQ(port.calls.size(), calls);
  EXPECT_EQ(rows(), 1);
  EXPECT_EQ(windowText(item(IDC_H_STEP)), "Step 2: up by 3, on C:\\saves\\save2.dat");

  // Write goes into the last step's file, whatever File holds.
  type(IDC_H_FILE, "C:\\elsewhere.dat");
  ListView_SetItemState(list, 0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  type(IDC_H_WRITE_VALUE, "9999");
  EXPECT_TRUE(alt('k'));  // Keep a backup unticked
  // The box was ticked when the window opened, so a single Alt+K unticks it.
  EXPECT_EQ(IsDlgButtonChecked(window, IDC_H_BACKUP), BST_UNCHECKED);
  EXPECT_TRUE(alt('w'));
  ASSERT_TRUE(boxes.empty()) << boxes.front();
  ASSERT_EQ(port.writes.size(), 1u);
  EXPECT_EQ(port.writes[0].file, "C:\\saves\\save2.dat");
  // One selected row gives one place: offset 16, read as u16le.
  EXPECT_EQ(port.writes[0].places, (std::vector<HuntPlace>{{16, Encoding::U16le}}));
  EXPECT_FALSE(port.writes[0].backup);
  EXPECT_EQ(windowText(item(IDC_H_STATUS)),
            "Wrote 9999 at 0x10 as u16le into C:\\saves\\save2.dat; no checksum was found to "
            "keep; no backup kept.");
  EXPECT_EQ(ListView_GetNextItem(list, -1, LVNI_SELECTED), 0) << "the row stays selected";

  // Alt+T, Write to...: the file asked for, the same write into it.
  openAnswer = "C:\\copies\\copy.dat";
  // The answer has to be set before this key, since an empty one makes the scripted dialog act as
  // cancelled. Value, selection and backup choice carry over from the first write.
  EXPECT_TRUE(alt('t'));
  ASSERT_TRUE(boxes.empty()) << boxes.front();
  ASSERT_EQ(port.writes.size(), 2u);
  EXPECT_EQ(port.writes[1].file, "C:\\copies\\copy.dat");
  EXPECT_EQ(port.writes[1].places, port.writes[0].places);
  EXPECT_EQ(openStartedAt, "C:\\saves\\save2.dat") << "the chooser starts at the last step's file";
  EXPECT_EQ(windowText(item(IDC_H_STATUS)),
            "Wrote 9999 at 0x10 as u16le into C:\\copies\\copy.dat; no checksum was found to "
            "keep; no backup kept.");

  // Export, stopped with Esc while it works; then Esc with nothing running
  // does nothing.
  port.holdUntilCancelled = true;
  // Alt+E does not return until the export has ended, so Esc must come from another thread. It
  // waits up to 10 seconds (2000 times 5 ms) for the fake to be holding; a key posted earlier
  // could arrive with nothing to cancel.
  std::thread person([&] {
    for (int i = 0; i < 2000 && !port.holding; ++i) Sleep(5);
    PostMessageA(list, WM_KEYDOWN, VK_ESCAPE, 1);
  });
  EXPECT_TRUE(alt('e'));
  // The thread uses this test's locals by reference, so it must have ended before they go out of
  // scope.
  person.join();
  EXPECT_TRUE(port.exports.empty());
  EXPECT_EQ(windowText(item(IDC_H_STATUS)),
            "Export cancelled; nothing was written to " + dir.file("export.txt") + ".");
  EXPECT_TRUE(saveFlags & OFN_OVERWRITEPROMPT) << "an existing report is replaced only when asked";
  picture("win32-export-cancelled.bmp");
  key(WM_KEYDOWN, VK_ESCAPE);
  EXPECT_TRUE(IsWindow(window)) << "Esc does not close the window";
  EXPECT_TRUE(boxes.empty());
}

// Looks at the window from a second thread while a step is held on the first, then cancels the
// step and checks that the hunt is as it was before.
TEST_F(HunterWin32WindowTest, AHeldStepKeepsTheWindowAnsweringAndCancelStopsIt) {
  ASSERT_NE(window, nullptr);
  type(IDC_H_FILE, "C:\\saves\\save.dat");
  type(IDC_H_VALUE, "97");
  click(IDC_H_NEW);
  ASSERT_EQ(rows(), 3);
  type(IDC_H_VALUE, "98");

  port.holdUntilCancelled = true;
  // Each starts at the value that fails its check, so a measurement that was never made cannot
  // pass. They are atomic because the other thread writes them.
  std::atomic<bool> answered{false}, hung{true}, cancelEnabled{false}, nextEnabled{true};
  std::thread person([&] {
    for (int i = 0; i < 2000 && !port.holding; ++i) Sleep(5);
    // The system's hang check, from another thread, as Windows sends it.
    DWORD_PTR result = 0;
    // This succeeds only if the window's thread takes messages while the step is running. A thread
    // that does not gives 0 after 2 seconds at most, so the test itself does not hang.
    answered = SendMessageTimeoutA(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 2000, &result) != 0;
    hung = IsHungAppWindow(window) != FALSE;
    cancelEnabled = IsWindowEnabled(item(IDC_H_CANCEL)) != FALSE;
    nextEnabled = IsWindowEnabled(item(IDC_H_NEXT)) != FALSE;
    // Posted last, after the four measurements, because it ends the state they are about.
    PostMessageA(item(IDC_H_CANCEL), BM_CLICK, 0, 0);
  });
  // Blocks until the click posted by the other thread has cancelled the step; all the measuring
  // happens during this call.
  click(IDC_H_NEXT);
  person.join();
  EXPECT_TRUE(answered) << "the window did not answer during the step";
  EXPECT_FALSE(hung);
  EXPECT_TRUE(cancelEnabled);
  EXPECT_FALSE(nextEnabled);
  EXPECT_EQ(windowText(item(IDC_H_STATUS)), "Next cancelled; the hunt stays at step 1.");
  EXPECT_EQ(rows(), 3);
  // The fake's own record of the hunt still has its one step, so the cancelled one left nothing
  // behind.
  EXPECT_EQ(port.hunts.begin()->second.summary.steps.size(), 1u);
  EXPECT_TRUE(boxes.empty());
  EXPECT_FALSE(IsWindowEnabled(item(IDC_H_CANCEL)));
}

// A hunt of a billion candidates, every fourth offset in u32le, made up as
// the list asks for them.
class BillionPort final : public FakeHuntPort {
 public:
  static constexpr std::uint64_t kCount = 1'000'000'000;
  // Counts every row handed out, so that the test can tell reading a few pages from reading the
  // whole hunt.
  std::uint64_t rowsAsked = 0;
  // Stands for a saved hunt of one step, reporting its size without making any row.
  HuntStatus load(const std::string&, HuntSummary& summary) override {
    summary.steps = {{"C:\\saves\\big.dat", HuntTest{}}};
    summary.encodings = setOf(Encoding::U32le);
    summary.candidates = kCount;
    summary.last.total = kCount;
    summary.last.left = setOf(Encoding::U32le);
    return {};
  }
  HuntStatus candidates(const std::string&, std::uint64_t first, std::uint64_t count,
                        std::vector<Candidate>& out) override {
    out.clear();
    // A request that runs past the end is answered with fewer rows: 50 rows from 999,999,990 give
    // 10. Row i lies at offset 4i, so a test can get the row's number back from the offset shown.
    for (std::uint64_t i = first; i < first + count && i < kCount; ++i, ++rowsAsked)
      out.push_back(row(i * 4, Encoding::U32le, i % 1000));
    return {};
  }
};

// Scrolled by rows, a billion rows cost what a screenful does: End, Page Up
// and the scroll bar's thumb anywhere show their rows at once.
TEST(HunterWin32RowsTest, ABillionRowsScrollByRows) {
  TempDir dir;
  std::filesystem::create_directories(dir.path() / "hunts" / "big.dat.hunt");
  // The hunt's folder and its name in this list are put in place before the window is created, so
  // it opens the hunt by itself and no New hunt is needed.
  std::ofstream(dir.path() / "hunts" / kSavedHuntsFile) << "big.dat.hunt\n";
  BillionPort port;
  const HWND window =
      createHunterWindow(GetModuleHandleA(nullptr), port, dir.file("hunts"), {}, SW_SHOWNORMAL);
  ASSERT_NE(window, nullptr);
  const HWND list = GetDlgItem(window, IDC_H_CANDIDATES);
  const HWND bar = GetDlgItem(window, kCandidateScrollId);
  ASSERT_NE(bar, nullptr);
  // This is how many rows fit in the list, not the number of candidates. It depends on the screen
  // and font, hence the loose bounds below.
  int shown = ListView_GetItemCount(list);
  EXPECT_GT(shown, 3) << "the rows in sight";
  EXPECT_LT(shown, 200);
  EXPECT_EQ(cell(list, 0, 0), "0");
  SetFocus(list);
  SendMessageA(list, WM_KEYDOWN, VK_END, 0);
  const HunterWindow* logic = hunterLogicOf(window);
  ASSERT_NE(logic, nullptr);
  EXPECT_EQ(ListView_GetItemCount(list), shown) << "as many rows in sight at the end";
  const int last = ListView_GetItemCount(list) - 1;
  EXPECT_EQ(ListView_GetNextItem(list, -1, LVNI_SELECTED), last);
  // The last row is 999,999,999, so its offset is 3,999,999,996.
  EXPECT_EQ(cell(list, last, 0), std::to_string((BillionPort::kCount - 1) * 4));
  SendMessageA(list, WM_KEYDOWN, VK_PRIOR, 0);
  const int selected = ListView_GetNextItem(list, -1, LVNI_SELECTED);
  ASSERT_GE(selected, 0);
  // Page Up moves the selection back by one screenful. With 20 rows in sight it would land on row
  // 999,999,979, at offset 3,999,999,916.
  EXPECT_EQ(cell(list, selected, 0),
            std::to_string((BillionPort::kCount - 1 - static_cast<std::uint64_t>(shown)) * 4));
  // The thumb in the middle: the rows around the middle, drawn.
  SCROLLINFO info{};
  info.cbSize = sizeof info;
  info.fMask = SIF_ALL;
  ASSERT_TRUE(GetScrollInfo(bar, SB_CTL, &info));
  info.fMask = SIF_POS;
  // nMax less nPage is about the furthest the thumb can go, so half of it is the middle of the
  // hunt.
  info.nPos = (info.nMax - static_cast<int>(info.nPage)) / 2;
  SetScrollInfo(bar, SB_CTL, &info, TRUE);
  // The message's high word has only 16 bits for a position and is left at 0. The window has to
  // read the position from the bar, which is why SetScrollInfo comes first.
  SendMessageA(window, WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 0), reinterpret_cast<LPARAM>(bar));
  const std::uint64_t middle = std::stoull(cell(list, 0, 0)) / 4;
  // Scroll positions are coarser than rows here, so one percent either way is allowed: rows 490 to
  // 510 million.
  EXPECT_GT(middle, BillionPort::kCount / 2 - BillionPort::kCount / 100);
  EXPECT_LT(middle, BillionPort::kCount / 2 + BillionPort::kCount / 100);
  SendMessageA(window, WM_VSCROLL, MAKEWPARAM(SB_LINEDOWN, 0), reinterpret_cast<LPARAM>(bar));
  // A single line moves by exactly one row, even though the thumb is far too coarse to show it.
  EXPECT_EQ(std::stoull(cell(list, 0, 0)) / 4, middle + 1);
  EXPECT_LT(port.rowsAsked, 10'000u) << "only the pages in sight are read";
  if (const char* shots = std::getenv("VANTREL_SCREENSHOT_DIR"))
    savePicture(window, std::string(shots) + "\\win32-billion-rows.bmp");
  // There is no fixture here to do this, and the window must be gone before the port it reads from
  // goes out of scope.
  DestroyWindow(window);
  drainQueue();
}

TEST_F(HunterWin32WindowTest, TheCloseBoxEndsTheLoopWithZero) {
  ASSERT_NE(window, nullptr);
  // Posted, so that it waits in the queue until the loop below takes it out. Sent, it would be
  // handled before the loop had begun.
  PostMessageA(window, WM_CLOSE, 0, 0);
  EXPECT_EQ(runHunterLoop(window), 0);
  EXPECT_FALSE(IsWindow(window));
}

// 64 bytes of filler with `value` as u16be at offset 22.
std::string saveWith(unsigned value) {
  std::string bytes(64, '\0');
  // The filler is the same for each value, so between two saves only bytes 22 and 23 change, and a
  // match found by chance in the filler drops out at the next step.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + 3);
  // High byte first: 300 is 0x012C, so byte 22 gets 0x01 and byte 23 gets 0x2C.
  bytes[22] = static_cast<char>(value >> 8);
  bytes[23] = static_cast<char>(value & 0xFF);
  return bytes;
}

// The window as it shows now, as a 24-bit BMP file.
void savePicture(HWND window, const std::string& path) {
  // The picture is copied from the screen, so the window and its controls must have finished
  // painting before the copy.
  RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
  RECT rect{};
  GetWindowRect(window, &rect);
  const int w = rect.right - rect.left, h = rect.bottom - rect.top;
  const HDC screen = GetDC(nullptr);
  const HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = w;
  // A positive height makes the rows run from the bottom up, the order a BMP file uses, so the
  // bits can be written out as they are.
  info.bmiHeader.biHeight = h;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  void* bits = nullptr;
  const HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  const HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, w, h, screen, rect.left, rect.top, SRCCOPY);
  // GDI may put drawing off; the copy has to be complete before the bits are read directly from
  // memory.
  GdiFlush();
  // BMP rows are padded to a multiple of 4 bytes: 101 pixels take 303 bytes, and (303 + 3) & ~3
  // gives 304.
  const DWORD stride = static_cast<DWORD>((w * 3 + 3) & ~3);
  BITMAPFILEHEADER file{};
  // The letters BM, low byte first, which begin a BMP file.
  file.bfType = 0x4D42;
  file.bfOffBits = sizeof file + sizeof info.bmiHeader;
  file.bfSize = file.bfOffBits + stride * static_cast<DWORD>(h);
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(&file), sizeof file);
  out.write(reinterpret_cast<const char*>(&info.bmiHeader), sizeof info.bmiHeader);
  out.write(static_cast<const char*>(bits), static_cast<std::streamsize>(stride) * h);
  // A bitmap cannot be deleted while it is selected. Its bits go with it, so this comes after the
  // file has been written.
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
}

void HunterWin32WindowTest::picture(const char* name) {
  // Without the variable no picture is taken, and the tests check the same things either way.
  if (const char* shots = std::getenv("VANTREL_SCREENSHOT_DIR"))
    savePicture(window, std::string(shots) + "\\" + name);
}

// The window over the hunt library on a real file, driven through its
// controls from New hunt to Write. With VANTREL_SCREENSHOT_DIR set, pictures
// of the window are kept there: as it opens (hunter-opened.bmp), after three
// steps (hunter-step3.bmp) and after the write (hunter-written.bmp).
TEST(HunterWin32RealHuntTest, AScriptedHuntFromNewHuntToWriteOnARealFile) {
  TempDir dir;
  const std::string save = dir.write("save.dat", saveWith(300));
  HuntLibraryPort port;
  std::vector<std::string> boxes;
  HunterPlatform platform;
  platform.messageBox = [&](HWND, const char* text, const char*, UINT) {
    boxes.push_back(text);
    return IDOK;
  };
  const HWND window = createHunterWindow(GetModuleHandleA(nullptr), port, dir.file("hunts"),
                                         platform, SW_SHOWNORMAL);
  ASSERT_NE(window, nullptr);
  const char* shots = std::getenv("VANTREL_SCREENSHOT_DIR");
  auto picture = [&](const char* name) {
    if (shots != nullptr) savePicture(window, std::string(shots) + "\\" + name);
  };
  picture("hunter-opened.bmp");
  auto type = [&](int id, const std::string& text) {
    SetWindowTextA(GetDlgItem(window, id), text.c_str());
  };
  auto click = [&](int id) { SendMessageA(GetDlgItem(window, id), BM_CLICK, 0, 0); };
  auto valueTest = [&] {
    SendDlgItemMessageA(window, IDC_H_TEST, CB_SETCURSEL, 0, 0);
    SendMessageA(window, WM_COMMAND, MAKEWPARAM(IDC_H_TEST, CBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(GetDlgItem(window, IDC_H_TEST)));
  };
  type(IDC_H_FILE, save);
  type(IDC_H_VALUE, "300");
  click(IDC_H_NEW);
  for (unsigned value : {250u, 200u}) {
    // The save is replaced under the same name, and before Next, since the step reads the file as
    // it is at that moment.
    dir.write("save.dat", saveWith(value));
    valueTest();
    type(IDC_H_VALUE, std::to_string(value));
    click(IDC_H_NEXT);
  }
  ASSERT_TRUE(boxes.empty()) << boxes.front();
  const HWND list = GetDlgItem(window, IDC_H_CANDIDATES);
  // Two rows remain for the one value: 300, 250 and 200 are all below 32768, so bytes 22 and 23
  // read the same as u16be and as i16be.
  ASSERT_EQ(ListView_GetItemCount(list), 2);
  EXPECT_EQ(cell(list, 0, 2), "u16be");
  EXPECT_EQ(cell(list, 1, 2), "i16be");
  EXPECT_EQ(cell(list, 0, 3) + " " + cell(list, 0, 4) + " " + cell(list, 0, 5), "300 250 200");
  EXPECT_EQ(windowText(GetDlgItem(window, IDC_H_COUNT)), "2 candidates left in 2 encodings");
  picture("hunter-step3.bmp");

  ListView_SetItemState(list, 0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  type(IDC_H_WRITE_VALUE, "9999");
  click(IDC_H_WRITE);
  ASSERT_TRUE(boxes.empty()) << boxes.front();
  // The whole file is compared, so the write must have changed the value's two bytes and nothing
  // else.
  EXPECT_EQ(testing::readFile(save), saveWith(9999));
  // The backup holds the file as it was just before the write, which is the third save and not the
  // first.
  EXPECT_EQ(testing::readFile(save + ".bak"), saveWith(200));
  EXPECT_EQ(cell(list, 0, 6), "9999") << "Now: the value in the file";
  const std::string status = windowText(GetDlgItem(window, IDC_H_STATUS));
  EXPECT_EQ(status, "Wrote 9999 at 0x16 as u16be into " + save +
                        "; no checksum was found to keep; the old file is kept as " + save +
                        ".bak.");
  picture("hunter-written.bmp");
  // A read-only file is refused, and keeps its mark.
  click(IDC_H_UNDO);
  ASSERT_TRUE(boxes.empty()) << boxes.front();
  EXPECT_EQ(testing::readFile(save), saveWith(200)) << "Undo put the backup back";
  SetFileAttributesA(save.c_str(), FILE_ATTRIBUTE_READONLY);
  click(IDC_H_WRITE);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].find("is read-only"), std::string::npos) << boxes[0];
  EXPECT_EQ(testing::readFile(save), saveWith(200));
  EXPECT_TRUE(GetFileAttributesA(save.c_str()) & FILE_ATTRIBUTE_READONLY);
  // Windows does not delete a read-only file, so the mark has to go before the temporary folder is
  // cleared away.
  SetFileAttributesA(save.c_str(), FILE_ATTRIBUTE_NORMAL);
  DestroyWindow(window);
  drainQueue();
}

// CRC-32 as zlib computes it (reflected, polynomial 0xEDB88320), bit by bit.
std::uint32_t crc32Of(const std::string& bytes, std::size_t size) {
  // Takes the first size bytes, which must not be more than the string holds; a size of 0 gives 0.
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < size; ++i) {
    // Without the cast a byte of 0x80 or more could be sign-extended and flip the upper 24 bits as
    // well.
    crc ^= static_cast<unsigned char>(bytes[i]);
    // 0 minus the lowest bit is all ones or all zeros, so the polynomial is applied only when the
    // bit shifted out is 1, without a branch.
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return crc ^ 0xFFFFFFFFu;
}

// saveWith(value) whose last 4 bytes are the CRC-32 of the 60 before them,
// little-endian.
std::string checkedSaveWith(unsigned value) {
  std::string bytes = saveWith(value);
  // The 60 bytes include the value at 22, so each value gives a save with a checksum of its own.
  const std::uint32_t crc = crc32Of(bytes, 60);
  // Lowest byte first: 0x11223344 would be stored as 44 33 22 11 in bytes 60 to 63.
  for (std::size_t i = 0; i < 4; ++i) bytes[60 + i] = static_cast<char>(crc >> (8 * i));
  return bytes;
}

// A save guarded by a CRC-32, two steps and Write: the value and its CRC-32
// written, the status naming the checksum kept. With VANTREL_SCREENSHOT_DIR
// set, the window after the write is kept as hunter-written-crc.bmp.
TEST(HunterWin32RealHuntTest, AWriteKeepsTheSavesCrcAndSaysSo) {
  TempDir dir;
  const std::string save = dir.write("save.dat", checkedSaveWith(300));
  HuntLibraryPort port;
  std::vector<std::string> boxes;
  HunterPlatform platform;
  platform.messageBox = [&](HWND, const char* text, const char*, UINT) {
    boxes.push_back(text);
    return IDOK;
  };
  const HWND window = createHunterWindow(GetModuleHandleA(nullptr), port, dir.file("hunts"),
                                         platform, SW_SHOWNORMAL);
  ASSERT_NE(window, nullptr);
  auto type = [&](int id, const std::string& text) {
    SetWindowTextA(GetDlgItem(window, id), text.c_str());
  };
  auto click = [&](int id) { SendMessageA(GetDlgItem(window, id), BM_CLICK, 0, 0); };
  type(IDC_H_FILE, save);
  type(IDC_H_VALUE, "300");
  click(IDC_H_NEW);
  // The second snapshot carries a CRC-32 that is right for its own contents, so the checksum holds
  // in both files the hunt sees.
  dir.write("save.dat", checkedSaveWith(250));
  type(IDC_H_VALUE, "250");
  click(IDC_H_NEXT);
  ASSERT_TRUE(boxes.empty()) << boxes.front();
  const HWND list = GetDlgItem(window, IDC_H_CANDIDATES);
  ASSERT_EQ(ListView_GetItemCount(list), 2);
  ListView_SetItemState(list, 0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  type(IDC_H_WRITE_VALUE, "9999");
  click(IDC_H_WRITE);
  ASSERT_TRUE(boxes.empty()) << boxes.front();
  // The expected file has its checksum worked out afresh for 9999, so a write that changed only
  // the value would fail here.
  EXPECT_EQ(testing::readFile(save), checkedSaveWith(9999)) << "the value and its CRC-32";
  EXPECT_EQ(testing::readFile(save + ".bak"), checkedSaveWith(250));
  EXPECT_EQ(windowText(GetDlgItem(window, IDC_H_STATUS)),
            "Wrote 9999 at 0x16 as u16be into " + save +
                "; kept the CRC-32 (little-endian) at 60 (0x3c) over 0..59; the old file is kept "
                "as " +
                save + ".bak.");
  if (const char* shots = std::getenv("VANTREL_SCREENSHOT_DIR"))
    savePicture(window, std::string(shots) + "\\hunter-written-crc.bmp");
  DestroyWindow(window);
  drainQueue();
}

#ifdef VANTREL_HUNTER_PROGRAM
// Carried through EnumWindows by its address: process is what to look for, found is the answer and
// stays null until there is one.
struct Search {
  DWORD process;
  HWND found;
};

BOOL CALLBACK findHunter(HWND window, LPARAM param) {
  auto* search = reinterpret_cast<Search*>(param);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  // The title alone could belong to another running copy, so the owning process is compared as
  // well. A window not yet shown is passed over and can be found on a later try. TRUE goes on to
  // the next window, FALSE stops.
  if (owner != search->process || windowText(window) != "Vantrel Hunter" ||
      !IsWindowVisible(window))
    return TRUE;
  search->found = window;
  return FALSE;
}

TEST(HunterProgramTest, ShowsItsWindowAndExitsWithZeroWhenClosed) {
  TempDir data;
  // A child process inherits the environment, so this must come before it is started; what the
  // program keeps under LOCALAPPDATA then lands in the temporary folder.
  SetEnvironmentVariableA("LOCALAPPDATA", data.path().string().c_str());
  const std::string program = win32test::besideTestProgram("vantrel-hunter.exe");
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  // The quotes keep a path with spaces together as one argument. The command line is passed as a
  // writable buffer, hence a string of its own.
  std::string line = "\"" + program + "\"";
  ASSERT_TRUE(CreateProcessA(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                             nullptr, &startup, &process))
      << program << ": error " << GetLastError();
  WaitForInputIdle(process.hProcess, 20000);
  Search search{process.dwProcessId, nullptr};
  // Being idle does not yet mean that the window is visible, so it is looked for up to 200 times,
  // 50 ms apart, about 10 seconds in all.
  for (int tries = 0; tries < 200 && !search.found; ++tries) {
    EnumWindows(findHunter, reinterpret_cast<LPARAM>(&search));
    if (!search.found) Sleep(50);
  }
  // Not fatal, so that the process is still ended and its handles closed when no window turned up.
  EXPECT_NE(search.found, nullptr) << "no window \"Vantrel Hunter\"";
  if (search.found) {
    EXPECT_NE(GetDlgItem(search.found, IDC_H_CANDIDATES), nullptr);
    PostMessageA(search.found, WM_CLOSE, 0, 0);
  }
  const DWORD waited = WaitForSingleObject(process.hProcess, 20000);
  EXPECT_EQ(waited, WAIT_OBJECT_0) << "the program did not end";
  // A program that did not close would otherwise outlive the test. Its exit code is then 1, and
  // the check below fails too.
  if (waited != WAIT_OBJECT_0) TerminateProcess(process.hProcess, 1);
  // Starts at 1 so that a failed query cannot pass for a clean exit.
  DWORD code = 1;
  GetExitCodeProcess(process.hProcess, &code);
  EXPECT_EQ(code, 0u);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
}
#endif

}  // namespace
}  // namespace vantrel
