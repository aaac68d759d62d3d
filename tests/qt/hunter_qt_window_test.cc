// The Qt hunter window on a real widget tree (offscreen platform), over the
// fake hunt of tests/ui: its controls against the table, its layout as it is
// resized, a hunt driven with the mouse and the keyboard from New hunt to
// Write, a step that the Cancel button stops while the window keeps
// painting, and a list of a hundred million candidates.
#include "ui/qt/hunter_qt_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPaintEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <deque>
#include <memory>

#include "tests/ui/hunter_fakes.h"
#include "ui/hunter_controls.h"
#include "ui/qt/hunter_candidate_view.h"
#include "ui/qt/hunter_prompts.h"

namespace vantrel {
namespace {

// Stands in for the boxes a person would answer, so no test waits on a modal dialog. chooseFile
// and chooseSaveFile draw on the same queue, so a test lists its answers in the order in which the
// window will ask, whichever kind of box it is.
class FakeHunterPrompts final : public HunterPrompts {
 public:
  // Only the text is kept; caption, icon and owner are dropped. Tests expect this list to be empty
  // after a good step, and print the first entry when it is not.
  QStringList messages;
  std::deque<std::optional<QString>> answers;  // nothing left: cancelled

  void showMessage(QWidget*, const QString& text, const QString&, MessageIcon) override {
    messages.push_back(text);
  }
  std::optional<QString> chooseFile(QWidget*, const FileChoice&) override { return next(); }
  // Every question is answered yes, so a step that asks for a confirmation goes on without the
  // test having to queue anything.
  bool ask(QWidget*, const QString&, const QString&) override { return true; }
  std::optional<QString> chooseSaveFile(QWidget*, const SaveChoice&) override { return next(); }

 private:
  std::optional<QString> next() {
    if (answers.empty()) return std::nullopt;
    auto answer = answers.front();
    answers.pop_front();
    return answer;
  }
};

// A hunt of `count` candidates, every fourth offset in u32le, made up as the
// list asks for them; it counts what it is asked.
class SyntheticPort final : public testing::FakeHuntPort {
 public:
  explicit SyntheticPort(std::uint64_t count) : count_(count) {}
  std::uint64_t rowsAsked = 0;

  HuntStatus load(const std::string&, HuntSummary& summary) override {
    HuntTest any;
    any.text = "any";
    summary.steps = {{"/saves/big.dat", any}};
    summary.encodings = setOf(Encoding::U32le);
    summary.align = 4;
    summary.candidates = count_;
    summary.last.total = count_;
    summary.last.left = setOf(Encoding::U32le);
    return {};
  }
  HuntStatus candidates(const std::string&, std::uint64_t first, std::uint64_t count,
                        std::vector<Candidate>& out) override {
    ++candidatesCalls;
    out.clear();
    for (std::uint64_t i = first; i < first + count && i < count_; ++i) {
      // Values as long as a 64-bit number's: none may be shown cut.
      out.push_back(row(i * 4, Encoding::U32le, i % 1000 + 6732855642104355448u));
      ++rowsAsked;
    }
    return {};
  }

 private:
  std::uint64_t count_;
};

}  // namespace

// Longer than a button's animated click.
constexpr int kClickMilliseconds = 250;

class HunterQtWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();

  void controlsFollowTheTable();
  void theListTakesWhatAResizeGives();
  void aHuntFromNewHuntToWriteWithMouseAndKeys();
  void escapeCancelsAStepOrExportAndOtherwiseNothing();
  void cancelStopsAStepWhileTheWindowPaints();
  void aHundredMillionCandidatesShowAtOnce();
  void theCloseBoxDuringAStepClosesOnceItStopped();

