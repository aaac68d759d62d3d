/*
 * Holds the main dialog as constant data: the frame and font, one row for each control, and a
 * lookup by id. The resource test compares the rows in this order with the template in
 * vantrel.exe, so any change to a row has to be made in the template as well.
 */
#include "ui/control_table.h"

#include <array>

#include "ui/control_ids.h"

namespace vantrel {
namespace {

constexpr unsigned kEditStyles = kStyleBorder | kStyleTabStop | kStyleAutoHScroll;
// The group flag on a label also ends a group of radio buttons that began before it.
constexpr unsigned kLabelStyles = kStyleGroup | kStyleLeft;

using K = ControlKind;

// A radio button with kStyleGroup starts a set, and those after it without the flag belong to it:
// File 1 and 2 form one set, the four widths another. The size must follow the number of rows,
// because a missing row would be filled with zeros without an error.
constexpr std::array<ControlSpec, 30> kControls = {{
    {IDOK, K::PushButton, "Exit", 205, 180, 50, 14, kStyleDefaultButton | kStyleTabStop},
    {-1, K::GroupBox, "Select Files", 7, 7, 257, 64, kStyleNone},
    {IDC_PATH_FILE1, K::Edit, "", 43, 20, 214, 14, kEditStyles},
    {IDC_PATH_FILE2, K::Edit, "", 43, 36, 214, 14, kEditStyles},
    {IDC_PATH_OUTPUT, K::Edit, "", 43, 52, 214, 14, kEditStyles},
    {-1, K::GroupBox, "Zero Method", 7, 97, 62, 102, kStyleNone},
    {-1, K::GroupBox, "Zero File", 15, 108, 47, 35, kStyleNone},
    {IDC_ZERO_FILE1, K::AutoRadioButton, "File 1", 23, 119, 33, 10, kStyleGroup},
    {IDC_ZERO_FILE2, K::AutoRadioButton, "File 2", 23, 129, 33, 10, kStyleNone},
    {IDC_ZERO_VALUE, K::Edit, "", 15, 159, 43, 14, kEditStyles},
    {-1, K::StaticText, "Value of Zero", 15, 146, 44, 8, kLabelStyles},
    {-1, K::GroupBox, "Exact Values", 71, 97, 63, 102, kStyleNone},
    {-1, K::StaticText, "File 1", 83, 110, 18, 8, kLabelStyles},
    {IDC_EXACT_FILE1, K::Edit, "", 83, 119, 40, 14, kEditStyles},
    {-1, K::StaticText, "File 2", 83, 137, 18, 8, kLabelStyles},
    {IDC_EXACT_FILE2, K::Edit, "", 83, 148, 40, 14, kEditStyles},
    {IDC_RUN_ZERO, K::PushButton, "Zero", 13, 180, 50, 14, kStyleTabStop},
    {IDC_RUN_EXACT, K::PushButton, "Exact", 79, 180, 50, 14, kStyleTabStop},
    {-1, K::GroupBox, "Difference", 137, 159, 63, 40, kStyleNone},
    {IDC_RUN_DIFFERENCE, K::PushButton, "Difference", 141, 180, 50, 14, kStyleTabStop},
    {-1, K::GroupBox, "Bytes", 138, 98, 63, 58, kStyleNone},
    {IDC_WIDTH_1, K::AutoRadioButton, "1 byte", 147, 109, 37, 10, kStyleGroup},
    {IDC_WIDTH_2, K::AutoRadioButton, "2 Byte", 147, 119, 37, 10, kStyleNone},
    {IDC_WIDTH_3, K::AutoRadioButton, "3 Byte", 147, 130, 37, 10, kStyleNone},
    {IDC_WIDTH_4, K::AutoRadioButton, "4 Byte", 147, 142, 37, 10, kStyleNone},
    {IDC_BROWSE_FILE1, K::PushButton, "File 1", 10, 20, 31, 14, kStyleTabStop},
    {IDC_BROWSE_FILE2, K::PushButton, "File 2", 10, 36, 31, 14, kStyleTabStop},
    {IDC_BROWSE_OUTPUT, K::PushButton, "Output", 10, 52, 31, 14, kStyleTabStop},
    {-1, K::StaticText, "Vantrel \n v0.96\n by Orlo", 217, 103, 34, 25, kLabelStyles},
    {IDC_PROGRESS, K::ProgressBar, "", 15, 76, 238, 9, kStyleBorder},
}};

}  // namespace

// The style includes DS_SETFONT, which is what gives the font values here a place in the template.
const DialogSpec kMainDialog = {"Vantrel", "MS Shell Dlg", 8, 400, false, 1, 0x80C800C8u, 0, 0, 271,
                                206};

// A view of the static array, valid for the whole run of the program.
std::span<const ControlSpec> mainDialogControls() { return kControls; }

const ControlSpec* findControl(int id) {
  // Labels and group boxes share -1, so it names no single control; without this line the first
  // group box would be returned. An id that is not in the table, such as 1015, gives null too.
  if (id == -1) return nullptr;
  for (const ControlSpec& c : kControls) {
    if (c.id == id) return &c;
  }
  return nullptr;
}

}  // namespace vantrel
