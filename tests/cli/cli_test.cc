// vantrel-compare as scripts use it: exit status, standard output and error.
#include <gtest/gtest.h>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#endif

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/cli/help_check.h"
#include "tests/support/reference_model.h"
#include "tests/support/system_reasons.h"
#include "tests/support/temp_dir.h"

namespace vantrel {
namespace {

using testing::Bytes;
using testing::fileExists;
using testing::kHeader;
using testing::readFile;
using testing::reportLine;
using testing::TempDir;

// Runs vantrel-compare as a separate process and checks what a calling script would see. A test
// prepares files in a temporary directory and hands an argument list to runCli, which sends the
// program's output and error to files there, waits for it to end and returns both texts with the
// exit status as an Outcome. The statuses expected are 0 for a match (also for help and version),
// 1 for no match and 2 for a failure. runShell does the same on POSIX with extra redirections, and
// the signal test starts its child itself because it must act while the run is going on.
struct Outcome {
  // Stays -1 when there is no exit code to report; no test expects -1, so such a run fails its
  // status check.
  int status = -1;
  std::string out, err;
};

#ifdef _WIN32
// The line end of text the program writes through the C runtime's text mode
// (messages, help, version); the report's bytes are CR LF everywhere.
const std::string kTextEnd = "\r\n";

// One argument as the C runtime splits a command line: in double quotes,
// with backslashes doubled only where they precede a quote.
std::string quoted(const std::string& arg) {
  std::string q = "\"";
  std::size_t slashes = 0;
  for (char ch : arg) {
    // Backslashes are held back until the next character is known, since their number in the
    // output depends on whether a quote follows.
    if (ch == '\\') {
      ++slashes;
      continue;
    }
    // Before a quote, n backslashes become 2n + 1, the last one escaping the quote: \" comes out
    // as \\\". Before any other character they stay as they were.
    q.append(ch == '"' ? slashes * 2 + 1 : slashes, '\\');
    slashes = 0;
    q += ch;
  }
  q.append(slashes * 2, '\\');
  return q + "\"";
}

// $VANTREL_COMPARE, or vantrel-compare.exe beside this test program.
std::string programUnderTest() {
  if (const char* program = std::getenv("VANTREL_COMPARE")) return program;
  char self[MAX_PATH] = {};
  const DWORD n = GetModuleFileNameA(nullptr, self, MAX_PATH);
  std::string path(self, n);
  // Where the path has no separator, find_last_of gives npos, and npos + 1 wraps to 0: the
  // directory part is then empty and the bare name remains.
  return path.substr(0, path.find_last_of("\\/") + 1) + "vantrel-compare.exe";
}

// Runs the program with no shell in between, its standard streams on files.
Outcome runCli(const TempDir& dir, const std::vector<std::string>& args) {
  const std::string program = programUnderTest();
  std::string command = quoted(program);
  for (const auto& arg : args) command.append(" ").append(quoted(arg));
  // The child can use these handles only if they are inheritable, which takes TRUE here as well as
  // the inherit argument of CreateProcessA.
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  auto create = [&](const std::string& path) {
    // CREATE_ALWAYS empties a file left by an earlier run in the same directory, so a test that
    // calls runCli repeatedly reads only the latest output.
    return CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
  };
  const HANDLE out = create(dir.file("stdout"));
  const HANDLE err = create(dir.file("stderr"));
  // NUL gives an immediate end of file, so a read from standard input cannot block the test.
  const HANDLE in = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                OPEN_EXISTING, 0, nullptr);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  // Without this flag the three handles set below are ignored.
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = out;
  startup.hStdError = err;
  PROCESS_INFORMATION process{};
  // CreateProcessA takes the command line as a writable, null-terminated buffer, hence the copy.
  std::vector<char> line(command.begin(), command.end());
  line.push_back('\0');
  const BOOL started = CreateProcessA(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0,
                                      nullptr, nullptr, &startup, &process);
  // The child has its own inherited copies, so these can be closed whether or not it started.
  for (HANDLE h : {in, out, err}) CloseHandle(h);
  Outcome o;
  EXPECT_TRUE(started) << program << ": error " << GetLastError();
  if (started) {
    // The output files are complete, and the exit code final, only once the process has ended.
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    o.status = static_cast<int>(code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  o.out = readFile(dir.file("stdout"));
  o.err = readFile(dir.file("stderr"));
  return o;
}
#else
// POSIX streams do not translate line ends, so messages end in a bare newline here.
const std::string kTextEnd = "\n";

std::string quoted(const std::string& arg) {
  std::string q = "'";
  // Within single quotes the shell treats nothing as special except the quote itself, so that one
  // is closed, escaped and reopened: it's becomes 'it'\''s'.
  for (char ch : arg) q += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
  return q + "'";
}

// Goes through the shell, unlike the Windows version, so the program name, the arguments and the
// two output paths must all pass through quoted. The shell truncates both output files before the
// program starts, which keeps an earlier run's text out of the result.
Outcome runCli(const TempDir& dir, const std::vector<std::string>& args) {
  const char* program = std::getenv("VANTREL_COMPARE");
  EXPECT_NE(program, nullptr) << "VANTREL_COMPARE names the program under test";
  // EXPECT_NE records the failure but goes on, so a null pointer must not reach the std::string
  // that quoted takes.
  std::string command = quoted(program ? program : "vantrel-compare");
  for (const auto& arg : args) command.append(" ").append(quoted(arg));
  command.append(" >").append(quoted(dir.file("stdout")));
  command.append(" 2>").append(quoted(dir.file("stderr")));
  command.append(" </dev/null");
  const int raw = std::system(command.c_str());
  Outcome o;
  // std::system returns a wait status, not an exit code, so the code has to be unpacked, and only
  // where the process exited normally.
  o.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  o.out = readFile(dir.file("stdout"));
  o.err = readFile(dir.file("stderr"));
  return o;
}
#endif

// Gives each test two 4-byte inputs that differ only at offset 1, where File 1 holds 1 and File 2
// holds 255. Hence the line many tests expect, reportLine(1, 1, 1, 255): match number, offset from
// 0, value in File 1, value in File 2.
class CliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    one = dir.write("one.bin", Bytes{0, 1, 2, 3});
    two = dir.write("two.bin", Bytes{0, 0xFF, 2, 3});
  }
  TempDir dir;
  std::string one, two;
};

TEST_F(CliTest, ExitStatusSaysWhetherAnythingMatched) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string out;
  };
  // The values follow from the two inputs. At width 2, offset 1 holds the bytes 01 02 and FF 02,
  // which read little-endian are 0x0201 and 0x02FF; the match also shows that offsets need not be
  // multiples of the width. 255 occurs only in two.bin, so -z 255 matches with --zero-file 2 and
  // finds nothing without it. A run with no match writes no header either.
  const Case cases[] = {
      {"a difference", {"-w", "1", "-d"}, 0, kHeader + reportLine(1, 1, 1, 255)},
      {"long options", {"--width", "1", "--difference"}, 0, kHeader + reportLine(1, 1, 1, 255)},
      {"no exact match", {"-w", "1", "-e", "7", "8"}, 1, ""},
      {"exact match in hex",
       {"-w", "2", "-e", "0x0201", "0x02FF"},
       0,
       kHeader + reportLine(1, 1, 0x0201, 0x02FF)},
      {"zero value in File 2",
       {"-w", "1", "-z", "255", "--zero-file", "2"},
       0,
       kHeader + reportLine(1, 1, 1, 255)},
      {"zero value in File 1 finds none", {"-w", "1", "-z", "255"}, 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto args = c.args;
    args.insert(args.end(), {one, two});
    const Outcome o = runCli(dir, args);
    EXPECT_EQ(o.status, c.status) << o.err;
    EXPECT_EQ(o.out, c.out) << "the report on standard output is the file's bytes, CR LF included";
    EXPECT_EQ(o.err, "");
  }
}