 private:
  template <class T>
  T* widget(int id) {
    auto* w = qobject_cast<T*>(window_->control(id));
    if (w == nullptr) qFatal("control %d is missing or of another kind", id);
    return w;
  }
  // Alt+letter, or a plain key, as the keyboard gives it: to the window,
  // through the system's way in, shortcuts and all.
  // A button's mnemonic clicks it after its press is shown (Qt animates
  // the click): the wait lets that happen.
  void alt(Qt::Key key) {
    QTest::keyClick(window_->windowHandle(), key, Qt::AltModifier);
    QTest::qWait(kClickMilliseconds);
  }
  void press(Qt::Key key) { QTest::keyClick(window_->windowHandle(), key); }
  void type(int id, const QString& text) {
    auto* edit = widget<QLineEdit>(id);
    edit->setFocus(Qt::MouseFocusReason);
    edit->selectAll();
    QTest::keyClicks(edit, text);
  }
  void makeWindow(HuntPort& port) {
    window_ =
        std::make_unique<QtHunterWindow>(prompts_, port, dir_->filePath("hunts").toStdString());
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    // Active, so that Alt+letter reaches the window's mnemonics.
    window_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
    window_->start();
  }

  FakeHunterPrompts prompts_;
  std::unique_ptr<testing::FakeHuntPort> port_;
  std::unique_ptr<QtHunterWindow> window_;
  // Declared last, so by default it would be destroyed before the window that was given a path
  // inside it. cleanup() sets the order by hand instead.
  std::unique_ptr<QTemporaryDir> dir_;
};

void HunterQtWindowTest::init() {
  prompts_ = FakeHunterPrompts{};
  dir_ = std::make_unique<QTemporaryDir>();
  port_ = std::make_unique<testing::FakeHuntPort>();
  using testing::FakeHuntPort;
  port_->stepRows = {FakeHuntPort::row(16, Encoding::U16le, 97),
                     FakeHuntPort::row(16, Encoding::I16le, 97),
                     FakeHuntPort::row(1368793153536, Encoding::U64le, 1368793153536)};
}

void HunterQtWindowTest::cleanup() {
  // The window goes first, because it was built on the port and on a path in the folder; the
  // folder is removed once nothing uses it.
  window_.reset();
  port_.reset();
  dir_.reset();
}

