// What the hunter window needs of a hunt, and nothing more: start, next,
// undo, what the hunt holds, its candidates a page at a time, a value
// written into the file, the candidates exported. The window's logic reaches
// the hunt only through this port, so that it is tested with a fake; the
// programs give it the hunt library (ui/hunter_library_port.h).
//
// Every call returns its failure as a value: one line for a person that names
// the file and the reason. No call throws.
#ifndef VANTREL_UI_HUNTER_PORT_H_
#define VANTREL_UI_HUNTER_PORT_H_

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vantrel {

class ProgressSink;

// A call's outcome: empty `error` when it succeeded.
struct [[nodiscard]] HuntStatus {
  std::string error;
  bool ok() const { return error.empty(); }
};

// One step as the hunt keeps it: the file it looked at and the test it
// applied ("97", "10..20", "any", "same", "up:5").
struct HuntStepInfo {
  std::string file;
  std::string test;
};

// What a kept hunt holds, as the window shows it.
struct HuntSummary {
  std::vector<HuntStepInfo> steps;  // oldest first; never empty for a hunt
  std::string encodings;            // as given at the start: "all", "int", "u16le,f32le"
  int align = 1;
  std::uint64_t candidates = 0;
  // The count line the hunt prints after a step: "1 candidate in 2
  // encodings"; for no candidates, whatever the hunt says about that.
  std::string countText;
};

// What a step left.
struct HuntStepOutcome {
  HuntStatus status;
  // True when the step was stopped by its cancel check: the hunt is at its
  // previous step, as if the step had not been asked for.
  bool cancelled = false;
  std::uint64_t candidates = 0;
  // The encodings that had candidates before a step that left none.
  std::vector<std::string> encodingsBefore;
  // What else the step says about what it dropped, one line each, e.g.
  // "cannot hold 300, dropped: u8", "3 candidates past the end of the
  // snapshot dropped".
  std::vector<std::string> notes;
};

// One candidate: an offset in one encoding and its value at every step, as
// text ("97", "-1", "97.5").
struct HuntCandidate {
  std::uint64_t offset = 0;
  std::string encoding;  // "u16le"
  std::vector<std::string> values;
};

struct HuntStartRequest {
  std::string file;
  std::string test;
  std::string encodings;  // "all", "int", "float" or a comma-separated list
  int align = 1;
};

// A value written into a file as the hunt's `set` does: the file replaced
// whole, keeping its mode, with a backup beside it unless `backup` is false.
struct HuntWrite {
  std::string file;
  std::uint64_t offset = 0;
  std::string value;
  std::string encoding;
  bool backup = true;
};

// Polled by a step while it works, on the step's thread; true stops it.
using CancelCheck = std::function<bool()>;

class HuntPort {
 public:
  virtual ~HuntPort() = default;

  virtual HuntStatus load(const std::string& folder, HuntSummary& summary) = 0;

  // The first step: creates `folder`, which must not exist. A failed or
  // cancelled start leaves no folder behind. Called on a thread of its own;
  // progress and the cancel check are called on that thread.
  virtual HuntStepOutcome start(const std::string& folder, const HuntStartRequest& request,
                                ProgressSink& progress, const CancelCheck& cancelled) = 0;
  // A later step, on the hunt's next snapshot of the file. As start; a failed
  // or cancelled step leaves the hunt at its previous step.
  virtual HuntStepOutcome next(const std::string& folder, const std::string& file,
                               const std::string& test, ProgressSink& progress,
                               const CancelCheck& cancelled) = 0;
  // Goes back one step; refused at the first.
  virtual HuntStatus undo(const std::string& folder) = 0;

  // Up to `count` candidates from the `first`th, in the order the report
  // lists them (offset, then encoding).
  virtual HuntStatus candidates(const std::string& folder, std::uint64_t first, std::uint64_t count,
                                std::vector<HuntCandidate>& out) = 0;

  // Writes `write.value`; on success `backupPath` names the backup (empty
  // without one).
  virtual HuntStatus set(const HuntWrite& write, std::string& backupPath) = 0;
  // The candidates as the tab-separated report, written to `reportPath`
  // (replaced whole).
  virtual HuntStatus exportReport(const std::string& folder, const std::string& reportPath) = 0;

  // Removes the hunt in `folder` with everything in it; refuses a folder
  // that is not a hunt.
  virtual HuntStatus discard(const std::string& folder) = 0;
};

}  // namespace vantrel

#endif  // VANTREL_UI_HUNTER_PORT_H_
