#include "engine/pipeline/processors.h"

#include <thread>

#if defined(__linux__)
#include <sched.h>
#endif

namespace vantrel {

int usableProcessors() {
  int processors = static_cast<int>(std::thread::hardware_concurrency());
#if defined(__linux__)
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) processors = CPU_COUNT(&allowed);
#endif
  return processors < 1 ? 1 : processors;
}

}  // namespace vantrel
