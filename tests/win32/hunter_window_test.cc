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

// Drops what a destroyed window left in the thread's queue (its WM_QUIT).
void drainQueue() {
  MSG message;
  // With no filter PeekMessage also returns WM_QUIT, so the loop ends only when the queue is
  // empty. A WM_QUIT left behind would end the message loop of a later test at once.
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
  }
}

std::string className(HWND window) {
  // GetClassNameA cuts a longer name to fit and always ends it with a null.
  char name[64] = {};
  GetClassNameA(window, name, sizeof name);
  return name;
}

std::string windowText(HWND window) {
  char text[512] = {};
  GetWindowTextA(window, text, sizeof text);
  return text;
}

// The text the list shows at a row and column, asked of the control, which
// asks the window (LVN_GETDISPINFO) as it does when it paints.
std::string cell(HWND list, int row, int column) {
  char text[256] = {};
  LVITEMA item{};
  // The row travels in wParam and the column in the item. The buffer starts zeroed, so a cell
  // without an answer reads as empty text.
  item.iSubItem = column;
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
  // The message fails for a column that does not exist, and "(none)" keeps that apart from a
  // column whose title is empty.
  if (!SendMessageA(list, LVM_GETCOLUMNA, static_cast<WPARAM>(column),
                    reinterpret_cast<LPARAM>(&c)))
    return "(none)";
  return text;
}

