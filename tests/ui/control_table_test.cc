/*
 * Checks the control table of the main dialog by walking it from front to back: the order of its
 * tab stops, how its radio buttons divide into groups, and whether ids are unique and found by
 * findControl. The first two compare ordered lists, so moving an entry in the table can fail them
 * even when no style has changed.
 */
#include "ui/control_table.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "ui/control_ids.h"

namespace vantrel {
namespace {

TEST(ControlTableTest, TabStopsFormTheThirteenStepCycle) {
  std::vector<int> tabStops;
  for (const ControlSpec& c : mainDialogControls()) {
    if (c.styles & kStyleTabStop) tabStops.push_back(c.id);
  }
  const std::vector<int> cycle = {IDOK,
                                  IDC_PATH_FILE1,
                                  IDC_PATH_FILE2,
                                  IDC_PATH_OUTPUT,
                                  IDC_ZERO_VALUE,
                                  IDC_EXACT_FILE1,
                                  IDC_EXACT_FILE2,
                                  IDC_RUN_ZERO,
                                  IDC_RUN_EXACT,
                                  IDC_RUN_DIFFERENCE,
                                  IDC_BROWSE_FILE1,
                                  IDC_BROWSE_FILE2,
                                  IDC_BROWSE_OUTPUT};
  EXPECT_EQ(tabStops, cycle);
}

// The groups that WS_GROUP makes: a group runs from a control with the style
// up to the next one that has it.
std::vector<std::vector<int>> radioGroups() {
  std::vector<std::vector<int>> groups;
  std::vector<int> current;
  for (const ControlSpec& c : mainDialogControls()) {
    if (c.styles & kStyleGroup) {
      // A group without radio buttons leaves current empty and is not recorded.
      if (!current.empty()) groups.push_back(current);
      current.clear();
    }
    // Comes after the group check, so a radio button that has the group style becomes the first of
    // the new group.
    if (c.kind == ControlKind::AutoRadioButton) current.push_back(c.id);
  }
  // No later control closes the last group, so it is added here.
  if (!current.empty()) groups.push_back(current);
  return groups;
}

TEST(ControlTableTest, RadioButtonsFallIntoTwoIndependentGroups) {
  const std::vector<std::vector<int>> expected = {
      {IDC_ZERO_FILE1, IDC_ZERO_FILE2}, {IDC_WIDTH_1, IDC_WIDTH_2, IDC_WIDTH_3, IDC_WIDTH_4}};
  EXPECT_EQ(radioGroups(), expected);
  for (const ControlSpec& c : mainDialogControls()) {
    if (c.kind == ControlKind::AutoRadioButton) {
      EXPECT_FALSE(c.styles & kStyleTabStop) << c.id;
    }
  }
}

TEST(ControlTableTest, IdsAreUniqueAndFindable) {
  std::set<int> seen;
  int unnamed = 0;
  for (const ControlSpec& c : mainDialogControls()) {
    // Several entries share -1 and would fail the uniqueness check, so they are counted instead.
    if (c.id == -1) {
      ++unnamed;
      continue;
    }
    EXPECT_TRUE(seen.insert(c.id).second) << c.id;
    // Compares addresses: findControl must point into the table itself, not at a copy.
    EXPECT_EQ(findControl(c.id), &c);
  }
  EXPECT_EQ(unnamed, 10);
  EXPECT_EQ(findControl(1015), nullptr);
  EXPECT_EQ(findControl(1020), nullptr);
  // Null even though ten entries have this id.
  EXPECT_EQ(findControl(-1), nullptr);
  EXPECT_EQ(findControl(IDOK)->styles & kStyleDefaultButton, kStyleDefaultButton);
}

}  // namespace
}  // namespace vantrel
