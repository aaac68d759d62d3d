// Every Vantrel program as a process, the way a shell starts it: --help
// within 79 columns, --help and --version into a full disk, the windows'
// programs refusing what they do not take without a display or a word of
// Qt's, and the percentage on a terminal that the report shares. The
// programs are named by VANTREL_PROGRAMS ("NAME=PATH,..."), as built.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace vantrel {
namespace {

using vantrel::testing::TempDir;

std::map<std::string, std::string> programs() {
  std::map<std::string, std::string> found;
  std::istringstream list(VANTREL_PROGRAMS);
  for (std::string entry; std::getline(list, entry, ',');) {
    const std::size_t equals = entry.find('=');
    if (equals != std::string::npos) found[entry.substr(0, equals)] = entry.substr(equals + 1);
  }
  return found;
}

bool isWindowProgram(const std::string& name) {
  return name == "vantrel" || name == "vantrel-hunter";
}

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

std::string readAll(int fd) {
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got > 0) {
      text.append(buffer, static_cast<std::size_t>(got));
    } else if (got < 0 && errno == EINTR) {
      continue;
    } else {
      return text;  // the end, or EIO once a terminal's last writer is gone
    }
  }
}

// Runs `args` with standard output on `outPath` (a file or a device) and
// standard error in a file, with no display and Qt's X platform.
Outcome run(const TempDir& dir, const std::vector<std::string>& args, const std::string& outPath) {
  const std::string errPath = dir.file("stderr");
  const pid_t child = fork();
  if (child == 0) {
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || err < 0) _exit(126);
    dup2(out, 1);
    dup2(err, 2);
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int raw = 0;
  waitpid(child, &raw, 0);
  Outcome o;
  o.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  o.err = testing::readFile(errPath);
  if (outPath.rfind("/dev/", 0) != 0) o.out = testing::readFile(outPath);
  return o;
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(ProgramsTest, HelpFitsSeventyNineColumns) {
  TempDir dir;
  ASSERT_FALSE(programs().empty());
  for (const auto& [name, path] : programs()) {
    SCOPED_TRACE(name);
    const Outcome o = run(dir, {path, "--help"}, dir.file("out"));
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.err, "");
    for (const std::string& line : linesOf(o.out)) EXPECT_LE(line.size(), 79u) << line;
  }
}

// As GNU programs do: one line that says why, and exit status 1.
TEST(ProgramsTest, HelpAndVersionThatCannotBeWrittenAreOneLineAndStatusOne) {
  TempDir dir;
  for (const auto& [name, path] : programs()) {
    for (const char* option : {"--help", "--version", "-h", "--vers"}) {
      SCOPED_TRACE(name + " " + option);
      const Outcome o = run(dir, {path, option}, "/dev/full");
      EXPECT_EQ(o.status, 1);
      EXPECT_EQ(o.err, name + ": cannot write standard output: No space left on device\n");
    }
  }
}

// The windows' programs take nothing but --help and --version: anything
// else is refused as every program refuses a wrong argument, before a
// window (here: with no display at all) or any word of Qt's; and with no
// argument and no display, one line of their own says why.
TEST(ProgramsTest, WindowProgramsRefuseArgumentsWithoutAWindow) {
  TempDir dir;
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string err;  // after "PROGRAM: "
  };
  const Case cases[] = {
      {"an unknown option", {"--bogus"}, 2, "unknown option '--bogus'\n"},
      {"a slip of --version", {"--verison"}, 2, "unknown option '--verison'\n"},
      {"a short option", {"-x"}, 2, "unknown option '-x'\n"},
      {"a file", {"save.dat"}, 2, "unexpected argument 'save.dat'\n"},
      {"a name that would drive the terminal",
       {"a\033]0;x\007"},
       2,
       "unexpected argument 'a\\033]0;x\\007'\n"},
      {"a start of --version", {"--vers"}, 0, ""},
      {"a start of --help", {"--he"}, 0, ""},
      {"no argument and no display", {}, 255, ""},
  };
  bool any = false;
  for (const auto& [name, path] : programs()) {
    if (!isWindowProgram(name)) continue;
    any = true;
    for (const Case& c : cases) {
      SCOPED_TRACE(name + ": " + c.name);
      std::vector<std::string> args{path};
      args.insert(args.end(), c.args.begin(), c.args.end());
      const Outcome o = run(dir, args, dir.file("out"));
      EXPECT_EQ(o.status, c.status);
      if (c.status == 2) {
        EXPECT_EQ(o.out, "");
        EXPECT_EQ(o.err, name + ": " + c.err + "Try '" + name + " --help' for more information.\n");
      } else if (c.status == 0) {
        EXPECT_EQ(o.err, "");
        EXPECT_NE(o.out.find(name), std::string::npos) << o.out;
      } else {
        const std::vector<std::string> lines = linesOf(o.err);
        ASSERT_EQ(lines.size(), 1u) << "one line of its own, none of Qt's: " << o.err;
        EXPECT_EQ(lines[0].rfind(name + ": cannot open the ", 0), 0u) << lines[0];
        EXPECT_NE(lines[0].find("no display"), std::string::npos) << lines[0];
      }
    }
  }
  if (!any) GTEST_SKIP() << "no window program in this build";
}

