// A hunt: where a number lives in a file, found one snapshot at a time
// without knowing how it is stored. Every encoding of the list below is
// followed at once, each with its own candidates (offsets, every multiple of
// the hunt's alignment, where each step's test held); each step takes a new
// snapshot of the file and keeps the candidates that pass its test.
//
// The hunt lives in a folder (hunt_folder.h gives its format). Only the
// newest snapshot is read at each step: the folder keeps the candidates
// with their values, and, while a step's candidates are dense (every offset
// after `any`), a copy of that step's snapshot.
#ifndef VANTREL_ENGINE_HUNT_HUNT_H_
#define VANTREL_ENGINE_HUNT_HUNT_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/io/file_access.h"
#include "engine/pipeline/progress_sink.h"
#include "engine/run/run_result.h"
#include "engine/series/value_tests.h"

namespace vantrel {

// The encodings, in the order of every list and of the report's lines for
// one offset.
enum class Encoding : int {
  U8,
  I8,
  U16le,
  U16be,
  I16le,
  I16be,
  U24le,
  U24be,
  I24le,
  I24be,
  U32le,
  U32be,
  I32le,
  I32be,
  U64le,
  U64be,
  I64le,
  I64be,
  F32le,
  F32be,
  F64le,
  F64be,
};
inline constexpr int kEncodingCount = 22;

// "u8", "i16be", "f64le", ...
const char* encodingName(Encoding encoding);
ValueFormat encodingFormat(Encoding encoding);

// A set of encodings: bit e stands for Encoding e.
using EncodingSet = std::uint32_t;
inline constexpr EncodingSet kAllEncodings = (EncodingSet{1} << kEncodingCount) - 1;
inline bool contains(EncodingSet set, Encoding e) { return (set >> static_cast<int>(e)) & 1; }
inline EncodingSet setOf(Encoding e) { return EncodingSet{1} << static_cast<int>(e); }

// A comma-separated list of names, or the groups "all", "int", "float".
// Nothing, and *problem says which name is wrong, for any other text.
std::optional<EncodingSet> parseEncodings(const std::string& text, std::string* problem);
// The names of the set in list order, joined by `separator` ("u16be/i16be").
std::string encodingNames(EncodingSet set, const char* separator);

// A step's test, as typed. A number stands, for the integer encodings, for
// itself (decimal, 0x hex, negative) and, for the float encodings, for the
// values that round to it at the digits typed (97.5: [97.45, 97.55)).
enum class HuntTestKind { Any, Number, Range, Same, Changed, Up, Down, UpBy, DownBy };

struct HuntTest {
  HuntTestKind kind = HuntTestKind::Any;
  // Number: the number; Range: "A" and "B" of A..B (inclusive); UpBy,
  // DownBy: N. As typed, since each encoding reads them in its own way.
  std::string first, second;
  // The test as typed: "97.5", "10..20", "up:3".
  std::string text;
};

// Nothing, with *problem saying why, for a text that is no test.
std::optional<HuntTest> parseHuntTest(const std::string& text, std::string* problem);
// Whether the test compares with the previous step's value.
bool isRelationTest(const HuntTestKind kind);

// Why a hunt operation failed.
enum class HuntFailure {
  None,
  Io,         // a file operation: error() says which
  Request,    // what was asked cannot be done: message() says why
  Busy,       // another step holds the hunt's lock
  Cancelled,  // the progress sink asked to stop
  OutOfMemory,
  Internal,
};

struct HuntIoError {
  std::string path;
  std::string operation;  // "open", "read", "create", "write", "rename", ...
  std::string reason;
};

class [[nodiscard]] HuntResult {
 public:
  static HuntResult success() { return HuntResult(HuntFailure::None, {}, {}); }
  static HuntResult failure(HuntIoError error) {
    return HuntResult(HuntFailure::Io, std::move(error), {});
  }
  static HuntResult refused(HuntFailure kind, std::string reason) {
    return HuntResult(kind, {}, std::move(reason));
  }

