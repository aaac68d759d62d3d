// What the hunter window needs of a hunt, and nothing more: start, next,
// undo, what the hunt holds, its candidates a page at a time, a value
// written into the file and taken back, the candidates exported. The
// window's logic reaches the hunt only through this port, so that it is
// tested with a fake; the programs give it the hunt library
// (ui/hunter_library_port.h).
//
// The port speaks the hunt's own types (tests, encodings, what a step left,
// candidates with their raw values), never its printed text: the window
// words everything itself. A failure comes back as a value with one line for
// a person that names the file and the reason. No call throws.
#ifndef VANTREL_UI_HUNTER_PORT_H_
#define VANTREL_UI_HUNTER_PORT_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/hunt/hunt.h"

namespace vantrel {

class ProgressSink;

// A call's outcome: ok, cancelled (by its cancel check, leaving everything
// as it was), or failed with `error`.
struct [[nodiscard]] HuntStatus {
  std::string error;
  bool cancelled = false;
  bool ok() const { return error.empty() && !cancelled; }
};

// One step as the hunt keeps it: the file it looked at and its test.
struct HuntStepInfo {
  std::string file;
  HuntTest test;
};

// What a kept hunt holds.
struct HuntSummary {
  std::vector<HuntStepInfo> steps;  // oldest first; never empty for a hunt
  EncodingSet encodings = 0;        // as chosen at the start
  int align = 1;
  std::uint64_t candidates = 0;
  StepSummary last;  // what the newest step left
};

// What a step left.
struct HuntStepOutcome {
  HuntStatus status;
  StepSummary summary;
};

struct HuntStartRequest {
  std::string file;
  HuntTest test;
  EncodingSet encodings = 0;
  int align = 1;
};

// Where a value goes: one candidate.
struct HuntPlace {
  std::uint64_t offset = 0;
  Encoding encoding = Encoding::U8;
  friend bool operator==(const HuntPlace&, const HuntPlace&) = default;
};

// A value written as the hunt's `write` does: into `file` (the last step's
// file, or one the person picked), at `places` or, when that is empty, at
// every candidate left; the file replaced whole, keeping its mode, with a
// backup beside it unless `backup` is false.
struct HuntWriteRequest {
  std::string folder;  // the hunt
  std::string file;
  std::string value;  // as typed
  std::vector<HuntPlace> places;
  bool backup = true;
};

struct HuntWriteOutcome {
  HuntStatus status;
  std::vector<HuntPlace> written;  // where the value went
  std::uint64_t raw = 0;           // its bits (one encoding) as written
  // The checksums kept true, each as a person reads it ("the CRC-32
  // (little-endian) at 60 (0x3c) over 0..59"); empty where none was found.
  std::vector<std::string> checksums;
  std::string backupPath;  // empty without a backup
};

// Polled by a call that works on a thread of its own; true stops it.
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
                               const HuntTest& test, ProgressSink& progress,
                               const CancelCheck& cancelled) = 0;
  // Goes back one step; refused at the first.
  virtual HuntStatus undo(const std::string& folder) = 0;

  // Up to `count` candidates from the `first`th, in the order the report
  // lists them (offset, then encoding).
  virtual HuntStatus candidates(const std::string& folder, std::uint64_t first, std::uint64_t count,
                                std::vector<Candidate>& out) = 0;
  // The raw value at each place of `file` as it is now; nothing for a place
  // past its end. Fails when the file cannot be read.
  virtual HuntStatus valuesNow(const std::string& file, const std::vector<HuntPlace>& places,
                               std::vector<std::optional<std::uint64_t>>& out) = 0;

  // Writes the value (see HuntWriteRequest). Checks everything before the
  // first byte changes; a refused, failed or cancelled write leaves the file
  // as it was. Called on a thread of its own.
  virtual HuntWriteOutcome write(const HuntWriteRequest& request, ProgressSink& progress,
                                 const CancelCheck& cancelled) = 0;
  // Puts the backup `backupPath`, the newest of `file`, back over it (the
  // file replaced whole, keeping its mode) and removes it.
  virtual HuntStatus restore(const std::string& file, const std::string& backupPath) = 0;

  // The candidates as the tab-separated report, written to `reportPath`
  // (replaced whole; a cancelled export leaves no file of its own). Called
  // on a thread of its own.
  virtual HuntStatus exportReport(const std::string& folder, const std::string& reportPath,
                                  ProgressSink& progress, const CancelCheck& cancelled) = 0;

  // Removes the hunt in `folder` with everything in it; refuses a folder
  // that is not a hunt.
  virtual HuntStatus discard(const std::string& folder) = 0;
  // Whether anything is at `path` (a free name for a new hunt).
  virtual bool exists(const std::string& path) = 0;
  // Creates the folder `path` and those above it.
  virtual HuntStatus makeFolder(const std::string& path) = 0;
};

}  // namespace vantrel

#endif  // VANTREL_UI_HUNTER_PORT_H_
