// The real dialog, created by the dialog manager from the resources linked
// into this test program and driven with messages from inside its own modal
// loop. The message box and the open-file dialog are replaced by a script,
// so that it runs unattended; everything else is the platform's.
#include "ui/win32/main_dialog_proc.h"

#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which they need.
#include <commctrl.h>
#include <commdlg.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/reference_model.h"
#include "tests/support/system_reasons.h"
#include "tests/support/temp_dir.h"
#include "tests/win32/win32_test_util.h"
#include "ui/control_ids.h"
#include "ui/control_table.h"
#include "ui/progress_bar.h"
#include "ui/win32/win32_services.h"

namespace vantrel {
namespace {

using testing::Bytes;
using testing::kHeader;
using testing::readFile;
using testing::reportLine;
using testing::TempDir;

// What the replaced platform dialogs were given, and what they answer.
struct ScriptedPlatform {
  struct Box {
    HWND owner;
    std::string text, caption;
    UINT type;
  };
  struct Chooser {
    HWND owner;
    DWORD structSize;
    std::string filter;  // up to and including the closing pair of zero bytes
    DWORD filterIndex;
    std::string startPath;
    DWORD maxFile;
    std::string title;
    DWORD flags;
    bool restEmpty;  // every field the dialog does not fill is empty
  };
  std::vector<Box> boxes;
  std::vector<Chooser> choosers;
  // One answer per open-file dialog: a path to confirm, or nothing to cancel.
  std::deque<std::optional<std::string>> answers;