  bool ok() const { return kind_ == HuntFailure::None; }
  HuntFailure kind() const { return kind_; }
  const HuntIoError& error() const { return error_; }
  // One line for a person, names escaped (printableName), e.g.
  //   `cannot read "save3.dat": Input/output error`,
  //   `"h" is not a hunt (it has no hunt.txt)`,
  //   `"h" is busy: another step is running (or one was killed: remove "h/lock")`.
  // Empty when ok().
  std::string message() const;

 private:
  HuntResult(HuntFailure kind, HuntIoError error, std::string reason)
      : kind_(kind), error_(std::move(error)), reason_(std::move(reason)) {}
  HuntFailure kind_;
  HuntIoError error_;
  std::string reason_;
};

// Progress of a step, with a way to stop it: a step whose sink says
// cancelled() stops within a segment of reading and leaves the hunt at its
// previous step (HuntFailure::Cancelled).
using HuntProgress = ProgressSink;

// What one step left, for the lines a step prints.
struct StepSummary {
  struct Line {
    EncodingSet encodings = 0;  // encodings with the same offsets and values
    std::uint64_t candidates = 0;
  };
  int step = 0;                // 1 for start
  std::vector<Line> lines;     // in list order of each line's first encoding
  std::uint64_t total = 0;     // candidates, counted per encoding
  EncodingSet left = 0;        // encodings with candidates
  EncodingSet before = 0;      // encodings with candidates before the step
  EncodingSet cannotHold = 0;  // dropped because they cannot hold the number
  std::uint64_t pastEnd = 0;   // candidates past the end of a shorter snapshot
  std::string test;            // the step's test, as typed

  // The lines printed, each ended by '\n':
  //   "u16be/i16be: 1 candidate"      (one per line of `lines`)
  //   "1 candidate in 2 encodings"
  // or, when nothing is left,
  //   "no candidate left (before this step: u16be, i16be)"
  // preceded, where they apply, by
  //   "3 candidates past the end of the snapshot dropped"
  //   "cannot hold 300, dropped: u8, i8"
  //   "cannot hold 97.5, dropped: every integer encoding"
  std::string text() const;
};

// One step of the hunt, as the folder records it.
struct HuntStep {
  int number = 0;          // from 1
  std::string file;        // the snapshot's path, as given
  std::string test;        // the test as typed
  std::uint64_t size = 0;  // the snapshot's size in bytes
};

// One candidate: an offset in one encoding, with its value (raw bits as
// rawValueAt gives them) at every step so far, steps[0] the first.
struct Candidate {
  std::uint64_t offset = 0;
  Encoding encoding = Encoding::U8;
  std::vector<std::uint64_t> values;
  // Where a step's value is unknown (never the newest): false.
  std::vector<bool> known;
};

// Which scan a step uses: one pass serving every encoding, or the plain
// definition (every encoding, every test, one offset at a time). Both leave
// the same candidates.
enum class HuntScanPath { Fast, Plain };

struct HuntOptions {
  // Where files come from; null for the real file system.
  FileAccess* access = nullptr;
  static constexpr int kAutomatic = -1;
  int threads = kAutomatic;
  // Positions per segment of reading; 0 chooses. Tests choose small ones.
  std::size_t segmentBytes = 0;
  HuntScanPath path = HuntScanPath::Fast;
  // The most bytes a step keeps its candidates in as a list before it keeps
  // bitmaps and a copy of the snapshot instead; 0 chooses (the size the
  // bitmaps would take). Any limit leaves the same candidates.
  std::uint64_t listBytes = 0;
};

// An open hunt. Steps hold the folder's lock while they run; reading a
// hunt (steps, counts, candidates, the report) takes none and sees the
// state of the last finished step. Not for use by several threads at once.
// Memory stays under a few MiB whatever the file's size and the number of
// candidates.
class Hunt {
 public:
  ~Hunt();
  Hunt(const Hunt&) = delete;
  Hunt& operator=(const Hunt&) = delete;

