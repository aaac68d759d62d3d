#include "ui/hunter_words.h"

#include <array>
#include <bit>
#include <cinttypes>
#include <cstdio>

namespace vantrel {

std::string groupedCount(std::uint64_t count) {
  const std::string digits = std::to_string(count);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i != 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  return out;
}

std::string countOf(std::uint64_t count, const char* noun) {
  return groupedCount(count) + " " + noun + (count == 1 ? "" : "s");
}

std::string hexOffset(std::uint64_t offset) {
  char buffer[24];
  std::snprintf(buffer, sizeof buffer, "0x%" PRIx64, offset);
  return buffer;
}

std::string testWords(const HuntTest& test) {
  switch (test.kind) {
    case HuntTestKind::Any:
      return "any";
    case HuntTestKind::Number:
      return test.first;
    case HuntTestKind::Range:
      return test.first + ".." + test.second;
    case HuntTestKind::Same:
      return "same";
    case HuntTestKind::Changed:
      return "changed";
    case HuntTestKind::Up:
      return "up";
    case HuntTestKind::Down:
      return "down";
    case HuntTestKind::UpBy:
      return "up by " + test.first;
    case HuntTestKind::DownBy:
      return "down by " + test.first;
  }
  return test.text;
}

std::string encodingWords(EncodingSet set) { return encodingNames(set, ", "); }

std::string sizeWords(std::uint64_t bytes) {
  struct Unit {
    std::uint64_t size;
    const char* name;
  };
  constexpr std::array<Unit, 4> kUnits = {
      {{1000000000000, "TB"}, {1000000000, "GB"}, {1000000, "MB"}, {1000, "kB"}}};
  for (const Unit& unit : kUnits) {
    if (bytes < unit.size) continue;
    // Tenths below ten units, whole units above: "about 1.2 MB", "about 46 GB".
    const std::uint64_t tenths = (bytes * 10 + unit.size / 2) / unit.size;
    char number[32];
    if (tenths < 100 && tenths % 10 != 0) {
      std::snprintf(number, sizeof number, "%" PRIu64 ".%" PRIu64, tenths / 10, tenths % 10);
    } else {
      std::snprintf(number, sizeof number, "%" PRIu64, (bytes + unit.size / 2) / unit.size);
    }
    return std::string("about ") + number + " " + unit.name;
  }
  return "about " + countOf(bytes, "byte");
}

std::string leftWords(const StepSummary& summary) {
  if (summary.total == 0) {
    std::string text = "No candidate is left";
    if (summary.before != 0) text += " (before this step: " + encodingWords(summary.before) + ")";
    return text;
  }
  const int encodings = std::popcount(summary.left);
  return countOf(summary.total, "candidate") + " left in " +
         countOf(static_cast<std::uint64_t>(encodings), "encoding");
}

std::vector<std::string> droppedWords(const StepSummary& summary) {
  std::vector<std::string> out;
  if (summary.pastEnd != 0) {
    out.push_back(countOf(summary.pastEnd, "candidate") +
                  (summary.pastEnd == 1 ? " was" : " were") +
                  " past the end of the file: dropped.");
  }
  if (summary.cannotHold != 0) {
    const bool one = std::popcount(summary.cannotHold) == 1;
    out.push_back(summary.test + " does not fit in " + encodingNames(summary.cannotHold, ", ") +
                  (one ? ": it was dropped." : ": they were dropped."));
  }
  if (summary.moved != 0) {
    // "4 candidates moved with the file's layout, 4 of them by 42 bytes
    // further on."
    std::string text = countOf(summary.moved, "candidate") + " moved with the file's layout";
    for (std::size_t i = 0; i < summary.shifts.size(); ++i) {
      const StepShift& shift = summary.shifts[i];
      const std::uint64_t bytes = shift.by < 0 ? 0 - static_cast<std::uint64_t>(shift.by)
                                               : static_cast<std::uint64_t>(shift.by);
      text += i == 0 ? ", " : "; ";
      text += groupedCount(shift.count) + " by " + countOf(bytes, "byte") +
              (shift.by < 0 ? " back" : " further on");
    }
    out.push_back(text + ".");
  }
  return out;
}

}  // namespace vantrel
