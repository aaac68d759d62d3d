// A view over one step's state: its candidates in report order (offset
// order and, for one offset, encoding order), walked or found by index,
// whichever way the step keeps them (every offset, bits, or a list).
#ifndef VANTREL_ENGINE_HUNT_HUNT_STEP_VIEW_H_
#define VANTREL_ENGINE_HUNT_HUNT_STEP_VIEW_H_

#include <cstdint>
#include <functional>
#include <vector>

#include "engine/hunt/hunt_folder.h"
#include "engine/hunt/hunt_result.h"
#include "engine/hunt/hunt_step_files.h"

namespace vantrel {

// The candidates of every offset p (a multiple of `align`) with
// p + width <= limit.
std::uint64_t everyOffsetCount(std::uint64_t limit, int width, int align);

// Calls visit(offset, encoding) for every offset from `from` (a multiple of
// `align`) and every encoding of `encodings` whose value lies wholly before
// `limit`, in report order; false as soon as visit returns false.
template <class Visit>
bool visitEveryOffset(std::uint64_t from, std::uint64_t limit, int align, EncodingSet encodings,
                      Visit&& visit) {
  const auto step = static_cast<std::uint64_t>(align);
  for (std::uint64_t p = from; p < limit; p += step)
    for (int e = 0; e < kEncodingCount; ++e) {
      if (((encodings >> e) & 1) == 0) continue;
      if (p + static_cast<std::uint64_t>(encodingWidth(static_cast<Encoding>(e))) > limit) continue;
      if (!visit(p, static_cast<Encoding>(e))) return false;
    }
  return true;
}

class StepView {
 public:
  // Over `step` of a hunt aligned to `align`, reading through `files`.
  StepView(const StepState& step, int align, StepFiles& files);

  // The encodings with candidates.
  EncodingSet left() const { return left_; }

  // Calls visit(offset, encoding) for each candidate in report order, until
  // it returns false. The text candidates (a list whatever the step's kind)
  // come in among the others, after those of a fixed width at one offset;
  // with `textsOnly`, they alone are visited (the others are not read).
  HuntResult each(const std::function<bool(std::uint64_t, Encoding)>& visit,
                  bool textsOnly = false);

  // Candidate `index` (below the step's count). Reads only what it needs: a
  // dense step's bits are counted span by span up to the index, once.
  HuntResult at(std::uint64_t index, std::uint64_t* offset, Encoding* encoding);

 private:
  HuntResult eachFixed(const std::function<bool(std::uint64_t, Encoding)>& visit);
  HuntResult atFixed(std::uint64_t index, std::uint64_t* offset, Encoding* encoding);
  // Text candidate `index`'s record key.
  HuntResult textKey(std::uint64_t index, std::uint64_t* key);
  HuntResult buildRank(std::uint64_t index);
  bool inside(std::uint64_t offset, int encoding) const;

  std::uint64_t fixed_ = 0, texts_ = 0;  // the candidates of each kind

  StepState step_;
  int align_;
  StepFiles& files_;
  EncodingSet left_ = 0;
  // Of a dense step: the candidates before each span counted so far, and
  // before the first span not yet counted.
  std::vector<std::uint64_t> rank_;
  std::uint64_t rankTotal_ = 0;
  bool rankBuilt_ = false;
};

}  // namespace vantrel

#endif  // VANTREL_ENGINE_HUNT_HUNT_STEP_VIEW_H_
