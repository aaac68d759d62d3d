// The report of a dense hunt's candidates, written as the engine's dense
// reports are: the candidates, numbered in report order, are the positions
// of a pass with no inputs, whose lines the pipeline's workers format side
// by side and its background writer writes in order. For a hunt whose
// every step keeps its values in a copy of its snapshot (no step is a
// list); Hunt::writeReport writes any other hunt one line at a time, and
// both write the same bytes.
#ifndef VANTREL_ENGINE_HUNT_HUNT_REPORT_H_
#define VANTREL_ENGINE_HUNT_HUNT_REPORT_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/hunt/hunt_folder.h"
#include "engine/hunt/hunt_options.h"
#include "engine/hunt/hunt_result.h"
#include "engine/io/file_access.h"

namespace vantrel {

// True where every step of `folder` keeps its fixed-width values in a copy
// of a snapshot, which any thread can read at any offset.
bool reportFromCopies(const FolderState& folder);

// The newest step's text candidates' lines, made before the report by the
// one-by-one walk (they are few: a step keeps at most a million), each
// without its number: "OFFSET\tENCODING\tVALUES...\r\n", in report order.
struct TextLines {
  std::vector<std::uint64_t> offsets;
  std::vector<std::size_t> starts;  // of each line in `bytes`
  std::string bytes;
};

// Writes the `count` candidates of the newest step of `folder` (whose files
// are in `folderPath`, read through `access`) to `report`, which the caller
// created for `path`, and closes it: the header, then a line per candidate,
// as Hunt::writeReport describes, the lines of `texts` (the step's text
// candidates, all of them) each in its place among the others. Only where
// reportFromCopies(folder).
// Progress: one step per line, on the calling thread; a cancelled report
// fails as HuntFailure::Cancelled. On any failure the report is abandoned,
// not closed (a replaced file is then as it was).
HuntResult writeReportFromCopies(const FolderState& folder, const std::string& folderPath,
                                 std::uint64_t count, FileAccess& access,
                                 std::unique_ptr<ReportFile> report, const std::string& path,
                                 const TextLines& texts, ProgressSink& progress,
                                 const HuntOptions& options);

}  // namespace vantrel

#endif  // VANTREL_ENGINE_HUNT_HUNT_REPORT_H_
