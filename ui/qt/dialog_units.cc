/*
 * Turns the measurements of a dialog template into pixels. The font from dialogFont is measured by
 * baseUnitsOf, and controlRect, clientSize and windowPosition scale by the result through mulDiv.
 * The units have to come from the font the controls are drawn with, or text and boxes no longer
 * match.
 */
#include "ui/qt/dialog_units.h"

#include <QFontMetrics>
#include <QStringList>
#include <QtMath>
#include <cstdint>

#include "ui/control_table.h"

namespace vantrel {

BaseUnits baseUnitsOf(const QFont& font) {
  static const QString kAlphabet =
      QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  const int extent = QFontMetrics(font).horizontalAdvance(kAlphabet);
  // The division by 26 drops its remainder and the halving rounds up: an extent of 345 gives 13,
  // then (13 + 1) / 2 = 7.
  return BaseUnits{(extent / 26 + 1) / 2, qCeil(QFontMetricsF(font).height())};
}

int mulDiv(int number, int numerator, int denominator) {
  if (denominator == 0) return -1;
  const std::int64_t product = static_cast<std::int64_t>(number) * numerator;
  const bool negative = (product < 0) != (denominator < 0);
  const std::uint64_t magnitude =
      product < 0 ? 0 - static_cast<std::uint64_t>(product) : static_cast<std::uint64_t>(product);
  // Widened to unsigned before negating, since -INT_MIN does not fit in an int.
  const std::uint64_t divisor = denominator < 0 ? 0 - static_cast<std::uint64_t>(denominator)
                                                : static_cast<std::uint64_t>(denominator);
  // Half the divisor is added to the magnitude and the sign put back afterwards, so 6 * 7 / 4 is
  // (42 + 2) / 4 = 11 and -6 * 7 / 4 is -11.
  const auto quotient = static_cast<std::int64_t>((magnitude + divisor / 2) / divisor);
  return static_cast<int>(negative ? -quotient : quotient);
}

QRect controlRect(const ControlSpec& control, BaseUnits units) {
  return QRect(mulDiv(control.x, units.x, 4), mulDiv(control.y, units.y, 8),
               mulDiv(control.width, units.x, 4), mulDiv(control.height, units.y, 8));
}

QSize clientSize(const DialogSpec& dialog, BaseUnits units) {
  return QSize(mulDiv(dialog.width, units.x, 4), mulDiv(dialog.height, units.y, 8));
}

QPoint windowPosition(const DialogSpec& dialog, BaseUnits units) {
  return QPoint(mulDiv(dialog.x, units.x, 4), mulDiv(dialog.y, units.y, 8));
}

QFont dialogFont(const DialogSpec& dialog) {
  QFont font;
  font.setFamilies({QString::fromLatin1(dialog.fontName), QStringLiteral("Tahoma"),
                    QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
  font.setPointSize(dialog.fontPointSize);
  font.setWeight(static_cast<QFont::Weight>(dialog.fontWeight));
  font.setItalic(dialog.fontItalic);
  return font;
}

}  // namespace vantrel
