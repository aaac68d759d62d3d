#include "ui/hunter_controls.h"

#include <algorithm>
#include <array>

namespace vantrel {
namespace {

using K = HunterControlKind;

constexpr std::array<HunterControl, 28> kControls = {{
    {-1, K::Label, "&File"},
    {IDC_H_FILE, K::Edit, ""},
    {IDC_H_BROWSE, K::Button, "&Browse..."},
    {-1, K::Label, "&Value"},
    {IDC_H_TEST, K::DropDown, ""},
    {IDC_H_VALUE, K::Edit, ""},
    {-1, K::Label, "&Align"},
    {IDC_H_ALIGN, K::DropDown, ""},
    {-1, K::Label, "En&codings"},
    {IDC_H_ENCODINGS, K::DropDown, ""},
    {IDC_H_ENCODING_LIST, K::TickList, ""},
    {IDC_H_NEW, K::Button, "&New hunt"},
    {IDC_H_NEXT, K::Button, "Ne&xt"},
    {IDC_H_UNDO, K::Button, "&Undo"},
    {-1, K::Label, "&Hunts"},
    {IDC_H_HUNTS, K::DropDown, ""},
    {IDC_H_STEP, K::Label, ""},
    {IDC_H_COUNT, K::Label, ""},
    {IDC_H_CANDIDATES, K::CandidateList, ""},
    {-1, K::Label, "New va&lue"},
    {IDC_H_WRITE_VALUE, K::Edit, ""},
    {IDC_H_WRITE, K::Button, "&Write"},
    {IDC_H_WRITE_TO, K::Button, "Write &to..."},
    {IDC_H_BACKUP, K::CheckBox, "&Keep a backup"},
    {IDC_H_EXPORT, K::Button, "&Export..."},
    {IDC_H_STATUS, K::Text, ""},
    {IDC_H_PROGRESS, K::ProgressBar, ""},
    {IDC_H_CANCEL, K::Button, "Cancel"},
}};

constexpr const char* kTests[] = {"value", "any",  "same",  "changed",
                                  "up",    "down", "up by", "down by"};
constexpr const char* kEncodingsChoices[] = {"All", "Integers", "Floats", "None", "List"};
constexpr const char* kAligns[] = {"1", "2", "4", "8"};
constexpr int kAlignValues[] = {1, 2, 4, 8};

// Every encoding's name in the hunt's order, made once from the hunt's own
// names.
const std::array<const char*, kEncodingCount>& encodingEntries() {
  static const auto names = [] {
    std::array<const char*, kEncodingCount> out{};
    for (int e = 0; e < kEncodingCount; ++e)
      out[static_cast<std::size_t>(e)] = encodingName(static_cast<Encoding>(e));
    return out;
  }();
  return names;
}

// The grid every size is measured in, from the font's line height.
struct Grid {
  int u;               // a line
  int row;             // an edit's or a button's height
  int gap;             // between controls
  int margin;          // around the client area
  int label;           // the width of the labels at the left
  int tickListHeight;  // every encoding in sight at the least width
  int minListHeight;
};

// The width of the buttons and fields of the write row, the widest: New
// value, Write, Write to..., Keep a backup, Export, in lines.
constexpr int kWriteRowLines = 9 + 5 + 6 + 8 + 5;

int leastWidth(int u, int margin, int label, int gap) {
  return 2 * margin + label + 6 * gap + kWriteRowLines * u;
}

Grid gridOf(int unit) {
  const int u = std::max(unit, 8);
  Grid g{u, u * 3 / 2, u / 2, u * 3 / 4, u * 5, 0, u * 5};
  // The tick list at the least width: beside the encodings' choice, up to
  // the right margin, less its border.
  const int listWidth =
      leastWidth(u, g.margin, g.label, g.gap) - 2 * g.margin - g.label - 3 * g.gap - 7 * u - u / 2;
  const int columns = std::max(listWidth / (u * kTickColumnHalfLines / 2), 1);
  const int entries = static_cast<int>(hunterChoices(IDC_H_ENCODING_LIST).size());
  const int rows = (entries + columns - 1) / columns;
  g.tickListHeight = std::max(u * 7, rows * tickRowHeight(u) + u / 2);
  return g;
}

int statusHeightOf(int lines, int u) { return lines * u + u / 4; }

}  // namespace

std::span<const HunterControl> hunterControls() { return kControls; }

int tickRowHeight(int unit) { return std::max(unit, 8) * 3 / 2; }

const HunterControl* findHunterControl(int id) {
  if (id == -1) return nullptr;
  for (const HunterControl& c : kControls) {
    if (c.id == id) return &c;
  }
  return nullptr;
}

std::span<const char* const> hunterChoices(int id) {
  switch (id) {
    case IDC_H_TEST:
      return kTests;
    case IDC_H_ENCODINGS:
      return kEncodingsChoices;
    case IDC_H_ALIGN:
      return kAligns;
    case IDC_H_ENCODING_LIST:
      return encodingEntries();
    default:
      return {};
  }
}

int alignOfChoice(int index) {
  return index >= 0 && static_cast<std::size_t>(index) < std::size(kAlignValues)
             ? kAlignValues[index]
             : kAlignValues[0];
}

int choiceOfAlign(int align) {
  for (std::size_t i = 0; i < std::size(kAlignValues); ++i) {
    if (kAlignValues[i] == align) return static_cast<int>(i);
  }
  return 0;
}

int listEntryOf(Encoding encoding) { return static_cast<int>(encoding); }
Encoding encodingOfListEntry(int entry) { return static_cast<Encoding>(entry); }

HunterSize hunterMinimumSize(int unit) {
  const Grid g = gridOf(unit);
  const int width = leastWidth(g.u, g.margin, g.label, g.gap);
  const int height = 2 * g.margin + 7 * (g.row + g.gap) + g.tickListHeight + g.gap +
                     g.minListHeight + statusHeightOf(2, g.u);
  return {width, height};
}

HunterSize hunterDefaultSize(int unit) {
  const HunterSize least = hunterMinimumSize(unit);
  const Grid g = gridOf(unit);
  return {std::max(least.width, 56 * g.u), std::max(least.height, 40 * g.u)};
}

std::vector<HunterRect> layoutHunter(int width, int height, int unit, int statusLines) {
  const Grid g = gridOf(unit);
  const HunterSize least = hunterMinimumSize(unit);
  const int w = std::max(width, least.width);
  const int h = std::max(height, least.height);
  const int right = w - g.margin;
  const int fieldX = g.margin + g.label + g.gap;
  // A label sits on its row's text line.
  const int labelDrop = (g.row - g.u) / 2;

  std::vector<HunterRect> r(kControls.size());
  int y = g.margin;
  // File.
  r[0] = {g.margin, y + labelDrop, g.label, g.u};
  r[2] = {right - 6 * g.u, y, 6 * g.u, g.row};
  r[1] = {fieldX, y, r[2].x - g.gap - fieldX, g.row};
  // Value, its test, and the align.
  y += g.row + g.gap;
  r[3] = {g.margin, y + labelDrop, g.label, g.u};
  r[4] = {fieldX, y, 7 * g.u, g.row};
  r[5] = {r[4].x + r[4].width + g.gap, y, 9 * g.u, g.row};
  r[6] = {r[5].x + r[5].width + g.gap, y + labelDrop, 3 * g.u, g.u};
  r[7] = {r[6].x + r[6].width + g.gap, y, 4 * g.u, g.row};
  // Encodings: the choice and the list to tick beside it.
  y += g.row + g.gap;
  r[8] = {g.margin, y + labelDrop, g.label, g.u};
  r[9] = {fieldX, y, 7 * g.u, g.row};
  r[10] = {r[9].x + r[9].width + g.gap, y, right - (r[9].x + r[9].width + g.gap), g.tickListHeight};
  // The step buttons and the list of kept hunts.
  y += g.tickListHeight + g.gap;
  r[11] = {g.margin, y, 6 * g.u, g.row};
  r[12] = {r[11].x + r[11].width + g.gap, y, 5 * g.u, g.row};
  r[13] = {r[12].x + r[12].width + g.gap, y, 5 * g.u, g.row};
  r[14] = {r[13].x + r[13].width + 2 * g.gap, y + labelDrop, 3 * g.u, g.u};
  r[15] = {r[14].x + r[14].width + g.gap, y, right - (r[14].x + r[14].width + g.gap), g.row};
  // The step shown and the count line, then the list, which takes what is
  // left.
  y += g.row + g.gap;
  r[16] = {g.margin, y + labelDrop, right - g.margin, g.u};
  y += g.row + g.gap;
  r[17] = {g.margin, y + labelDrop, right - g.margin, g.u};
  y += g.row + g.gap;
  // The status takes the lines its text needs, as far as the list keeps
  // its least height.
  const int roomForStatus = h - g.margin - 2 * g.gap - g.row - y - g.minListHeight;
  const int lines = std::clamp(statusLines, 2, kMostStatusLines);
  const int statusHeight =
      std::max(std::min(statusHeightOf(lines, g.u), roomForStatus), statusHeightOf(2, g.u));
  const int bottomRow = h - g.margin - statusHeight;
  const int writeRow = bottomRow - g.gap - g.row;
  r[18] = {g.margin, y, right - g.margin, writeRow - g.gap - y};
  // Changing a value, and the export.
  r[19] = {g.margin, writeRow + labelDrop, g.label, g.u};
  r[20] = {fieldX, writeRow, 9 * g.u, g.row};
  r[21] = {r[20].x + r[20].width + g.gap, writeRow, 5 * g.u, g.row};
  r[22] = {r[21].x + r[21].width + g.gap, writeRow, 6 * g.u, g.row};
  r[23] = {r[22].x + r[22].width + g.gap, writeRow, 8 * g.u, g.row};
  r[24] = {right - 5 * g.u, writeRow, 5 * g.u, g.row};
  // The status, the progress of a step and its Cancel.
  r[27] = {right - 5 * g.u, bottomRow, 5 * g.u, g.row};
  r[26] = {r[27].x - g.gap - 12 * g.u, bottomRow + g.row / 4, 12 * g.u, g.row / 2};
  r[25] = {g.margin, bottomRow, r[26].x - g.gap - g.margin, statusHeight};
  return r;
}

int statusWidth(int width, int unit) {
  const auto rects = layoutHunter(width, 0, unit);
  for (std::size_t i = 0; i < kControls.size(); ++i) {
    if (kControls[i].id == IDC_H_STATUS) return rects[i].width;
  }
  return 0;
}

}  // namespace vantrel
