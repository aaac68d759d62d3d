/*
 * Turns the state a step leaves behind into the text printed for it. summarizeStep copies the
 * step's facts out of StepState and groups the encodings that still have candidates into lines;
 * StepSummary::text then prints what was dropped, the notes and those lines, or a closing line on
 * how to go back when no encoding is left. movedLine gives the sentence about shifted candidates,
 * both alone and as the end of text. summarizeStep leaves notes empty, so text prints them only if
 * they are filled in afterwards.
 */
#include "engine/hunt/hunt_summary.h"

#include <bit>

#include "engine/hunt/hunt_folder.h"

namespace vantrel {
namespace {

std::string plural(std::uint64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The minus sign comes from to_string, so only a positive shift needs its sign added.
std::string shiftText(std::int64_t by) {
  std::string out = by > 0 ? "+" : "";
  out += std::to_string(by);
  out += by == 1 || by == -1 ? " byte" : " bytes";
  return out;
}

std::string movedText(std::uint64_t moved, const std::vector<StepShift>& shifts) {
  std::string out = plural(moved, "candidate", "candidates") + " moved";
  std::uint64_t listed = 0;
  for (const StepShift& s : shifts) listed += s.count;
  // The count is left out only when one shift accounts for every move. With 9 moved and a single
  // shift of 4 listed, the text goes on to "+42 bytes (4) and others".
  if (shifts.size() == 1 && listed == moved) return out + ", by " + shiftText(shifts[0].by);
  std::vector<std::string> parts;
  for (const StepShift& s : shifts)
    parts.push_back(shiftText(s.by) + " (" + std::to_string(s.count) + ")");
  if (listed < moved) parts.push_back("others");
  if (parts.empty()) return out;
  out += ", by ";
  for (std::size_t k = 0; k < parts.size(); ++k) {
    if (k != 0) out += k + 1 == parts.size() ? " and " : ", ";
    out += parts[k];
  }
  return out;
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
  for (const std::string& note : notes) out += "note: " + note + "\n";
  // Drops and notes are already in the text by now; the lines, the total and the moved line are
  // left out.
  if (left == 0) {
    out += "no candidate left";
    if (before != 0) out += " (before this step: " + encodingNames(before, ", ") + ")";
    // Nothing is lost by a step that finds nothing: said where it is seen.
    out += step > 1 ? "; undo takes this step back" : "; start again replaces this hunt";
    return out + "\n";
  }
  for (const Line& line : lines)
    out += encodingNames(line.encodings, "/") + ": " +
           plural(line.candidates, "candidate", "candidates") + "\n";
  out += plural(total, "candidate", "candidates") + " in " +
         plural(static_cast<std::uint64_t>(std::popcount(left)), "encoding", "encodings") + "\n";
  if (moved != 0) out += movedLine() + "\n";
  return out;
}

std::string StepSummary::movedLine() const {
  return moved == 0 ? std::string() : movedText(moved, shifts);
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
  sum.moved = s.moved;
  sum.shifts = s.shifts;
  EncodingSet placed = 0;
  for (int e = 0; e < kEncodingCount; ++e) {
    if (s.counts[e] == 0) continue;
    sum.left |= EncodingSet{1} << e;
    sum.total += s.counts[e];
    // The encoding is already in left by this point, so one that shares an earlier line is still
    // counted among the encodings left.
    if ((placed >> e) & 1) continue;
    StepSummary::Line line{EncodingSet{1} << e, s.counts[e]};
    // Looking forward is enough: an earlier encoding that matched would have placed e already.
    for (int f = e + 1; f < kEncodingCount; ++f)
      if (s.counts[f] == s.counts[e] && s.hashes[f] == s.hashes[e])
        line.encodings |= EncodingSet{1} << f;
    placed |= line.encodings;
    sum.lines.push_back(line);
  }
  return sum;
}

}  // namespace vantrel