  Win32Platform platform() {
    Win32Platform p;
    p.messageBox = [this](HWND owner, const char* text, const char* caption, UINT type) {
      boxes.push_back({owner, text, caption, type});
      return IDOK;
    };
    p.getOpenFileName = [this](OPENFILENAMEA* r) -> BOOL {
      Chooser c{};
      c.owner = r->hwndOwner;
      c.structSize = r->lStructSize;
      if (r->lpstrFilter) {
        std::size_t n = 0;
        while (r->lpstrFilter[n] != '\0' || r->lpstrFilter[n + 1] != '\0') ++n;
        c.filter.assign(r->lpstrFilter, n + 2);
      }
      c.filterIndex = r->nFilterIndex;
      c.startPath = r->lpstrFile ? r->lpstrFile : "(none)";
      c.maxFile = r->nMaxFile;
      c.title = r->lpstrTitle ? r->lpstrTitle : "(none)";
      c.flags = r->Flags;
      c.restEmpty = r->hInstance == nullptr && r->lpstrCustomFilter == nullptr &&
                    r->nMaxCustFilter == 0 && r->lpstrFileTitle == nullptr &&
                    r->nMaxFileTitle == 0 && r->lpstrInitialDir == nullptr && r->nFileOffset == 0 &&
                    r->nFileExtension == 0 && r->lpstrDefExt == nullptr && r->lCustData == 0 &&
                    r->lpfnHook == nullptr && r->lpTemplateName == nullptr;
      choosers.push_back(c);
      if (answers.empty() || !answers.front()) {
        if (!answers.empty()) answers.pop_front();
        return FALSE;
      }
      const std::string path = *answers.front();
      answers.pop_front();
      if (path.size() >= r->nMaxFile) return FALSE;
      std::memcpy(r->lpstrFile, path.c_str(), path.size() + 1);
      return TRUE;
    };
    return p;
  }
};

// The script of the dialog being run, called once from a thread timer, which
// the modal loop dispatches once the dialog is up and idle.
std::function<void(HWND)> g_script;
HWND g_dialog = nullptr;

BOOL CALLBACK findDialog(HWND window, LPARAM) {
  char cls[16] = {};
  GetClassNameA(window, cls, sizeof cls);
  if (std::strcmp(cls, "#32770") != 0) return TRUE;
  g_dialog = window;
  return FALSE;
}

// Waits, a tick at a time, until the modal loop has shown the dialog.
VOID CALLBACK runScript(HWND, UINT, UINT_PTR timer, DWORD) {
  g_dialog = nullptr;
  EnumThreadWindows(GetCurrentThreadId(), findDialog, 0);
  if (!g_dialog || !IsWindowVisible(g_dialog)) return;
  KillTimer(nullptr, timer);
  g_script(g_dialog);
}

VOID CALLBACK watchdog(HWND, UINT, UINT_PTR timer, DWORD) {
  KillTimer(nullptr, timer);
  ADD_FAILURE() << "the dialog did not end";
  if (g_dialog) EndDialog(g_dialog, 99);
}

// Runs the dialog with `platform`, calls `script` with it, and returns the
// dialog's result. The script must end the dialog (a click, a key, a close).
int runDialog(const Win32Platform& platform, std::function<void(HWND)> script) {
  g_script = std::move(script);
  SetTimer(nullptr, 0, 10, runScript);
  const UINT_PTR guard = SetTimer(nullptr, 0, 60000, watchdog);
  const int result = runMainDialog(GetModuleHandleA(nullptr), &platform);
  KillTimer(nullptr, guard);
  g_script = nullptr;
  return result;
}

void click(HWND dialog, int id) { SendMessageA(GetDlgItem(dialog, id), BM_CLICK, 0, 0); }

// Types `text` into control `id` key by key, at the caret.
void type(HWND dialog, int id, const std::string& text) {
  const HWND edit = GetDlgItem(dialog, id);
  for (char ch : text) SendMessageA(edit, WM_CHAR, static_cast<unsigned char>(ch), 1);
}

// A key pressed in control `id`, through the modal loop as the keyboard
// would deliver it.
void pressKeyIn(HWND dialog, int id, WPARAM key) {
  const HWND control = GetDlgItem(dialog, id);
  SetFocus(control);
  PostMessageA(control, WM_KEYDOWN, key, 1);
  PostMessageA(control, WM_KEYUP, key, static_cast<LPARAM>(0xC0000001u));
}

std::string textOf(HWND dialog, int id) {
  char buffer[1024] = {};
  GetDlgItemTextA(dialog, id, buffer, sizeof buffer);
  return buffer;
}

bool checked(HWND dialog, int id) { return IsDlgButtonChecked(dialog, id) == BST_CHECKED; }

PBRANGE rangeOf(HWND dialog) {
  PBRANGE range{};
  SendDlgItemMessageA(dialog, IDC_PROGRESS, PBM_GETRANGE, FALSE, reinterpret_cast<LPARAM>(&range));
  return range;
}

int positionOf(HWND dialog) {
  return static_cast<int>(SendDlgItemMessageA(dialog, IDC_PROGRESS, PBM_GETPOS, 0, 0));
}

constexpr UINT kErrorBox = MB_OK | MB_ICONERROR;

TEST(MainDialogProcTest, ControlsAreTheTable) {
  ScriptedPlatform platform;
  const int result = runDialog(platform.platform(), [](HWND dialog) {
    char caption[64] = {};
    GetWindowTextA(dialog, caption, sizeof caption);
    EXPECT_STREQ(caption, kMainDialog.caption);
    const DWORD style = static_cast<DWORD>(GetWindowLongA(dialog, GWL_STYLE));
    EXPECT_EQ(style & kMainDialog.style, kMainDialog.style);
    EXPECT_EQ(style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME), 0u);
    RECT window{};
    GetWindowRect(dialog, &window);
    EXPECT_EQ(window.left, 0) << "the template's position, not centred";
    EXPECT_EQ(window.top, 0);
    RECT client{};
    GetClientRect(dialog, &client);
    RECT size{0, 0, kMainDialog.width, kMainDialog.height};  // the client area
    MapDialogRect(dialog, &size);
    EXPECT_EQ(client.right, size.right);
    EXPECT_EQ(client.bottom, size.bottom);

    // Template order is the order of the children.
    HWND child = GetWindow(dialog, GW_CHILD);
    for (const ControlSpec& c : mainDialogControls()) {
      SCOPED_TRACE(std::string("\"") + c.text + "\" (" + std::to_string(c.id) + ")");
      ASSERT_NE(child, nullptr);
      EXPECT_EQ(GetDlgCtrlID(child), c.id);
      char cls[64] = {}, text[64] = {};
      GetClassNameA(child, cls, sizeof cls);
      GetWindowTextA(child, text, sizeof text);
      EXPECT_STREQ(cls, win32test::classNameOf(c.kind));
      EXPECT_STREQ(text, c.text);
      // The bits the controls keep as they are; the dialog manager turns an
      // edit's WS_BORDER into a client edge.
      const DWORD live = static_cast<DWORD>(GetWindowLongA(child, GWL_STYLE));
      const DWORD expected = win32test::templateStyleOf(c);
      DWORD kept = WS_CHILD | WS_VISIBLE | WS_GROUP | WS_TABSTOP | WS_DISABLED;
      if (c.kind == ControlKind::Edit) kept |= ES_AUTOHSCROLL | ES_MULTILINE | ES_NUMBER;
      if (win32test::classOrdinalOf(c.kind) == 0x80) kept |= BS_TYPEMASK;
      if (c.kind == ControlKind::StaticText) kept |= SS_TYPEMASK;
      EXPECT_EQ(live & kept, expected & kept);
      if (c.kind == ControlKind::Edit) {
        const DWORD ex = static_cast<DWORD>(GetWindowLongA(child, GWL_EXSTYLE));
        EXPECT_TRUE((live & WS_BORDER) || (ex & WS_EX_CLIENTEDGE)) << "a framed edit";
      }
      // The dialog manager converts the place and the size each on its own.
      RECT units{c.x, c.y, c.width, c.height};
      MapDialogRect(dialog, &units);
      RECT rect{};
      GetWindowRect(child, &rect);
      MapWindowPoints(HWND_DESKTOP, dialog, reinterpret_cast<POINT*>(&rect), 2);
      EXPECT_EQ(rect.left, units.left);
      EXPECT_EQ(rect.top, units.top);
      EXPECT_EQ(rect.right - rect.left, units.right) << "width";
      EXPECT_EQ(rect.bottom - rect.top, units.bottom) << "height";
      child = GetWindow(child, GW_HWNDNEXT);
    }
    EXPECT_EQ(child, nullptr) << "no control beyond the table";

    // The start: nothing filled in or chosen, the focus on Exit.
    EXPECT_EQ(GetDlgCtrlID(GetFocus()), IDOK);
    for (int id : {IDC_PATH_FILE1, IDC_PATH_FILE2, IDC_PATH_OUTPUT, IDC_ZERO_VALUE, IDC_EXACT_FILE1,
                   IDC_EXACT_FILE2}) {
      EXPECT_EQ(textOf(dialog, id), "") << id;
    }
    for (int id :
         {IDC_ZERO_FILE1, IDC_ZERO_FILE2, IDC_WIDTH_1, IDC_WIDTH_2, IDC_WIDTH_3, IDC_WIDTH_4}) {
      EXPECT_FALSE(checked(dialog, id)) << id;
    }
    EXPECT_EQ(positionOf(dialog), 0);

    // The tab cycle: 13 stops, the browse buttons last, no radio button.
    const int cycle[] = {IDOK,
                         IDC_PATH_FILE1,
                         IDC_PATH_FILE2,
                         IDC_PATH_OUTPUT,
                         IDC_ZERO_VALUE,
                         IDC_EXACT_FILE1,
                         IDC_EXACT_FILE2,
                         IDC_RUN_ZERO,
                         IDC_RUN_EXACT,
                         IDC_RUN_DIFFERENCE,
                         IDC_BROWSE_FILE1,
                         IDC_BROWSE_FILE2,
                         IDC_BROWSE_OUTPUT,
                         IDOK};
    HWND stop = GetDlgItem(dialog, IDOK);
    for (std::size_t i = 1; i < std::size(cycle); ++i) {
      stop = GetNextDlgTabItem(dialog, stop, FALSE);
      EXPECT_EQ(GetDlgCtrlID(stop), cycle[i]) << "tab stop " << i;
    }
    pressKeyIn(dialog, IDOK, VK_ESCAPE);
  });
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(platform.boxes.empty());
}

TEST(MainDialogProcTest, RunsFromChecksTypedTextAndTheButtons) {
  TempDir dir;
  const std::string one = dir.write("one.bin", Bytes{0, 1, 0});
  const std::string two = dir.write("two.bin", Bytes{0, 0xFF, 2});
  const std::string report = dir.file("report.txt");
  ScriptedPlatform platform;
  const int result = runDialog(platform.platform(), [&](HWND dialog) {
    auto lastBox = [&] {
      return platform.boxes.empty() ? ScriptedPlatform::Box{} : platform.boxes.back();
    };

    click(dialog, IDC_RUN_ZERO);
    EXPECT_EQ(lastBox().text, "You must choose the zero file.");
    click(dialog, IDC_RUN_DIFFERENCE);
    EXPECT_EQ(lastBox().text, "You must choose a byte size.");
    EXPECT_EQ(lastBox().caption, "Error");
    EXPECT_EQ(lastBox().type, kErrorBox);
    EXPECT_EQ(lastBox().owner, dialog);

    // The zero-file pair and the widths are two independent choices.
    click(dialog, IDC_ZERO_FILE2);
    click(dialog, IDC_WIDTH_2);
    EXPECT_TRUE(checked(dialog, IDC_ZERO_FILE2));
    EXPECT_TRUE(checked(dialog, IDC_WIDTH_2));
    click(dialog, IDC_ZERO_FILE1);
    EXPECT_TRUE(checked(dialog, IDC_ZERO_FILE1));
    EXPECT_FALSE(checked(dialog, IDC_ZERO_FILE2));
    EXPECT_TRUE(checked(dialog, IDC_WIDTH_2));
    click(dialog, IDC_WIDTH_1);
    EXPECT_FALSE(checked(dialog, IDC_WIDTH_2));
    EXPECT_TRUE(checked(dialog, IDC_ZERO_FILE1));

    type(dialog, IDC_PATH_FILE1, one);
    type(dialog, IDC_PATH_FILE2, two);
    click(dialog, IDC_RUN_DIFFERENCE);
    EXPECT_EQ(lastBox().text, "You must choose input/output files.");

    type(dialog, IDC_PATH_OUTPUT, report);
    click(dialog, IDC_RUN_DIFFERENCE);
    EXPECT_EQ(lastBox().text, "Compare Complete");
    EXPECT_EQ(lastBox().caption, "Finished");
    EXPECT_EQ(lastBox().type, static_cast<UINT>(MB_OK));
    EXPECT_EQ(readFile(report), kHeader + reportLine(1, 1, 1, 255) + reportLine(2, 2, 0, 2));
    EXPECT_EQ(rangeOf(dialog).iLow, 0);
    EXPECT_EQ(rangeOf(dialog).iHigh, 5) << "fewer than 6000 positions: 0 / 6000 + 5";
    EXPECT_EQ(positionOf(dialog), 1) << "one chunk, one step";

    type(dialog, IDC_EXACT_FILE1, "1");
    type(dialog, IDC_EXACT_FILE2, "255");
    click(dialog, IDC_RUN_EXACT);
    EXPECT_EQ(lastBox().text, "Compare Complete");
    EXPECT_EQ(readFile(report), kHeader + reportLine(1, 1, 1, 255));

    // Letters in the zero field count as 0; File 1 holds the zero.
    type(dialog, IDC_ZERO_VALUE, "none");
    click(dialog, IDC_RUN_ZERO);
    EXPECT_EQ(lastBox().text, "Compare Complete");
    EXPECT_EQ(readFile(report), kHeader + reportLine(1, 2, 0, 2));

    // A run that fails says which file and why, and not that it completed.
    SetDlgItemTextA(dialog, IDC_PATH_FILE2, dir.file("missing.bin").c_str());
    click(dialog, IDC_RUN_DIFFERENCE);
    EXPECT_EQ(lastBox().text, "Cannot open File 2 \"" + dir.file("missing.bin") +
                                  "\": " + testing::missingFileReason());
    EXPECT_EQ(lastBox().type, kErrorBox);

    pressKeyIn(dialog, IDC_PATH_OUTPUT, VK_ESCAPE);
  });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(platform.boxes.size(), 7u);
  EXPECT_TRUE(platform.choosers.empty());
}

TEST(MainDialogProcTest, FileChoiceFillsTheRecordAndAllThreeFields) {
  ScriptedPlatform platform;
  platform.answers = {std::string("C:\\data\\a.sav"), std::string("C:\\data\\new report.txt"),
                      std::nullopt};
  const int result = runDialog(platform.platform(), [&](HWND dialog) {
    type(dialog, IDC_PATH_FILE2, "typed.bin");
    click(dialog, IDC_BROWSE_FILE1);
    EXPECT_EQ(textOf(dialog, IDC_PATH_FILE1), "C:\\data\\a.sav");
    EXPECT_EQ(textOf(dialog, IDC_PATH_FILE2), "") << "rewritten from its stored path";
    EXPECT_EQ(textOf(dialog, IDC_PATH_OUTPUT), "");

    click(dialog, IDC_BROWSE_OUTPUT);
    EXPECT_EQ(textOf(dialog, IDC_PATH_OUTPUT), "C:\\data\\new report.txt");
    EXPECT_EQ(textOf(dialog, IDC_PATH_FILE1), "C:\\data\\a.sav");

    // A cancel changes nothing, typed text included.
    type(dialog, IDC_PATH_FILE2, "x");
    click(dialog, IDC_BROWSE_FILE2);
    EXPECT_EQ(textOf(dialog, IDC_PATH_FILE2), "x");
    EXPECT_EQ(textOf(dialog, IDC_PATH_OUTPUT), "C:\\data\\new report.txt");

    pressKeyIn(dialog, IDC_PATH_FILE1, VK_RETURN);
  });
  EXPECT_EQ(result, 0) << "Enter in a path field is Exit";
  EXPECT_TRUE(platform.boxes.empty());
  ASSERT_EQ(platform.choosers.size(), 3u);
  const std::string allFiles("All files\0*.*\0\0", 15);
  const std::string textFiles("Text files\0*.txt\0\0", 18);
  const struct {
    std::string filter, startPath;
  } expected[] = {
      {allFiles, ""},
      {textFiles, "C:\\data\\a.sav"},
      {allFiles, "C:\\data\\new report.txt"},
  };
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE("choice " + std::to_string(i + 1));
    const auto& c = platform.choosers[i];
    EXPECT_NE(c.owner, nullptr);
    EXPECT_EQ(c.structSize, 76u);
    EXPECT_EQ(c.filter, expected[i].filter);
    EXPECT_EQ(c.filterIndex, 0u);
    EXPECT_EQ(c.startPath, expected[i].startPath);
    EXPECT_EQ(c.maxFile, 260u);
    EXPECT_EQ(c.title, "Open a File");
    EXPECT_EQ(c.flags, static_cast<DWORD>(OFN_EXPLORER));
    EXPECT_TRUE(c.restEmpty);
  }
}

