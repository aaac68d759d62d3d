// One series run: the files of a series read side by side in blocks, a value
// of one format taken at every offset they all cover (every multiple of the
// alignment), and every offset where each file's test holds written to the
// report: "##", "Offset", "File1" ... "FileN", then one line per match with
// its number (from 1), its offset (from 0) and each file's value, TAB
// separated, every line ended by CR LF; nothing at all when nothing matches.
#ifndef VANTREL_ENGINE_SERIES_RUN_H_
#define VANTREL_ENGINE_SERIES_RUN_H_

#include <cstdint>
#include <string>
#include <vector>

#include "engine/file_access.h"
#include "engine/progress_sink.h"
#include "engine/series_test.h"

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
  static SeriesResult success(std::uint64_t matchCount) { return SeriesResult(matchCount, {}); }
  static SeriesResult failure(SeriesError error) { return SeriesResult(0, std::move(error)); }

  bool ok() const { return ok_; }
  std::uint64_t matchCount() const { return matchCount_; }
  const SeriesError& error() const { return error_; }
  // One line for a person: `Cannot open File 3 "w.sav": No such file or
  // directory`. Empty when ok().
  std::string message() const;

 private:
  SeriesResult(std::uint64_t matchCount, SeriesError error)
      : ok_(error.operation.empty()), matchCount_(matchCount), error_(std::move(error)) {}

  bool ok_;
  std::uint64_t matchCount_;
  SeriesError error_;
};

// The name a series run gives file k (from 0) in its messages: "File 1", ...
std::string seriesFileName(std::size_t k);

// Performs one run. Every input, the --within report included, is opened
// and measured before the report is created, so a run that cannot open one
// leaves an existing report as it was; a report path that names an input is
// refused and the input left intact. The report is created even when nothing
// matches (it is then empty). Memory stays bounded whatever the number and
// sizes of the files. A file that changes size while it is read is a
// failure. Every file the run opened is closed when it returns. Never throws.
SeriesResult runSeries(const SeriesRequest& request, ProgressSink& progress,
                       const SeriesOptions& options = {});

}  // namespace vantrel

#endif  // VANTREL_ENGINE_SERIES_RUN_H_
