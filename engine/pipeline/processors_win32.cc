#include <thread>

#include "engine/pipeline/processors.h"

#define NOUSER
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace vantrel {

// The processors the process may run on, which a job object or `start
// /affinity` can make fewer than the machine has.
int usableProcessors() {
  int processors = static_cast<int>(std::thread::hardware_concurrency());
  DWORD_PTR process = 0, system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
    processors = 0;
    for (DWORD_PTR m = process; m != 0; m &= m - 1) ++processors;
  }
  return processors < 1 ? 1 : processors;
}

}  // namespace vantrel
