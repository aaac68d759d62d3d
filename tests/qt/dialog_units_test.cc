// The arithmetic under the window: dialog units to pixels as Windows rounds
// them.
#include "ui/qt/dialog_units.h"

#include <QFont>
#include <QFontMetrics>
#include <QTest>
#include <cstdint>
#include <limits>

#include "ui/control_ids.h"
#include "ui/control_table.h"

namespace vantrel {

// Checks the conversion from the bottom up: mulDiv's rounding first, then whole rectangles
// computed with fixed base units, then base units measured from a real font. The first two expect
// exact numbers; the last checks relations, since font metrics differ between machines.
class DialogUnitsTest : public QObject {
  Q_OBJECT

 private slots:
  void mulDivRoundsHalfAwayFromZero_data();
  void mulDivRoundsHalfAwayFromZero();
  void templateAtWindowsBaseUnits_data();
  void templateAtWindowsBaseUnits();
  void baseUnitsFollowTheFont();
};

void DialogUnitsTest::mulDivRoundsHalfAwayFromZero_data() {
  QTest::addColumn<int>("number");
  QTest::addColumn<int>("numerator");
  QTest::addColumn<int>("denominator");
  QTest::addColumn<int>("result");
  QTest::newRow("exact") << 50 << 6 << 4 << 75;
  QTest::newRow("half rounds up") << 205 << 6 << 4 << 308;             // 307.5
  QTest::newRow("three quarters rounds up") << 206 << 13 << 8 << 335;  // 334.75
  QTest::newRow("a quarter rounds down") << 2 << 13 << 8 << 3;         // 3.25
  QTest::newRow("five eighths rounds up") << 1 << 13 << 8 << 2;        // 1.625
  QTest::newRow("an eighth rounds down") << 1 << 1 << 8 << 0;          // 0.125
  QTest::newRow("negative half") << -5 << 1 << 2 << -3;                // -2.5 -> -3
  // 5 * 1 / -2 is -2.5, which goes to -3: the sign of the quotient decides the direction, wherever
  // the minus stands.
  QTest::newRow("negative denominator") << 5 << 1 << -2 << -3;
  // The product, 6000000000, does not fit in 32 bits although the result does, so the
  // multiplication has to be done in a wider type.
  QTest::newRow("no overflow") << 2000000000 << 3 << 4 << 1500000000;
  // Division by zero is answered with -1, as the Windows MulDiv function does.
  QTest::newRow("zero denominator") << 7 << 3 << 0 << -1;
}

void DialogUnitsTest::mulDivRoundsHalfAwayFromZero() {
  QFETCH(int, number);
  QFETCH(int, numerator);
  QFETCH(int, denominator);
  QFETCH(int, result);
  QCOMPARE(mulDiv(number, numerator, denominator), result);
}

// With the base units of 8-point MS Shell Dlg on Windows at 96 dpi (6 x 13),
// the template lands where it does on Windows.
void DialogUnitsTest::templateAtWindowsBaseUnits_data() {
  QTest::addColumn<int>("id");
  QTest::addColumn<QRect>("pixels");
  // The 308 and 75 are also what the mulDiv rows above get from 205 and 50 at 6 over 4.
  QTest::newRow("Exit") << IDOK << QRect(308, 293, 75, 23);
  QTest::newRow("File 1 path") << IDC_PATH_FILE1 << QRect(65, 33, 321, 23);
  QTest::newRow("zero file 2") << IDC_ZERO_FILE2 << QRect(35, 210, 50, 16);
  QTest::newRow("4 Byte") << IDC_WIDTH_4 << QRect(221, 231, 56, 16);
  QTest::newRow("progress bar") << IDC_PROGRESS << QRect(23, 124, 357, 15);
}

void DialogUnitsTest::templateAtWindowsBaseUnits() {
  QFETCH(int, id);
  QFETCH(QRect, pixels);
  // A horizontal dialog unit is a quarter of the first number and a vertical one an eighth of the
  // second, hence the 6 over 4 and 13 over 8 in the mulDiv rows.
  const BaseUnits windows{6, 13};
  QCOMPARE(controlRect(*findControl(id), windows), pixels);
  QCOMPARE(clientSize(kMainDialog, windows), QSize(407, 335));
  QCOMPARE(windowPosition(kMainDialog, windows), QPoint(0, 0));
}

void DialogUnitsTest::baseUnitsFollowTheFont() {
  QFont small = dialogFont(kMainDialog);
  QFont large = small;
  large.setPointSize(small.pointSize() * 2);
  const BaseUnits s = baseUnitsOf(small);
  const BaseUnits l = baseUnitsOf(large);
  QVERIFY(s.x > 0 && s.y > 0);
  QVERIFY(l.x > s.x && l.y > s.y);
  // The average width is the 52 letters' extent over 52, rounded.
  const int extent =
      QFontMetrics(small).horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  // Rounding to the nearest pixel is off by at most half, and half of 52 is 26. An extent of 320
  // gives 6.15, so 6 passes with a difference of 8, while 5 would miss by 60.
  QVERIFY(std::abs(s.x * 52 - extent) <= 26);
  // The height is the step between two laid-out lines of text.
  const QFontMetrics fm(small);
  // The 1000 x 1000 area leaves ample room, so the rectangle's height comes from the two lines
  // alone. A base height of 13 would need it to be 26.
  const QRect two = fm.boundingRect(QRect(0, 0, 1000, 1000), Qt::AlignLeft, "Ag\nAg");
  QCOMPARE(2 * s.y, two.height());
}

}  // namespace vantrel

QTEST_MAIN(vantrel::DialogUnitsTest)
#include "dialog_units_test.moc"
