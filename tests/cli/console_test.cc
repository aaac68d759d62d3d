// Text on standard output and error: the bytes as they are where the
// stream is redirected, Unicode where it is a Windows console.
#include "cli/console.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <vector>
#endif

namespace vantrel {
namespace {

TEST(ConsoleTest, RedirectedTextIsTheBytesAsGiven) {
  // A name in UTF-8, one in an 8-bit code page and a byte that is neither:
  // nothing is converted on the way to a file.
  const std::string text =
      "Gr\xc3\xbc\xc3\x9f"
      "e, Gr\xfc\xdf"
      "e, \xff, \xc2\x9b";
  ::testing::internal::CaptureStderr();
  writeText(StandardStream::Error, text);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), text);
  ::testing::internal::CaptureStdout();
  writeText(StandardStream::Output, text);
  std::fflush(stdout);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), text);
}

// What the programs promise: whatever their body throws ends as one line
// and exit 2, never as an exception out of run...Cli.
TEST(ConsoleTest, NothingThrownLeavesAProgram) {
  struct Case {
    const char* name;
    std::function<int()> body;
    int status;
    std::string err;
  };
  const Case cases[] = {
      {"an answer", [] { return 1; }, 1, ""},
      {"an exception", []() -> int { throw std::runtime_error("the disk\nwent away"); }, 2,
       "vantrel-test: the disk\\nwent away\n"},
      {"memory that ran out", []() -> int { throw std::bad_alloc(); }, 2,
       "vantrel-test: out of memory\n"},
      {"something else", []() -> int { throw 42; }, 2, "vantrel-test: unexpected failure\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ::testing::internal::CaptureStderr();
    const int status = runGuarded("vantrel-test", c.body);
    std::string err = ::testing::internal::GetCapturedStderr();
    // Text mode on Windows: CR LF.
    for (std::size_t at; (at = err.find('\r')) != std::string::npos;) err.erase(at, 1);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(err, c.err);
  }
}

#ifdef _WIN32
// Standard error on a console screen buffer of its own while it lives.
class ErrorOnConsole {
 public:
  explicit ErrorOnConsole(HANDLE buffer) {
    std::fflush(stderr);
    saved_ = _dup(2);
    // The descriptor owns the handle it is given: a copy, so that the
    // buffer outlives it.
    HANDLE copy = nullptr;
    DuplicateHandle(GetCurrentProcess(), buffer, GetCurrentProcess(), &copy, 0, FALSE,
                    DUPLICATE_SAME_ACCESS);
    const int fd = copy ? _open_osfhandle(reinterpret_cast<intptr_t>(copy), _O_WRONLY) : -1;
    ok_ = saved_ >= 0 && fd >= 0 && _dup2(fd, 2) == 0;
    if (fd >= 0) _close(fd);
  }
  ~ErrorOnConsole() {
    std::fflush(stderr);
    if (saved_ >= 0) {
      _dup2(saved_, 2);
      _close(saved_);
    }
  }
  ErrorOnConsole(const ErrorOnConsole&) = delete;
  ErrorOnConsole& operator=(const ErrorOnConsole&) = delete;
  bool ok() const { return ok_; }

 private:
  int saved_ = -1;
  bool ok_ = false;
};

// `wide` in the code page the program's names come in, or "" where that
// code page cannot spell it.
std::string inCodePage(const std::wstring& wide) {
  BOOL lost = FALSE;
  const UINT page = GetACP();
  // UTF-8 takes no "lost" flag, and spells everything.
  BOOL* lostFlag = page == CP_UTF8 ? nullptr : &lost;
  const DWORD exact = page == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
  const int n = WideCharToMultiByte(page, exact, wide.data(), static_cast<int>(wide.size()),
                                    nullptr, 0, nullptr, lostFlag);
  std::string text(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(page, exact, wide.data(), static_cast<int>(wide.size()), text.data(), n,
                      nullptr, lostFlag);
  return lost ? std::string() : text;
}

// A screen buffer of this process's console (made when it has none), that
// children may inherit.
HANDLE newScreenBuffer() {
  // A process started without a console of its own may still be attached
  // to one that has no screen (Wine's, without a display): leave it first.
  if (GetConsoleCP() == 0) {
    FreeConsole();
    AllocConsole();
  }
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   &inherit, CONSOLE_TEXTMODE_BUFFER, nullptr);
}

// The first `lines` lines of `buffer`, each without its trailing blanks.
std::wstring shownOn(HANDLE buffer, int lines) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  GetConsoleScreenBufferInfo(buffer, &info);
  const int width = info.dwSize.X > 0 ? info.dwSize.X : 80;
  std::wstring shown;
  for (int y = 0; y < lines; ++y) {
    std::vector<wchar_t> row(static_cast<std::size_t>(width));
    DWORD got = 0;
    ReadConsoleOutputCharacterW(buffer, row.data(), static_cast<DWORD>(width),
                                COORD{0, static_cast<SHORT>(y)}, &got);
    std::wstring line(row.data(), got);
    line.erase(line.find_last_not_of(L' ') + 1);
    shown += line;
    if (line.size() < static_cast<std::size_t>(width)) shown += L'\n';
  }
  return shown;
}