// A run whose report goes to the terminal its percentage is on: the
// percentage is cleared before the report's first byte, and from then on
// the terminal shows the report's bytes as they are. The pseudo-terminal
// is raw, so that what the program writes is what is read.
TEST(ProgramsTest, TheReportOnTheTerminalComesAfterThePercentageIsCleared) {
  TempDir dir;
  // Large enough for many steps of progress, with matches at both ends.
  std::string one(600000, '\0');
  for (std::size_t k = 0; k < one.size(); ++k) one[k] = static_cast<char>(k * 7 % 251);
  std::string two = one;
  two[3] ^= 1;
  two[two.size() - 2] ^= 1;
  const std::string a = dir.write("a.bin", one), b = dir.write("b.bin", two);
  const auto tools = programs();
  struct Case {
    const char* program;
    std::vector<std::string> args;
    std::string report;
  };
  const std::string last = std::to_string(two.size() - 2);
  const auto value = [&](const std::string& s, std::size_t k) {
    return std::to_string(static_cast<unsigned char>(s[k]));
  };
  const Case cases[] = {
      {"vantrel-compare",
       {"-w", "1", "-d", "-j", "1", a, b},
       "##\tOffset\tFile1\tFile2\r\n1\t3\t" + value(one, 3) + "\t" + value(two, 3) + "\r\n2\t" +
           last + "\t" + value(one, two.size() - 2) + "\t" + value(two, two.size() - 2) + "\r\n"},
      {"vantrel-track",
       {"-w", "1", "-j", "1", a, "any", b, "changed"},
       "##\tOffset\tFile1\tFile2\r\n1\t3\t" + value(one, 3) + "\t" + value(two, 3) + "\r\n2\t" +
           last + "\t" + value(one, two.size() - 2) + "\t" + value(two, two.size() - 2) + "\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    ASSERT_TRUE(tools.count(c.program));
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    termios mode{};
    tcgetattr(slave, &mode);
    cfmakeraw(&mode);
    tcsetattr(slave, TCSANOW, &mode);
    const pid_t child = fork();
    if (child == 0) {
      setsid();
      dup2(slave, 1);
      dup2(slave, 2);
      close(master);
      close(slave);
      std::vector<std::string> args{tools.at(c.program)};
      args.insert(args.end(), c.args.begin(), c.args.end());
      std::vector<char*> argv;
      for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(slave);
    const std::string shown = readAll(master);
    close(master);
    int raw = 0;
    waitpid(child, &raw, 0);
    EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << shown;
    const std::size_t first = shown.find("##");
    ASSERT_NE(first, std::string::npos) << shown;
    const std::string before = shown.substr(0, first);
    // Before the report: percentages, the last one cleared.
    EXPECT_NE(before.find("%"), std::string::npos) << "no percentage was shown: " << before;
    const std::size_t lastShown = before.rfind(std::string(c.program) + ":");
    ASSERT_NE(lastShown, std::string::npos) << before;
    const std::string tail = before.substr(lastShown);
    const std::size_t clear = tail.find('\r');
    ASSERT_NE(clear, std::string::npos) << "the percentage was not cleared: " << tail;
    // The clearing: a carriage return, spaces at least as many as the
    // percentage's line, and a carriage return.
    const std::string clearing = tail.substr(clear);
    ASSERT_GE(clearing.size(), 2u) << tail;
    EXPECT_EQ(clearing.front(), '\r');
    EXPECT_EQ(clearing.back(), '\r');
    EXPECT_EQ(clearing.find_first_not_of(' ', 1), clearing.size() - 1)
        << "spaces between: " << tail;
    EXPECT_GE(clearing.size() - 2, clear) << "cleared too short: " << tail;
    // From the report on, only its bytes.
    EXPECT_EQ(shown.substr(first), c.report);
  }
}

}  // namespace
}  // namespace vantrel