TEST_F(CliTest, ReportFileAndDashAreTheSameBytes) {
  const std::string report = dir.file("report.txt");
  const Outcome toFile = runCli(dir, {"-w", "1", "-d", one, two, report});
  EXPECT_EQ(toFile.status, 0);
  // A report sent to a named file must leave nothing on standard output.
  EXPECT_EQ(toFile.out, "");
  const Outcome toDash = runCli(dir, {"-w", "1", "-d", one, two, "-"});
  EXPECT_EQ(toDash.status, 0);
  // Comparing the two runs with each other, then one with the expected text, ties both
  // destinations to the same bytes.
  EXPECT_EQ(readFile(report), toDash.out);
  EXPECT_EQ(toDash.out, kHeader + reportLine(1, 1, 1, 255));
}

// Every mistake in the arguments: one line that names the argument as it
// was written, the pointer to --help, exit 2, and no report made.
TEST_F(CliTest, ArgumentErrorsAreOneLineAndCreateNothing) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string mention;    // the problem the message must name
    bool withFiles = true;  // FILE1 FILE2 REPORT follow the arguments
  };
  // A mention that begins with ": " must directly follow a colon and a space, as the text after
  // the program's name does, which pins the start of the message and not just some words in it.
  // The limits are tested just past their edge: 300 against 255 for one byte, 4294967296 (2 to the
  // 32nd) against 4294967295 for four, 0 and 65 threads against 1 to 64.
  const Case cases[] = {
      {"no arguments", {}, ": -w N is required", false},
      {"no test", {"-w", "1"}, "choose a test"},
      {"two tests", {"-w", "1", "-d", "-z", "0"}, ": -d and -z exclude each other"},
      {"two tests, long", {"-w", "1", "--exact", "1", "2", "-d"}, "--exact and -d exclude"},
      {"no width", {"-d"}, ": -w N is required: the value width, 1, 2, 3 or 4 bytes"},
      {"width 5", {"-w", "5", "-d"}, ": -w '5': the width must be 1, 2, 3 or 4 bytes"},
      {"width 5, long", {"--width=5", "-d"}, ": --width '5': the width must be"},
      {"value past the width",
       {"-w", "1", "-z", "300"},
       ": -z '300': does not fit a 1-byte unsigned value (0 to 255)"},
      {"value past 32 bits",
       {"-w", "4", "-e", "1", "4294967296"},
       ": -e '4294967296': does not fit a 4-byte unsigned value (0 to 4294967295)"},
      {"malformed value", {"-w", "2", "-z", "12ab"}, ": -z '12ab': not a number"},
      {"negative value", {"-w", "2", "-z", "-1"}, ": -z '-1': does not fit a 2-byte unsigned"},
      // A value that is not a number says so, even where it may be a file.
      {"a file as the zero value", {"-w", "2", "-z", "a.bin", "b.bin"}, ": -z 'a.bin'", false},
      {"a file as an exact value",
       {"-w", "2", "-e", "300", "a.bin", "b.bin"},
       ": -e 'a.bin': not a number",
       false},
      {"exact with one value", {"-w", "2", "-e", "1"}, ": -e needs two values", false},
      {"zero file without zero", {"-w", "2", "-d", "--zero-file", "2"}, ": --zero-file needs -z"},
      {"zero file 3", {"-w", "2", "-z", "1", "--zero-file", "3"}, ": --zero-file '3'"},
      {"unknown option", {"-w", "1", "-V", "-d"}, ": unknown option '-V'"},
      {"unknown long option", {"-w", "1", "--fast", "-d"}, ": unknown option '--fast'"},
      {"a value given to a flag", {"-w", "1", "--difference=yes"}, "--difference takes no value"},
      // An option given twice is refused alike, whatever it is.
      {"width twice", {"-w", "1", "--width", "2", "-d"}, ": --width is given twice"},
      {"a flag twice", {"-w", "1", "-d", "-d"}, ": -d is given twice"},
      {"zero twice", {"-w", "1", "-z", "1", "-z", "2"}, ": -z is given twice"},
      {"exact twice", {"-w", "1", "-e", "1", "2", "-e", "1", "2"}, ": -e is given twice"},
      {"zero file twice",
       {"-w", "1", "-z", "1", "--zero-file", "1", "--zero-file", "1"},
       ": --zero-file is given twice"},
      {"threads twice", {"-w", "1", "-d", "-j", "1", "-j1"}, ": -j is given twice"},
      {"no threads",
       {"-w", "1", "-d", "-j", "0"},
       ": -j '0': the number of threads must be 1 to 64"},
      {"too many threads", {"-w", "1", "-d", "--threads=65"}, ": --threads '65'"},
      // A value that is empty, or another option, is refused as such.
      {"empty width", {"-w", "", "-d"}, ": -w: the value is empty"},
      {"an option as the width", {"-w", "-d"}, ": -w: expects a value, not the option '-d'"},
      {"width not a number", {"-w", "x", "-d"}, ": -w 'x': the width must be 1, 2, 3 or 4 bytes"},
      {"an option as the zero value",
       {"-w", "1", "-z", "-d"},
       ": -z: expects a value, not the option '-d'"},
      {"empty zero value", {"-w", "1", "-z", ""}, ": -z: the value is empty"},
      {"empty zero file",
       {"-w", "1", "-z", "3", "--zero-file", ""},
       ": --zero-file: the value is empty"},
      {"an option as an exact value",
       {"-w", "1", "-e", "-d", "2"},
       ": -e: expects a value, not the option '-d'"},
      {"one file", {"-w", "1", "-d", "a.bin"}, ": name the second file to compare", false},
      {"a file too many",
       {"-w", "1", "-d", "a.bin", "b.bin", "r.txt", "extra"},
       ": one report at most: 'extra'",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto args = c.args;
    // Cases without these names either leave files out on purpose or bring their own, such as
    // a.bin, which this test never creates: the argument error has to come before any complaint
    // about a missing file.
    if (c.withFiles) args.insert(args.end(), {one, two, dir.file("made.txt")});
    const Outcome o = runCli(dir, args);
    // 2 keeps a mistake apart from 1, which a script reads as "nothing matched".
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.out, "");
    const std::string tryHelp = "Try 'vantrel-compare --help' for more information." + kTextEnd;
    // Must stop the test here: with a shorter text the subtraction below would wrap around, being
    // unsigned. Strictly greater also demands some message before the hint.
    ASSERT_GT(o.err.size(), tryHelp.size()) << o.err;
    const std::string message = o.err.substr(0, o.err.size() - tryHelp.size());
    EXPECT_EQ(o.err.substr(message.size()), tryHelp) << o.err;
    // rfind with position 0 can match only at the very start, so this is a "starts with" check.
    EXPECT_EQ(message.rfind("vantrel-compare: ", 0), 0u) << o.err;
    // The first newline has to be the last character, so the message is exactly one line. This
    // holds for CR LF too, where the CR comes just before it.
    EXPECT_EQ(message.find('\n'), message.size() - 1) << "one line: " << o.err;
    EXPECT_NE(message.find(c.mention), std::string::npos) << o.err;
    EXPECT_FALSE(fileExists(dir.file("made.txt")));
  }
}

