// How both programs start and end a run as real processes: the line that
// says how many offsets matched when standard error is a terminal, and the
// limit on open files raised for a run of many files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace vantrel {
namespace {

using testing::fileExists;
using testing::readFile;
using testing::TempDir;

#ifndef _WIN32
// vantrel-compare under test ($VANTREL_COMPARE), or vantrel-track beside it.
std::string program(const std::string& name) {
  const char* compare = std::getenv("VANTREL_COMPARE");
  EXPECT_NE(compare, nullptr) << "VANTREL_COMPARE names the program under test";
  if (!compare) return name;
  const std::string path = compare;
  return path.substr(0, path.find_last_of('/') + 1) + name;
}

struct Outcome {
  int status = -1;
  std::string err;  // standard error: what the terminal got, or the file
};

// Runs `args` with standard error on a new terminal (standard output on
// /dev/null) and returns what the terminal received.
Outcome runOnTerminal(const std::vector<std::string>& args) {
  Outcome o;
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  EXPECT_GE(master, 0);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return o;
  const std::string terminal = ptsname(master);
  const pid_t child = fork();
  if (child == 0) {
    const int slave = open(terminal.c_str(), O_RDWR | O_NOCTTY);
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(slave, 2);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  // Read while it runs, so that it never waits on a full terminal, until
  // the terminal has no writer left.
  for (;;) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 20000) <= 0) break;
    char buffer[4096];
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) break;
    o.err.append(buffer, static_cast<std::size_t>(n));
  }
  int status = 0;
  waitpid(child, &status, 0);
  close(master);
  o.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return o;
}

// What the terminal shows last: the text after the last carriage return
// that is not part of a line end, line ends as LF.
std::string lastShown(const std::string& received) {
  std::string text;
  for (std::size_t i = 0; i < received.size(); ++i) {
    if (received[i] == '\r' && i + 1 < received.size() && received[i + 1] == '\n') continue;
    text += received[i];
  }
  const std::size_t cr = text.find_last_of('\r');
  return cr == std::string::npos ? text : text.substr(cr + 1);
}

TEST(RunEndTest, ATerminalIsToldHowManyOffsetsMatched) {
  TempDir dir;
  const std::string one = dir.write("one.bin", std::string("\x05\x06\x05\x06", 4));
  const std::string two = dir.write("two.bin", std::string("\x05\x07\x05\x07", 4));
  const std::string report = dir.file("report.txt");
  const std::string compare = program("vantrel-compare"), track = program("vantrel-track");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string shown;  // the terminal's last line
  };
  const Case cases[] = {
      {"compare, two matches",
       {compare, "-w", "1", "-d", one, two, report},
       0,
       "2 offsets matched\n"},
      {"compare, one match",
       {compare, "-w", "2", "-e", "1286", "1287", one, two, report},
       0,
       "1 offset matched\n"},
      {"compare, none",
       {compare, "-w", "1", "-e", "9", "9", one, two, report},
       1,
       "no offset matched\n"},
      {"track, two matches",
       {track, "-w", "1", one, "any", two, "same", "-o", report},
       0,
       "2 offsets matched\n"},
      {"track, none", {track, "-w", "1", one, "7", "-o", report}, 1, "no offset matched\n"},
      // The report on standard output says it all; a failure says only why.
      {"compare, the report on standard output", {compare, "-w", "1", "-d", one, two}, 0, ""},
      {"track, the report on standard output", {track, "-w", "1", one, "any", "-o", "-"}, 0, ""},
      {"track, a failure",
       {track, "-w", "1", dir.file("missing"), "any", "-o", report},
       2,
       "vantrel-track: Cannot open File 1 \"" + dir.file("missing") +
           "\": No such file or directory\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome o = runOnTerminal(c.args);
    EXPECT_EQ(o.status, c.status) << o.err;
    EXPECT_EQ(lastShown(o.err), c.shown) << o.err;
    std::size_t counts = 0;
    for (auto at = o.err.find("matched"); at != std::string::npos;
         at = o.err.find("matched", at + 1))
      ++counts;
    EXPECT_EQ(counts, c.shown.find("matched") == std::string::npos ? 0u : 1u) << o.err;
  }
}

// Runs `command` through the shell with standard error to a file and no
// descriptor open but the standard three, as from a login shell.
Outcome runShell(const TempDir& dir, const std::string& command) {
  const std::string err = dir.file("stderr");
  const pid_t child = fork();
  if (child == 0) {
    const int null = open("/dev/null", O_RDWR);
    const int file = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(null, 0);
    dup2(null, 1);
    dup2(file, 2);
    for (int fd = 3; fd < 1024; ++fd) close(fd);
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  Outcome o;
  o.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  o.err = fileExists(err) ? readFile(err) : "";
  return o;
}

TEST(RunEndTest, ARunOfManyFilesRaisesTheOpenFilesLimitAsFarAsItMay) {
  TempDir dir;
  const auto quoted = [](const std::string& text) {
    std::string q = "'";
    q.append(text).append("'");
    return q;
  };
  const std::string report = dir.file("report.txt");
  std::string track = quoted(program("vantrel-track"));
  track.append(" -w 1");
  for (int k = 0; k < 30; ++k) {
    std::string name(1, 's');
    name += std::to_string(k);
    track.append(" ").append(quoted(dir.write(name, "\x05"))).append(" any");
  }
  track.append(" -o ").append(quoted(report));
  std::string compare = quoted(program("vantrel-compare"));
  compare.append(" -w 1 -d ").append(quoted(dir.file("s0"))).append(" ");
  compare.append(quoted(dir.file("s1"))).append(" ").append(quoted(report));
  struct Case {
    const char* name;
    std::string command;
    int status;
    std::string err;
  };
  const Case cases[] = {
      {"30 files, the soft limit 16", "ulimit -Sn 16 && " + track, 0, ""},
      {"30 files, the hard limit 16", "ulimit -n 16 && exec " + track, 2,
       "vantrel-track: too many files: the run needs 34 open at once, at most 16 can be "
       "(ulimit -Hn)\n"},
      {"two files, the soft limit 5", "ulimit -Sn 5 && " + compare, 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove(report.c_str());
    const Outcome o = runShell(dir, c.command);
    EXPECT_EQ(o.status, c.status) << o.err;
    EXPECT_EQ(o.err, c.err);
    EXPECT_EQ(fileExists(report), c.status != 2) << "a refused run made its report";
  }
}
#endif

}  // namespace
}  // namespace vantrel
