/*
 * Takes a plan from its input paths to one RunResult, returning at the first step that fails.
 * run() opens the inputs, lets the plan add its own files, builds the pipeline and only then
 * creates the output; after the pass it checks the inputs, closes them and closes the output last.
 * The inputs, the pipeline and the output are locals of run(), so an early return or an exception
 * destroys them, and runPlan() turns whatever is thrown into a result.
 */
#include "engine/run/run.h"

#include <algorithm>
#include <exception>
#include <new>

#include "engine/io/input_reading.h"
#include "engine/pipeline/progress_sink.h"
#include "engine/pipeline/read_pipeline.h"

namespace vantrel {

bool RunPlan::openOwnFiles(FileAccess&, std::vector<FileIdentity>*, IoError*) { return true; }

void RunPlan::prepare(const ReadPipeline&, std::uint64_t) {}

std::unique_ptr<ReportFile> RunPlan::createOutput(FileAccess& access,
                                                  std::span<const FileIdentity> files,
                                                  IoFailure* failure) {
  return access.createReport(outputPath(), files, failure);
}

bool RunPlan::finishPass(IoError*) { return true; }

namespace {

// The caller's progress, but that a pass the plan knows will fail stops too.
class PassProgress final : public ProgressSink {
 public:
  PassProgress(ProgressSink& inner, const RunPlan& plan) : inner_(inner), plan_(plan) {}
  void beginProgress(std::int64_t max) override { inner_.beginProgress(max); }
  void stepProgress() override { inner_.stepProgress(); }
  // The pipeline sees one kind of cancellation, whichever side asked for it; run() asks the plan
  // again afterwards to tell the two apart.
  bool cancelled() const override { return inner_.cancelled() || plan_.passFailed(); }

 private:
  ProgressSink& inner_;
  const RunPlan& plan_;
};

RunResult run(RunPlan& plan, ProgressSink& progress, const RunOptions& options) {
  FileAccess& access = options.access ? *options.access : systemFileAccess();
  const std::size_t count = plan.inputCount();
  IoFailure failure;

  std::vector<std::unique_ptr<InputFile>> inputs;
  std::vector<FileIdentity> identities;
  std::uint64_t shortest = UINT64_MAX;
  for (std::size_t k = 0; k < count; ++k) {
    auto input = access.openInput(plan.inputPath(k), &failure);
    if (!input) return RunResult::failure(IoError::of(inputName(k), plan.inputPath(k), failure));
    shortest = std::min(shortest, input->size());
    // Kept in input order, ahead of what openOwnFiles() appends, because refusalName() is given an
    // index into this list: with two inputs, index 2 is the plan's first own file.
    identities.push_back(input->identity());
    inputs.push_back(std::move(input));
  }
  IoError error;
  if (!plan.openOwnFiles(access, &identities, &error)) return RunResult::failure(std::move(error));

  // Without inputs, shortest is still UINT64_MAX, so the plan gets 0 instead. By the default rule,
  // sizes 100 and 80 with a lookahead of 3 give 77 positions, 0 to 76, the last one reading bytes
  // 76 to 79.
  const std::uint64_t positionCount = plan.positionCount(count == 0 ? 0 : shortest);

  // Everything the pass needs is allocated here, before the output exists.
  std::vector<InputFile*> pipelineInputs;
  // The pipeline borrows these pointers while inputs keeps ownership, so it must not run again
  // once inputs is cleared below.
  for (const auto& input : inputs) pipelineInputs.push_back(input.get());
  PipelineOptions pipelineOptions;
  pipelineOptions.threads =
      options.threads == RunOptions::kAutomatic ? automaticThreads() : options.threads;
  pipelineOptions.segmentBytes = options.segmentBytes;
  ReadPipeline pipeline(pipelineInputs, positionCount, plan.lookahead(), plan.scan(),
                        pipelineOptions);
  plan.prepare(pipeline, positionCount);

  auto output = plan.createOutput(access, identities, &failure);
  if (!output) {
    // The file layer says which file a refused output would overwrite by
    // its place among the identities; the run names it.
    if (failure.sameAsInput != IoFailure::kNoInput)
      failure.reason = "it is the same file as " + plan.refusalName(failure.sameAsInput);
    return RunResult::failure(IoError::of(plan.outputName(), plan.outputPath(), failure));
  }

  // Lookahead is width - 1, so adding 1 gives the width back: 3 becomes 4.
  ChunkSchedule schedule(positionCount, static_cast<int>(plan.lookahead()) + 1);
  PassProgress passProgress(progress, plan);
  passProgress.beginProgress(schedule.progressMax());

  std::uint64_t matches = 0;
  PipelineFailure stopped;
  if (!pipeline.run(*output, schedule, passProgress, &matches, &stopped)) {
    if (stopped.outOfMemory) return RunResult::outOfMemory(plan.action());
    // finishPass() is called here for the error it fills in, and only when the plan itself knows
    // of a failure. That failure is reported even if the caller cancelled too.
    if (stopped.cancelled && plan.passFailed() && !plan.finishPass(&error))
      return RunResult::failure(std::move(error));
    // An index below count names the input that failed; any other value leaves the failure to the
    // output.
    if (stopped.input < count) {
      return RunResult::failure(
          IoError::of(inputName(stopped.input), plan.inputPath(stopped.input), stopped.failure));
    }
    return RunResult::failure(IoError::of(plan.outputName(), plan.outputPath(), stopped.failure));
  }
  if (!plan.finishPass(&error)) return RunResult::failure(std::move(error));
  // An input whose size changed while it was read was being written: what
  // was read is not a consistent picture of it.
  for (std::size_t k = 0; k < inputs.size(); ++k) {
    if (!sameSizeAsMeasured(*inputs[k], &failure))
      return RunResult::failure(IoError::of(inputName(k), plan.inputPath(k), failure));
  }
  inputs.clear();
  plan.closeOwnFiles();
  // Closing can still fail, so the matches are reported only after it succeeds. The failure
  // returns above skip this call, which leaves the output abandoned.
  if (!output->close(&failure))
    return RunResult::failure(IoError::of(plan.outputName(), plan.outputPath(), failure));
  return RunResult::success(matches);
}

}  // namespace

RunResult runPlan(RunPlan& plan, ProgressSink& progress, const RunOptions& options) {
  // The output being written is abandoned as the exception unwinds, so an
  // old report stays as it was.
  try {
    return run(plan, progress, options);
  } catch (const std::bad_alloc&) {
    // Caught ahead of std::exception, its base class, or running out of memory would be reported
    // as an internal failure.
    return RunResult::outOfMemory(plan.action());
  } catch (const std::exception& e) {
    return RunResult::internalFailure(plan.action(), e.what());
  } catch (...) {
    return RunResult::internalFailure(plan.action(), "an unknown error");
  }
}

}  // namespace vantrel
