#include <csignal>

#include "cli/hunt_app.h"
#include "cli/program_setup.h"
#include "engine/io/file_access.h"

namespace {

volatile std::sig_atomic_t stopAsked = 0;

// What each signal did before: the common handler, which removes the
// temporary files and ends the program.
using Handler = void (*)(int);
Handler before[3] = {SIG_DFL, SIG_DFL, SIG_DFL};

#ifdef SIGHUP
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
#else
constexpr int kSignals[] = {SIGINT, SIGTERM};
#endif

// The first Ctrl-C (or SIGTERM, SIGHUP) asks the step to stop, which leaves
// the hunt at its previous step, removes what the step had begun and lets go
// of the lock; a second one is the common handler's, at once.
extern "C" void askToStop(int signal) {
  stopAsked = 1;
  for (std::size_t k = 0; k < sizeof kSignals / sizeof *kSignals; ++k)
    if (kSignals[k] == signal) std::signal(signal, before[k]);
}

}  // namespace

int main(int argc, char** argv) {
  const bool stdoutClosed = vantrel::prepareProgram();
  for (std::size_t k = 0; k < sizeof kSignals / sizeof *kSignals; ++k) {
    before[k] = std::signal(kSignals[k], askToStop);
    // A signal the caller chose to ignore stays ignored.
    if (before[k] == SIG_IGN || before[k] == SIG_ERR)
      std::signal(kSignals[k], before[k] == SIG_ERR ? SIG_DFL : SIG_IGN);
  }
  return vantrel::runHuntCli(argc, argv, vantrel::systemFileAccess(), stdoutClosed, &stopAsked);
}
