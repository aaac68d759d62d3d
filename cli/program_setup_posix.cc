#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "cli/program_setup.h"
#include "engine/io/file_access.h"

namespace vantrel {
namespace {

// A signal that ends the program first removes the report being written
// (the old report stays as it was), then ends it as the signal would.
extern "C" void endOnSignal(int signal) {
  removeTemporaryReports();
  std::raise(signal);
}

}  // namespace

void removeReportOnSignals() {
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
}

bool openClosedStandardDescriptors() {
  bool stdoutClosed = false;
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    if (fd == 1) stdoutClosed = true;
    // The lowest free descriptor is the one that is closed.
    const int null = open("/dev/null", O_RDWR);
    if (null >= 0 && null != fd) {
      dup2(null, fd);
      close(null);
    }
  }
  return stdoutClosed;
}

std::uint64_t raiseOpenFilesLimit(std::uint64_t wanted) {
  struct rlimit limit {};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return wanted;
  const auto unlimited = [](rlim_t value) { return value == RLIM_INFINITY; };
  if (unlimited(limit.rlim_cur) || limit.rlim_cur >= wanted) return wanted;
  const rlim_t target = unlimited(limit.rlim_max) || limit.rlim_max >= wanted
                            ? static_cast<rlim_t>(wanted)
                            : limit.rlim_max;
  struct rlimit raised = limit;
  raised.rlim_cur = target;
  if (setrlimit(RLIMIT_NOFILE, &raised) != 0) return limit.rlim_cur;
  return target;
}

}  // namespace vantrel
