#include "engine/series/series_run.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>

#include "engine/pipeline/read_pipeline.h"
#include "engine/series/offset_list.h"
#include "engine/series/series_scan.h"
#include "engine/text/decimal_text.h"
#include "engine/text/value_text.h"

namespace vantrel {
namespace {

constexpr const char* kAction = "track";
constexpr const char* kWithinName = "--within report";

// The offsets a --within report allows, handed to the scans of the reading
// pipeline. The report is read as a stream, in increasing offset order, so
// the offsets of each segment are taken whole, in segment order, by the first
// scan that needs a segment at or past them; each segment's bitmap then
// stays in its own slot until the pipeline has let go of the segment. Slots
// are reused only by a segment that can be claimed once its predecessor that
// many segments back is written, so no scan ever waits for another. After a
// failed read every later segment allows nothing, and the failure is kept
// for the run to report.
class WithinOffsets {
 public:
  WithinOffsets(InputFile& file, std::uint64_t positionCount, std::size_t segmentBytes,
                std::size_t segmentsInFlight)
      : reader_(file),
        positionCount_(positionCount),
        segmentBytes_(segmentBytes),
        words_(segmentBytes / 64 + 1),
        slots_(std::max<std::size_t>(segmentsInFlight, 1)),
        bits_(new std::uint64_t[slots_ * words_]) {}

  // The bitmap of positions [offset, offset + count), all in one segment,
  // offset a multiple of 64 past the segment's start.
  const std::uint64_t* allowed(std::uint64_t offset) {
    const std::uint64_t segment = offset / segmentBytes_;
    std::uint64_t* const bits = slotBits(segment);
    std::lock_guard<std::mutex> lock(mutex_);
    while (taken_ <= segment) {
      const std::uint64_t first = taken_ * segmentBytes_;
      const auto count =
          static_cast<std::size_t>(std::min<std::uint64_t>(segmentBytes_, positionCount_ - first));
      std::uint64_t* const into = slotBits(taken_);
      if (failed_ || !reader_.take(first, count, into, &failure_)) {
        failed_ = true;
        failedSeen_.store(true, std::memory_order_release);
        std::fill(into, into + words_, 0);
      }
      ++taken_;
    }
    return bits + (offset % segmentBytes_) / 64;
  }

  // True once a read of the report has failed: the pass can only fail.
  bool failed() const { return failedSeen_.load(std::memory_order_acquire); }

  // After the pass, with every thread joined: the rest of the report read,
  // so that one that goes wrong past the offsets asked for is refused too.
  [[nodiscard]] bool finish(IoFailure* failure) {
    if (!failed_ && reader_.finish(&failure_)) return true;
    *failure = failure_;
    return false;
  }

 private:
  std::uint64_t* slotBits(std::uint64_t segment) {
    return bits_.get() + static_cast<std::size_t>(segment % slots_) * words_;
  }

  OffsetListReader reader_;
  std::uint64_t positionCount_;
  std::size_t segmentBytes_;
  std::size_t words_;
  std::size_t slots_;
  std::unique_ptr<std::uint64_t[]> bits_;
  std::mutex mutex_;
  // Under the mutex:
  std::uint64_t taken_ = 0;  // segments whose offsets have been taken
  bool failed_ = false;
  IoFailure failure_;
  std::atomic<bool> failedSeen_{false};  // failed_, for any thread
};

// The scan of a series for the reading pipeline: the fast scan (or the plain
// definition) into the pipeline's bitmap, and the series' report lines.
class SeriesScan final : public SegmentScan {
 public:
  SeriesScan(const SeriesTests& series, ScanPath path)
      : series_(series), marker_(series), path_(path), files_(series.tests.size()) {}

  void setWithin(WithinOffsets* within) { within_ = within; }

  // Number and offset (at most 20 digits each, a TAB after), then each value
  // with the TAB before it, and CR LF.
  std::size_t maxLineBytes() const override { return 2 * 21 + files_ * (kMaxValueText + 1) + 2; }
  // "##", "Offset", then "File" and a number for each file, and CR LF.
  std::size_t leadBytes() const override { return 9 + files_ * 25 + 2; }

  std::uint64_t mark(const unsigned char* const* blocks, std::size_t count, std::uint64_t offset,
                     std::uint64_t* bits) const override {
    const std::span<const unsigned char* const> files(blocks, files_);
    const std::uint64_t* allowed = within_ ? within_->allowed(offset) : nullptr;
    return path_ == ScanPath::Fast ? marker_.mark(files, count, offset, allowed, bits)
                                   : markSeriesPlain(series_, files, count, offset, allowed, bits);
  }

