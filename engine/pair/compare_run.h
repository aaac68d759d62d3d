// One compare run: two files read side by side, a value of the chosen width
// taken at every byte offset both cover, and every offset where the test holds
// written to the report.
#ifndef VANTREL_ENGINE_PAIR_COMPARE_RUN_H_
#define VANTREL_ENGINE_PAIR_COMPARE_RUN_H_

#include "engine/pair/compare_request.h"
#include "engine/pipeline/progress_sink.h"
#include "engine/run/run.h"
#include "engine/run/run_result.h"

namespace vantrel {

// Performs one run (runPlan, run.h), after refusing a width other than 1 to
// 4. File 1 and File 2 are opened and measured before the report is
// created, so a run that cannot open an input leaves an existing report as
// it was; a report path that names an input is refused and the input left
// intact. The report is created even when nothing matches (it is then
// empty). A report file is replaced only when the run succeeds: on any
// failure the old report is as it was and no temporary file is left. A
// stream (standard output, say) holds exactly the lines of the positions
// whose bytes were all read before the failing point (after a failed write,
// what was written before it). Every buffer the run needs is allocated
// before the report is created, so a shortage of memory never touches it.
// Progress calls come from the calling thread. Every file the run opened is
// closed when it returns. Never throws.
RunResult runCompare(const CompareRequest& request, ProgressSink& progress,
                     const RunOptions& options = {});

}  // namespace vantrel

#endif  // VANTREL_ENGINE_PAIR_COMPARE_RUN_H_
