#include "engine/pair/compare_run.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <new>

#include "engine/io/file_access.h"
#include "engine/pair/match_report.h"
#include "engine/pair/scan.h"
#include "engine/pair/scan_fast.h"
#include "engine/pipeline/progress_sink.h"
#include "engine/pipeline/read_pipeline.h"

namespace vantrel {

namespace {

IoError errorOf(FileRole role, const std::string& path, IoFailure failure) {
  return {role, path, std::move(failure.operation), std::move(failure.reason)};
}

// A scan of the two inputs of a pair run, for the reading pipeline.
class PairScan final : public SegmentScan {
 public:
  PairScan(const CompareRequest& request, ScanPath path)
      : test_(ValueTest::of(request)), width_(request.width), path_(path) {}

  std::size_t maxLineBytes() const override { return MatchReport::kMaxLine; }
  std::size_t leadBytes() const override { return sizeof kReportHeader - 1; }

  std::uint64_t mark(const unsigned char* const* blocks, std::size_t count, std::uint64_t,
                     std::uint64_t* bits) const override {
    return path_ == ScanPath::Scalar ? markScalar(blocks[0], blocks[1], count, width_, test_, bits)
                                     : markFast(blocks[0], blocks[1], count, width_, test_, bits);
  }

  char* format(const unsigned char* const* blocks, const std::uint64_t* bits, std::size_t from,
               std::size_t to, std::uint64_t offset, std::uint64_t firstNumber,
               char* out) const override {
    return path_ == ScanPath::Scalar ? writeMarkedLinesScalar(blocks[0], blocks[1], bits, from, to,
                                                              width_, offset, firstNumber, out)
                                     : writeMarkedLines(blocks[0], blocks[1], bits, from, to,
                                                        width_, offset, firstNumber, out);
  }

 private:
  ValueTest test_;
  int width_;
  ScanPath path_;
};

bool sameSizeAsMeasured(InputFile& file, IoFailure* failure) {
  std::uint64_t now = 0;
  if (!file.currentSize(&now, failure)) return false;
  if (now == file.size()) return true;
  *failure = {"read", now < file.size() ? "the file became shorter while it was being read"
                                        : "the file grew while it was being read"};
  return false;
}

RunResult run(const CompareRequest& request, ProgressSink& progress, const RunOptions& options) {
  FileAccess& access = options.access ? *options.access : systemFileAccess();
  IoFailure failure;

  auto input1 = access.openInput(request.file1Path, &failure);
  if (!input1) return RunResult::failure(errorOf(FileRole::File1, request.file1Path, failure));
  auto input2 = access.openInput(request.file2Path, &failure);
  if (!input2) return RunResult::failure(errorOf(FileRole::File2, request.file2Path, failure));

  const int width = request.width;
  const std::uint64_t positionCount = positionCountFor(input1->size(), input2->size(), width);

  // Everything the pass needs is allocated here, before the report exists.
  const PairScan scan(request, options.path);
  InputFile* const inputs[] = {input1.get(), input2.get()};
  PipelineOptions pipelineOptions;
  pipelineOptions.threads =
      options.threads == RunOptions::kAutomatic ? automaticThreads() : options.threads;
  pipelineOptions.segmentBytes = options.segmentBytes;
  ReadPipeline pipeline(inputs, positionCount, static_cast<std::size_t>(width - 1), scan,
                        pipelineOptions);

  const FileIdentity identities[] = {input1->identity(), input2->identity()};
  auto reportFile = access.createReport(request.outputPath, identities, &failure);
  if (!reportFile)
    return RunResult::failure(errorOf(FileRole::Report, request.outputPath, failure));

  ChunkSchedule schedule(positionCount, width);
  progress.beginProgress(schedule.progressMax());

  std::uint64_t matches = 0;
  PipelineFailure stopped;
  if (!pipeline.run(*reportFile, schedule, progress, &matches, &stopped)) {
    if (stopped.outOfMemory) return RunResult::outOfMemory();
    if (stopped.input == 0)
      return RunResult::failure(errorOf(FileRole::File1, request.file1Path, stopped.failure));
    if (stopped.input == 1)
      return RunResult::failure(errorOf(FileRole::File2, request.file2Path, stopped.failure));
    return RunResult::failure(errorOf(FileRole::Report, request.outputPath, stopped.failure));
  }
  // An input whose size changed while it was read was being written: what
  // was compared is not a consistent picture of it.
  if (!sameSizeAsMeasured(*input1, &failure))
    return RunResult::failure(errorOf(FileRole::File1, request.file1Path, failure));
  if (!sameSizeAsMeasured(*input2, &failure))
    return RunResult::failure(errorOf(FileRole::File2, request.file2Path, failure));
  input1.reset();
  input2.reset();
  if (!reportFile->close(&failure))
    return RunResult::failure(errorOf(FileRole::Report, request.outputPath, failure));
  return RunResult::success(matches);
}

}  // namespace

RunResult runCompare(const CompareRequest& request, ProgressSink& progress,
                     const RunOptions& options) {
  if (request.width < 1 || request.width > 4)
    return RunResult::refusedRequest("the value width must be 1, 2, 3 or 4 bytes");
  // The report being written is discarded as the exception unwinds, so the
  // old report stays as it was.
  try {
    return run(request, progress, options);
  } catch (const std::bad_alloc&) {
    return RunResult::outOfMemory();
  } catch (const std::exception& e) {
    return RunResult::internalFailure(e.what());
  } catch (...) {
    return RunResult::internalFailure("an unknown error");
  }
}

}  // namespace vantrel
