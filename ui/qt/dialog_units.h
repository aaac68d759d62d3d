// Dialog units to pixels, converted as the Windows dialog manager converts a
// template: from the base units of the dialog's font, a quarter of the
// average character width across and an eighth of the character height down.
#ifndef VANTREL_UI_QT_DIALOG_UNITS_H_
#define VANTREL_UI_QT_DIALOG_UNITS_H_

#include <QFont>
#include <QRect>
#include <QSize>

namespace vantrel {

struct ControlSpec;
struct DialogSpec;

// The base units of a font, in pixels.
struct BaseUnits {
  int x = 0;  // average character width
  int y = 0;  // character height
};

// Windows takes the average width as the extent of the 52 letters A-Z a-z,
// halved after dividing by 26 and rounding up, and the height as the font's
// line height, the step from one line of text to the next. Qt lays a line out
// at ascent plus descent rounded up, so that is the height taken here; text
// sized for it on Windows then fits here too.
BaseUnits baseUnitsOf(const QFont& font);

// number * numerator / denominator, rounded half away from zero, without
// intermediate overflow; -1 when the denominator is 0 (as MulDiv).
int mulDiv(int number, int numerator, int denominator);

// Each of x, y, width and height is converted on its own, as the dialog
// manager does, so neighbouring controls keep their gaps.
QRect controlRect(const ControlSpec& control, BaseUnits units);
QSize clientSize(const DialogSpec& dialog, BaseUnits units);
QPoint windowPosition(const DialogSpec& dialog, BaseUnits units);

// The dialog's font: the template's face, size, weight and slant, falling
// back to sans faces found on Linux when the template's is not installed.
QFont dialogFont(const DialogSpec& dialog);

}  // namespace vantrel

#endif  // VANTREL_UI_QT_DIALOG_UNITS_H_
