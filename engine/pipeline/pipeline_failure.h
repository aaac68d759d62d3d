// Where a pass over the inputs stopped short.
#ifndef VANTREL_ENGINE_PIPELINE_PIPELINE_FAILURE_H_
#define VANTREL_ENGINE_PIPELINE_PIPELINE_FAILURE_H_

#include <cstddef>

#include "engine/io/file_access.h"

namespace vantrel {

// The input (its index) or the report that failed, and why.
struct PipelineFailure {
  static constexpr std::size_t kReport = static_cast<std::size_t>(-1);
  std::size_t input = kReport;
  IoFailure failure;
  // Memory ran out while the input was read: no file is to blame.
  bool outOfMemory = false;
  // The progress sink asked to stop (ProgressSink::cancelled): no file is to
  // blame.
  bool cancelled = false;
};

}  // namespace vantrel

#endif  // VANTREL_ENGINE_PIPELINE_PIPELINE_FAILURE_H_
