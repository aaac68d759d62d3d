// What a hunt shows of itself: its steps, what the newest step left, and
// one candidate with its values.
#ifndef VANTREL_ENGINE_HUNT_HUNT_SUMMARY_H_
#define VANTREL_ENGINE_HUNT_HUNT_SUMMARY_H_

#include <cstdint>
#include <string>
#include <vector>

#include "engine/hunt/hunt_vocabulary.h"

namespace vantrel {

// Candidates that moved by the same number of bytes at one step.
struct StepShift {
  std::int64_t by = 0;  // new offset - old offset
  std::uint64_t count = 0;
};
// The most shifts a step records; any others are counted in its moved only.
inline constexpr std::size_t kMostShifts = 3;

// What one step left, for the lines a step prints.
struct StepSummary {
  struct Line {
    EncodingSet encodings = 0;  // encodings with the same offsets and values
    std::uint64_t candidates = 0;
  };
  int step = 0;                   // 1 for start
  std::vector<Line> lines;        // in list order of each line's first encoding
  std::uint64_t total = 0;        // candidates, counted per encoding
  EncodingSet left = 0;           // encodings with candidates
  EncodingSet before = 0;         // encodings with candidates before the step
  EncodingSet cannotHold = 0;     // dropped because they cannot hold the number
  std::uint64_t pastEnd = 0;      // candidates past the end of a shorter snapshot
  std::string test;               // the step's test, as typed
  std::uint64_t moved = 0;        // candidates left found at a new offset
  std::vector<StepShift> shifts;  // the commonest shifts, most first
  // What the step noticed of its snapshot ("save.dat is empty"): said, not
  // kept in the folder.
  std::vector<std::string> notes;

  // The lines printed, each ended by '\n':
  //   "u16be/i16be: 1 candidate"      (one per line of `lines`)
  //   "1 candidate in 2 encodings"
  // or, when nothing is left,
  //   "no candidate left (before this step: u16be, i16be); undo takes this
  //   step back"   ("; start again replaces this hunt" after the first)
  // followed, where candidates moved, by
  //   "4 candidates moved, by +42 bytes"
  //   "5 candidates moved, by +42 bytes (4) and -3 bytes (1)"
  //   "9 candidates moved, by +42 bytes (4), -3 bytes (1) and others"
  // preceded, where they apply, by
  //   "note: save.dat is empty"       (one per note)
  //   "3 candidates past the end of the snapshot dropped"
  //   "cannot hold 300, dropped: u8, i8"
  //   "cannot hold 97.5, dropped: every integer encoding"
  std::string text() const;
  // The line of what moved, without its '\n' ("" where nothing moved).
  std::string movedLine() const;
};

// One step of the hunt, as the folder records it.
struct HuntStep {
  int number = 0;          // from 1
  std::string file;        // the snapshot's path, as given
  std::string test;        // the test as typed
  std::uint64_t size = 0;  // the snapshot's size in bytes
  // Candidates the step found at another offset than the step before's: its
  // snapshot's layout is not the one before it.
  std::uint64_t moved = 0;
};

// One candidate: an offset in one encoding, with its value (raw bits as
// rawValueAt gives them) at every step so far, steps[0] the first.
struct Candidate {
  std::uint64_t offset = 0;
  Encoding encoding = Encoding::U8;
  std::vector<std::uint64_t> values;
  // Its offset at every step (steps[0] the first), where it moved with the
  // file's layout; the last is `offset`.
  std::vector<std::uint64_t> offsets;
  // Where a step's value is unknown (never the newest): false.
  std::vector<bool> known;
};

}  // namespace vantrel

#endif  // VANTREL_ENGINE_HUNT_HUNT_SUMMARY_H_