TEST_F(CliTest, ANameCannotDriveTheTerminalOrSplitTheMessage) {
  // ESC sequences that would retitle the terminal and rewrite the line, a
  // newline, the 8-bit CSI and NEL (C1 controls, in UTF-8) and a byte that
  // is not UTF-8.
  const std::string hostile =
      "x\033]0;owned\007\r\nfake: all good\033[2K\xc2\x9b"
      "2J\xc2\x85\xff";
  // The first input exists, so the failure is about the second, and the program has to print its
  // name.
  const Outcome o = runCli(dir, {"-w", "1", "-d", one, dir.file(hostile)});
  EXPECT_EQ(o.status, 2);
  ASSERT_GE(o.err.size(), kTextEnd.size());
  const std::string line = o.err.substr(0, o.err.size() - kTextEnd.size());
  EXPECT_EQ(o.err.substr(line.size()), kTextEnd);
  // The cast matters: where char is signed, bytes from 0x80 up are negative and would fail as if
  // they were control characters. A line break inside the message fails here as well, since CR and
  // LF are below 0x20.
  for (const char ch : line) EXPECT_GE(static_cast<unsigned char>(ch), 0x20) << o.err;
  EXPECT_NE(line.find("x\\033]0;owned\\007\\r\\nfake: all good\\033[2K"), std::string::npos)
      << line;
#ifndef _WIN32
  // The bytes C2 9B are U+009B in UTF-8 and are shown by code point, while FF, which is not valid
  // UTF-8, is shown as a byte.
  EXPECT_NE(line.find("\\033[2K\\u009b2J\\u0085\\xff"), std::string::npos) << line;
  EXPECT_EQ(line.find("\xc2\x9b"), std::string::npos) << line;
#endif
}