void HunterQtWindowTest::controlsFollowTheTable() {
  makeWindow(*port_);
  if (const QByteArray shots = qgetenv("VANTREL_SCREENSHOT_DIR"); !shots.isEmpty())
    window_->grab().save(QString::fromLocal8Bit(shots) + "/qt-first-view.png");
  QCOMPARE(window_->windowTitle(), QString("Vantrel Hunter"));
  QVERIFY(window_->maximumWidth() > window_->minimumWidth());
  for (const HunterControl& c : hunterControls()) {
    if (c.id == -1) continue;
    QWidget* w = window_->control(c.id);
    QVERIFY2(w != nullptr, qPrintable(QString::number(c.id)));
    QCOMPARE(w->parentWidget(), window_.get());
    if (auto* button = qobject_cast<QAbstractButton*>(w)) QCOMPARE(button->text(), QString(c.text));
    if (auto* box = qobject_cast<QComboBox*>(w)) {
      const auto entries = hunterChoices(c.id);
      QCOMPARE(box->count(), static_cast<int>(entries.size()));
      for (int i = 0; i < box->count(); ++i)
        QCOMPARE(box->itemText(i), QString(entries[static_cast<std::size_t>(i)]));
    }
  }
  // Every encoding, by the vocabulary's names, the text ones last.
  auto* encodingList = widget<QListWidget>(IDC_H_ENCODING_LIST);
  QCOMPARE(encodingList->count(), kEncodingCount);
  QCOMPARE(encodingList->item(kEncodingCount - 2)->text(), QString("text"));
  QCOMPARE(encodingList->item(kEncodingCount - 1)->text(), QString("text16le"));
  QVERIFY(widget<QCheckBox>(IDC_H_BACKUP)->isChecked());
  QVERIFY(!widget<QPushButton>(IDC_H_CANCEL)->isEnabled());
  QVERIFY(!widget<QPushButton>(IDC_H_NEXT)->isEnabled());
  QVERIFY(!widget<QListWidget>(IDC_H_ENCODING_LIST)->isEnabled());
  // The focus starts in File.
  QCOMPARE(QApplication::focusWidget(), widget<QLineEdit>(IDC_H_FILE));
  // A status longer than two lines wraps and grows to show it whole; one
  // longer than the status's most lines scrolls in it, whole.
  auto* status = widget<QPlainTextEdit>(IDC_H_STATUS);
  QVERIFY(status->isReadOnly());
  const std::string path = "/saves/" + std::string(60, 'x') + "/save.dat";
  const std::string said = "Wrote 1 at 0x0 as u8 into " + path +
                           "; kept the CRC-32 (little-endian) at 60 (0x3c) over 0..59 and the "
                           "Adler-32 (big-endian) at 64 (0x40) over 0..63; the old file is kept "
                           "as " +
                           path + ".bak.";
  const int twoLines = status->height();
  window_->setText(IDC_H_STATUS, said);
  QCOMPARE(status->toPlainText(), QString::fromStdString(said));
  const int line = status->fontMetrics().lineSpacing();
  // In a window of its default size the status has room for its lines; in
  // one the screen keeps smaller, the list keeps its least height and the
  // text scrolls.
  const bool room = window_->height() >= hunterDefaultSize(window_->fontMetrics().height()).height;
  if (room) {
    QVERIFY2(status->height() >= 3 * line, qPrintable(QString::number(status->height())));
    QVERIFY(status->height() > twoLines);
    QTRY_COMPARE(status->verticalScrollBar()->maximum(), 0);  // every line in sight
    QVERIFY(!status->verticalScrollBar()->isVisible());
  } else {
    QTRY_VERIFY(status->verticalScrollBar()->maximum() > 0);
    QVERIFY(status->verticalScrollBar()->isVisible());
  }
  if (const QByteArray shots = qgetenv("VANTREL_SCREENSHOT_DIR"); !shots.isEmpty())
    window_->grab().save(QString::fromLocal8Bit(shots) + "/qt-long-status.png");
  std::string longer;
  for (int i = 0; i < 12; ++i) longer += said + " ";
  window_->setText(IDC_H_STATUS, longer);
  QCOMPARE(status->toPlainText(), QString::fromStdString(longer));
  QVERIFY(status->height() < (kMostStatusLines + 1) * line + line);
  QTRY_VERIFY(status->verticalScrollBar()->maximum() > 0);  // the rest scrolled to
  QVERIFY(status->verticalScrollBar()->isVisible());
  // Clicked into, the status keeps neither Esc nor Tab.
  status->setFocus(Qt::MouseFocusReason);
  press(Qt::Key_Escape);
  QVERIFY(window_->isVisible());
  QVERIFY(prompts_.messages.empty());
  press(Qt::Key_Tab);
  QVERIFY(QApplication::focusWidget() != status);
  window_->setText(IDC_H_STATUS, "");
  QCOMPARE(status->height(), twoLines);
  // Within the screen.
  QVERIFY(window_->screen()->availableGeometry().height() >= window_->height());
  // Choosing "List" opens the tick list, as the logic says.
  widget<QComboBox>(IDC_H_ENCODINGS)->setCurrentIndex(static_cast<int>(EncodingsChoice::List));
  QVERIFY(widget<QListWidget>(IDC_H_ENCODING_LIST)->isEnabled());
  // "same" takes no value.
  widget<QComboBox>(IDC_H_TEST)->setCurrentIndex(static_cast<int>(TestChoice::Same));
  QVERIFY(!widget<QLineEdit>(IDC_H_VALUE)->isEnabled());
}

void HunterQtWindowTest::theListTakesWhatAResizeGives() {
  makeWindow(*port_);
  CandidateView* list = window_->candidateView();
  const QRect before = list->geometry();
  const QRect cancelBefore = widget<QPushButton>(IDC_H_CANCEL)->geometry();
  // The list must take the whole gain in both directions, while Cancel keeps its distance from the
  // bottom right corner and so moves by exactly (200, 150).
  window_->resize(window_->width() + 200, window_->height() + 150);
  QCOMPARE(list->height(), before.height() + 150);
  QCOMPARE(list->width(), before.width() + 200);
  QCOMPARE(widget<QPushButton>(IDC_H_CANCEL)->geometry().topLeft(),
           cancelBefore.topLeft() + QPoint(200, 150));
  // Only direct children are looked at: a widget's geometry is in its parent's coordinates, so it
  // can be compared with the window's rect only when the window is that parent.
  for (QWidget* w : window_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    QVERIFY2(window_->rect().contains(w->geometry()), qPrintable(w->objectName()));
  }
}

