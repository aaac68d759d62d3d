// The one run every kind of run goes through. A kind of run (a pair, a
// series, a hunt step) is a plan: it validates its request and supplies the
// scan; runPlan does what every run does: opens and measures the inputs,
// opens the plan's own files, allocates everything before the output exists,
// creates the output, runs the pass with progress, checks that no input
// changed size, closes, and turns every failure into one RunResult.
#ifndef VANTREL_ENGINE_RUN_RUN_H_
#define VANTREL_ENGINE_RUN_RUN_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/io/file_access.h"
#include "engine/run/run_result.h"

namespace vantrel {

class ProgressSink;
class ReadPipeline;
class SegmentScan;

// Which scan a run uses: the plain one-offset-at-a-time definition, or the
// fast one beside it. Both give the same report bytes. Fast is the zero
// value, so that a value-initialised choice is the fast one.
enum class ScanPath : unsigned char { Fast = 0, Plain = 1 };

struct RunOptions {
  ScanPath path{};
  // Where files come from; null for the real file system.
  FileAccess* access = nullptr;
  // Threads in all, the calling one included: kAutomatic for the processors
  // this process may run on (at most where more stop helping), 1 for reading,
  // scanning and formatting on the calling thread alone.
  static constexpr int kAutomatic = -1;
  int threads = kAutomatic;
  // Positions per segment of the reading pipeline (read_pipeline.h); 0 lets
  // the pipeline choose. Any size gives the same report; tests choose small
  // ones.
  std::size_t segmentBytes = 0;
};

// What a kind of run tells the shared run. runPlan calls it on the calling
// thread, the functions that do something in the order they stand here;
// what scan() returns is used by the pipeline's threads as SegmentScan says.
// A function that runs out of memory may throw std::bad_alloc (the run then
// fails as out of memory, the output abandoned); none throws anything else.
// A plan's constructor allocates nothing, so that making one cannot fail.
class RunPlan {
 public:
  // The verb of the run's messages: "compare" for "Cannot compare: ...".
  virtual const char* action() const = 0;

  // The files read side by side, File 1 (k = 0) first; none for a pass
  // whose positions are no file's offsets (the lines of a hunt's report),
  // which then chooses positionCount() itself.
  virtual std::size_t inputCount() const = 0;
  virtual const std::string& inputPath(std::size_t k) const = 0;
  // Bytes past a position that its test reads (width - 1).
  virtual std::size_t lookahead() const = 0;
  // The positions the pass covers, given the shortest input's size: by
  // default every offset with a whole value in every input.
  virtual std::uint64_t positionCount(std::uint64_t shortest) const {
    return shortest > lookahead() ? shortest - lookahead() : 0;
  }

  // Opens what the plan reads besides the inputs (an earlier report, a
  // hunt's state), after the inputs and before anything is allocated, and
  // appends their identities to *identities so that the output refuses them
  // too. False, with *error naming the file, when one cannot be opened.
  [[nodiscard]] virtual bool openOwnFiles(FileAccess& access, std::vector<FileIdentity>* identities,
                                          IoError* error);
  // How a refusal of the output names file k of the identities (the
  // inputs', then the plan's own): "File 2", "the --within report".
  virtual std::string refusalName(std::size_t k) const { return inputName(k); }

  // What the pipeline runs over the inputs. Called once, before the
  // pipeline is built.
  virtual const SegmentScan& scan() = 0;
  // Allocates what depends on the pipeline's shape (its segments), once the
  // pipeline exists and before the output does.
  virtual void prepare(const ReadPipeline& pipeline, std::uint64_t positionCount);

  // Creates what the pass writes to; by default the report at outputPath(),
  // which refuses a path that names one of `files`. Null, with *failure,
  // when it cannot.
  virtual std::unique_ptr<ReportFile> createOutput(FileAccess& access,
                                                   std::span<const FileIdentity> files,
                                                   IoFailure* failure);
  // How the run's messages name the output, and its path.
  virtual std::string outputName() const { return kReportName; }
  virtual const std::string& outputPath() const = 0;

  // After a pass that succeeded, every thread joined: what the plan still has
  // to check of its own files (an earlier report read to its end). False,
  // with *error naming the file, when that fails.
  [[nodiscard]] virtual bool finishPass(IoError* error);
  // True once the pass can only end in finishPass()'s failure (a file of the
  // plan's own found wrong part way): the run then stops reading at the next
  // segment and reports that failure. Asked from the thread that started the
  // run while the scans go on; this default never stops.
  virtual bool passFailed() const { return false; }
  // Lets go of the plan's own files; called once the inputs are closed,
  // before the output is closed.
  virtual void closeOwnFiles() {}

 protected:
  ~RunPlan() = default;
};

// Carries out `plan`. Every input is opened and measured, and every buffer
// allocated, before the output is created, so a run that cannot open an
// input or allocate leaves an existing report as it was. On any failure the
// output is abandoned (a replaced report is then as it was, and no temporary
// file is left). Progress calls come from the calling thread. Every file the
// run opened is closed when it returns. Never throws.
RunResult runPlan(RunPlan& plan, ProgressSink& progress, const RunOptions& options);

}  // namespace vantrel

#endif  // VANTREL_ENGINE_RUN_RUN_H_
