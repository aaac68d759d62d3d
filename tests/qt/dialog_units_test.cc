// The arithmetic under the window: dialog units to pixels as Windows rounds
// them, and a 64-bit progress range fitted into QProgressBar's int.
#include <QFont>
#include <QFontMetrics>
#include <QTest>
#include <cstdint>
#include <limits>

#include "ui/control_ids.h"
#include "ui/control_table.h"
#include "ui/qt/dialog_units.h"
#include "ui/qt/progress_scale.h"

namespace vantrel {

class DialogUnitsTest : public QObject {
  Q_OBJECT

 private slots:
  void mulDivRoundsHalfAwayFromZero_data();
  void mulDivRoundsHalfAwayFromZero();
  void templateAtWindowsBaseUnits_data();
  void templateAtWindowsBaseUnits();
  void baseUnitsFollowTheFont();
  void progressScaleNeverWraps_data();
  void progressScaleNeverWraps();
};

void DialogUnitsTest::mulDivRoundsHalfAwayFromZero_data() {
  QTest::addColumn<int>("number");
  QTest::addColumn<int>("numerator");
  QTest::addColumn<int>("denominator");
  QTest::addColumn<int>("result");
  QTest::newRow("exact") << 50 << 6 << 4 << 75;
  QTest::newRow("half rounds up") << 205 << 6 << 4 << 308;  // 307.5
  QTest::newRow("three quarters rounds up") << 206 << 13 << 8 << 335;  // 334.75
  QTest::newRow("a quarter rounds down") << 2 << 13 << 8 << 3;         // 3.25
  QTest::newRow("five eighths rounds up") << 1 << 13 << 8 << 2;        // 1.625
  QTest::newRow("an eighth rounds down") << 1 << 1 << 8 << 0;          // 0.125
  QTest::newRow("negative half") << -5 << 1 << 2 << -3;      // -2.5 -> -3
  QTest::newRow("negative denominator") << 5 << 1 << -2 << -3;
  QTest::newRow("no overflow") << 2000000000 << 3 << 4 << 1500000000;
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
  QTest::newRow("Exit") << IDOK << QRect(308, 293, 75, 23);
  QTest::newRow("File 1 path") << IDC_PATH_FILE1 << QRect(65, 33, 321, 23);
  QTest::newRow("zero file 2") << IDC_ZERO_FILE2 << QRect(35, 210, 50, 16);
  QTest::newRow("4 Byte") << IDC_WIDTH_4 << QRect(221, 231, 56, 16);
  QTest::newRow("progress bar") << IDC_PROGRESS << QRect(23, 124, 357, 15);
}

void DialogUnitsTest::templateAtWindowsBaseUnits() {
  QFETCH(int, id);
  QFETCH(QRect, pixels);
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
  const int extent = QFontMetrics(small).horizontalAdvance(
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  QVERIFY(std::abs(s.x * 52 - extent) <= 26);
  // The height is the step between two laid-out lines of text.
  const QFontMetrics fm(small);
  const QRect two = fm.boundingRect(QRect(0, 0, 1000, 1000), Qt::AlignLeft, "Ag\nAg");
  QCOMPARE(2 * s.y, two.height());
}

void DialogUnitsTest::progressScaleNeverWraps_data() {
  QTest::addColumn<qint64>("max");
  const qint64 intMax = std::numeric_limits<int>::max();
  QTest::newRow("a small file") << qint64{5};
  QTest::newRow("a 600 MB file") << qint64{100005};
  QTest::newRow("just fits") << intMax;
  QTest::newRow("one past an int") << intMax + 1;
  QTest::newRow("a 6 PB file") << (qint64{1} << 40);
  QTest::newRow("the largest") << std::numeric_limits<qint64>::max();
}

void DialogUnitsTest::progressScaleNeverWraps() {
  QFETCH(qint64, max);
  const ProgressScale scale(max);
  const int barMax = scale.barMaximum();
  QVERIFY(barMax > 0);
  if (max <= std::numeric_limits<int>::max()) QCOMPARE(qint64{barMax}, max);
  QCOMPARE(scale.barValue(0), 0);
  QCOMPARE(scale.barValue(max), barMax);
  if (max < std::numeric_limits<qint64>::max()) QCOMPARE(scale.barValue(max + 1), barMax);
  // The bar shows the run's fraction, to within one of its own steps.
  const qint64 points[] = {1, max / 3, max / 2, max - 1};
  int previous = 0;
  for (qint64 p : points) {
    const int v = scale.barValue(p);
    QVERIFY(v >= previous);
    QVERIFY(v <= barMax);
    const double shown = double(v) / barMax;
    const double actual = double(p) / double(max);
    QVERIFY2(std::abs(shown - actual) <= 1.0 / barMax + 1e-9,
             qPrintable(QString("%1 of %2 shown as %3 of %4").arg(p).arg(max).arg(v).arg(barMax)));
    previous = v;
  }
  QCOMPARE(scale.barValue(-1), 0);
}

}  // namespace vantrel

QTEST_MAIN(vantrel::DialogUnitsTest)
#include "dialog_units_test.moc"
