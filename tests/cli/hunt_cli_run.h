// vantrel-hunt run in-process, as the shell runs it, for the command line's
// tests: its exit status and what it printed on each stream.
#ifndef VANTREL_TESTS_CLI_HUNT_CLI_RUN_H_
#define VANTREL_TESTS_CLI_HUNT_CLI_RUN_H_

#include <csignal>
#include <string>
#include <vector>

namespace vantrel::testing {

struct HuntOutcome {
  int status = -1;
  std::string out, err;
};

// Runs `vantrel-hunt ARGS...` on the real file system; `stop`, where given,
// is the flag a signal would raise.
HuntOutcome hunt(std::vector<std::string> args, const volatile std::sig_atomic_t* stop = nullptr);

// The scripted hunts' shell: whether a command is installed (never on
// Windows, where they do not run), a command that must succeed, what a
// command prints, and a path quoted for it.
bool haveCommand(const char* name);
void run(const std::string& command);
std::string output(const std::string& command);
std::string shellQuoted(const std::string& path);

}  // namespace vantrel::testing

#endif  // VANTREL_TESTS_CLI_HUNT_CLI_RUN_H_
