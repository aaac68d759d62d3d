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
//
// This is the hunt's interface, on top of its parts: the words
// (hunt_vocabulary.h), the result (hunt_result.h), what a hunt shows
// (hunt_summary.h) and its options (hunt_options.h).
#ifndef VANTREL_ENGINE_HUNT_HUNT_H_
#define VANTREL_ENGINE_HUNT_HUNT_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/hunt/hunt_options.h"
#include "engine/hunt/hunt_result.h"
#include "engine/hunt/hunt_set.h"
#include "engine/hunt/hunt_summary.h"
#include "engine/hunt/hunt_vocabulary.h"
#include "engine/io/file_access.h"
#include "engine/pipeline/progress_sink.h"

namespace vantrel {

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
  // What the last next() or undo() took over to take the folder's lock:
  // one line ("took over the lock of process 1234, which is gone"), or
  // empty. A lock whose owner is gone (killed, or the system restarted) is
  // taken over by the next step or undo; next() also says so in its
  // summary's notes.
  const std::string& lockNotice() const;
  // The most bytes of a snapshot the hunt keeps (kDefaultKeepBytes unless
  // it was started with HuntOptions::keepBytes).
  std::uint64_t keepBytes() const;
  // Step `step`'s snapshot as the hunt kept it (snapshot_store.h); *kept
  // false where it kept none (over the budget, or a hunt older than the
  // store).
  HuntResult keptSnapshot(int step, std::vector<unsigned char>* bytes, bool* kept);
  // The same where `before` is step - 1's as this gave it (beforeKept: it
  // was kept), which the step's changes are laid over.
  HuntResult keptSnapshotAfter(int step, std::span<const unsigned char> before, bool beforeKept,
                               std::vector<unsigned char>* bytes, bool* kept);
  // *same: whether that snapshot is kept and is `bytes`, byte for byte.
  HuntResult keptSnapshotIs(int step, std::span<const unsigned char> before, bool beforeKept,
                            std::span<const unsigned char> bytes, bool* same);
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

  // Candidates of the newest step in `encodings`, and their sum.
  std::uint64_t candidateCount(EncodingSet encodings) const;

  // Calls visit for the first `limit` candidates in `encodings`, in report
  // order, each with its values at every step, until visit returns false.
  // Walks the step once; fit for the first rows of a list of any length.
  HuntResult eachCandidate(EncodingSet encodings, std::uint64_t limit,
                           const std::function<bool(const Candidate&)>& visit);

  // Writes the candidates as a tab-separated report, CR LF:
  // "##\tOffset\tEncoding\tStep1 ... StepN", then numbered lines in report
  // order with the value at each step (as formatValue writes it, "?" where
  // unknown): those in `encodings`, the first `limit` of them; nothing at
  // all when there is none. `path` "-" is standard output (through
  // `access`); a file is replaced whole.
  HuntResult writeReport(const std::string& path, ProgressSink& progress,
                         EncodingSet encodings = kAllEncodings,
                         std::uint64_t limit = ~std::uint64_t{0});

 private:
  struct State;
  explicit Hunt(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace vantrel

#endif  // VANTREL_ENGINE_HUNT_HUNT_H_
