// One series run: the files of a series read side by side in blocks, a value
// of one format taken at every offset they all cover (every multiple of the
// alignment), and every offset where each file's test holds written to the
// report: "##", "Offset", "File1" ... "FileN", then one line per match with
// its number (from 1), its offset (from 0) and each file's value, TAB
// separated, every line ended by CR LF; nothing at all when nothing matches.
#ifndef VANTREL_ENGINE_SERIES_SERIES_RUN_H_
#define VANTREL_ENGINE_SERIES_SERIES_RUN_H_

#include <string>
#include <vector>

#include "engine/pipeline/progress_sink.h"
#include "engine/run/run.h"
#include "engine/run/run_result.h"
#include "engine/series/value_tests.h"

namespace vantrel {

struct SeriesRequest {
  SeriesTests series;              // one test per path
  std::vector<std::string> paths;  // File 1 ... File N
  std::string outputPath;
  // An earlier report: only the offsets it lists are examined. Empty: none.
  std::string withinPath;
};

// Performs one run (runPlan, run.h), after refusing a series that cannot
// run. Every input, the --within report included, is opened and measured,
// and everything the run needs allocated, before the report is created, so
// a run that cannot open one leaves an existing report as it was; a report
// path that names an input is refused and the input left intact. The report
// is created even when nothing matches (it is then empty). Memory stays
// bounded whatever the number and sizes of the files. A file that changes
// size while it is read is a failure. Every file the run opened is closed
// when it returns. Never throws.
RunResult runSeries(const SeriesRequest& request, ProgressSink& progress,
                    const RunOptions& options = {});

}  // namespace vantrel

#endif  // VANTREL_ENGINE_SERIES_SERIES_RUN_H_
