// The step algorithms: one step's test run on a new snapshot, writing the
// step's files beside the hunt's earlier ones. A step reads only the new
// snapshot and what the previous step kept; hunt.txt is not touched (the
// hunt commits a step that succeeded).
#ifndef VANTREL_ENGINE_HUNT_HUNT_STEP_H_
#define VANTREL_ENGINE_HUNT_HUNT_STEP_H_

#include <memory>
#include <string>

#include "engine/hunt/hunt_folder.h"
#include "engine/hunt/hunt_options.h"
#include "engine/hunt/hunt_result.h"
#include "engine/hunt/hunt_scan.h"
#include "engine/hunt/hunt_step_files.h"
#include "engine/io/sync_batch.h"
#include "engine/pipeline/progress_sink.h"

namespace vantrel {

// What a step works in: the hunt as it stood before the step.
struct StepContext {
  FileAccess& access;
  const HuntOptions& options;
  const FolderState& folder;
  StepFiles& files;
  // Where a step after the first makes its files durable, all together,
  // before the hunt.txt that names them is replaced (sync_batch.h); null
  // for a first step, whose files and hunt.txt are new.
  SyncBatch* batch = nullptr;
};

// Makes a step's new file durable with the step's others: in the step's
// batch, named at once (nothing names it until hunt.txt is replaced after
// the batch is flushed, and a leftover of a step that never got there is
// removed by the next); without a batch, synced by its own close().
void keepWithStep(const StepContext& context, ReportFile& file);

// Runs `test` on the snapshot `path` as the hunt's next step (its first
// where the folder has none); *out is the step's state. Refuses a test the
// step may not take (stepTestFit).
HuntResult runStep(const StepContext& context, const std::string& path, const HuntTest& test,
                   ProgressSink& progress, StepState* out);

// A first step that keeps every offset: the snapshot's first `positions`
// bytes copied to the step's data.
HuntResult copyPass(const StepContext& context, InputFile& snapshot, const std::string& path,
                    std::uint64_t positions, int number, ProgressSink& progress);

// One pass over the whole snapshot (and the previous copy, for a test
// against it), as a plan on the one run: a list of the candidates where they
// are few, else their bits and a copy of the snapshot (hunt_pass.cc).
// Where plan.text is given (a first step, `snapshot` not yet read), the
// numbers as text are found in the same pass and written to the step's
// text list where the candidates come as a list: *textDone says whether
// they were (with bits, they are the text step's to find).
HuntResult fullPass(const StepContext& context, InputFile& snapshot, const std::string& path,
                    const StepState* previous, const ScanPlan& plan, int number,
                    ProgressSink& progress, StepState* out, bool* textDone);

}  // namespace vantrel

#endif  // VANTREL_ENGINE_HUNT_HUNT_STEP_H_
