#include "engine/pipeline/processors.h"

#include <thread>

#if defined(_WIN32)
#define NOUSER
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#elif defined(__linux__)
#include <sched.h>
#endif

namespace vantrel {

int usableProcessors() {
  int processors = static_cast<int>(std::thread::hardware_concurrency());
#if defined(_WIN32)
  DWORD_PTR process = 0, system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
    processors = 0;
    for (DWORD_PTR m = process; m != 0; m &= m - 1) ++processors;
  }
#elif defined(__linux__)
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) processors = CPU_COUNT(&allowed);
#endif
  return processors < 1 ? 1 : processors;
}

}  // namespace vantrel