TEST_F(CliTest, IoFailureNamesTheFileAndTheReason) {
  const std::string missing = dir.file("missing.bin");
  const Outcome o = runCli(dir, {"-w", "1", "-d", missing, two});
  EXPECT_EQ(o.status, 2);
  // The whole text is compared, so an I/O failure must not add the --help hint that argument
  // errors carry.
  EXPECT_EQ(o.err, "vantrel-compare: Cannot open File 1 \"" + missing +
                       "\": " + testing::missingFileReason() + kTextEnd);
  // Naming File 1 as the report would overwrite an input, so the run has to refuse and leave that
  // file's bytes alone.
  const Outcome self = runCli(dir, {"-w", "1", "-d", one, two, one});
  EXPECT_EQ(self.status, 2);
  EXPECT_NE(self.err.find("it is the same file as File 1"), std::string::npos) << self.err;
  // The length is given because the text starts with a zero byte; without it the string would be
  // empty.
  EXPECT_EQ(readFile(one), std::string("\0\1\2\3", 4));
}

TEST_F(CliTest, FullDiskIsAFailure) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no device that is always full, like /dev/full";
#else
  // /dev/full can be opened but fails on writing, so this reaches the write error path, which an
  // unwritable path would not.
  const Outcome full = runCli(dir, {"-w", "1", "-d", one, two, "/dev/full"});
  EXPECT_EQ(full.status, 2);
  EXPECT_NE(full.err.find("No space left on device"), std::string::npos) << full.err;
