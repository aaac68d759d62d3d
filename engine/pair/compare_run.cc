/*
 * Fits the comparison of two files to the shared run machinery. runCompare checks the width,
 * builds a plan on its stack and hands it to runPlan; the plan answers for the paths, the
 * lookahead and the position count, and gives out the scan. The scan has two steps: mark sets a
 * bit for each matching position, and format turns marked positions into report lines. Both steps
 * pick the plain or the fast routines by the same path.
 */
#include "engine/pair/compare_run.h"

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

  std::size_t maxLineBytes() const override { return kMaxReportLine; }
  // Room for the header that precedes line number 1, without its terminating zero: 23 bytes.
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
      : request_(request), scan_(request, path) {}

  const char* action() const override { return kAction; }
  std::size_t inputCount() const override { return 2; }
  const std::string& inputPath(std::size_t k) const override {
    return k == 0 ? request_.file1Path : request_.file2Path;
  }
  // A value that starts at a block's last position reaches width - 1 bytes further: 3 at width 4,
  // none at width 1.
  std::size_t lookahead() const override { return static_cast<std::size_t>(request_.width - 1); }
  std::uint64_t positionCount(std::uint64_t shortest) const override {
    // The argument is already the shorter size, so it stands for both files.
    return positionCountFor(shortest, shortest, request_.width);
  }
  const SegmentScan& scan() override { return scan_; }
  const std::string& outputPath() const override { return request_.outputPath; }

 private:
  // Held by reference, and the path getters return references into it, so the request must outlive
  // the plan.
  const CompareRequest& request_;
  PairScan scan_;
};

}  // namespace

RunResult runCompare(const CompareRequest& request, ProgressSink& progress,
                     const RunOptions& options) {
  // This must come before the plan is built: width 0 would make the lookahead wrap to a huge
  // size_t, and a width above 4 would make valueAt read 8 bytes and cut the value to 32 bits.
  if (request.width < 1 || request.width > 4)
    return RunResult::refusedRequest(kAction, "the value width must be 1, 2, 3 or 4 bytes");
  PairPlan plan(request, options.path);
  return runPlan(plan, progress, options);
}

}  // namespace vantrel
