#include "engine/pair/compare_run.h"

#include <new>
#include <string>

#include "engine/pair/match_report.h"
#include "engine/pair/scan.h"
#include "engine/pair/scan_fast.h"
#include "engine/pipeline/read_pipeline.h"

namespace vantrel {

namespace {

constexpr const char* kAction = "compare";

// A scan of the two inputs of a pair run, for the reading pipeline.
class PairScan final : public SegmentScan {
 public:
  PairScan(const CompareRequest& request, ScanPath path)
      : test_(ValueTest::of(request)), width_(request.width), path_(path) {}

  std::size_t maxLineBytes() const override { return MatchReport::kMaxLine; }
  std::size_t leadBytes() const override { return sizeof kReportHeader - 1; }

  std::uint64_t mark(const unsigned char* const* blocks, std::size_t count, std::uint64_t,
                     std::uint64_t* bits) const override {
    return path_ == ScanPath::Plain ? markScalar(blocks[0], blocks[1], count, width_, test_, bits)
                                    : markFast(blocks[0], blocks[1], count, width_, test_, bits);
  }

  char* format(const unsigned char* const* blocks, const std::uint64_t* bits, std::size_t from,
               std::size_t to, std::uint64_t offset, std::uint64_t firstNumber,
               char* out) const override {
    return path_ == ScanPath::Plain ? writeMarkedLinesScalar(blocks[0], blocks[1], bits, from, to,
                                                             width_, offset, firstNumber, out)
                                    : writeMarkedLines(blocks[0], blocks[1], bits, from, to, width_,
                                                       offset, firstNumber, out);
  }

 private:
  ValueTest test_;
  int width_;
  ScanPath path_;
};

// File 1 and File 2 read side by side into the report.
class PairPlan final : public RunPlan {
 public:
  PairPlan(const CompareRequest& request, ScanPath path)
      : paths_{request.file1Path, request.file2Path},
        outputPath_(request.outputPath),
        width_(request.width),
        scan_(request, path) {}

  const char* action() const override { return kAction; }
  std::span<const std::string> inputPaths() const override { return paths_; }
  std::size_t lookahead() const override { return static_cast<std::size_t>(width_ - 1); }
  const SegmentScan& scan() const override { return scan_; }
  const std::string& outputPath() const override { return outputPath_; }

 private:
  std::string paths_[2];
  std::string outputPath_;
  int width_;
  PairScan scan_;
};

}  // namespace

RunResult runCompare(const CompareRequest& request, ProgressSink& progress,
                     const RunOptions& options) {
  if (request.width < 1 || request.width > 4)
    return RunResult::refusedRequest(kAction, "the value width must be 1, 2, 3 or 4 bytes");
  // Copying the paths may run out of memory too: that is a result, as any
  // other shortage.
  try {
    PairPlan plan(request, options.path);
    return runPlan(plan, progress, options);
  } catch (const std::bad_alloc&) {
    return RunResult::outOfMemory(kAction);
  }
}

}  // namespace vantrel