void HunterQtWindowTest::aHuntFromNewHuntToWriteWithMouseAndKeys() {
  makeWindow(*port_);
  prompts_.answers = {QString("/saves/save.dat")};
  alt(Qt::Key_B);  // Browse
  QCOMPARE(widget<QLineEdit>(IDC_H_FILE)->text(), QString("/saves/save.dat"));
  alt(Qt::Key_F);
  QCOMPARE(QApplication::focusWidget(), widget<QLineEdit>(IDC_H_FILE));
  type(IDC_H_VALUE, "97");
  QTest::keyClick(widget<QLineEdit>(IDC_H_VALUE), Qt::Key_Return);  // New hunt
  QVERIFY2(prompts_.messages.empty(), qPrintable(prompts_.messages.value(0)));
  QCOMPARE(QString::fromStdString(port_->calls.front()),
           QString::fromStdString("start /saves/save.dat 97 " + encodingNames(kAllEncodings, ",") +
                                  " 1"));

  CandidateView* list = window_->candidateView();
  QCOMPARE(list->rowCount(), std::uint64_t{3});
  QCOMPARE(list->columnTitle(3), QString("Step 1"));
  QCOMPARE(list->columnTitle(4), QString("Now"));
  QCOMPARE(list->cellText(2, 2), QString("u64le"));
  QCOMPARE(list->cellText(2, 1), QString("0x13eb26e0000"));
  // A long value is never cut: its column is as wide as it is.
  list->grab();
  for (int c : {0, 3}) {
    const QString whole = list->cellText(2, c);
    QCOMPARE(whole, QString("1368793153536"));
    QVERIFY2(list->fontMetrics().horizontalAdvance(whole) <= list->header()->sectionSize(c) - 8,
             qPrintable(QString::number(c)));
  }
  QCOMPARE(widget<QLabel>(IDC_H_COUNT)->text(), QString("3 candidates left in 3 encodings"));
  // The test stays, the value field empty and ready for the next step.
  QCOMPARE(widget<QComboBox>(IDC_H_TEST)->currentText(), QString("value"));
  QCOMPARE(widget<QLineEdit>(IDC_H_VALUE)->text(), QString());
  QCOMPARE(QApplication::focusWidget(), widget<QLineEdit>(IDC_H_VALUE));
  QCOMPARE(widget<QProgressBar>(IDC_H_PROGRESS)->value(),
           widget<QProgressBar>(IDC_H_PROGRESS)->maximum());

  port_->stepRows = {testing::FakeHuntPort::row(16, Encoding::U16le, 97)};
  type(IDC_H_VALUE, "97");
  alt(Qt::Key_X);  // Next
  QCOMPARE(QString::fromStdString(port_->calls[port_->calls.size() - 2]),
           QString("next /saves/save.dat 97"));
  QCOMPARE(list->rowCount(), std::uint64_t{1});
  QVERIFY(widget<QPushButton>(IDC_H_UNDO)->isEnabled());

  // The row is double-clicked: its value comes into New value, which takes
  // the focus; the new value is typed over it and Write pressed.
  const QRect cell = list->rowRect(0);
  QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, cell.center());
  QCOMPARE(widget<QLineEdit>(IDC_H_WRITE_VALUE)->text(), QString("97"));
  QCOMPARE(QApplication::focusWidget(), widget<QLineEdit>(IDC_H_WRITE_VALUE));
  QTest::keyClicks(widget<QLineEdit>(IDC_H_WRITE_VALUE), "9999");
  alt(Qt::Key_W);  // Write
  QVERIFY2(prompts_.messages.empty(), qPrintable(prompts_.messages.value(0)));
  QCOMPARE(port_->writes.size(), std::size_t{1});
  QCOMPARE(port_->writes[0].places.front().offset, std::uint64_t{16});
  QCOMPARE(QString::fromStdString(port_->writes[0].value), QString("9999"));
  QVERIFY(port_->writes[0].backup);
  QCOMPARE(list->currentRow(), std::optional<std::uint64_t>(0));  // the row stays selected
  // Write to...: the file asked for, and the same write into it.
  prompts_.answers = {QString("/copies/copy.dat")};
  alt(Qt::Key_T);
  QVERIFY2(prompts_.messages.empty(), qPrintable(prompts_.messages.value(0)));
  QCOMPARE(port_->writes.size(), std::size_t{2});
  QCOMPARE(QString::fromStdString(port_->writes[1].file), QString("/copies/copy.dat"));
  QCOMPARE(QString::fromStdString(port_->writes[0].file), QString("/saves/save.dat"));
  QCOMPARE(port_->writes[1].places, port_->writes[0].places);

  alt(Qt::Key_U);  // Undo: the write
  QCOMPARE(port_->restores.size(), std::size_t{1});
  alt(Qt::Key_U);  // Undo: the step
  QCOMPARE(list->rowCount(), std::uint64_t{3});
  QVERIFY(!widget<QPushButton>(IDC_H_UNDO)->isEnabled());
  if (const QByteArray shots = qgetenv("VANTREL_SCREENSHOT_DIR"); !shots.isEmpty())
    window_->grab().save(QString::fromLocal8Bit(shots) + "/qt-long-values.png");
}

