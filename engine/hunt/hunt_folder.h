// The hunt folder's format, version 4 (versions 1 to 3 are read too:
// version 3 is version 4 without the text encodings, its COUNTS and HASHES
// one entry per fixed-width encoding and no step-N.text; version 2 is
// version 3 without a step's MOVED and SHIFTS, which then read as no
// candidate moved; version 1 is version 2 without the keep line, which then
// reads as kDefaultKeepBytes).
//
// A hunt folder holds:
//   hunt.txt        what the folder is, its version, the encodings, the
//                   alignment and the steps so far (below); replaced whole
//                   at the end of every step, which is the moment the step
//                   takes effect
//   step-N.list     step N's candidates where they are few: 16-byte records,
//                   little-endian, in offset order and, for one offset, in
//                   encoding order: (offset << 5 | encoding), then the value's
//                   raw bits; for a dense step that reads an earlier step's
//                   .data, the records of the floats whose bits changed
//                   though their value stayed (0 and -0, two NaNs)
//   step-N.bits     step N's candidates where they are many: for each 64
//                   offsets, one little-endian word per encoding of the
//                   step's layout (bit j: offset 64w + j)
//   step-N.data     with .bits, and for a step whose candidates are every
//                   offset: the snapshot's first `limit` bytes (a step that
//                   kept the values that stayed the same reads an earlier
//                   step's: DATA names it)
//   step-N.snap     what the hunt keeps of step N's snapshot, whole or as its
//                   changes from step N-1's (snapshot_store.cc gives its
//                   format); none for a snapshot over the keep budget
//   step-N.near     for a snapshot over the keep budget: the bytes around
//                   each of step N's candidates, which the next step follows
//                   (snapshot_store.cc gives its format, with a CRC-32 that
//                   tells a damaged one, which reads as none)
//   step-N.text     step N's candidates in the text encodings, always a
//                   list whatever the step's kind (records as in .list: the
//                   offset of the text's first byte, and its value as a
//                   double's bits); none where the step has none
//   step-N.moves    for a step whose candidates moved: 16-byte records,
//                   little-endian, in the order of the step's list, one for
//                   each candidate that moved: (offset << 5 | encoding) as
//                   the step's list has it, then its offset at step N-1
//   lock            a folder that exists while a step runs
//
// hunt.txt is text, one item a line, fields separated by TAB:
//   vantrel-hunt folder
//   version	4
//   encodings	u8,i8,...
//   align	1
//   keep	BYTES     the most bytes of a snapshot the hunt keeps (version 2)
//   step	N	KIND	LAYOUT	LIMIT	SIZE	BEFORE	DROPPED	PASTEND	COUNTS	HASHES	TEST
//   FILE	MOVED	SHIFTS
// KIND is all, dense or list (of the fixed-width encodings; LAYOUT holds
// none of the text ones); LAYOUT, BEFORE and DROPPED are sets of
// encodings as hex bit masks; LIMIT is how far the step's values reach (the
// shortest snapshot so far); DATA the step whose .data holds the values (0
// for a list); COUNTS and HASHES have one entry per encoding,
// comma separated; MOVED is how many of the step's candidates moved (version
// 3), SHIFTS how: "-" or up to kMostShifts entries BY:COUNT, comma
// separated, BY a signed number of bytes; TEST and FILE as given, with '%', TAB, CR, LF and other
// control bytes written as %XX.
#ifndef VANTREL_ENGINE_HUNT_HUNT_FOLDER_H_
#define VANTREL_ENGINE_HUNT_HUNT_FOLDER_H_

#include <cstdint>
#include <string>
#include <vector>

#include "engine/hunt/hunt_summary.h"
#include "engine/hunt/hunt_vocabulary.h"

namespace vantrel {

inline constexpr const char* kStateFileName = "hunt.txt";
inline constexpr const char* kLockName = "lock";
inline constexpr int kFolderVersion = 4;
// What a hunt keeps of each snapshot unless it was started with more.
inline constexpr std::uint64_t kDefaultKeepBytes = 64ull * 1024 * 1024;

enum class StepKind { All, Dense, List };

struct StepState {
  HuntStep info;
  StepKind kind = StepKind::List;
  EncodingSet layout = 0;  // Dense: the encodings of the .bits words
  std::uint64_t limit = 0;
  int dataStep = 0;  // the step whose .data holds this one's values; 0: a list
  EncodingSet before = 0;
  EncodingSet cannotHold = 0;
  std::uint64_t pastEnd = 0;
  std::uint64_t counts[kEncodingCount] = {};
  std::uint64_t hashes[kEncodingCount] = {};
  // Candidates of the step found at another offset than the step before's
  // (those it kept), and the commonest shifts among them.
  std::uint64_t moved = 0;
  std::vector<StepShift> shifts;
  // What the step has to say of itself (said once, not kept in the folder).
  std::vector<std::string> notes;
};

// A step's candidates in the fixed-width encodings (its .list, .bits or
// every offset) and in the text ones (its .text).
inline std::uint64_t fixedCount(const StepState& step) {
  std::uint64_t n = 0;
  for (int e = 0; e < kFixedEncodingCount; ++e) n += step.counts[e];
  return n;
}
inline std::uint64_t textCount(const StepState& step) {
  std::uint64_t n = 0;
  for (int e = kFixedEncodingCount; e < kEncodingCount; ++e) n += step.counts[e];
  return n;
}

struct FolderState {
  EncodingSet encodings = 0;
  int align = 1;
  std::uint64_t keepBytes = kDefaultKeepBytes;
  std::vector<StepState> steps;
};

std::string folderText(const FolderState& state);
// False, with *problem saying what is wrong, for a text that is not a hunt
// of this version. Every field is checked against its range and against the
// others (a step against the hunt and the step before it), as a step writes
// them; a text that breaks one is damaged (*damaged set, where given), and
// *problem says where ("line 7: step 3's layout").
bool parseFolderText(const std::string& text, FolderState* state, std::string* problem,
                     bool* damaged = nullptr);

// "step-3.list", "step-3.bits", "step-3.data".
std::string stepFileName(int step, const char* suffix);
// `name` in `folder`, with one separator between them.
std::string joinPath(const std::string& folder, const std::string& name);
// The folder `path` is in: "." for a bare name, "/" for one at the root.
std::string parentFolder(const std::string& path);

// What the step left, from its counts and hashes (hunt_summary.cc).
StepSummary summarizeStep(const StepState& step);

}  // namespace vantrel

#endif  // VANTREL_ENGINE_HUNT_HUNT_FOLDER_H_
