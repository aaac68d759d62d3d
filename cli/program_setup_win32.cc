#include <fcntl.h>
#include <io.h>

#include <csignal>

#include "cli/program_setup.h"
#include "engine/io/file_access.h"

namespace vantrel {
namespace {

// A signal that ends the program first removes the report being written
// (the old report stays as it was), then ends it as the signal would.
extern "C" void endOnSignal(int signal) {
  removeTemporaryReports();
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

}  // namespace

void removeReportOnSignals() {
  for (int signal : {SIGINT, SIGTERM, SIGBREAK}) std::signal(signal, endOnSignal);
}

bool openClosedStandardDescriptors() {
  bool stdoutClosed = false;
  for (int fd = 0; fd <= 2; ++fd) {
    if (_get_osfhandle(fd) >= 0) continue;
    if (fd == 1) stdoutClosed = true;
    const int null = _open("NUL", _O_RDWR);
    if (null >= 0 && null != fd) {
      _dup2(null, fd);
      _close(null);
    }
  }
  return stdoutClosed;
}

void keepRunBuffersOnHeap() {}

std::uint64_t descriptorLimitFor(std::uint64_t newFiles) { return newFiles + 3; }

// Files are opened as handles, which have no limit of this kind.
std::uint64_t raiseOpenFilesLimit(std::uint64_t wanted) { return wanted; }

}  // namespace vantrel
