#include "engine/pipeline/processors.h"

#include <thread>

#if defined(__linux__)
#include <sched.h>
#endif

namespace vantrel {

int usableProcessors() {
#if defined(__linux__)
  // The processors this process may run on, in one call; the count of those
  // online (read from a file) only where that call fails.
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
    const int processors = CPU_COUNT(&allowed);
    return processors < 1 ? 1 : processors;
  }
#endif
  const int processors = static_cast<int>(std::thread::hardware_concurrency());
  return processors < 1 ? 1 : processors;
}

}  // namespace vantrel