void HunterQtWindowTest::escapeCancelsAStepOrExportAndOtherwiseNothing() {
  makeWindow(*port_);
  type(IDC_H_FILE, "/saves/save.dat");
  type(IDC_H_VALUE, "97");
  press(Qt::Key_Escape);  // nothing runs: nothing
  QVERIFY(prompts_.messages.empty());
  alt(Qt::Key_N);  // New hunt
  QCOMPARE(window_->candidateView()->rowCount(), std::uint64_t{3});
  port_->holdUntilCancelled = true;
  prompts_.answers = {QString("/tmp/out")};
  QTimer::singleShot(2 * kClickMilliseconds, window_.get(), [&] { press(Qt::Key_Escape); });
  alt(Qt::Key_E);  // Export
  QCOMPARE(widget<QPlainTextEdit>(IDC_H_STATUS)->toPlainText(),
           QString("Export cancelled; nothing was written to /tmp/out.txt."));
  QVERIFY(port_->exports.empty());
  if (const QByteArray shots = qgetenv("VANTREL_SCREENSHOT_DIR"); !shots.isEmpty())
    window_->grab().save(QString::fromLocal8Bit(shots) + "/qt-export-cancelled.png");
}

void HunterQtWindowTest::cancelStopsAStepWhileTheWindowPaints() {
  makeWindow(*port_);
  type(IDC_H_FILE, "/saves/save.dat");
  type(IDC_H_VALUE, "97");
  QTest::mouseClick(widget<QPushButton>(IDC_H_NEW), Qt::LeftButton);
  QCOMPARE(window_->candidateView()->rowCount(), std::uint64_t{3});
  type(IDC_H_VALUE, "98");

  class PaintCounter : public QObject {
   public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::Paint) ++paints;
      return false;
    }
  } counter;
  port_->holdUntilCancelled = true;
  bool cancelEnabled = false, nextEnabled = true;
  int paintsDuringStep = 0;
  QTimer::singleShot(100, window_.get(), [&] {
    cancelEnabled = widget<QPushButton>(IDC_H_CANCEL)->isEnabled();
    nextEnabled = widget<QPushButton>(IDC_H_NEXT)->isEnabled();
    window_->installEventFilter(&counter);
    window_->update();
    QTimer::singleShot(100, window_.get(), [&] {
      paintsDuringStep = counter.paints;
      QTest::mouseClick(widget<QPushButton>(IDC_H_CANCEL), Qt::LeftButton);
    });
  });
  QTest::mouseClick(widget<QPushButton>(IDC_H_NEXT), Qt::LeftButton);
  window_->removeEventFilter(&counter);
  QVERIFY(cancelEnabled);
  QVERIFY(!nextEnabled);
  QVERIFY2(paintsDuringStep > 0, "the window did not paint during the step");
  QCOMPARE(widget<QPlainTextEdit>(IDC_H_STATUS)->toPlainText(),
           QString("Next cancelled; the hunt stays at step 1."));
  QCOMPARE(window_->candidateView()->rowCount(), std::uint64_t{3});
  QVERIFY(!widget<QPushButton>(IDC_H_CANCEL)->isEnabled());
  QVERIFY(widget<QPushButton>(IDC_H_NEXT)->isEnabled());
  QVERIFY(prompts_.messages.empty());
}

