// The text encodings' part of a step. Their candidates are always a list
// (step-N.text), whatever the step's kind for the fixed-width encodings: a
// text number's width varies, and so does what follows it. The first step
// reads every whole number of the snapshot (text_numbers.h); a later step
// reads only where each candidate of the step before is now: where its
// neighbourhood went, when the step followed the text list (hunt_follow.h)
// and its sides were found (followTextNumber), else at its old offset.
#ifndef VANTREL_ENGINE_HUNT_HUNT_TEXT_STEP_H_
#define VANTREL_ENGINE_HUNT_HUNT_TEXT_STEP_H_

#include <string>
#include <vector>

#include "engine/hunt/hunt_follow.h"
#include "engine/hunt/hunt_result.h"
#include "engine/hunt/hunt_step.h"
#include "engine/hunt/hunt_tests.h"

namespace vantrel {

// Runs the text encodings' tests (`tests`, for those of `active`) on the
// snapshot `path` as step `number`: writes step-N.text and sets *out's
// counts and hashes of the text encodings. *moves gets a record (the key
// of the step's list, the offset before) for each candidate found at
// another offset than the step before's, in key order. `previous` is null
// for the first step; `follow` says where its text candidates went. Where
// `active` is empty, writes nothing.
HuntResult textStep(const StepContext& context, const std::string& path, const StepState* previous,
                    const StepFollow& follow, const EncodingTest* tests, EncodingSet active,
                    int number, ProgressSink& progress, StepState* out,
                    std::vector<unsigned char>* moves);

}  // namespace vantrel

#endif  // VANTREL_ENGINE_HUNT_HUNT_TEXT_STEP_H_
