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

}  // namespace vantrel::testing

#endif  // VANTREL_TESTS_CLI_HUNT_CLI_RUN_H_
