// vantrel.exe itself: started as a user starts it, it shows its one window
// at the top-left corner and exits with 0 when that window is closed.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>

#include "tests/win32/win32_test_util.h"
#include "ui/control_ids.h"

namespace vantrel {
namespace {

// Goes through EnumWindows as its LPARAM: `process` is the input, and `found` stays null until a
// window matches.
struct Search {
  DWORD process;
  HWND found;
};

// Returning FALSE ends the enumeration at the first match, and EnumWindows then reports FALSE too,
// so the caller looks at `found` and not at that result.
BOOL CALLBACK findProgramWindow(HWND window, LPARAM param) {
  auto* search = reinterpret_cast<Search*>(param);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  char caption[32] = {};
  GetWindowTextA(window, caption, sizeof caption);
  // A window that is not visible yet is passed over, so the caller's next try can still find it
  // once it is shown.
  if (owner != search->process || std::strcmp(caption, "Vantrel") != 0 || !IsWindowVisible(window))
    return TRUE;
  search->found = window;
  return FALSE;
}

TEST(ProgramTest, ShowsItsWindowAtTheTopLeftAndExitsWithZero) {
  struct Case {
    const char* name;
    void (*close)(HWND window);
  };
  // Both ways post their message and do not send it, so the test goes straight on to its timed
  // wait for the process.
  const Case cases[] = {
      {"close box", [](HWND w) { PostMessageA(w, WM_SYSCOMMAND, SC_CLOSE, 0); }},
      {"Esc", [](HWND w) { PostMessageA(GetDlgItem(w, IDOK), WM_KEYDOWN, VK_ESCAPE, 1); }},
  };
  const std::string program = win32test::besideTestProgram("vantrel.exe");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // The quotes keep a path with spaces together as the first argument. The two extra words show
    // that arguments do not stop the program from starting.
    std::string line = "\"" + program + "\" --ignored arguments";
    ASSERT_TRUE(CreateProcessA(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               nullptr, &startup, &process))
        << program << ": error " << GetLastError();
    WaitForInputIdle(process.hProcess, 20000);
    Search search{process.dwProcessId, nullptr};
    // At most 200 tries with 50 ms between them, so about ten seconds before the window counts as
    // missing.
    for (int tries = 0; tries < 200 && !search.found; ++tries) {
      EnumWindows(findProgramWindow, reinterpret_cast<LPARAM>(&search));
      if (!search.found) Sleep(50);
    }
    EXPECT_NE(search.found, nullptr) << "no window \"Vantrel\"";
    if (search.found) {
      RECT rect{};
      GetWindowRect(search.found, &rect);
      EXPECT_EQ(rect.left, 0);
      EXPECT_EQ(rect.top, 0);
      EXPECT_NE(GetDlgItem(search.found, IDC_PROGRESS), nullptr);
      c.close(search.found);
    }
    const DWORD waited = WaitForSingleObject(process.hProcess, 20000);
    EXPECT_EQ(waited, WAIT_OBJECT_0) << "the program did not end";
    // Keeps a hung program from outliving the test. Its exit code is then not 0, so the check
    // below fails as well.
    if (waited != WAIT_OBJECT_0) TerminateProcess(process.hProcess, 1);
    DWORD code = 1;
    GetExitCodeProcess(process.hProcess, &code);
    EXPECT_EQ(code, 0u);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
}

}  // namespace
}  // namespace vantrel