// Opens a new window over a new fake for each test. The boxes and the save dialog must be scripted
// before the window is created, because a real modal box would wait for a person and stall the
// test.
class HunterWin32WindowTest : public ::testing::Test {
 public:
  HunterWin32WindowTest() {
    // The rows the fake hunt returns for a step: offset, encoding and the value seen at each step.
    // Two encodings share offset 16, so rows there differ only by encoding.
    port.stepRows = {{16, "u16le", {"97"}}, {16, "i16le", {"97"}}, {40, "f32le", {"97"}}};
    platform.messageBox = [this](HWND, const char* text, const char*, UINT type) {
      boxes.push_back(text);
      // Agrees to whatever is asked. The text is kept, so a test can insist that no box came up or
      // print the one that did.
      return (type & MB_YESNO) ? IDYES : IDOK;
    };
    platform.getSaveFileName = [this](OPENFILENAMEA* r) -> BOOL {
      saveFlags = r->Flags;
      const std::string path = dir.file("export.txt");
      // The + 1 copies the terminating null as well, since the caller reads the buffer as a C
      // string.
      std::memcpy(r->lpstrFile, path.c_str(), path.size() + 1);
      return TRUE;
    };
    window = createHunterWindow(GetModuleHandleA(nullptr), port, dir.file("hunts"), platform,
                                SW_SHOWNORMAL);
  }
  ~HunterWin32WindowTest() override {
    // A test may have closed the window already. Destroying it in the destructor body keeps it
    // from outliving the port and platform, which are members and go afterwards.
    if (IsWindow(window)) DestroyWindow(window);
    drainQueue();
  }
  HWND item(int id) const { return GetDlgItem(window, id); }
  void type(int id, const char* text) { SetWindowTextA(item(id), text); }
  // SendMessage returns only when the click has been handled, so the results can be checked on the
  // next line.
  void click(int id) { SendMessageA(item(id), BM_CLICK, 0, 0); }
  void choose(int id, int index) {
    // CB_SETCURSEL does not notify the parent, so the CBN_SELCHANGE that a person's choice would
    // cause is sent by hand.
    SendMessageA(item(id), CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    SendMessageA(window, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(item(id)));
  }
  int rows() const { return ListView_GetItemCount(item(IDC_H_CANDIDATES)); }

  TempDir dir;
  FakeHuntPort port;
  HunterPlatform platform;
  std::vector<std::string> boxes;
  DWORD saveFlags = 0;
  HWND window = nullptr;
};

TEST_F(HunterWin32WindowTest, ControlsAreTheTableInAResizableWindow) {
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(windowText(window), "Vantrel Hunter");
  const LONG style = GetWindowLongA(window, GWL_STYLE);
  EXPECT_TRUE(style & WS_THICKFRAME);
  EXPECT_TRUE(style & WS_MAXIMIZEBOX);
  for (const HunterControl& c : hunterControls()) {
    // An id of -1 is not one to look a control up by, so such entries are skipped.
    if (c.id == -1) continue;
    SCOPED_TRACE(c.id);
    const HWND control = item(c.id);
    ASSERT_NE(control, nullptr);
    // Each kind must be made from the matching system window class, whose name is compared below.
    // Buttons and check boxes share one class, and so do the two kinds of list.
    const char* expected = "";
    switch (c.kind) {
      case HunterControlKind::Label:
        expected = "Static";
        break;
      case HunterControlKind::Edit:
        expected = "Edit";
        break;
      case HunterControlKind::Button:
      case HunterControlKind::CheckBox:
        expected = "Button";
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
  // LVS_OWNERDATA makes the list virtual: it stores no text and asks the window for each cell.
  EXPECT_TRUE(GetWindowLongA(item(IDC_H_CANDIDATES), GWL_STYLE) & LVS_OWNERDATA);
  EXPECT_EQ(ListView_GetItemCount(item(IDC_H_ENCODING_LIST)), 22);
  EXPECT_EQ(IsDlgButtonChecked(window, IDC_H_BACKUP), BST_CHECKED);
  EXPECT_FALSE(IsWindowEnabled(item(IDC_H_CANCEL)));
  EXPECT_FALSE(IsWindowEnabled(item(IDC_H_NEXT)));

  // A larger window gives its room to the list.
  RECT before{}, after{};
  GetWindowRect(item(IDC_H_CANDIDATES), &before);
  RECT outer{};
  GetWindowRect(window, &outer);
  // SWP_NOMOVE makes the zero position ignored. The window grows by 120 by 90 and the list must
  // grow by exactly as much, so no other control takes a share.
  SetWindowPos(window, nullptr, 0, 0, outer.right - outer.left + 120, outer.bottom - outer.top + 90,
               SWP_NOMOVE | SWP_NOZORDER);
  GetWindowRect(item(IDC_H_CANDIDATES), &after);
  EXPECT_EQ((after.right - after.left) - (before.right - before.left), 120);
  EXPECT_EQ((after.bottom - after.top) - (before.bottom - before.top), 90);
}

TEST_F(HunterWin32WindowTest, AScriptedHuntFromNewHuntToWrite) {
  ASSERT_NE(window, nullptr);
  type(IDC_H_FILE, "C:\\saves\\save.dat");
  type(IDC_H_VALUE, "97");
  // The second alignment entry is the 2 at the end of the start call expected below.
  choose(IDC_H_ALIGN, 1);
  // Enter in the value field, through the dialog manager as the program's
  // loop hands it keys: New hunt.
  SetFocus(item(IDC_H_VALUE));
  MSG enter{item(IDC_H_VALUE), WM_KEYDOWN, VK_RETURN, 1, 0, {}};
  EXPECT_TRUE(IsDialogMessageA(window, &enter));
  // The streamed text is evaluated only when the assertion fails, so front() is never called on an
  // empty list.
  ASSERT_TRUE(boxes.empty()) << boxes.front();
  ASSERT_FALSE(port.calls.empty());
  EXPECT_EQ(port.calls.front(), "start C:\\saves\\save.dat 97 all 2");
  const HWND list = item(IDC_H_CANDIDATES);
  EXPECT_EQ(rows(), 3);
  EXPECT_EQ(columnTitle(list, 3), "Step 1");
  // Columns 0 to 2 show the offset in decimal, the offset in hexadecimal and the encoding; the
  // steps begin at column 3. Row 2 is the f32le row, and 40 is 0x28.
  EXPECT_EQ(cell(list, 2, 0), "40");
  EXPECT_EQ(cell(list, 2, 1), "0x28");
  EXPECT_EQ(cell(list, 2, 2), "f32le");
  EXPECT_EQ(windowText(item(IDC_H_COUNT)), "3 candidates");
  EXPECT_EQ(SendMessageA(item(IDC_H_TEST), CB_GETCURSEL, 0, 0), 2) << "\"same\" comes next";
  const HWND bar = item(IDC_H_PROGRESS);
  // PBM_GETRANGE with FALSE returns the upper limit, so equal values mean that the bar is full.
  EXPECT_EQ(SendMessageA(bar, PBM_GETPOS, 0, 0), SendMessageA(bar, PBM_GETRANGE, FALSE, 0));

  // The next snapshot: the value went up by 3.
  port.stepRows = {{16, "u16le", {"100"}}};
  type(IDC_H_FILE, "C:\\saves\\save2.dat");
  choose(IDC_H_TEST, static_cast<int>(TestChoice::UpBy));
  EXPECT_TRUE(IsWindowEnabled(item(IDC_H_VALUE)));
  type(IDC_H_VALUE, "3");
  click(IDC_H_NEXT);
  // The step is looked up one before the end because one more call to the port follows it.
  EXPECT_EQ(port.calls[port.calls.size() - 2], "next C:\\saves\\save2.dat up:3");
  EXPECT_EQ(rows(), 1);
  EXPECT_EQ(cell(list, 0, 3), "97");
  EXPECT_EQ(cell(list, 0, 4), "100");
  EXPECT_TRUE(IsWindowEnabled(item(IDC_H_UNDO)));

  // Write works on the selected row. The first pair of flags is the new state and the second the
  // mask of bits to change; without the mask nothing would be selected.
  ListView_SetItemState(list, 0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  type(IDC_H_WRITE_VALUE, "9999");
  click(IDC_H_BACKUP);  // unticked: no backup
  click(IDC_H_WRITE);
  ASSERT_TRUE(boxes.empty()) << boxes.front();
  ASSERT_EQ(port.writes.size(), 1u);
  EXPECT_EQ(port.writes[0].file, "C:\\saves\\save2.dat");
  EXPECT_EQ(port.writes[0].offset, 16u);
  EXPECT_EQ(port.writes[0].encoding, "u16le");
  EXPECT_FALSE(port.writes[0].backup);
  // Two steps fill columns 3 and 4, so the written value gets column 5.
  EXPECT_EQ(columnTitle(list, 5), "Written");
  EXPECT_EQ(cell(list, 0, 5), "9999");
  EXPECT_EQ(ListView_GetNextItem(list, -1, LVNI_SELECTED), 0) << "the row stays selected";

  click(IDC_H_EXPORT);
  ASSERT_EQ(port.exports.size(), 1u);
  EXPECT_EQ(port.exports[0].second, dir.file("export.txt"));
  EXPECT_TRUE(saveFlags & OFN_OVERWRITEPROMPT) << "an existing report is replaced only when asked";
}

// The click on Next does not return until the step ends, so a second thread has to play the
// person: it waits for the step to be held, tests the window and then presses Cancel.
TEST_F(HunterWin32WindowTest, AHeldStepKeepsTheWindowAnsweringAndCancelStopsIt) {
  ASSERT_NE(window, nullptr);
  type(IDC_H_FILE, "C:\\saves\\save.dat");
  type(IDC_H_VALUE, "97");
  click(IDC_H_NEW);
  ASSERT_EQ(rows(), 3);

  port.holdUntilCancelled = true;
  // Each flag starts at the value that fails the test, so a check that was never made cannot pass.
  // They are atomic because the other thread writes them.
  std::atomic<bool> answered{false}, hung{true}, cancelEnabled{false}, nextEnabled{true};
  std::thread person([&] {
    // Waits at most 2000 * 5 ms, about ten seconds, and then goes on, so Cancel is posted in any
    // case.
    for (int i = 0; i < 2000 && !port.holding; ++i) Sleep(5);
    // The system's hang check, from another thread, as Windows sends it.
    DWORD_PTR result = 0;
    // WM_NULL does nothing, but it is answered only if the window's own thread is still handling
    // messages during the step.
    answered = SendMessageTimeoutA(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 2000, &result) != 0;
    hung = IsHungAppWindow(window) != FALSE;
    cancelEnabled = IsWindowEnabled(item(IDC_H_CANCEL)) != FALSE;
    nextEnabled = IsWindowEnabled(item(IDC_H_NEXT)) != FALSE;
    // Posted, not sent, so this thread does not wait for the handler.
    PostMessageA(item(IDC_H_CANCEL), BM_CLICK, 0, 0);
  });
  click(IDC_H_NEXT);
  person.join();
  EXPECT_TRUE(answered) << "the window did not answer during the step";
  EXPECT_FALSE(hung);
  EXPECT_TRUE(cancelEnabled);
  EXPECT_FALSE(nextEnabled);
  // A cancelled step must leave the hunt as it was: one step, three rows, no error box and Cancel
  // disabled again.
  EXPECT_EQ(windowText(item(IDC_H_STATUS)), "Next cancelled; the hunt stays at step 1.");
  EXPECT_EQ(rows(), 3);
  EXPECT_EQ(port.hunts.begin()->second.summary.steps.size(), 1u);
  EXPECT_TRUE(boxes.empty());
  EXPECT_FALSE(IsWindowEnabled(item(IDC_H_CANCEL)));
}

TEST_F(HunterWin32WindowTest, TheCloseBoxEndsTheLoopWithZero) {
  ASSERT_NE(window, nullptr);
  // Posted so that the loop itself takes the message from the queue, closes the window and returns
  // the exit code.
  PostMessageA(window, WM_CLOSE, 0, 0);
  EXPECT_EQ(runHunterLoop(window), 0);
  EXPECT_FALSE(IsWindow(window));
}

// 64 bytes of filler with `value` as u16be at offset 22.
std::string saveWith(unsigned value) {
  std::string bytes(64, '\0');
  // The filler depends on the position alone, so saves with different values differ only in bytes
  // 22 and 23 and no other place follows the value.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + 3);
  // High byte first: 300 is 0x012C, stored as 01 2C. Bits above the lowest 16 are dropped.
  bytes[22] = static_cast<char>(value >> 8);
  bytes[23] = static_cast<char>(value & 0xFF);
  return bytes;
}

// The window as it shows now, as a 24-bit BMP file.
void savePicture(HWND window, const std::string& path) {
  // RDW_UPDATENOW paints before the call returns, so the picture does not catch a half-drawn
  // window.
  RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
  RECT rect{};
  GetWindowRect(window, &rect);
  const int w = rect.right - rect.left, h = rect.bottom - rect.top;
  const HDC screen = GetDC(nullptr);
  const HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = w;
  info.bmiHeader.biHeight = h;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  void* bits = nullptr;
  const HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  const HGDIOBJ old = SelectObject(memory, bitmap);
  // Copied from the screen, not from the window, so anything lying over the window is in the
  // picture too.
  BitBlt(memory, 0, 0, w, h, screen, rect.left, rect.top, SRCCOPY);
  // GDI may batch its drawing, so it is flushed before the program reads the bitmap's memory
  // directly.
  GdiFlush();
  // BMP rows are padded to a multiple of 4 bytes: a width of 101 gives 303 bytes, stored as 304.
  // The positive height makes rows run bottom to top, as the file wants them, so the bits are
  // written as they are.
  const DWORD stride = static_cast<DWORD>((w * 3 + 3) & ~3);
  BITMAPFILEHEADER file{};
  file.bfType = 0x4D42;
  file.bfOffBits = sizeof file + sizeof info.bmiHeader;
  file.bfSize = file.bfOffBits + stride * static_cast<DWORD>(h);
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(&file), sizeof file);
  out.write(reinterpret_cast<const char*>(&info.bmiHeader), sizeof info.bmiHeader);
  out.write(static_cast<const char*>(bits), static_cast<std::streamsize>(stride) * h);
  // A bitmap cannot be deleted while it is selected into a device context, so the old one goes
  // back first.
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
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
  // After a step the window preselects another test, so the value test, entry 0, has to be chosen
  // again before each Next.
  auto valueTest = [&] {
    SendDlgItemMessageA(window, IDC_H_TEST, CB_SETCURSEL, 0, 0);
    SendMessageA(window, WM_COMMAND, MAKEWPARAM(IDC_H_TEST, CBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(GetDlgItem(window, IDC_H_TEST)));
  };
  type(IDC_H_FILE, save);
  type(IDC_H_VALUE, "300");
  click(IDC_H_NEW);
  for (unsigned value : {250u, 200u}) {
    // The file is rewritten in place before each step, so the same path now holds the next value.
    dir.write("save.dat", saveWith(value));
    valueTest();
    type(IDC_H_VALUE, std::to_string(value));
    click(IDC_H_NEXT);
  }
  ASSERT_TRUE(boxes.empty()) << boxes.front();
  const HWND list = GetDlgItem(window, IDC_H_CANDIDATES);
  // Only offset 22 goes from 300 to 250 to 200, and all three numbers read the same signed or
  // unsigned, so both encodings stay.
  ASSERT_EQ(ListView_GetItemCount(list), 2);
  EXPECT_EQ(cell(list, 0, 2), "u16be");
  EXPECT_EQ(cell(list, 1, 2), "i16be");
  EXPECT_EQ(cell(list, 0, 3) + " " + cell(list, 0, 4) + " " + cell(list, 0, 5), "300 250 200");
  EXPECT_EQ(windowText(GetDlgItem(window, IDC_H_COUNT)), "2 candidates in 2 encodings");
  picture("hunter-step3.bmp");

  ListView_SetItemState(list, 0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  type(IDC_H_WRITE_VALUE, "9999");
  click(IDC_H_WRITE);
  ASSERT_TRUE(boxes.empty()) << boxes.front();
  // Comparing the whole file shows that Write changed the two value bytes and nothing else. Backup
  // is ticked by default, so the .bak file holds the content from just before, with 200.
  EXPECT_EQ(testing::readFile(save), saveWith(9999));
  EXPECT_EQ(testing::readFile(save + ".bak"), saveWith(200));
  // Three steps fill columns 3 to 5, which puts the written value in column 6.
  EXPECT_EQ(cell(list, 0, 6), "9999");
  picture("hunter-written.bmp");
  DestroyWindow(window);
  drainQueue();
}

#ifdef VANTREL_HUNTER_PROGRAM
struct Search {
  DWORD process;
  HWND found;
};

// Called by EnumWindows for each top-level window, with param pointing to the Search. TRUE goes on
// to the next window and FALSE stops at a match, which needs the right process, the title and a
// visible window.
BOOL CALLBACK findHunter(HWND window, LPARAM param) {
  auto* search = reinterpret_cast<Search*>(param);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner != search->process || windowText(window) != "Vantrel Hunter" ||
      !IsWindowVisible(window))
    return TRUE;
  search->found = window;
  return FALSE;
}

TEST(HunterProgramTest, ShowsItsWindowAndExitsWithZeroWhenClosed) {
  TempDir data;
  // Set before the start, because the new process inherits this environment. It points the
  // program's data folder to the temporary one instead of the user's own.
  SetEnvironmentVariableA("LOCALAPPDATA", data.path().string().c_str());
  const std::string program = win32test::besideTestProgram("vantrel-hunter.exe");
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  // Quoted so that a path with spaces stays one argument, and kept in a string of its own because
  // CreateProcess takes a writable command line.
  std::string line = "\"" + program + "\"";
  ASSERT_TRUE(CreateProcessA(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                             nullptr, &startup, &process))
      << program << ": error " << GetLastError();
  WaitForInputIdle(process.hProcess, 20000);
  Search search{process.dwProcessId, nullptr};
  // An idle process may not show its window yet, so the search is repeated up to 200 times, 50 ms
  // apart, about ten seconds in all.
  for (int tries = 0; tries < 200 && !search.found; ++tries) {
    EnumWindows(findHunter, reinterpret_cast<LPARAM>(&search));
    if (!search.found) Sleep(50);
  }
  EXPECT_NE(search.found, nullptr) << "no window \"Vantrel Hunter\"";
  if (search.found) {
    EXPECT_NE(GetDlgItem(search.found, IDC_H_CANDIDATES), nullptr);
    PostMessageA(search.found, WM_CLOSE, 0, 0);
  }
  const DWORD waited = WaitForSingleObject(process.hProcess, 20000);
  EXPECT_EQ(waited, WAIT_OBJECT_0) << "the program did not end";
  // A program that does not close is ended here, so that no process is left running after the
  // test.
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
