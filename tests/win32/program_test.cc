// vantrel.exe itself: started as a user starts it, it shows its one window
// at the top-left corner and exits with 0 when that window is closed; both
// windows' programs refuse an argument they do not take without a window.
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
    std::string line = "\"" + program + "\"";
    ASSERT_TRUE(CreateProcessA(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               nullptr, &startup, &process))
        << program << ": error " << GetLastError();
    WaitForInputIdle(process.hProcess, 20000);
    Search search{process.dwProcessId, nullptr};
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
    if (waited != WAIT_OBJECT_0) TerminateProcess(process.hProcess, 1);
    DWORD code = 1;
    GetExitCodeProcess(process.hProcess, &code);
    EXPECT_EQ(code, 0u);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
}

// Runs `line` with standard output and error on files, as a shell that
// redirects them does; returns the exit code, the texts in *out and *err.
DWORD runRedirected(const std::string& program, std::string line, std::string* out,
                    std::string* err) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  const std::string outPath = win32test::besideTestProgram("program_test.out");
  const std::string errPath = win32test::besideTestProgram("program_test.err");
  const auto create = [&](const std::string& path) {
    return CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
  };
  const HANDLE outFile = create(outPath), errFile = create(errPath);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = outFile;
  startup.hStdError = errFile;
  PROCESS_INFORMATION process{};
  DWORD code = 0xFFFF;
  if (CreateProcessA(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                     &startup, &process)) {
    if (WaitForSingleObject(process.hProcess, 20000) != WAIT_OBJECT_0)
      TerminateProcess(process.hProcess, 0xFFFE);
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  CloseHandle(outFile);
  CloseHandle(errFile);
  const auto read = [](const std::string& path) {
    std::string text;
    const HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    char buffer[4096];
    DWORD got = 0;
    while (file != INVALID_HANDLE_VALUE && ReadFile(file, buffer, sizeof buffer, &got, nullptr) &&
           got > 0)
      text.append(buffer, got);
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    DeleteFileA(path.c_str());
    return text;
  };
  *out = read(outPath);
  *err = read(errPath);
  return code;
}

TEST(ProgramTest, WindowProgramsRefuseWhatTheyDoNotTakeWithoutAWindow) {
  struct Case {
    const char* name;
    const char* args;
    DWORD code;
    const char* err;  // after "PROGRAM: "
  };
  const Case cases[] = {
      {"an unknown option", "--bogus", 2, "unknown option '--bogus'"},
      {"a file", "save.dat", 2, "unexpected argument 'save.dat'"},
      {"a start of --version", "--vers", 0, ""},
  };
  for (const char* name : {"vantrel", "vantrel-hunter"}) {
    const std::string program = win32test::besideTestProgram(std::string(name) + ".exe");
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(name) + ": " + c.name);
      std::string out, err;
      const DWORD code = runRedirected(program, "\"" + program + "\" " + c.args, &out, &err);
      EXPECT_EQ(code, c.code);
      if (c.code == 2) {
        EXPECT_EQ(out, "");
        EXPECT_EQ(err, std::string(name) + ": " + c.err + "\r\nTry '" + name +
                           " --help' for more information.\r\n");
      } else {
        EXPECT_EQ(err, "");
        EXPECT_EQ(out.rfind(std::string(name) + " (Vantrel) ", 0), 0u) << out;
      }
    }
  }
}

}  // namespace
}  // namespace vantrel