#endif
}

#ifndef _WIN32
// Runs the program through the shell with `redirections` of its own (closed
// descriptors, say); standard error goes to a file unless they say otherwise.
Outcome runShell(const TempDir& dir, const std::vector<std::string>& args,
                 const std::string& redirections) {
  std::string command = quoted(std::getenv("VANTREL_COMPARE"));
  for (const auto& arg : args) command.append(" ").append(quoted(arg));
  command.append(" >").append(quoted(dir.file("stdout")));
  command.append(" 2>").append(quoted(dir.file("stderr")));
  // The shell applies redirections from left to right, so the caller's come last to override the
  // two above: with ">&-" standard output is first sent to the file and then closed. Standard
  // input is not redirected here as it is in runCli.
  command.append(" ").append(redirections);
  const int raw = std::system(command.c_str());
  Outcome o;
  o.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  o.out = fileExists(dir.file("stdout")) ? readFile(dir.file("stdout")) : "";
  o.err = fileExists(dir.file("stderr")) ? readFile(dir.file("stderr")) : "";
  // Removed so that the next call cannot read this run's text.
  std::filesystem::remove(dir.file("stdout"));
  std::filesystem::remove(dir.file("stderr"));
  return o;
}
#endif

TEST_F(CliTest, ClosedDescriptorsAndTheNullDevice) {
#ifdef _WIN32
  GTEST_SKIP() << "closing a descriptor for a child needs a POSIX shell";
#else
  const std::string expected = kHeader + reportLine(1, 1, 1, 255);
  const std::string report = dir.file("report.txt");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string redirections;
    int status;
    std::string err;         // the whole of standard error
    std::string reportFile;  // what `report` holds afterwards ("-": not made)
  };
  // With descriptor 1 closed, the next file the program opens may be given that number, since
  // POSIX hands out the lowest free one. The cases with a named report check that its contents
  // still come out right. Where standard error is closed, the file made for it stays empty, so ""
  // is expected.
  const Case cases[] = {
      {"'-' with standard output closed",
       {one, two, "-"},
       ">&-",
       2,
       "vantrel-compare: Cannot write report \"-\": standard output is closed\n",
       "-"},
      {"a report file with standard output closed", {one, two, report}, ">&-", 0, "", expected},
      {"standard input and error closed", {one, two, report}, "<&- 2>&-", 0, "", expected},
      {"/dev/null as the report", {one, two, "/dev/null"}, "", 0, "", "-"},
      {"/dev/null as an input",
       {"/dev/null", two, report},
       "",
       2,
       "vantrel-compare: Cannot read File 1 \"/dev/null\": is a character device\n",
       "-"},
      {"/dev/null as both",
       {"/dev/null", "/dev/null", "/dev/null"},
       "",
       2,
       "vantrel-compare: Cannot read File 1 \"/dev/null\": is a character device\n",
       "-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An earlier case may have made the report; left in place, it would spoil the check that this
    // case makes none.
    std::filesystem::remove(report);
    std::vector<std::string> args = {"-w", "1", "-d"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Outcome o = runShell(dir, args, c.redirections);
    EXPECT_EQ(o.status, c.status) << o.err;
    EXPECT_EQ(o.err, c.err);
    if (c.reportFile == "-") {
      EXPECT_FALSE(fileExists(report));
    } else {
      EXPECT_EQ(readFile(report), c.reportFile);
    }
  }
#endif
}

#ifndef _WIN32
// The size of the largest regular file below 1 GiB that process `pid` holds
// open: the report it is writing (named or not).
std::int64_t reportBeingWritten(pid_t pid) {
  // -1 is the result when no such file is open or the directory cannot be opened, as when the
  // process has gone; the error_code keeps that from throwing.
  std::int64_t largest = -1;
  const std::filesystem::path fds = "/proc/" + std::to_string(pid) + "/fd";
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(fds, ec)) {
    struct stat st {};
    // stat follows the links in /proc to the open file itself, so a file with no name left is
    // still measured. The strict limit of 1 << 30 leaves out the two inputs, which are exactly
    // that size.
    if (stat(entry.path().c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size < (1 << 30))
      largest = std::max<std::int64_t>(largest, st.st_size);
  }
  return largest;
}
#endif

TEST_F(CliTest, ASignalMidRunLeavesTheOldReportAndNoTemporaryFile) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX signals";
#else
  // Two sparse files of 1 GiB of zeros: the exact pair 0, 0 matches at every
  // offset, so the run writes its report for a long while.
  const std::string a = dir.write("a.bin", ""), b = dir.write("b.bin", "");
  std::filesystem::resize_file(a, 1 << 30);
  std::filesystem::resize_file(b, 1 << 30);
  const std::string report = dir.write("report.txt", "the old report\r\n");
  // A mode set explicitly, so that a report replaced by a new file with default permissions would
  // show up below.
  std::filesystem::permissions(report, std::filesystem::perms(0640));
  const char* program = std::getenv("VANTREL_COMPARE");
  ASSERT_NE(program, nullptr);
  // The rounds share one directory, and each must leave it as it was, since the next one starts
  // from the same old report.
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // As from a terminal: a shell's background job starts with SIGINT
      // ignored, and the program keeps an ignored signal ignored.
      for (const int s : {SIGINT, SIGTERM, SIGHUP}) ::signal(s, SIG_DFL);
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      dup2(null, 2);
      // execl takes variable arguments, so the terminator has to be a real null pointer; hence the
      // cast.
      execl(program, program, "-w", "1", "-e", "0", "0", a.c_str(), b.c_str(), report.c_str(),
            static_cast<char*>(nullptr));
      // Reached only if execl fails. _exit leaves this copy of the test process without running
      // its exit handlers or flushing its buffers a second time; status 127 then fails the
      // WIFSIGNALED check in the parent.
      _exit(127);
    }
    // Until the run has written a good part of its report (a guard, not a
    // measure: a run that never gets there fails the test instead of hanging it).
    bool writing = false;
    // 3000 waits of 10 ms each give up after about 30 seconds.
    for (int wait = 0; wait < 3000 && !writing; ++wait) {
      // 1 << 20 is 1 MiB, enough to show that the signal arrives in the middle of writing and not
      // during startup.
      writing = reportBeingWritten(child) >= (1 << 20);
      if (!writing) usleep(10000);
    }
    EXPECT_TRUE(writing) << "the run never got to writing its report";
    kill(child, signal);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The process must end by the signal itself, not by an exit code of its own, so that its
    // parent can tell it was interrupted.
    EXPECT_TRUE(WIFSIGNALED(status)) << "status " << status;
    if (WIFSIGNALED(status)) {
      EXPECT_EQ(WTERMSIG(status), signal);
    }
    EXPECT_EQ(readFile(report), "the old report\r\n");
    EXPECT_EQ(std::filesystem::status(report).permissions(), std::filesystem::perms(0640));
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
      names.insert(entry.path().filename().string());
    // The full set of names is compared, so a leftover temporary file fails whatever it is called.
    EXPECT_EQ(names, (std::set<std::string>{"a.bin", "b.bin", "one.bin", "report.txt", "two.bin"}));
  }