  // Creates the folder `folder` (refused when the path exists) and runs the
  // first step: `test` (a number, a range or any) on `file`, for
  // `encodings` at offsets that are multiples of `align` (1, 2, 4 or 8).
  // A failed first step leaves no folder behind. On success *hunt is the
  // open hunt and *summary what the step left.
  static HuntResult start(const std::string& folder, const std::string& file, const HuntTest& test,
                          EncodingSet encodings, int align, ProgressSink& progress,
                          const HuntOptions& options, std::unique_ptr<Hunt>* hunt,
                          StepSummary* summary);

  // Opens an existing hunt; refuses a folder that is not one (naming what
  // is wrong) or whose version this program does not read.
  static HuntResult open(const std::string& folder, const HuntOptions& options,
                         std::unique_ptr<Hunt>* hunt);

  // The next step: the candidates that pass `test` on the new snapshot
  // `file`. The step is kept even when it leaves none. A step that fails or
  // is cancelled leaves the hunt at its previous step; a second step while
  // one runs is refused (HuntFailure::Busy).
  HuntResult next(const std::string& file, const HuntTest& test, ProgressSink& progress,
                  StepSummary* summary);

  // Goes back one step; refused at the first step.
  HuntResult undo();

  const std::string& folder() const;
  EncodingSet encodings() const;
  int align() const;
  const std::vector<HuntStep>& steps() const;

  // What the newest step left.
  const StepSummary& summary() const;
  // Candidates of the newest step, counted per encoding; and their sum.
  std::uint64_t candidateCount(Encoding encoding) const;
  std::uint64_t candidateCount() const;

  // Candidate `index` (from 0, below candidateCount()) in report order:
  // offset order and, for one offset, encoding order. Reads only what it
  // needs: fit for a virtual list of any length.
  HuntResult candidate(std::uint64_t index, Candidate* out);

  // Writes every candidate as a tab-separated report, CR LF:
  // "##\tOffset\tEncoding\tStep1 ... StepN", then numbered lines in report
  // order with the value at each step (as formatValue writes it, "?" where
  // unknown). `path` "-" is standard output (through `access`); a file is
  // replaced whole.
  HuntResult writeReport(const std::string& path, ProgressSink& progress);

 private:
  struct State;
  explicit Hunt(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// The value of `raw` in `encoding` as vantrel-track prints it (64-bit
// decimal, floats in the shortest text that reads back as the same value).
std::string valueText(std::uint64_t raw, Encoding encoding);

// Parses VALUE for `encoding` (decimal, 0x hex for integers, negative; a
// float for the float encodings): its bits, or nothing with *problem saying
// why (a value the encoding cannot hold).
std::optional<std::uint64_t> parseEncodedValue(const std::string& text, Encoding encoding,
                                               std::string* problem);

struct SetOptions {
  FileAccess* access = nullptr;  // null: the real file system
  bool backup = true;
  // Progress over the file's copy, and a way to stop it (the file is then
  // left as it was, with no backup); null for none.
  ProgressSink* progress = nullptr;
};

// Writes `raw` (bits of `encoding`) at `offset` of `file`. The file is
// replaced whole (a temporary beside it, moved over it), keeping its mode
// and, where the runner may, its owner; other names of it (hard links) keep
// the old bytes. Unless !options.backup the original is first kept as
// FILE.bak (FILE.bak.1, .2 ... when that exists; beside a symbolic link's
// target), whole or not at all (backup_file.h), and *backupPath says where.
// Refuses an offset
// whose value would pass the end and a file that is not a regular file;
// a refused or failed set leaves the file as it was.
HuntResult setValue(const std::string& file, std::uint64_t offset, Encoding encoding,
                    std::uint64_t raw, const SetOptions& options, std::string* backupPath);

}  // namespace vantrel

#endif  // VANTREL_ENGINE_HUNT_HUNT_H_
