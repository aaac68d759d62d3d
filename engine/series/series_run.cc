#include "engine/series/series_run.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <new>

#include "engine/io/input_reading.h"
#include "engine/pair/compare_request.h"
#include "engine/pipeline/read_pipeline.h"
#include "engine/series/offset_list.h"
#include "engine/series/series_scan.h"

namespace vantrel {
namespace {

constexpr const char* kWithinName = "--within report";
// Input bytes the segments in flight hold together, at most.
constexpr std::size_t kInputBudget = 8 * 1024 * 1024;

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
        std::fill(into, into + words_, 0);
      }
      ++taken_;
    }
    return bits + (offset % segmentBytes_) / 64;
  }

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
};

// The scan of a series for the reading pipeline: the fast scan (or the plain
// definition) into the pipeline's bitmap, and the series' report lines.
class SeriesScan final : public SegmentScan {
 public:
  SeriesScan(const SeriesTests& series, SeriesScanPath path)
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
    if (path_ == SeriesScanPath::Fast) return marker_.mark(files, count, offset, allowed, bits);
    // One position at a time, as the definition reads.
    std::fill(bits, bits + (count + 63) / 64, 0);
    std::uint64_t found = 0;
    for (std::size_t i = 0; i < count; ++i) {
      if ((offset + i) % static_cast<std::uint64_t>(series_.align) != 0) continue;
      if (allowed && (allowed[i / 64] >> (i % 64) & 1) == 0) continue;
      std::uint64_t previous = 0;
      bool holds = true;
      for (std::size_t k = 0; k < files_ && holds; ++k) {
        const std::uint64_t value =
            rawValueAt(blocks[k] + i, series_.format.width, series_.format.order);
        holds = testHolds(series_.tests[k], series_.format, previous, value);
        previous = value;
      }
      if (!holds) continue;
      bits[i / 64] |= std::uint64_t{1} << (i % 64);
      ++found;
    }
    return found;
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
        out = std::to_chars(out, out + 20, number++).ptr;
        *out++ = '\t';
        out = std::to_chars(out, out + 20, offset + j).ptr;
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
      out = std::to_chars(out + 5, out + 25, k + 1).ptr;
    }
    *out++ = '\r';
    *out++ = '\n';
    return out;
  }

  const SeriesTests& series_;
  SeriesMarker marker_;
  SeriesScanPath path_;
  std::size_t files_;
  WithinOffsets* within_ = nullptr;
};

SeriesError errorOf(std::string file, const std::string& path, IoFailure failure) {
  return {std::move(file), path, std::move(failure.operation), std::move(failure.reason)};
}

