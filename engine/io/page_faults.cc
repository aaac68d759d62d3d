/*
 * Reads the calling thread's own kernel usage record on Linux; elsewhere, or on failure, gives 0.
 */
#include "engine/io/page_faults.h"

#if defined(__linux__)
#include <sys/resource.h>
#endif

namespace vantrel {

std::uint64_t threadPageFaults() {
#if defined(__linux__)
  struct rusage usage {};
  if (::getrusage(RUSAGE_THREAD, &usage) == 0) return static_cast<std::uint64_t>(usage.ru_minflt);
#endif
  return 0;
}

}  // namespace vantrel
