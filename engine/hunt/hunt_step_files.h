// Reading a hunt's step files: a reader for each file of each step, opened
// as needed, and a step's value at one offset from whichever of its files
// holds it.
#ifndef VANTREL_ENGINE_HUNT_HUNT_STEP_FILES_H_
#define VANTREL_ENGINE_HUNT_HUNT_STEP_FILES_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/hunt/hunt_folder.h"
#include "engine/hunt/hunt_result.h"
#include "engine/io/file_access.h"
#include "engine/io/random_access_reader.h"

namespace vantrel {

class StepFiles {
 public:
  StepFiles(FileAccess& access, std::string folder)
      : access_(&access), folder_(std::move(folder)) {}

  // The path of step's file with `suffix` ("list", "bits", "data").
  std::string path(int step, const char* suffix) const {
    return joinPath(folder_, stepFileName(step, suffix));
  }
  std::string folderFile(const char* name) const { return joinPath(folder_, name); }

  // Opens every step's files and checks their sizes against `steps`: a
  // list of a record per candidate, bits of a word per 64 offsets and
  // encoding laid out, a snapshot's copy of the step's limit. A file of
  // another size is the hunt damaged ("... is damaged: ..."), never read.
  HuntResult check(const std::vector<StepState>& steps);
  RandomAccessReader& list(int step) { return reader(lists_, step, "list"); }
  RandomAccessReader& bits(int step) { return reader(bits_, step, "bits"); }
  RandomAccessReader& data(int step) { return reader(data_, step, "data"); }
  RandomAccessReader& moves(int step) { return reader(moves_, step, "moves"); }
  RandomAccessReader& text(int step) { return reader(texts_, step, "text"); }
  const std::string& folder() const { return folder_; }
  // Closes every reader: the folder moved on.
  void forget();

  // The list of `step`, open and checked to hold a record for each of its
  // candidates, no more and no fewer: a list cut short (or grown) is the
  // hunt damaged, not a smaller hunt. wholeTextList is the same of its
  // text candidates' list.
  HuntResult wholeList(const StepState& step, RandomAccessReader** out);
  HuntResult wholeTextList(const StepState& step, RandomAccessReader** out);

  // Step `step`'s value at `offset` in `e` (`steps` the folder's), or
  // *known false where the step did not keep it.
  HuntResult valueAt(const std::vector<StepState>& steps, int step, std::uint64_t offset,
                     Encoding e, std::uint64_t* raw, bool* known);
  // The offset at step - 1 of the candidate at `offset` in `e` at `step`:
  // where it moved, the step's moves say; else `offset`.
  HuntResult offsetBefore(const std::vector<StepState>& steps, int step, std::uint64_t offset,
                          Encoding e, std::uint64_t* before);
  // valueAt for keys asked in increasing order: *cursor (from 0) keeps the
  // place in a list step, *textCursor (from 0) in its text candidates.
  HuntResult valueInOrder(const std::vector<StepState>& steps, int step, std::uint64_t offset,
                          Encoding e, std::uint64_t* cursor, std::uint64_t* textCursor,
                          std::uint64_t* raw, bool* known);

 private:
  RandomAccessReader& reader(std::vector<std::unique_ptr<RandomAccessReader>>& kind, int step,
                             const char* suffix);
  // A record of step's list: by binary search, or moving *cursor forward
  // (keys asked in increasing order).
  HuntResult findInList(int step, std::uint64_t key, std::uint64_t* cursor, bool forward,
                        std::uint64_t* raw, bool* known);
  HuntResult findInRecords(RandomAccessReader& r, std::uint64_t key, std::uint64_t* cursor,
                           bool forward, std::uint64_t* raw, bool* known);

  // A record of sorted 16-byte records by binary search.
  static HuntResult searchRecords(RandomAccessReader& r, std::uint64_t key, std::uint64_t* raw,
                                  bool* known);

  FileAccess* access_;
  std::string folder_;
  // Index: step - 1.
  std::vector<std::unique_ptr<RandomAccessReader>> lists_, bits_, data_, moves_, texts_;
};

}  // namespace vantrel

#endif  // VANTREL_ENGINE_HUNT_HUNT_STEP_FILES_H_
