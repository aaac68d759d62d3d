#include <csignal>

#include "cli/hunt_app.h"
#include "cli/program_setup.h"
#include "engine/io/file_access.h"

namespace {

volatile std::sig_atomic_t stopAsked = 0;

// The first Ctrl-C asks the step to stop, which leaves the hunt at its
// previous step and removes what the step had begun; a second one ends the
// program at once, as the common handler does.
extern "C" void askToStop(int signal) {
  stopAsked = 1;
  std::signal(signal, SIG_DFL);
}

}  // namespace

int main(int argc, char** argv) {
  const bool stdoutClosed = vantrel::prepareProgram();
  std::signal(SIGINT, askToStop);
  return vantrel::runHuntCli(argc, argv, vantrel::systemFileAccess(), stdoutClosed, &stopAsked);
}
