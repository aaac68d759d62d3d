// Where the previous step's candidates went in the new snapshot, for both
// of its lists at once: the fixed-width list's places and the text list's
// numbers (each with its length as the previous snapshot wrote it) are
// looked for together (OffsetMap::around), in the previous snapshot as the
// hunt kept it: whole (read a piece at a time), or, where it was too large
// to keep, its candidates' neighbourhoods. Nothing of either snapshot is
// held whole, so a step's memory does not grow with the file.
#ifndef VANTREL_ENGINE_HUNT_HUNT_FOLLOW_H_
#define VANTREL_ENGINE_HUNT_HUNT_FOLLOW_H_

#include <cstdint>
#include <string>
#include <vector>

#include "engine/hunt/hunt_folder.h"
#include "engine/hunt/hunt_result.h"
#include "engine/hunt/hunt_step.h"
#include "engine/hunt/offset_map.h"

namespace vantrel {

// The longest list of either kind whose candidates are followed (held and
// placed in memory while the step runs), so that a step that follows moves
// stays well under 64 MiB.
inline constexpr std::uint64_t kMostFollowedRecords = std::uint64_t{1} << 18;

// The places of a fixed-width list's records (encodings of one width at one
// offset share one), in offset order; false where a record is damaged.
bool placesOf(const std::vector<unsigned char>& list, std::vector<MapPlace>* places);

// What a step knows of where the previous step's places went.
class StepFollow {
 public:
  // Whether the fixed-width list's places, or the text list's, were looked
  // for (the previous snapshot was kept, whole or near them).
  bool followsList() const { return list_; }
  bool followsText() const { return text_; }
  // The sides of the place asked for (as OffsetMap::sides gives them); all
  // nothing for a place not asked for.
  OffsetMap::Sides sides(std::uint64_t offset, std::uint64_t width) const;
  // The length in bytes of the text list's record k's number in the
  // previous snapshot; 0 where it could not be read there.
  std::uint64_t textBytes(std::uint64_t record) const {
    return record < textBytes_.size() ? textBytes_[static_cast<std::size_t>(record)] : 0;
  }

 private:
  friend HuntResult followPrevious(const StepContext&, const StepState&, const std::string&, bool,
                                   EncodingSet, StepFollow*);
  // One place's sides without optionals (kNone for nothing).
  struct Found {
    std::uint64_t start, end;
    bool whole;
  };
  static constexpr std::uint64_t kNone = ~std::uint64_t{0};
  bool list_ = false, text_ = false;
  std::vector<MapPlace> places_;  // in (offset, width) order, none twice
  std::vector<Found> found_;      // one for each place
  std::vector<unsigned char> textBytes_;
};

// Looks for the previous step's places in the new snapshot `path`: those
// of its fixed-width list where `list` (a list step followed), those of its
// text list in the encodings of `textActive`. Lists longer than
// kMostFollowedRecords are not followed; nor is anything where the hunt
// kept nothing of the previous snapshot or what it kept cannot be read
// (the candidates are then tested where they were).
HuntResult followPrevious(const StepContext& context, const StepState& previous,
                          const std::string& path, bool list, EncodingSet textActive,
                          StepFollow* out);

// What a step whose snapshot is too large for the store keeps instead:
// the neighbourhoods of its candidates, those of its fixed-width list (none
// for a step of another kind) and those of its text numbers, each list
// where it is short enough to follow, for the next step to follow them.
HuntResult keepNeighbourhoods(const StepContext& context, const StepState& step,
                              const std::string& path);

}  // namespace vantrel

#endif  // VANTREL_ENGINE_HUNT_HUNT_FOLLOW_H_