TEST(MainDialogProcTest, EndsWithZeroOnExitEnterEscAndTheCloseBox) {
  struct Case {
    const char* name;
    std::function<void(HWND)> end;
  };
  const Case cases[] = {
      {"Exit", [](HWND d) { click(d, IDOK); }},
      {"Enter in a number field", [](HWND d) { pressKeyIn(d, IDC_ZERO_VALUE, VK_RETURN); }},
      {"Esc in a path field", [](HWND d) { pressKeyIn(d, IDC_PATH_FILE2, VK_ESCAPE); }},
      {"the close box", [](HWND d) { PostMessageA(d, WM_SYSCOMMAND, SC_CLOSE, 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedPlatform platform;
    EXPECT_EQ(runDialog(platform.platform(), c.end), 0);
    EXPECT_TRUE(platform.boxes.empty());
  }
}

TEST(MainDialogProcTest, NotificationsAndUnknownIdsDoNothing) {
  ScriptedPlatform platform;
  const int result = runDialog(platform.platform(), [&](HWND dialog) {
    type(dialog, IDC_PATH_FILE1, "kept");
    for (int id : {IDC_PATH_FILE1, IDC_ZERO_FILE1, IDC_WIDTH_4, IDC_ZERO_VALUE, 1015, 1020, 4242}) {
      SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, EN_CHANGE), 0);
      SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
    }
    EXPECT_TRUE(IsWindowVisible(dialog));
    EXPECT_EQ(textOf(dialog, IDC_PATH_FILE1), "kept");
    PostMessageA(dialog, WM_CLOSE, 0, 0);
  });
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(platform.boxes.empty());
  EXPECT_TRUE(platform.choosers.empty());
}

TEST(MainDialogProcTest, EntryReturnsMinusOneWhenTheDialogCannotBeCreated) {
  // A module without template 101.
  EXPECT_EQ(runMainDialog(GetModuleHandleA("kernel32.dll")), -1);
}

TEST(MainDialogProcTest, ServicesReadAndDriveTheRealControls) {
  ScriptedPlatform platform;
  const int result = runDialog(platform.platform(), [&](HWND dialog) {
    Win32DialogServices services(dialog, platform.platform());

    // The bar draws what it is given: the range whole, not cut to 16 bits,
    // and past INT_MAX the same fraction as the run's steps, not full early.
    const struct {
      const char* name;
      BarView view;
    } bars[] = {
        {"a range past 16 bits", BarScale(100000).view(50000)},
        {"its end", BarScale(100000).view(100000)},
        {"a short range", BarScale(5).view(3)},
        {"half of a range past INT_MAX", BarScale(5'000'000'000).view(2'500'000'000)},
        {"the end of a range past INT_MAX", BarScale(5'000'000'000).view(5'000'000'123)},
    };
    for (const auto& b : bars) {
      SCOPED_TRACE(b.name);
      services.showProgress(b.view);
      EXPECT_EQ(rangeOf(dialog).iLow, 0);
      EXPECT_EQ(rangeOf(dialog).iHigh, b.view.maximum);
      EXPECT_EQ(positionOf(dialog), b.view.position);
    }
    EXPECT_NEAR(double(BarScale(5'000'000'000).view(2'500'000'000).position) /
                    BarScale(5'000'000'000).view(0).maximum,
                0.5, 1e-6);

    // A path field gives its whole text, in the code page; the logic cuts it.
    const std::string longText(300, 'p');
    type(dialog, IDC_PATH_FILE1, longText);
    EXPECT_EQ(services.fieldText(IDC_PATH_FILE1), longText);
    services.setFieldText(IDC_PATH_FILE2, "C:\\set.bin");
    EXPECT_EQ(services.fieldText(IDC_PATH_FILE2), "C:\\set.bin");
    EXPECT_EQ(services.fieldText(IDC_ZERO_VALUE), "");
    const PathEncoding encoding = services.pathEncoding();
    EXPECT_EQ(encoding.kind, PathEncoding::Kind::CodePage);
    EXPECT_EQ(encoding.name, "code page " + std::to_string(GetACP()));

    const struct {
      const char* text;
      std::uint32_t value;
    } numbers[] = {{"", 0}, {"abc", 0}, {"12", 12}, {"4294967295", 4294967295u}};
    for (const auto& n : numbers) {
      SetDlgItemTextA(dialog, IDC_EXACT_FILE1, n.text);
      EXPECT_EQ(services.fieldNumber(IDC_EXACT_FILE1), n.value) << '"' << n.text << '"';
    }

    click(dialog, IDC_WIDTH_3);
    EXPECT_TRUE(services.isChecked(IDC_WIDTH_3));
    EXPECT_FALSE(services.isChecked(IDC_WIDTH_4));

    services.showMessage("text", "caption", MessageIcon::Stop);
    services.showMessage("text", "caption", MessageIcon::None);
    ASSERT_EQ(platform.boxes.size(), 2u);
    EXPECT_EQ(platform.boxes[0].type, kErrorBox);
    EXPECT_EQ(platform.boxes[1].type, static_cast<UINT>(MB_OK));

    services.endDialog(0);
  });
  EXPECT_EQ(result, 0);
}

// A run that blocks on its own thread until the test releases it, and what a
// second thread saw of the dialog meanwhile.
struct HeldRun {
  HANDLE started = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  std::atomic<int> runs{0};
  ~HeldRun() {
    SetEvent(release);
    CloseHandle(started);
    CloseHandle(release);
  }
  Runner runner() {
    return [this](const CompareRequest&, ProgressSink& progress, const RunOptions&) -> RunResult {
      if (++runs > 1) return RunResult::success(0);
      progress.beginProgress(10);
      progress.stepProgress();
      SetEvent(started);
      WaitForSingleObject(release, 60000);
      for (int i = 0; i < 12; ++i) progress.stepProgress();
      return RunResult::success(0);
    };
  }
};

// Sends WM_NULL as the system's hang check does; whether it was answered
// within `milliseconds`.
bool answersWithin(HWND window, UINT milliseconds) {
  DWORD_PTR reply = 0;
  return SendMessageTimeoutA(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG | SMTO_BLOCK, milliseconds,
                             &reply) != 0;
}

// The text of field `id` and the bar's position, asked from another thread
// with a time limit, so that a dialog that does not answer fails the test
// instead of holding it: -1 and "(no answer)" then.
std::string textWithin(HWND dialog, int id, UINT milliseconds) {
  char buffer[1024] = {};
  DWORD_PTR copied = 0;
  if (!SendMessageTimeoutA(GetDlgItem(dialog, id), WM_GETTEXT, sizeof buffer,
                           reinterpret_cast<LPARAM>(buffer), SMTO_ABORTIFHUNG, milliseconds,
                           &copied))
    return "(no answer)";
  return std::string(buffer, copied);
}

int positionWithin(HWND dialog, UINT milliseconds) {
  DWORD_PTR position = 0;
  if (!SendMessageTimeoutA(GetDlgItem(dialog, IDC_PROGRESS), PBM_GETPOS, 0, 0, SMTO_ABORTIFHUNG,
                           milliseconds, &position))
    return -1;
  return static_cast<int>(position);
}

bool g_openAfterTheRun = false;

VOID CALLBACK closeIfStillOpen(HWND, UINT, UINT_PTR timer, DWORD) {
  KillTimer(nullptr, timer);
  g_openAfterTheRun = IsWindow(g_dialog) && IsWindowVisible(g_dialog);
  PostMessageA(g_dialog, WM_CLOSE, 0, 0);
}

TEST(MainDialogProcTest, AHeldRunKeepsTheDialogAnsweringAndTakesNoInput) {
  ScriptedPlatform platform;
  HeldRun held;
  Win32Platform p = platform.platform();
  p.runner = held.runner();
  struct Seen {
    bool answeredAtOnce = false;
    bool hungAfterFiveSeconds = true;
    bool answeredAfterFiveSeconds = false;
    std::string field;
    int position = -1;
    int positionAtTheEnd = -1;
    bool enabled = false;
  } seen;
  std::thread prober;
  g_openAfterTheRun = false;
  const int result = runDialog(p, [&](HWND dialog) {
    type(dialog, IDC_PATH_FILE1, "one");
    type(dialog, IDC_PATH_FILE2, "two");
    type(dialog, IDC_PATH_OUTPUT, "out");
    click(dialog, IDC_WIDTH_2);
    prober = std::thread([&, dialog] {
      if (WaitForSingleObject(held.started, 30000) != WAIT_OBJECT_0) return;
      seen.answeredAtOnce = answersWithin(dialog, 100);
      seen.enabled = IsWindowEnabled(dialog) &&
                     IsWindowEnabled(GetDlgItem(dialog, IDC_RUN_DIFFERENCE)) &&
                     IsWindowEnabled(GetDlgItem(dialog, IDC_PATH_FILE1));
      // The person's input, as the system queues it: a click on Difference,
      // Esc and a letter in a field, then the close box.
      const HWND difference = GetDlgItem(dialog, IDC_RUN_DIFFERENCE);
      const HWND field = GetDlgItem(dialog, IDC_PATH_FILE1);
      PostMessageA(difference, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
      PostMessageA(difference, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
      PostMessageA(field, WM_KEYDOWN, VK_ESCAPE, 1);
      PostMessageA(field, WM_KEYUP, VK_ESCAPE, static_cast<LPARAM>(0xC0000001u));
      PostMessageA(field, WM_KEYDOWN, 'X', 1);
      PostMessageA(field, WM_CHAR, 'x', 1);
      PostMessageA(field, WM_KEYUP, 'X', static_cast<LPARAM>(0xC0000001u));
      PostMessageA(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
      Sleep(5500);
      seen.hungAfterFiveSeconds = IsHungAppWindow(dialog) != FALSE;
      seen.answeredAfterFiveSeconds = answersWithin(dialog, 100);
      seen.field = textWithin(dialog, IDC_PATH_FILE1, 1000);
      seen.position = positionWithin(dialog, 1000);
      SetEvent(held.release);
    });
    click(dialog, IDC_RUN_DIFFERENCE);  // returns once the run has ended and its box was shown
    prober.join();
    seen.positionAtTheEnd = positionOf(dialog);
    // Anything the run had kept back would come now; the dialog must outlive it.
    SetTimer(nullptr, 0, 300, closeIfStillOpen);
  });
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(seen.answeredAtOnce) << "WM_NULL not answered within 100 ms during the run";
  EXPECT_FALSE(seen.hungAfterFiveSeconds);
  EXPECT_TRUE(seen.enabled) << "the controls keep their look: none is disabled";
  EXPECT_TRUE(seen.answeredAfterFiveSeconds);
  EXPECT_EQ(seen.field, "one") << "keys typed during the run reached the field";
  EXPECT_EQ(seen.position, 1) << "the bar shows the run's progress while it works";
  EXPECT_EQ(seen.positionAtTheEnd, 10) << "full at the end, never past it";
  EXPECT_EQ(held.runs.load(), 1) << "the click during the run started another";
  EXPECT_TRUE(g_openAfterTheRun) << "Esc or the close box during the run ended the dialog";
  ASSERT_EQ(platform.boxes.size(), 1u);
  EXPECT_EQ(platform.boxes[0].text, "Compare Complete");
  EXPECT_EQ(platform.boxes[0].caption, "Finished");
  EXPECT_EQ(platform.boxes[0].owner, g_dialog);
}

}  // namespace
}  // namespace vantrel
