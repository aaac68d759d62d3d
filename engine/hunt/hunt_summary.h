// What a hunt shows of itself: its steps, what the newest step left, and
// one candidate with its values.
#ifndef VANTREL_ENGINE_HUNT_HUNT_SUMMARY_H_
#define VANTREL_ENGINE_HUNT_HUNT_SUMMARY_H_

#include <cstdint>
#include <string>
#include <vector>

#include "engine/hunt/hunt_vocabulary.h"

namespace vantrel {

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

}  // namespace vantrel

#endif  // VANTREL_ENGINE_HUNT_HUNT_SUMMARY_H_