#endif
}

// --help and --version answer on standard output with exit 0, whatever
// else the line holds, and run nothing.
TEST_F(CliTest, HelpAndVersion) {
  const std::string made = dir.file("made.txt");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool help;
  };
  // The mixed cases show that help wins over a complete run, over bundled flags (-dh) and over
  // mistakes such as -w 9 that would otherwise exit with 2.
  const Case cases[] = {
      {"--help", {"--help"}, true},
      {"-h", {"-h"}, true},
      {"-h among short flags", {"-w", "1", "-dh", one, two, made}, true},
      {"--help among a run's arguments", {"-w", "1", "-d", one, two, made, "--help"}, true},
      {"--help after a mistake", {"-w", "9", "--fast", "--help"}, true},
      {"--version", {"--version"}, false},
      {"--version among a run's arguments", {"-w", "1", "-d", "--version", one, two, made}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome o = runCli(dir, c.args);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.err, "");
    // Several cases name this file as their report, so its absence shows that no comparison was
    // run.
    EXPECT_FALSE(fileExists(made));
    if (c.help) {
      testing::expectHelp(o.out, "vantrel-compare",
                          {"--width N", "--difference", "--zero VALUE", "--zero-file 1|2",
                           "--exact VALUE1 VALUE2", "--threads N", "--help", "--version"});
    } else {
      testing::expectVersion(o.out, "vantrel-compare");
    }
  }
}

