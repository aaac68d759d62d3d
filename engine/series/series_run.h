// One series run: the files of a series read side by side in blocks, a value
// of one format taken at every offset they all cover (every multiple of the
// alignment), and every offset where each file's test holds written to the
// report: "##", "Offset", "File1" ... "FileN", then one line per match with
// its number (from 1), its offset (from 0) and each file's value, TAB
// separated, every line ended by CR LF; nothing at all when nothing matches.
#ifndef VANTREL_ENGINE_SERIES_SERIES_RUN_H_
#define VANTREL_ENGINE_SERIES_SERIES_RUN_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/io/file_access.h"
#include "engine/pipeline/progress_sink.h"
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

// Which scan a run uses: the plain definition or the fast one; both give the
// same report bytes.
enum class SeriesScanPath { Fast, Plain };

struct SeriesOptions {
  SeriesScanPath path = SeriesScanPath::Fast;
  // Where files come from; null for the real file system.
  FileAccess* access = nullptr;
  // Threads in all, the calling one included: kAutomatic for the processors
  // this process may run on (at most where more stop helping), 1 for reading,
  // scanning and formatting on the calling thread alone.
  static constexpr int kAutomatic = -1;
  int threads = kAutomatic;
  // Positions per segment of the reading pipeline (read_pipeline.h); 0 lets
  // the run choose. Any size gives the same report; tests choose small ones.
  std::size_t segmentBytes = 0;
};

// A failed file operation of a series run: which file ("File 3", "report",
// "--within report"), its path, doing what, and why.
struct SeriesError {
  std::string file;
  std::string path;
  std::string operation;
  std::string reason;
};

class [[nodiscard]] SeriesResult {
 public:
  static SeriesResult success(std::uint64_t matchCount) {
    return SeriesResult(FailureKind::None, matchCount, {}, {});
  }
  static SeriesResult failure(SeriesError error) {
    return SeriesResult(FailureKind::Io, 0, std::move(error), {});
  }
  // A request that cannot run, and why ("there must be one test per file").
  static SeriesResult refusedRequest(std::string reason) {
    return SeriesResult(FailureKind::Request, 0, {}, std::move(reason));
  }
  static SeriesResult outOfMemory() { return SeriesResult(FailureKind::OutOfMemory, 0, {}, {}); }
  static SeriesResult internalFailure(std::string what) {
    return SeriesResult(FailureKind::Internal, 0, {}, std::move(what));
  }

  bool ok() const { return kind_ == FailureKind::None; }
  FailureKind kind() const { return kind_; }
  std::uint64_t matchCount() const { return matchCount_; }
  // Meaningful only for an I/O failure.
  const SeriesError& error() const { return error_; }
  // One line for a person, names escaped (printableName):
  //   `Cannot open File 3 "w.sav": No such file or directory`,
  //   `Cannot track: the first file's test must be a number or any`,
  //   `Cannot track: out of memory`.
  // Empty when ok().
  std::string message() const;

 private:
  SeriesResult(FailureKind kind, std::uint64_t matchCount, SeriesError error, std::string reason)
      : kind_(kind),
        matchCount_(matchCount),
        error_(std::move(error)),
        reason_(std::move(reason)) {}

  FailureKind kind_;
  std::uint64_t matchCount_;
  SeriesError error_;
  std::string reason_;
};

// The name a series run gives file k (from 0) in its messages: "File 1", ...
std::string seriesFileName(std::size_t k);

// Performs one run. Every input, the --within report included, is opened
// and measured, and everything the run needs allocated, before the report is
// created, so a run that cannot open one leaves an existing report as it
// was; a report path that names an input is
// refused and the input left intact. The report is created even when nothing
// matches (it is then empty). Memory stays bounded whatever the number and
// sizes of the files. A file that changes size while it is read is a
// failure. Every file the run opened is closed when it returns. Never throws.
SeriesResult runSeries(const SeriesRequest& request, ProgressSink& progress,
                       const SeriesOptions& options = {});

}  // namespace vantrel

#endif  // VANTREL_ENGINE_SERIES_SERIES_RUN_H_
