// How many processors this process may run on.
#ifndef VANTREL_ENGINE_PIPELINE_PROCESSORS_H_
#define VANTREL_ENGINE_PIPELINE_PROCESSORS_H_

namespace vantrel {

// The processors of this process's affinity mask (on Windows, the process's
// processors), which may be fewer than the machine has; at least 1.
int usableProcessors();

}  // namespace vantrel

#endif  // VANTREL_ENGINE_PIPELINE_PROCESSORS_H_