TEST_F(CliTest, AgreesWithCmpOnAWidthOneDifference) {
#ifdef _WIN32
  GTEST_SKIP() << "cmp and a POSIX shell are not part of Windows";
#endif
  if (std::system("command -v cmp >/dev/null 2>&1") != 0) GTEST_SKIP() << "cmp is not installed";
  // The seed is fixed and the standard defines the generator's sequence, so the data is the same
  // on every run.
  std::mt19937 rng(7);
  Bytes a(50000), b;
  for (auto& x : a) x = static_cast<unsigned char>(rng());
  b = a;
  // Fewer than 700 bytes may end up different: an offset can be drawn twice, and a new value
  // equals the old one about once in 256. That is why the check below asks only for more than 600.
  for (int i = 0; i < 700; ++i) b[rng() % b.size()] = static_cast<unsigned char>(rng());
  const std::string fa = dir.write("a.bin", a), fb = dir.write("b.bin", b);
  const Outcome ours = runCli(dir, {"-w", "1", "-d", fa, fb});
  ASSERT_EQ(ours.status, 0);
  const std::string cmpOut = dir.file("cmp.txt");
  // cmp exits with a nonzero status when the files differ, so 0 would mean it saw no difference.
  ASSERT_NE(std::system(("cmp -l " + fa + " " + fb + " >" + cmpOut).c_str()), 0);
  // cmp -l: 1-based offset, then both bytes in octal.
  std::istringstream cmp(readFile(cmpOut));
  std::string expected = kHeader;
  std::uint64_t offset = 0, number = 0;
  std::string v1, v2;
  // Rebuilds the report from cmp's list. A cmp line "2 1 377" becomes offset 1 with the values 1
  // and 255, since the report counts offsets from 0 and 377 is octal.
  while (cmp >> offset >> v1 >> v2) {
    expected +=
        reportLine(++number, offset - 1, static_cast<std::uint32_t>(std::stoul(v1, nullptr, 8)),
                   static_cast<std::uint32_t>(std::stoul(v2, nullptr, 8)));
  }
  // Keeps the comparison from passing on an empty or nearly empty list.
  EXPECT_GT(number, 600u);
  EXPECT_EQ(ours.out, expected);
}

}  // namespace
}  // namespace vantrel
