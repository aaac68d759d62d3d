#include "cli/program_setup.h"

#include <signal.h>

#include <cerrno>
#include <csignal>

#include "engine/io/file_access.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace vantrel {
namespace {

// A signal that ends the program first removes the report being written
// (the old report stays as it was), then ends it as the signal would.
extern "C" void endOnSignal(int signal) {
  removeTemporaryReports();
#ifdef _WIN32
  std::signal(signal, SIG_DFL);
#endif
  std::raise(signal);
}

void removeReportOnSignals() {
#ifdef _WIN32
  for (int signal : {SIGINT, SIGTERM, SIGBREAK}) std::signal(signal, endOnSignal);
#else
  struct sigaction action {};
  action.sa_handler = endOnSignal;
  sigemptyset(&action.sa_mask);
  // The handler runs once; raising the signal again inside it then meets
  // the default action at once.
  action.sa_flags = SA_RESETHAND | SA_NODEFER;
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction old {};
    // A signal the caller chose to ignore (nohup, say) stays ignored.
    if (sigaction(signal, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    sigaction(signal, &action, nullptr);
  }
#endif
}

// Descriptors 0, 1 and 2 that are closed at start are opened on the null
// device, so that no file the program opens lands on one of them (and a
// report meant for standard output cannot go into an input). Returns
// whether standard output was closed.
bool openClosedStandardDescriptors() {
  bool stdoutClosed = false;
  for (int fd = 0; fd <= 2; ++fd) {
#ifdef _WIN32
    const bool closed = _get_osfhandle(fd) < 0;
#else
    const bool closed = fcntl(fd, F_GETFD) == -1 && errno == EBADF;
#endif
    if (!closed) continue;
    if (fd == 1) stdoutClosed = true;
#ifdef _WIN32
    const int null = _open("NUL", _O_RDWR);
    if (null >= 0 && null != fd) {
      _dup2(null, fd);
      _close(null);
    }
#else
    // The lowest free descriptor is the one that is closed.
    const int null = open("/dev/null", O_RDWR);
    if (null >= 0 && null != fd) {
      dup2(null, fd);
      close(null);
    }
#endif
  }
  return stdoutClosed;
}

}  // namespace

bool prepareProgram() {
  const bool stdoutClosed = openClosedStandardDescriptors();
  removeReportOnSignals();
  return stdoutClosed;
}

}  // namespace vantrel
