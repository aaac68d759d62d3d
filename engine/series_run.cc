#include "engine/series_run.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <optional>

#include "engine/background_writer.h"
#include "engine/compare_request.h"
#include "engine/input_reading.h"
#include "engine/offset_list.h"
#include "engine/series_scan.h"

namespace vantrel {
namespace {

// Bytes read from each file per block, as the pair run reads them.
constexpr std::size_t kBlockBytes = 128 * 1024;
// Room before each block for the bytes carried over from the previous one.
constexpr std::size_t kLead = 64;
constexpr const char* kWithinName = "--within report";

// Collects report lines in memory and hands them, a large piece at a time,
// to a BackgroundWriter: one buffer is filled while the other is written.
class SeriesReport {
 public:
  static constexpr std::size_t kBufferBytes = 1024 * 1024;

  // The buffers are allocated here; the report file comes later, in start(),
  // so that nothing is created before every allocation has been made.
  SeriesReport(const ValueFormat& format, std::size_t files)
      : format_(format),
        files_(files),
        maxLine_(2 * 21 + files * (kMaxValueText + 1) + 2),
        headerBytes_(12 + files * 24),
        flushAt_(kBufferBytes - maxLine_ - headerBytes_),
        // Uninitialised: a page is only touched once lines reach it.
        buffers_{std::unique_ptr<char[]>(new char[kBufferBytes]),
                 std::unique_ptr<char[]>(new char[kBufferBytes])},
        buffer_(buffers_[0].get()) {}

  void start(ReportFile& file) { writer_.emplace(file); }

  // values[k]: file k's raw value.
  void appendMatch(std::uint64_t number, std::uint64_t offset, const std::uint64_t* values) {
    char* out = buffer_ + length_;
    if (number == 1) {
      std::memcpy(out, "##\tOffset", 9);
      out += 9;
      for (std::size_t k = 0; k < files_; ++k) {
        std::memcpy(out, "\tFile", 5);
        out = std::to_chars(out + 5, out + 24, k + 1).ptr;
      }
      *out++ = '\r';
      *out++ = '\n';
    }
    out = std::to_chars(out, out + 20, number).ptr;
    *out++ = '\t';
    out = std::to_chars(out, out + 20, offset).ptr;
    for (std::size_t k = 0; k < files_; ++k) {
      *out++ = '\t';
      out = formatValue(out, values[k], format_);
    }
    *out++ = '\r';
    *out++ = '\n';
    length_ = static_cast<std::size_t>(out - buffer_);
    if (length_ > flushAt_) flush();
  }

  [[nodiscard]] bool finish() {
    if (length_ != 0) tickets_[current_] = writer_->submit(buffer_, length_, true);
    length_ = 0;
    return writer_->finish();
  }

  bool failed() const { return writer_->failed(); }
  const IoFailure& failure() const { return writer_->failure(); }

 private:
  void flush() {
    tickets_[current_] = writer_->submit(buffer_, length_);
    current_ = 1 - current_;
    buffer_ = buffers_[current_].get();
    length_ = 0;
    writer_->waitWritten(tickets_[current_]);
  }

  ValueFormat format_;
  std::size_t files_;
  std::size_t maxLine_;
  std::size_t headerBytes_;
  std::size_t flushAt_;
  std::unique_ptr<char[]> buffers_[2];
  BackgroundWriter::Ticket tickets_[2] = {0, 0};
  int current_ = 0;
  char* buffer_;
  std::size_t length_ = 0;
  // Declared last, so that it is destroyed first and waits for its pieces.
  std::optional<BackgroundWriter> writer_;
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
    withinFile = access.openInput(request.withinPath, &failure);
    if (!withinFile)
      return SeriesResult::failure(errorOf(kWithinName, request.withinPath, failure));
    identities.push_back(withinFile->identity());
  }