  char* format(const unsigned char* const* blocks, const std::uint64_t* bits, std::size_t from,
               std::size_t to, std::uint64_t offset, std::uint64_t firstNumber,
               char* out) const override {
    const int width = series_.format.width;
    std::uint64_t number = firstNumber;
    for (std::size_t w = from / 64; w < (to + 63) / 64; ++w) {
      std::uint64_t m = bits[w];
      if (64 * w + 64 > to) m &= (std::uint64_t{1} << (to - 64 * w)) - 1;
      for (; m != 0; m &= m - 1) {
        const std::size_t j = 64 * w + static_cast<std::size_t>(std::countr_zero(m));
        if (number == 1) out = writeHeader(out);
        out = decimal::writeUnsigned(out, number++);
        *out++ = '\t';
        out = decimal::writeUnsigned(out, offset + j);
        for (std::size_t k = 0; k < files_; ++k) {
          *out++ = '\t';
          out = formatValue(out, rawValueAt(blocks[k] + j, width, series_.format.order),
                            series_.format);
        }
        *out++ = '\r';
        *out++ = '\n';
      }
    }
    return out;
  }

 private:
  char* writeHeader(char* out) const {
    std::memcpy(out, "##\tOffset", 9);
    out += 9;
    for (std::size_t k = 0; k < files_; ++k) {
      std::memcpy(out, "\tFile", 5);
      out = decimal::writeUnsigned(out + 5, k + 1);
    }
    *out++ = '\r';
    *out++ = '\n';
    return out;
  }

  const SeriesTests& series_;
  SeriesMarker marker_;
  ScanPath path_;
  std::size_t files_;
  WithinOffsets* within_ = nullptr;
};

// The files of a series read side by side, with an earlier report's
// offsets where there is one.
class SeriesPlan final : public RunPlan {
 public:
  SeriesPlan(const SeriesRequest& request, ScanPath path) : request_(request), path_(path) {}

  const char* action() const override { return kAction; }
  std::size_t inputCount() const override { return request_.paths.size(); }
  const std::string& inputPath(std::size_t k) const override { return request_.paths[k]; }
  std::size_t lookahead() const override {
    return static_cast<std::size_t>(request_.series.format.width - 1);
  }

  bool openOwnFiles(FileAccess& access, std::vector<FileIdentity>* identities,
                    IoError* error) override {
    if (request_.withinPath.empty()) return true;
    IoFailure failure;
    withinFile_ = access.openReportToRead(request_.withinPath, &failure);
    if (!withinFile_) {
      *error = IoError::of(kWithinName, request_.withinPath, std::move(failure));
      return false;
    }
    identities->push_back(withinFile_->identity());
    return true;
  }
  std::string refusalName(std::size_t k) const override {
    return k < request_.paths.size() ? inputName(k) : std::string("the ") + kWithinName;
  }

  const SegmentScan& scan() override { return scan_.emplace(request_.series, path_); }
  void prepare(const ReadPipeline& pipeline, std::uint64_t positionCount) override {
    if (!withinFile_) return;
    within_ = std::make_unique<WithinOffsets>(*withinFile_, positionCount, pipeline.segmentBytes(),
                                              pipeline.segmentsInFlight());
    scan_->setWithin(within_.get());
  }
  const std::string& outputPath() const override { return request_.outputPath; }

  bool passFailed() const override { return within_ && within_->failed(); }
  bool finishPass(IoError* error) override {
    IoFailure failure;
    if (!within_ || within_->finish(&failure)) return true;
    *error = IoError::of(kWithinName, request_.withinPath, std::move(failure));
    return false;
  }
  void closeOwnFiles() override {
    if (scan_) scan_->setWithin(nullptr);
    within_.reset();
    withinFile_.reset();
  }

 private:
  const SeriesRequest& request_;
  ScanPath path_;
  std::optional<SeriesScan> scan_;
  std::unique_ptr<InputFile> withinFile_;
  std::unique_ptr<WithinOffsets> within_;
};

}  // namespace

RunResult runSeries(const SeriesRequest& request, ProgressSink& progress,
                    const RunOptions& options) {
  const char* problem = seriesProblem(request.series);
  if (*problem == '\0' && request.series.tests.size() != request.paths.size())
    problem = "there must be one test per file";
  if (*problem != '\0') return RunResult::refusedRequest(kAction, problem);
  SeriesPlan plan(request, options.path);
  return runPlan(plan, progress, options);
}

}  // namespace vantrel