SeriesResult run(const SeriesRequest& request, ProgressSink& progress,
                 const SeriesOptions& options) {
  FileAccess& access = options.access ? *options.access : systemFileAccess();
  const SeriesTests& series = request.series;
  const std::size_t files = request.paths.size();
  const int width = series.format.width;
  IoFailure failure;

  std::vector<std::unique_ptr<InputFile>> inputs;
  std::vector<FileIdentity> identities;
  std::uint64_t shortest = UINT64_MAX;
  for (std::size_t k = 0; k < files; ++k) {
    auto input = access.openInput(request.paths[k], &failure);
    if (!input) return SeriesResult::failure(errorOf(seriesFileName(k), request.paths[k], failure));
    shortest = std::min(shortest, input->size());
    identities.push_back(input->identity());
    inputs.push_back(std::move(input));
  }
  std::unique_ptr<InputFile> withinFile;
  if (!request.withinPath.empty()) {
    withinFile = access.openReportToRead(request.withinPath, &failure);
    if (!withinFile)
      return SeriesResult::failure(errorOf(kWithinName, request.withinPath, failure));
    identities.push_back(withinFile->identity());
  }

  const std::uint64_t positionCount = positionCountFor(shortest, shortest, width);

  // Everything the run needs is allocated before the report is created.
  SeriesScan scan(series, options.path);
  std::vector<InputFile*> pipelineInputs;
  for (const auto& input : inputs) pipelineInputs.push_back(input.get());
  PipelineOptions pipelineOptions;
  pipelineOptions.threads =
      options.threads == SeriesOptions::kAutomatic ? automaticThreads() : options.threads;
  pipelineOptions.segmentBytes = options.segmentBytes;
  if (pipelineOptions.segmentBytes == 0 && pipelineOptions.threads > 1) {
    // The input held for formatting stays within kInputBudget whatever the
    // number of files, so that a dense report over many files stays well
    // inside the run's memory.
    const std::size_t inFlight = files * static_cast<std::size_t>(pipelineOptions.threads + 2);
    pipelineOptions.segmentBytes =
        std::clamp<std::size_t>(kInputBudget / inFlight / 4096 * 4096, 4096, 2 * 1024 * 1024);
  }
  ReadPipeline pipeline(pipelineInputs, positionCount, static_cast<std::size_t>(width - 1), scan,
                        pipelineOptions);
  std::unique_ptr<WithinOffsets> within;
  if (withinFile) {
    within = std::make_unique<WithinOffsets>(*withinFile, positionCount, pipeline.segmentBytes(),
                                             pipeline.segmentsInFlight());
    scan.setWithin(within.get());
  }

  auto reportFile = access.createReport(request.outputPath, identities, &failure);
  if (!reportFile) {
    // The engine names inputs by their place; the one after the files is
    // the --within report.
    if (withinFile && failure.reason == "it is the same file as " + seriesFileName(files))
      failure.reason = std::string("it is the same file as the ") + kWithinName;
    return SeriesResult::failure(errorOf("report", request.outputPath, failure));
  }
  ChunkSchedule schedule(positionCount, width);
  progress.beginProgress(schedule.progressMax());

  std::uint64_t matchCount = 0;
  PipelineFailure stopped;
  if (!pipeline.run(*reportFile, schedule, progress, &matchCount, &stopped)) {
    if (stopped.outOfMemory) return SeriesResult::outOfMemory();
    if (stopped.input < files) {
      return SeriesResult::failure(
          errorOf(seriesFileName(stopped.input), request.paths[stopped.input], stopped.failure));
    }
    return SeriesResult::failure(errorOf("report", request.outputPath, stopped.failure));
  }
  if (within && !within->finish(&failure))
    return SeriesResult::failure(errorOf(kWithinName, request.withinPath, failure));
  for (std::size_t k = 0; k < files; ++k) {
    if (!sameSizeAsMeasured(*inputs[k], &failure))
      return SeriesResult::failure(errorOf(seriesFileName(k), request.paths[k], failure));
  }
  inputs.clear();
  within.reset();
  withinFile.reset();
  if (!reportFile->close(&failure))
    return SeriesResult::failure(errorOf("report", request.outputPath, failure));
  return SeriesResult::success(matchCount);
}

}  // namespace

std::string seriesFileName(std::size_t k) { return "File " + std::to_string(k + 1); }

std::string SeriesResult::message() const {
  switch (kind_) {
    case FailureKind::None:
      return {};
    case FailureKind::Io:
      return "Cannot " + error_.operation + " " + error_.file + " \"" + printableName(error_.path) +
             "\": " + error_.reason;
    case FailureKind::Request:
      return "Cannot track: " + reason_;
    case FailureKind::OutOfMemory:
      return "Cannot track: out of memory";
    case FailureKind::Internal:
      return "Cannot track: " + printableName(reason_);
  }
  return {};
}

SeriesResult runSeries(const SeriesRequest& request, ProgressSink& progress,
                       const SeriesOptions& options) {
  const char* problem = seriesProblem(request.series);
  if (*problem == '\0' && request.series.tests.size() != request.paths.size())
    problem = "there must be one test per file";
  if (*problem != '\0') return SeriesResult::refusedRequest(problem);
  // The report being written is discarded as the exception unwinds, so the
  // old report stays as it was.
  try {
    return run(request, progress, options);
  } catch (const std::bad_alloc&) {
    return SeriesResult::outOfMemory();
  } catch (const std::exception& e) {
    return SeriesResult::internalFailure(e.what());
  } catch (...) {
    return SeriesResult::internalFailure("an unknown error");
  }
}

}  // namespace vantrel