void HunterQtWindowTest::aHundredMillionCandidatesShowAtOnce() {
  constexpr std::uint64_t kCount = 100'000'000;
  SyntheticPort big(kCount);
  QDir().mkpath(dir_->filePath("hunts/big.dat.hunt"));
  QFile current(dir_->filePath("hunts/hunts.txt"));
  QVERIFY(current.open(QIODevice::WriteOnly));
  current.write("big.dat.hunt\n");
  current.close();
  makeWindow(big);
  CandidateView* list = window_->candidateView();
  QCOMPARE(list->rowCount(), kCount);
  QCOMPARE(widget<QLabel>(IDC_H_COUNT)->text(),
           QString("100,000,000 candidates left in 1 encoding"));
  list->grab();  // paints the first rows
  QVERIFY(big.rowsAsked > 0);
  // To the last row with the keyboard, as a person would.
  list->setFocus();
  QTest::keyClick(list, Qt::Key_End);
  QCOMPARE(list->currentRow(), std::optional<std::uint64_t>(kCount - 1));
  list->grab();
  QVERIFY(!list->rowRect(kCount - 1).isEmpty());
  QCOMPARE(list->cellText(kCount - 1, 0), QString("399999996"));
  // A value wider than its column ends in "...", whole in the tool tip.
  const QString value = list->cellText(kCount - 1, 3);
  QCOMPARE(value, QString("6732855642104356447"));
  list->header()->resizeSection(3, list->fontMetrics().horizontalAdvance(value) / 2);
  const QString drawn =
      list->fontMetrics().elidedText(value, Qt::ElideRight, list->header()->sectionSize(3) - 8);
  QVERIFY(drawn.startsWith(value.left(2)));
  QVERIFY(drawn.endsWith(QChar(0x2026)));
  if (const QByteArray shots = qgetenv("VANTREL_SCREENSHOT_DIR"); !shots.isEmpty())
    window_->grab().save(QString::fromLocal8Bit(shots) + "/qt-hundred-million.png");
  QVERIFY2(big.rowsAsked < 10'000, qPrintable(QString::number(big.rowsAsked)));
  QTest::keyClick(list, Qt::Key_PageUp);
  QVERIFY(*list->currentRow() < kCount - 1);
  QVERIFY(!list->rowRect(*list->currentRow()).isEmpty());
}

void HunterQtWindowTest::theCloseBoxDuringAStepClosesOnceItStopped() {
  makeWindow(*port_);
  type(IDC_H_FILE, "/saves/save.dat");
  type(IDC_H_VALUE, "97");
  QTest::mouseClick(widget<QPushButton>(IDC_H_NEW), Qt::LeftButton);
  type(IDC_H_VALUE, "98");
  port_->holdUntilCancelled = true;
  bool visibleAfterClose = false;
  QTimer::singleShot(50, window_.get(), [&] {
    window_->close();
    visibleAfterClose = window_->isVisible();
  });
  QTest::mouseClick(widget<QPushButton>(IDC_H_NEXT), Qt::LeftButton);
  QVERIFY(visibleAfterClose);
  QTRY_VERIFY(!window_->isVisible());
  QCOMPARE(port_->hunts.begin()->second.summary.steps.size(), std::size_t{1});
}

}  // namespace vantrel

QTEST_MAIN(vantrel::HunterQtWindowTest)
#include "hunter_qt_window_test.moc"