TEST(ConsoleTest, AConsoleShowsEveryNameWhateverItsCodePage) {
  const HANDLE buffer = newScreenBuffer();
  ASSERT_NE(buffer, INVALID_HANDLE_VALUE) << "no console: error " << GetLastError();
  // A console whose code page would show these names' bytes as other
  // characters (0xFC is superscript n there).
  const UINT oldPage = GetConsoleOutputCP();
  SetConsoleOutputCP(437);
  struct Case {
    const char* name;
    std::wstring shown;
  };
  const Case cases[] = {
      {"Latin", L"vantrel-track: Cannot open File 1 \"Gr\u00fc\u00dfe.sav\""},
      {"Greek", L"vantrel-track: Cannot open File 2 \"\u03a9mega.sav\""},
      {"Japanese", L"vantrel-track: Cannot open File 3 \"\u30bb\u30fc\u30d6.sav\""},
  };
  int shown = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = inCodePage(c.shown);
    if (text.empty()) continue;  // this code page has no such name
    ++shown;
    const COORD origin{0, 0};
    DWORD cleared = 0;
    FillConsoleOutputCharacterW(buffer, L' ', 200, origin, &cleared);
    SetConsoleCursorPosition(buffer, origin);
    {
      ErrorOnConsole onConsole(buffer);
      ASSERT_TRUE(onConsole.ok());
      writeText(StandardStream::Error, text);
    }
    std::vector<wchar_t> read(c.shown.size());
    DWORD got = 0;
    ASSERT_TRUE(ReadConsoleOutputCharacterW(buffer, read.data(), static_cast<DWORD>(read.size()),
                                            origin, &got));
    EXPECT_EQ(std::wstring(read.data(), got), c.shown);
  }
  SetConsoleOutputCP(oldPage);
  CloseHandle(buffer);
  EXPECT_GT(shown, 0) << "the code page " << GetACP() << " spells none of the names";
}

// vantrel-track.exe beside this test program.
std::wstring trackProgram() {
  wchar_t self[MAX_PATH] = {};
  const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring path(self, n);
  return path.substr(0, path.find_last_of(L"\\/") + 1) + L"vantrel-track.exe";
}

// The real program, its standard error on a console whose code page cannot
// show the name's bytes as they are: the message shows the name.
TEST(ConsoleTest, VantrelTrackNamesAFileRightOnAConsole) {
  const HANDLE buffer = newScreenBuffer();
  ASSERT_NE(buffer, INVALID_HANDLE_VALUE) << "no console: error " << GetLastError();
  const UINT oldPage = GetConsoleOutputCP();
  SetConsoleOutputCP(437);
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  const HANDLE null =
      CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  &inherit, OPEN_EXISTING, 0, nullptr);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = null;
  startup.hStdOutput = null;
  startup.hStdError = buffer;
  const std::wstring program = trackProgram();
  std::wstring line = L"\"" + program + L"\" -w 1 \"Gr\u00fc\u00dfe.sav\" any -o r.txt";
  PROCESS_INFORMATION process{};
  const BOOL started = CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0,
                                      nullptr, nullptr, &startup, &process);
  EXPECT_TRUE(started) << "error " << GetLastError();
  DWORD code = 0;
  if (started) {
    WaitForSingleObject(process.hProcess, INFINITE);
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  EXPECT_EQ(code, 2u);
  const std::wstring shown = shownOn(buffer, 2);
  EXPECT_NE(shown.find(L"vantrel-track: Cannot open File 1 \"Gr\u00fc\u00dfe.sav\": "),
            std::wstring::npos)
      << "the console shows " << shown.size() << " characters";
  SetConsoleOutputCP(oldPage);
  CloseHandle(null);
  CloseHandle(buffer);
}
#endif

}  // namespace
}  // namespace vantrel