  const std::uint64_t positionCount = positionCountFor(shortest, shortest, width);
  ChunkSchedule schedule(positionCount, width);
  const auto scan = options.path == SeriesScanPath::Plain ? scanSeriesPlain : scanSeriesFast;
  const std::uint64_t bytesNeeded = positionCount == 0 ? 0 : positionCount + width - 1;
  const auto carry = static_cast<std::size_t>(width - 1);
  const std::size_t stride = kLead + kBlockBytes;

  // Everything the run needs is allocated before the report is created.
  // Uninitialised: every byte the scan reads has been read from the files.
  const std::unique_ptr<unsigned char[]> storage(new unsigned char[files * stride + kLead]);
  const auto misalignment = reinterpret_cast<std::uintptr_t>(storage.get()) % kLead;
  unsigned char* const base = storage.get() + (kLead - misalignment) + kLead;
  std::vector<const unsigned char*> starts(files);
  std::vector<std::uint64_t> allowed(withinFile ? kBlockBytes / 64 + 1 : 0);
  // A block holds at most kBlockBytes matches.
  std::vector<std::uint32_t> matches;
  matches.reserve(kBlockBytes);
  std::vector<std::uint64_t> values(files);
  std::unique_ptr<OffsetListReader> within;
  if (withinFile) within = std::make_unique<OffsetListReader>(*withinFile);
  // Declared before the report's lines, which write to it and so must end
  // first.
  std::unique_ptr<ReportFile> reportFile;
  SeriesReport report(series.format, files);

  reportFile = access.createReport(request.outputPath, identities, &failure);
  if (!reportFile) {
    // The engine names inputs by their place; the one after the files is
    // the --within report.
    if (withinFile && failure.reason == "it is the same file as " + seriesFileName(files))
      failure.reason = std::string("it is the same file as the ") + kWithinName;
    return SeriesResult::failure(errorOf("report", request.outputPath, failure));
  }
  report.start(*reportFile);
  progress.beginProgress(schedule.progressMax());

  // Invariant: the `carry` bytes before each block are the file's bytes just
  // before the block's offset, and `position` is the first position not yet
  // examined, the offset of the first of those bytes.
  std::uint64_t position = 0;
  std::uint64_t bytesRead = 0;
  std::uint64_t matchCount = 0;
  while (position < positionCount) {
    const auto toRead =
        static_cast<std::size_t>(std::min<std::uint64_t>(kBlockBytes, bytesNeeded - bytesRead));
    for (std::size_t k = 0; k < files; ++k) {
      if (!readFully(*inputs[k], std::span(base + k * stride, toRead), &failure))
        return SeriesResult::failure(errorOf(seriesFileName(k), request.paths[k], failure));
    }
    const std::size_t held = (bytesRead == 0 ? 0 : carry) + toRead;
    bytesRead += toRead;
    const std::size_t count = held - carry;
    for (std::size_t k = 0; k < files; ++k) starts[k] = base + k * stride + toRead - held;

    if (within && !within->take(position, count, allowed.data(), &failure))
      return SeriesResult::failure(errorOf(kWithinName, request.withinPath, failure));
    matches.clear();
    scan(series, starts, count, position, within ? allowed.data() : nullptr, &matches);
    for (const std::uint32_t i : matches) {
      for (std::size_t k = 0; k < files; ++k)
        values[k] = rawValueAt(starts[k] + i, width, series.format.order);
      report.appendMatch(++matchCount, position + i, values.data());
    }
    if (report.failed())
      return SeriesResult::failure(errorOf("report", request.outputPath, report.failure()));
    position += count;
    schedule.advanceTo(position, progress);

    // The last bytes start the values that straddle into the next block.
    for (std::size_t k = 0; k < files; ++k) {
      unsigned char* block = base + k * stride;
      std::memmove(block - carry, block + toRead - carry, carry);
    }
  }

  if (within && !within->finish(&failure))
    return SeriesResult::failure(errorOf(kWithinName, request.withinPath, failure));
  if (!report.finish())
    return SeriesResult::failure(errorOf("report", request.outputPath, report.failure()));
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
