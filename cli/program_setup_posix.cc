#include <dirent.h>
#include <fcntl.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <vector>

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
  action.sa_flags = static_cast<int>(SA_RESETHAND | SA_NODEFER);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction old {};
    // A signal the caller chose to ignore (nohup, say) stays ignored.
    if (sigaction(signal, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    sigaction(signal, &action, nullptr);
  }
}

void keepRunBuffersOnHeap() {
#if defined(__GLIBC__) && defined(M_MMAP_THRESHOLD) && defined(M_TOP_PAD) && \
    defined(M_TRIM_THRESHOLD)
  // Blocks up to kHeapBlock come from the heap (larger ones, a growing
  // table, are still mapped on their own); the heap grows by kHeapPad more
  // than it must, address space only until used, so that a run's buffers
  // take one call or two; and what is freed stays for reuse up to kHeapKeep.
  constexpr int kHeapBlock = 8 * 1024 * 1024;
  constexpr int kHeapPad = 16 * 1024 * 1024;
  constexpr int kHeapKeep = 32 * 1024 * 1024;
  mallopt(M_MMAP_THRESHOLD, kHeapBlock);
  mallopt(M_TOP_PAD, kHeapPad);
  mallopt(M_TRIM_THRESHOLD, kHeapKeep);
#endif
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

std::uint64_t descriptorLimitFor(std::uint64_t newFiles) {
  // The descriptors open now, from the system's list where it keeps one,
  // else by asking each number below the limit.
  std::vector<long> open;
  if (DIR* listing = opendir("/proc/self/fd")) {
    const int own = dirfd(listing);
    while (const dirent* entry = readdir(listing)) {
      char* end = nullptr;
      const long fd = std::strtol(entry->d_name, &end, 10);
      if (end != entry->d_name && *end == '\0' && fd != own) open.push_back(fd);
    }
    closedir(listing);
  } else {
    struct rlimit limit {};
    rlim_t top = 65536;
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
      top = std::min<rlim_t>(limit.rlim_cur, top);
    for (long fd = 0; static_cast<rlim_t>(fd) < top; ++fd)
      if (fcntl(static_cast<int>(fd), F_GETFD) != -1) open.push_back(fd);
  }
  std::sort(open.begin(), open.end());
  // A new descriptor takes the lowest free number: the limit must lie past
  // the newFiles-th free one.
  std::uint64_t free = 0;
  std::size_t k = 0;
  for (long fd = 0;; ++fd) {
    if (k < open.size() && open[k] == fd) {
      ++k;
      continue;
    }
    if (++free >= newFiles) return static_cast<std::uint64_t>(fd) + 1;
  }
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
