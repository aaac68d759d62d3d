#include "engine/hunt/hunt_summary.h"

#include <bit>

#include "engine/hunt/hunt_folder.h"

namespace vantrel {
namespace {

std::string plural(std::uint64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

std::string StepSummary::text() const {
  std::string out;
  if (pastEnd != 0)
    out += plural(pastEnd, "candidate", "candidates") + " past the end of the snapshot dropped\n";
  if (cannotHold != 0) {
    // A fraction drops all eighteen integer encodings: said in three words.
    EncodingSet integers = 0;
    for (int e = 0; e < kEncodingCount; ++e)
      if (encodingFormat(static_cast<Encoding>(e)).type != ValueType::Float)
        integers |= EncodingSet{1} << e;
    std::string names;
    EncodingSet rest = cannotHold;
    if ((cannotHold & integers) == integers) {
      names = "every integer encoding";
      rest &= ~integers;
    }
    if (rest != 0) names += (names.empty() ? "" : ", ") + encodingNames(rest, ", ");
    out += "cannot hold " + test + ", dropped: " + names + "\n";
  }
  if (left == 0) {
    out += "no candidate left";
    if (before != 0) out += " (before this step: " + encodingNames(before, ", ") + ")";
    return out + "\n";
  }
  for (const Line& line : lines)
    out += encodingNames(line.encodings, "/") + ": " +
           plural(line.candidates, "candidate", "candidates") + "\n";
  out += plural(total, "candidate", "candidates") + " in " +
         plural(static_cast<std::uint64_t>(std::popcount(left)), "encoding", "encodings") + "\n";
  return out;
}

// Encodings with equal counts and hashes share a line: their offsets and
// values are the same.
StepSummary summarizeStep(const StepState& s) {
  StepSummary sum;
  sum.step = s.info.number;
  sum.before = s.before;
  sum.cannotHold = s.cannotHold;
  sum.pastEnd = s.pastEnd;
  sum.test = s.info.test;
  EncodingSet placed = 0;
  for (int e = 0; e < kEncodingCount; ++e) {
    if (s.counts[e] == 0) continue;
    sum.left |= EncodingSet{1} << e;
    sum.total += s.counts[e];
    if ((placed >> e) & 1) continue;
    StepSummary::Line line{EncodingSet{1} << e, s.counts[e]};
    for (int f = e + 1; f < kEncodingCount; ++f)
      if (s.counts[f] == s.counts[e] && s.hashes[f] == s.hashes[e])
        line.encodings |= EncodingSet{1} << f;
    placed |= line.encodings;
    sum.lines.push_back(line);
  }
  return sum;
}

}  // namespace vantrel
