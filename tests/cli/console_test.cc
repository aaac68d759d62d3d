// Text on standard output and error: the bytes as they are where the
// stream is redirected, Unicode where it is a Windows console.
#include "cli/console.h"

#include <gtest/gtest.h>

#include <cstdio>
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
  const std::string text = "Gr\xc3\xbc\xc3\x9f" "e, Gr\xfc\xdf" "e, \xff, \xc2\x9b";
  ::testing::internal::CaptureStderr();
  writeText(StandardStream::Error, text);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), text);
  ::testing::internal::CaptureStdout();
  writeText(StandardStream::Output, text);
  std::fflush(stdout);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), text);
}

#ifdef _WIN32
// Standard error on a console screen buffer of its own while it lives.
class ErrorOnConsole {
 public:
  explicit ErrorOnConsole(HANDLE buffer) {
    std::fflush(stderr);
    saved_ = _dup(2);
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(buffer), _O_WRONLY);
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
  const int n = WideCharToMultiByte(page, 0, wide.data(), static_cast<int>(wide.size()), nullptr,
                                    0, nullptr, lostFlag);
  std::string text(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(page, 0, wide.data(), static_cast<int>(wide.size()), text.data(), n, nullptr,
                      lostFlag);
  return lost ? std::string() : text;
}

TEST(ConsoleTest, AConsoleShowsEveryNameWhateverItsCodePage) {
  if (GetConsoleCP() == 0) AllocConsole();
  const HANDLE buffer =
      CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, CONSOLE_TEXTMODE_BUFFER, nullptr);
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
#endif

}  // namespace
}  // namespace vantrel
