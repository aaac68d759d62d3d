// The Qt main dialog on a real widget tree (offscreen platform): the window
// against the control table, its keys, its radio groups, and whole runs and
// file choices driven from the keyboard and the mouse. The boxes that would
// wait for a person are answered by FakePrompts.
#include "ui/qt/qt_main_dialog.h"

#include <QApplication>
#include <QExposeEvent>
#include <QFile>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPaintEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <vector>

#include "engine/pipeline/progress_sink.h"
#include "tests/ui/field_number_cases.h"
#include "ui/control_ids.h"
#include "ui/control_table.h"
#include "ui/qt/dialog_prompts.h"

namespace vantrel {
namespace {

// One message box as the dialog asked for it. The owner is kept to be compared with the dialog
// under test, so a box without its parent window shows up as a failure.
struct Message {
  QString text;
  QString caption;
  MessageIcon icon;
  QWidget* owner;
};

// Stands in for the boxes that would block a test: it records each request and returns at once.
// The dialog is built on a reference to it, so it has to outlive the dialog.
class FakePrompts final : public DialogPrompts {
 public:
  std::vector<Message> messages;
  std::vector<FileChoice> choices;
  // Taken from the front, one for each file choice, so a test lists its answers in the order it
  // presses the browse buttons.
  std::deque<std::optional<QString>> answers;  // nothing left: the person cancels
  // Called on the caller's stack, before showMessage returns, so it sees the files and controls
  // exactly as they are when the box comes up. Tests let it capture their locals by reference, so
  // it must not be called after the test function has returned.
  std::function<void()> whileShown;            // runs while a message box would be up

  void showMessage(QWidget* owner, const QString& text, const QString& caption,
                   MessageIcon icon) override {
    // Recorded before the callback runs, so that the callback could already find its own message
    // in the list.
    messages.push_back({text, caption, icon, owner});
    if (whileShown) whileShown();
  }
  std::optional<QString> chooseFile(QWidget*, const FileChoice& choice) override {
    choices.push_back(choice);
    // An empty queue counts as a cancel, so a test of cancelling has nothing to set up. The
    // request is recorded above either way.
    if (answers.empty()) return std::nullopt;
    std::optional<QString> answer = answers.front();
    answers.pop_front();
    return answer;
  }
};

// The Qt class that stands for each kind of control. The result is compared with the widget's own
// className(), so the class must match exactly: a subclass with its own Q_OBJECT would fail even
// though qobject_cast accepts it.
const char* kindClass(ControlKind kind) {
  switch (kind) {
    case ControlKind::PushButton:
      return "QPushButton";
    case ControlKind::GroupBox:
      return "QGroupBox";
    case ControlKind::Edit:
      return "QLineEdit";
    case ControlKind::AutoRadioButton:
      return "QRadioButton";
    case ControlKind::StaticText:
      return "QLabel";
    case ControlKind::ProgressBar:
      return "QProgressBar";
  }
  // Reached only by a value outside the cases above. No Qt class has an empty name, so the
  // comparison then fails instead of passing by chance.
  return "";
}

// The text a person reads on a control, whichever property holds it. A progress bar falls through
// to a null QString, which compares equal to an empty one, so it matches a table entry whose text
// is empty.
QString shownText(QWidget* w) {
  if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
  if (auto* g = qobject_cast<QGroupBox*>(w)) return g->title();
  if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
  if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text();
  return QString();
}

// Dialog units to pixels as Windows does it, written out here on its own:
// base units from the 52 letters and the height of a line, each value rounded.
QRect expectedRect(const QFont& font, int x, int y, int w, int h) {
  const QFontMetrics fm(font);
  const int extent = fm.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  // Average letter width, rounded to the nearest pixel in whole numbers: extent / 52 done as a
  // halving with one added first. An extent of 312 gives 312 / 26 = 12, then 13 / 2 = 6.
  const int bx = (extent / 26 + 1) / 2;
  // Measured by laying out text in a roomy rectangle, which gives the height of a line and not
  // that of the letter's ink.
  const int by = fm.boundingRect(QRect(0, 0, 1000, 1000), Qt::AlignLeft, "A").height();
  // A horizontal unit is a quarter of the base width, a vertical one an eighth of the base height.
  // Dividing by a double keeps the fraction for lround, which rounds halves away from zero: with
  // bx = 6, 7 units are 10.5 and become 11 pixels.
  auto cx = [&](int v) { return static_cast<int>(std::lround(v * bx / 4.0)); };
  auto cy = [&](int v) { return static_cast<int>(std::lround(v * by / 8.0)); };
  // Width and height are rounded by themselves, not taken as the distance between rounded edges.
  // With bx = 6, x = 1 and w = 1 each give 2 pixels, so the right side lies at 4, although cx(2)
  // is 3.
  return QRect(cx(x), cy(y), cx(w), cy(h));
}

// A file that cannot be opened reads as empty, so a caller has to compare with contents it knows
// are not empty to tell the two apart.
QByteArray bytesOf(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return QByteArray();
  return f.readAll();
}

// A short write counts as a failure. The file is closed when f goes out of scope, so the dialog
// can open it as soon as this returns.
bool writeBytes(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// The report of a width-2 Difference run over a and b, written out by hand.
QByteArray differenceReport2(const QByteArray& a, const QByteArray& b) {
  // Values are taken at every byte offset, not every second one, so neighbouring values overlap
  // and one changed byte can show up in two rows. The header is written with the first difference
  // only, so equal files give an empty report.
  QByteArray out;
  int number = 0;
  // The last value starts one byte before the end of the shorter file: 9000 bytes give 8999
  // positions. An empty file gives -1 and a single byte gives 0, and the loop then does not run.
  const int positions = static_cast<int>(std::min(a.size(), b.size())) - 1;
  for (int p = 0; p < positions; ++p) {
    // Low byte first: bytes 10 and 1 read as 10 + 256 = 266. The casts matter where char is
    // signed, since 0xFF would otherwise count as -1 and not 255.
    const unsigned v1 =
        static_cast<unsigned char>(a[p]) + 256u * static_cast<unsigned char>(a[p + 1]);
    const unsigned v2 =
        static_cast<unsigned char>(b[p]) + 256u * static_cast<unsigned char>(b[p + 1]);
    if (v1 == v2) continue;
    // The counter numbers the differences and not the offsets, so the first row is 1 wherever in
    // the files it was found.
    if (++number == 1) out += "##\tOffset\tFile1\tFile2\r\n";
    out += QByteArray::number(number) + '\t' + QByteArray::number(p) + '\t' +
           QByteArray::number(v1) + '\t' + QByteArray::number(v2) + "\r\n";
  }
  return out;
}

}  // namespace

// Qt Test finds the private slots by name and runs them in order of declaration. A slot ending in
// _data fills the rows for the slot of the same name, which then runs once for each row. The tests
// act on the dialog through real widget events where a person would, and read the outcome from the
// widgets, from prompts_ and from the dialog's logic.
class QtMainDialogTest : public QObject {
  Q_OBJECT

 private slots:
  // init and cleanup run around every test function and around every data row of it, so no checked
  // button, stored path or recorded message carries over to the next row.
  void init();
  void cleanup();

  void controlsMatchTheTable_data();
  void controlsMatchTheTable();
  void windowIsFixedAtTheTopLeftWithoutMinMax();
  void aboutTextShowsThreeLines();
  void progressBarStartsEmptyWithoutText();
  void applicationIconIs32Pixels();
  void groupCaptionsSitOnTheirFrameLines_data();
  void groupCaptionsSitOnTheirFrameLines();

  void tabVisitsTheTabStopsInTheirCycle();
  void tabFromARadioButtonGoesToTheNextTabStop();
  void enterEndsTheDialog_data();
  void enterEndsTheDialog();
  void enterOnAFocusedPushButtonPressesIt();
  void escapeAndCloseBoxEndTheDialog_data();
  void escapeAndCloseBoxEndTheDialog();
  void execReturnsZeroAfterEscape();

  void radioGroupsAreIndependent_data();
  void radioGroupsAreIndependent();
  void arrowKeysStayInTheirGroup_data();
  void arrowKeysStayInTheirGroup();

  void fullRunFromKeyboardAndMouse();
  void refusedLaunchShowsTheRightBox_data();
  void refusedLaunchShowsTheRightBox();
  void failedRunShowsAnErrorNamingTheFile();
  void heldRunRepaintsDiscardsInputThenShowsTheBox();

  void fileChoiceFillsTheFields();
  void cancelledChoiceLeavesTypedText();
  void chosenPathThatDoesNotFitIsRefused_data();
  void chosenPathThatDoesNotFitIsRefused();
  void fieldsCarryTextAsUtf8Characters();
  void numberFieldsReadLikeGetDlgItemInt();

 private:
  // Finds a control by id and insists on its class. It stops the program on a mismatch because
  // QVERIFY returns from the function it stands in without a value, which a function returning a
  // pointer cannot do.
  template <class T>
  T* widget(int id) {
    auto* w = qobject_cast<T*>(dialog_->control(id));
    if (w == nullptr) qFatal("control %d is missing or of another kind", id);
    return w;
  }
  // Null while none of the application's windows is active, which is why init waits for the dialog
  // to become active.
  QWidget* focused() const { return QApplication::focusWidget(); }
  // Gives 0 both when nothing has the focus and when the focused widget carries no controlId,
  // since an unset property converts to 0.
  int focusedId() const {
    return focused() == nullptr ? 0 : focused()->property("controlId").toInt();
  }
  // Enters text as key events, the way a person would, whereas setText would bypass them. The
  // mouse reason matters: focus arriving by Tab makes a line edit select its contents, and the
  // first key would then replace them.
  void type(int id, const QString& text) {
    auto* edit = widget<QLineEdit>(id);
    edit->setFocus(Qt::MouseFocusReason);
    QTest::keyClicks(edit, text);
  }

  // Declared before dialog_, so that it is destroyed after it even without cleanup; the dialog
  // refers to it.
  std::unique_ptr<FakePrompts> prompts_;
  std::unique_ptr<QtMainDialog> dialog_;
  std::unique_ptr<QTemporaryDir> dir_;
};

void QtMainDialogTest::init() {
  prompts_ = std::make_unique<FakePrompts>();
  dialog_ = std::make_unique<QtMainDialog>(*prompts_);
  dir_ = std::make_unique<QTemporaryDir>();
  // A failure here makes Qt Test skip the test function, so no test runs with paths in a directory
  // that was never made.
  QVERIFY(dir_->isValid());
  dialog_->show();
  // Key presses that go to focused() need an active window: before that
  // QApplication::focusWidget() may still be null.
  QVERIFY(QTest::qWaitForWindowActive(dialog_.get()));
}

// The dialog goes first because it holds a reference to the prompts. The directory goes last, when
// nothing can be using the files in it.
void QtMainDialogTest::cleanup() {
  dialog_.reset();
  prompts_.reset();
  dir_.reset();
}

// Rows carry an index into the table and not an id, because the id -1 does not identify a control.
// The position in the tag keeps tags apart where id and text are the same.
void QtMainDialogTest::controlsMatchTheTable_data() {
  QTest::addColumn<int>("row");
  const auto table = mainDialogControls();
  for (int i = 0; i < static_cast<int>(table.size()); ++i) {
    const ControlSpec& control = table[static_cast<std::size_t>(i)];
    // A tag is printed as part of one line of test output, so a line break in a control's text is
    // written out as a backslash and an n.
    const QString text = QString::fromLatin1(control.text).replace('\n', "\\n");
    QTest::addRow("#%d id %d %s", i + 1, control.id, qPrintable(text)) << i;
  }
}

void QtMainDialogTest::controlsMatchTheTable() {
  QFETCH(int, row);
  const ControlSpec& entry = mainDialogControls()[static_cast<std::size_t>(row)];
  // Checked before the list is indexed: the row comes from the table, and a dialog with fewer
  // controls would be read past its end.
  QCOMPARE(dialog_->controls().size(), mainDialogControls().size());
  QWidget* w = dialog_->controls()[static_cast<std::size_t>(row)];
  QCOMPARE(w->parentWidget(), dialog_.get());
  // QCOMPARE compares two C strings by their characters, not by their addresses.
  QCOMPARE(w->metaObject()->className(), kindClass(entry.kind));
  QCOMPARE(w->property("controlId").toInt(), entry.id);
  // Looking up -1 could not single out one control, so lookup by id is checked only for controls
  // with an id of their own.
  if (entry.id != -1) QCOMPARE(dialog_->control(entry.id), w);
  QCOMPARE(shownText(w), QString::fromLatin1(entry.text));
  QVERIFY(w->isVisible());
  // The expected geometry below is computed from the dialog's font, so a control with a font of
  // its own would have text that does not suit its rectangle.
  QCOMPARE(w->font(), dialog_->font());
  QCOMPARE(w->geometry(),
           expectedRect(dialog_->font(), entry.x, entry.y, entry.width, entry.height));

  // Tab reaches exactly the tab stops; a radio button takes the focus only
  // from a click (or an arrow key within its group).
  const bool tabStop = (entry.styles & kStyleTabStop) != 0;
  // TabFocus is one bit within policies such as StrongFocus, so the bit is tested and not the
  // whole value.
  QCOMPARE((w->focusPolicy() & Qt::TabFocus) != 0, tabStop);
  // ClickFocus does not contain the Tab bit, so together with the check above this also requires
  // that no radio button in the table has the tab stop style.
  if (entry.kind == ControlKind::AutoRadioButton) QCOMPARE(w->focusPolicy(), Qt::ClickFocus);
  if (auto* button = qobject_cast<QPushButton*>(w)) {
    // Exit alone is the default button here, in a freshly shown dialog. Focus on another push
    // button moves the default, as enterOnAFocusedPushButtonPressesIt shows.
    QCOMPARE(button->isDefault(), entry.id == IDOK);
  }
}

void QtMainDialogTest::windowIsFixedAtTheTopLeftWithoutMinMax() {
  QCOMPARE(dialog_->windowTitle(), QStringLiteral("Vantrel"));
  const QFont font = dialog_->font();
  QCOMPARE(font.pointSize(), 8);
  QCOMPARE(font.weight(), QFont::Normal);
  QVERIFY(!font.italic());

  // The dialog's size in dialog units, converted like that of any control. Equal minimum, maximum
  // and current sizes are what keep the window from being resized.
  const QSize client = expectedRect(font, 0, 0, 271, 206).size();
  QCOMPARE(dialog_->size(), client);
  QCOMPARE(dialog_->minimumSize(), client);
  QCOMPARE(dialog_->maximumSize(), client);
  QCOMPARE(dialog_->frameGeometry().topLeft(), QPoint(0, 0));

  const Qt::WindowFlags flags = dialog_->windowFlags();
  // Compared as a whole under the mask, because window types share bits: Qt::Dialog includes the
  // bit of Qt::Window, so testing single flags would accept other types too.
  QCOMPARE(flags & Qt::WindowType_Mask, Qt::Dialog);
  QVERIFY(flags.testFlag(Qt::WindowTitleHint));
  QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
  QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
  QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
}

void QtMainDialogTest::aboutTextShowsThreeLines() {
  QLabel* about = nullptr;
  // The label is searched for by how its text begins. Were the match something other than a label,
  // the cast would give null and the check below would fail.
  for (QWidget* w : dialog_->controls()) {
    if (shownText(w).startsWith("Vantrel")) about = qobject_cast<QLabel*>(w);
  }
  QVERIFY(about != nullptr);
  // The spaces at the line ends and starts belong to the text, and split keeps them.
  QCOMPARE(about->text().split('\n'), QStringList({"Vantrel ", " v0.96", " by Orlo"}));
  QCOMPARE(about->textFormat(), Qt::PlainText);
  // Laid out in the label's width, the text takes three lines, no more, and
  // they fit in the label's height.
  const QFontMetrics fm(about->font());
  // Measures with word wrap at the label's real width; the height of 1000 is only room to lay the
  // text out in. A line too wide for the label would wrap and make the total more than three
  // lines.
  const auto heightOf = [&](const QString& text) {
    return fm
        .boundingRect(QRect(0, 0, about->width(), 1000), Qt::AlignLeft | Qt::TextWordWrap, text)
        .height();
  };
  QCOMPARE(heightOf(about->text()), 3 * heightOf("Vantrel"));
  QVERIFY(heightOf(about->text()) <= about->height());
}

void QtMainDialogTest::progressBarStartsEmptyWithoutText() {
  auto* bar = widget<QProgressBar>(IDC_PROGRESS);
  QCOMPARE(bar->minimum(), 0);
  QCOMPARE(bar->value(), 0);
  QVERIFY(!bar->isTextVisible());
  // Without focus the bar stays out of the Tab cycle and a click on it does not take the focus
  // from a field.
  QCOMPARE(bar->focusPolicy(), Qt::NoFocus);
}

void QtMainDialogTest::applicationIconIs32Pixels() {
  const QIcon icon = applicationIcon();
  QVERIFY(!icon.isNull());
  // Exactly one size is allowed, so the picture asked for next is the stored one and not a scaled
  // copy.
  QCOMPARE(icon.availableSizes(), QList<QSize>({QSize(32, 32)}));
  const QImage image = icon.pixmap(32, 32).toImage();
  QVERIFY(image.hasAlphaChannel());
  QCOMPARE(qAlpha(image.pixel(0, 0)), 0);      // a transparent corner
  QCOMPARE(qAlpha(image.pixel(15, 20)), 255);  // the picture itself
}

void QtMainDialogTest::groupCaptionsSitOnTheirFrameLines_data() {
  QTest::addColumn<QString>("caption");
  for (const char* caption :
       {"Select Files", "Zero Method", "Zero File", "Exact Values", "Bytes", "Difference"})
    QTest::newRow(caption) << QString::fromLatin1(caption);
}

// As the Windows dialog draws a group box: the frame's top line runs through
// the caption's line of text, not below it, the caption's letters reach
// above and below that line, and the line stops short of the caption.
void QtMainDialogTest::groupCaptionsSitOnTheirFrameLines() {
  // The box is drawn into an image and its pixels are examined: first the row of the frame's top
  // line is found to the right of the caption, then the caption's ink and the gap in the line are
  // checked against that row.
  QFETCH(QString, caption);
  QGroupBox* box = nullptr;
  for (QWidget* w : dialog_->controls()) {
    auto* group = qobject_cast<QGroupBox*>(w);
    if (group != nullptr && group->title() == caption) box = group;
  }
  QVERIFY(box != nullptr);
  // RGB32 has every pixel opaque, so whole pixel values can be compared with the background
  // colour, whose rgb() is opaque as well.
  const QImage image = box->grab().toImage().convertToFormat(QImage::Format_RGB32);
  // Equal sizes mean one image pixel for each widget pixel, so distances from the font metrics can
  // be used as image coordinates.
  QCOMPARE(image.size(), box->size());
  const QRgb background = box->palette().window().color().rgb();
  const QFontMetrics metrics(box->font());
  const int textHeight = metrics.height();
  const int textLeft = 8, textRight = textLeft + metrics.horizontalAdvance(caption);
  // Keeps the scan below from being empty, since an empty scan would call every row drawn. At the
  // narrowest width allowed, textRight + 9, it still looks at the three columns textRight + 3 to
  // textRight + 5.
  QVERIFY(textRight + 8 < image.width());

  // The top line: the first row drawn across the right of the caption.
  auto drawnAcross = [&](int y) {
    // Three pixels are left out at both ends: the gap that follows the caption, and the corner and
    // right side of the frame. One background pixel is enough to reject a row.
    for (int x = textRight + 3; x < image.width() - 3; ++x)
      if (image.pixel(x, y) == background) return false;
    return true;
  };
  int line = -1;
  // The loop ends with the first row that qualifies, so the bottom line of the frame is not taken
  // for the top one.
  for (int y = 0; y < image.height() && line < 0; ++y)
    if (drawnAcross(y)) line = y;
  QVERIFY2(line >= 0, "no frame line found");
  // Row 0 is refused as well, because the caption could then have nothing above the line.
  QVERIFY2(line > 0 && line < textHeight,
           qPrintable(QString("the frame's top line is at %1, not within the caption's %2 rows")
                          .arg(line)
                          .arg(textHeight)));
  // Column 4 lies between the left edge of the frame and the caption's start at 8, so this catches
  // a line drawn only to the right of the caption.
  QVERIFY2(drawnAcross(line) && image.pixel(textLeft - 4, line) != background,
           "the line does not run from the left edge");

  // The caption's ink above and below the line, and the line cleared just
  // before the caption.
  int inkAbove = 0, inkBelow = 0;
  // Counts dark pixels in the caption's columns on either side of the line. The line's own row
  // counts as below, so only rows strictly above it can fill inkAbove.
  for (int y = 0; y < textHeight; ++y)
    for (int x = textLeft; x < textRight; ++x)
      if (qGray(image.pixel(x, y)) < 128) ++(y < line ? inkAbove : inkBelow);
  QVERIFY2(inkAbove > 0 && inkBelow > 0, "the caption does not straddle the frame line");
  QCOMPARE(image.pixel(textLeft - 1, line), background);
}

// Holds the order as a list written out by hand, then compares it with the ids that take the focus
// under real key presses, forwards and backwards.
void QtMainDialogTest::tabVisitsTheTabStopsInTheirCycle() {
  const QList<int> cycle = {IDC_PATH_FILE1,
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
                            IDC_BROWSE_OUTPUT,
                            IDOK};
  // Exit is the last entry of the cycle, so the first Tab must wrap round and land on the cycle's
  // first entry.
  QCOMPARE(focusedId(), IDOK);  // the first tab stop has the focus at the start
  QList<int> forward;
  // Two full rounds show that the step from the last stop to the first works again after the keys
  // themselves have got there. The walk ends on Exit, where the backward walk starts.
  for (int i = 0; i < 2 * cycle.size(); ++i) {
    // focused() is asked again for every key, because the previous one has moved the focus.
    QTest::keyClick(focused(), Qt::Key_Tab);
    forward << focusedId();
  }
  QCOMPARE(forward, cycle + cycle);

  QList<int> backward;
  for (int i = 0; i < cycle.size(); ++i) {
    QTest::keyClick(focused(), Qt::Key_Backtab, Qt::ShiftModifier);
    backward << focusedId();
  }
  // The walk back begins on Exit, so Exit is not the first stop reached but the last. For a cycle
  // A, B, Exit the reversed list is Exit, B, A, and moving its head to the end gives the expected
  // B, A, Exit.
  QList<int> reversed = cycle;
  std::reverse(reversed.begin(), reversed.end());
  reversed.removeFirst();
  reversed << IDOK;
  QCOMPARE(backward, reversed);
}

// Radio buttons are not stops themselves, but Tab must go on from where the button stands: the
// zero file buttons lie between the output path and the zero value, the width buttons between the
// Difference button and the first browse button. Starting again at the first stop would fail both
// halves.
void QtMainDialogTest::tabFromARadioButtonGoesToTheNextTabStop() {
  QTest::mouseClick(widget<QRadioButton>(IDC_ZERO_FILE2), Qt::LeftButton);
  QCOMPARE(focusedId(), IDC_ZERO_FILE2);
  QTest::keyClick(focused(), Qt::Key_Tab);
  QCOMPARE(focusedId(), IDC_ZERO_VALUE);

  QTest::mouseClick(widget<QRadioButton>(IDC_WIDTH_4), Qt::LeftButton);
  QTest::keyClick(focused(), Qt::Key_Tab);
  QCOMPARE(focusedId(), IDC_BROWSE_FILE1);
}

void QtMainDialogTest::enterEndsTheDialog_data() {
  QTest::addColumn<int>("id");
  QTest::addColumn<int>("key");
  const int fields[] = {IDC_PATH_FILE1, IDC_PATH_FILE2,  IDC_PATH_OUTPUT,
                        IDC_ZERO_VALUE, IDC_EXACT_FILE1, IDC_EXACT_FILE2};
  // Both Enter keys are tried in every text field, since Qt reports them as two different key
  // codes.
  for (int id : fields) {
    QTest::addRow("Return in field %d", id) << id << int(Qt::Key_Return);
    QTest::addRow("keypad Enter in field %d", id) << id << int(Qt::Key_Enter);
  }
  QTest::addRow("Return on radio button 1013") << IDC_WIDTH_2 << int(Qt::Key_Return);
  QTest::addRow("Return on Exit") << IDOK << int(Qt::Key_Return);
}

void QtMainDialogTest::enterEndsTheDialog() {
  QFETCH(int, id);
  QFETCH(int, key);
  // Created before any key is sent, as the spy records only signals emitted after it is connected.
  QSignalSpy finished(dialog_.get(), &QDialog::finished);
  QWidget* target = dialog_->control(id);
  // A click is how a person gives a radio button the focus, which its policy grants for clicks and
  // not for Tab. It also checks the button, so Enter is tried with a choice made.
  if (qobject_cast<QRadioButton*>(target)) {
    QTest::mouseClick(target, Qt::LeftButton);
  } else {
    target->setFocus(Qt::TabFocusReason);
  }
  QCOMPARE(focused(), target);
  // Text that is neither a clean number nor an existing path must not hold up the exit: no message
  // may appear for it.
  if (qobject_cast<QLineEdit*>(target)) QTest::keyClicks(target, "12 typed");
  // Real events from the keypad carry this modifier, so the key is sent with it.
  const auto modifier = key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier;
  QTest::keyClick(target, static_cast<Qt::Key>(key), modifier);
  QCOMPARE(finished.count(), 1);
  // The result is 0 and not the 1 of QDialog::Accepted, although Enter presses a button that
  // carries the id IDOK.
  QCOMPARE(finished.at(0).at(0).toInt(), 0);
  QVERIFY(!dialog_->isVisible());
  QVERIFY(prompts_->messages.empty());
}

void QtMainDialogTest::enterOnAFocusedPushButtonPressesIt() {
  // As on Windows, a push button with the focus is the default for the time
  // being: Enter presses it, and Exit is the default again once the focus
  // moves on to a field.
  QSignalSpy finished(dialog_.get(), &QDialog::finished);
  QPushButton* difference = widget<QPushButton>(IDC_RUN_DIFFERENCE);
  difference->setFocus(Qt::TabFocusReason);
  QVERIFY(difference->isDefault());
  QVERIFY(!widget<QPushButton>(IDOK)->isDefault());
  QTest::keyClick(difference, Qt::Key_Return);
  // Enter has started a Difference run instead of ending the dialog. With nothing chosen the run
  // is refused, and the refusal is the proof of which button was pressed.
  QCOMPARE(finished.count(), 0);
  QCOMPARE(prompts_->messages.size(), std::size_t{1});
  QCOMPARE(prompts_->messages[0].text, QStringLiteral("You must choose a byte size."));

  QTest::keyClick(focused(), Qt::Key_Tab);  // on to browse File 1
  QTest::keyClick(focused(), Qt::Key_Space);
  // No answer is queued, so this choice is cancelled and leaves the fields alone.
  QCOMPARE(prompts_->choices.size(), std::size_t{1});

  widget<QLineEdit>(IDC_ZERO_VALUE)->setFocus(Qt::TabFocusReason);
  QVERIFY(widget<QPushButton>(IDOK)->isDefault());
  QTest::keyClick(focused(), Qt::Key_Return);
  QCOMPARE(finished.count(), 1);
}

void QtMainDialogTest::escapeAndCloseBoxEndTheDialog_data() {
  QTest::addColumn<bool>("closeBox");
  QTest::addColumn<int>("focus");
  QTest::newRow("Esc on Exit") << false << IDOK;
  QTest::newRow("Esc in a path field") << false << IDC_PATH_OUTPUT;
  QTest::newRow("Esc in a number field") << false << IDC_EXACT_FILE1;
  QTest::newRow("close box") << true << IDC_PATH_FILE2;
}

void QtMainDialogTest::escapeAndCloseBoxEndTheDialog() {
  QFETCH(bool, closeBox);
  QFETCH(int, focus);
  QSignalSpy finished(dialog_.get(), &QDialog::finished);
  dialog_->control(focus)->setFocus(Qt::TabFocusReason);
  if (closeBox) {
    // close() returns false if the dialog refuses the close event, so this separates a refused
    // close from one with the wrong result.
    QVERIFY(dialog_->close());
  } else {
    QTest::keyClick(focused(), Qt::Key_Escape);
  }
  QCOMPARE(finished.count(), 1);
  QCOMPARE(finished.at(0).at(0).toInt(), 0);
  QVERIFY(!dialog_->isVisible());
}

void QtMainDialogTest::execReturnsZeroAfterEscape() {
  // init has already shown the dialog; it is hidden first so that exec() does the showing itself,
  // as in a normal start.
  dialog_->hide();
  // A guard: should Esc not end the dialog, the test fails instead of hanging.
  bool guardFired = false;
  QTimer guard;
  guard.setSingleShot(true);
  // The callbacks use locals by reference. The guard is a local too, so it is destroyed with them
  // and cannot fire after the function has returned. Its result of 99 differs from the expected 0.
  connect(&guard, &QTimer::timeout, [&] {
    guardFired = true;
    dialog_->done(99);
  });
  guard.start(10000);
  // Queued before exec() because exec() blocks. A timer of zero fires once the dialog's own loop
  // is turning, so Esc arrives while exec() is waiting.
  QTimer::singleShot(0, [&] {
    // The focus may not have been settled when the timer fires; the dialog itself then receives
    // the key.
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : dialog_.get();
    QTest::keyClick(target, Qt::Key_Escape);
  });
  const int result = dialog_->exec();
  QVERIFY(!guardFired);
  QCOMPARE(result, 0);
}

// Each row clicks buttons in the given order and lists the ones that must be checked at the end.
// The first two rows make the same choices in opposite orders, since a button group shared by
// mistake would clear whichever came first.
void QtMainDialogTest::radioGroupsAreIndependent_data() {
  QTest::addColumn<QList<int>>("clicks");
  QTest::addColumn<QList<int>>("checked");
  QTest::newRow("zero file 2, then width 3")
      << QList<int>{IDC_ZERO_FILE2, IDC_WIDTH_3} << QList<int>{IDC_ZERO_FILE2, IDC_WIDTH_3};
  QTest::newRow("width 3, then zero file 2")
      << QList<int>{IDC_WIDTH_3, IDC_ZERO_FILE2} << QList<int>{IDC_ZERO_FILE2, IDC_WIDTH_3};
  QTest::newRow("widths replace each other")
      << QList<int>{IDC_ZERO_FILE1, IDC_WIDTH_1, IDC_WIDTH_4, IDC_WIDTH_2}
      << QList<int>{IDC_ZERO_FILE1, IDC_WIDTH_2};
  QTest::newRow("zero files replace each other")
      << QList<int>{IDC_WIDTH_4, IDC_ZERO_FILE2, IDC_ZERO_FILE1}
      << QList<int>{IDC_ZERO_FILE1, IDC_WIDTH_4};
  QTest::newRow("a second click keeps the choice")
      << QList<int>{IDC_WIDTH_1, IDC_WIDTH_1} << QList<int>{IDC_WIDTH_1};
}

void QtMainDialogTest::radioGroupsAreIndependent() {
  QFETCH(QList<int>, clicks);
  QFETCH(QList<int>, checked);
  for (int id : clicks) QTest::mouseClick(widget<QRadioButton>(id), Qt::LeftButton);
  const int radios[] = {IDC_ZERO_FILE1, IDC_ZERO_FILE2, IDC_WIDTH_1,
                        IDC_WIDTH_2,    IDC_WIDTH_3,    IDC_WIDTH_4};
  // All six buttons are examined, not just the expected ones, so a button left checked by mistake
  // is noticed too.
  for (int id : radios) {
    QCOMPARE(dialog_->isChecked(id), checked.contains(id));
  }
}

void QtMainDialogTest::arrowKeysStayInTheirGroup_data() {
  QTest::addColumn<int>("start");
  QTest::addColumn<int>("other");  // the checked button of the other group
  QTest::addColumn<QList<int>>("group");
  const QList<int> zero = {IDC_ZERO_FILE1, IDC_ZERO_FILE2};
  const QList<int> width = {IDC_WIDTH_1, IDC_WIDTH_2, IDC_WIDTH_3, IDC_WIDTH_4};
  QTest::newRow("from zero file 1") << IDC_ZERO_FILE1 << IDC_WIDTH_3 << zero;
  QTest::newRow("from zero file 2") << IDC_ZERO_FILE2 << IDC_WIDTH_1 << zero;
  QTest::newRow("from width 1") << IDC_WIDTH_1 << IDC_ZERO_FILE2 << width;
  QTest::newRow("from width 4") << IDC_WIDTH_4 << IDC_ZERO_FILE1 << width;
}

// The other group's button is clicked first, so that the focus ends on the start button and the
// arrow keys begin there.
void QtMainDialogTest::arrowKeysStayInTheirGroup() {
  QFETCH(int, start);
  QFETCH(int, other);
  QFETCH(QList<int>, group);
  QTest::mouseClick(widget<QRadioButton>(other), Qt::LeftButton);
  QTest::mouseClick(widget<QRadioButton>(start), Qt::LeftButton);
  // Four steps forward, then five back, then one forward: enough to run past the ends of both the
  // two-button group and the four-button group from the rows' starting points.
  const Qt::Key keys[] = {Qt::Key_Down, Qt::Key_Down, Qt::Key_Down, Qt::Key_Right, Qt::Key_Up,
                          Qt::Key_Up,   Qt::Key_Up,   Qt::Key_Up,   Qt::Key_Left,  Qt::Key_Down};
  for (Qt::Key key : keys) {
    QTest::keyClick(focused(), key);
    QVERIFY2(group.contains(focusedId()), qPrintable(QString::number(focusedId())));
    QVERIFY(dialog_->isChecked(other));
    int checkedInGroup = 0;
    // Exactly one button must be checked after every single key, so a moment with none or two
    // checked fails at the key that caused it.
    for (int id : group) checkedInGroup += dialog_->isChecked(id) ? 1 : 0;
    QCOMPARE(checkedInGroup, 1);
  }
}

void QtMainDialogTest::fullRunFromKeyboardAndMouse() {
  QByteArray one(9000, '\0');
  // The bytes run through 0 to 250, so 0xFF never occurs in the original.
  for (int i = 0; i < one.size(); ++i) one[i] = static_cast<char>(i * 7 % 251);
  QByteArray two = one;
  // Byte 10 was 70 and becomes 255; byte 6001, 90 before, has all its bits flipped and becomes
  // 165. Each is part of two 2-byte values, so offsets 9, 10, 6000 and 6001 differ. The second
  // change lies beyond the first 6000 bytes, so both chunks of the run have something to report.
  two[10] = static_cast<char>(0xFF);
  two[6001] = static_cast<char>(~two[6001]);
  const QString file1 = dir_->filePath("before.sav");
  const QString file2 = dir_->filePath("after.sav");
  const QString report = dir_->filePath("report.txt");
  QVERIFY(writeBytes(file1, one));
  QVERIFY(writeBytes(file2, two));

  // Only the first field is clicked; the other two are reached by Tab, so this run relies on the
  // tab order as a person would.
  QTest::mouseClick(widget<QLineEdit>(IDC_PATH_FILE1), Qt::LeftButton);
  QTest::keyClicks(focused(), file1);
  QTest::keyClick(focused(), Qt::Key_Tab);
  QTest::keyClicks(focused(), file2);
  QTest::keyClick(focused(), Qt::Key_Tab);
  QTest::keyClicks(focused(), report);
  QCOMPARE(focusedId(), IDC_PATH_OUTPUT);
  QTest::mouseClick(widget<QRadioButton>(IDC_WIDTH_2), Qt::LeftButton);

  QByteArray reportWhileShown;
  prompts_->whileShown = [&] { reportWhileShown = bytesOf(report); };
  // The click does not return until the run has ended and its box has been answered, so the checks
  // can follow at once.
  QTest::mouseClick(widget<QPushButton>(IDC_RUN_DIFFERENCE), Qt::LeftButton);

  QCOMPARE(prompts_->messages.size(), std::size_t{1});
  const Message& m = prompts_->messages[0];
  QCOMPARE(m.text, QStringLiteral("Compare Complete"));
  QCOMPARE(m.caption, QStringLiteral("Finished"));
  QCOMPARE(m.icon, MessageIcon::None);
  QCOMPARE(m.owner, dialog_.get());
  const QByteArray expected = differenceReport2(one, two);
  QCOMPARE(expected.count('\n'), 5);     // the header and four offsets
  QCOMPARE(reportWhileShown, expected);  // complete before the box appears
  QVERIFY(dialog_->isVisible());         // ready for the next run

  // The bar shows the whole run: one step per 6000-byte chunk, two of them.
  auto* bar = widget<QProgressBar>(IDC_PROGRESS);
  // 8999 is one less than the file size, and 8999 / 6000 is 1, so the maximum is 6. The two steps
  // leave the bar at 2, short of full, when the run is over.
  QCOMPARE(bar->maximum(), 8999 / 6000 + 5);
  QCOMPARE(bar->value(), 2);
}

// The rows pin the order of the checks: the zero file, then the byte size, then the paths. With
// nothing chosen, Zero complains of the zero file and not of the size; Difference without size or
// paths complains of the size.
void QtMainDialogTest::refusedLaunchShowsTheRightBox_data() {
  QTest::addColumn<int>("button");
  QTest::addColumn<QList<int>>("radios");
  QTest::addColumn<QList<int>>("filledPaths");
  QTest::addColumn<QString>("text");
  const QList<int> allPaths = {IDC_PATH_FILE1, IDC_PATH_FILE2, IDC_PATH_OUTPUT};
  QTest::newRow("Zero, nothing chosen")
      << IDC_RUN_ZERO << QList<int>{} << allPaths << "You must choose the zero file.";
  QTest::newRow("Zero, width but no zero file")
      << IDC_RUN_ZERO << QList<int>{IDC_WIDTH_2} << allPaths << "You must choose the zero file.";
  QTest::newRow("Zero, zero file but no width")
      << IDC_RUN_ZERO << QList<int>{IDC_ZERO_FILE2} << allPaths << "You must choose a byte size.";
  QTest::newRow("Difference, nothing chosen")
      << IDC_RUN_DIFFERENCE << QList<int>{} << QList<int>{} << "You must choose a byte size.";
  QTest::newRow("Exact, width, no output")
      << IDC_RUN_EXACT << QList<int>{IDC_WIDTH_1} << QList<int>{IDC_PATH_FILE1, IDC_PATH_FILE2}
      << "You must choose input/output files.";
  QTest::newRow("Difference, width, no File 1")
      << IDC_RUN_DIFFERENCE << QList<int>{IDC_WIDTH_4}
      << QList<int>{IDC_PATH_FILE2, IDC_PATH_OUTPUT} << "You must choose input/output files.";
}

void QtMainDialogTest::refusedLaunchShowsTheRightBox() {
  QFETCH(int, button);
  QFETCH(QList<int>, radios);
  QFETCH(QList<int>, filledPaths);
  QFETCH(QString, text);
  for (int id : radios) QTest::mouseClick(widget<QRadioButton>(id), Qt::LeftButton);
  // Each path gets a name made from its field's id, inside the temporary directory. None of these
  // files exists, so a file with the output's name could only come from the refused launch.
  for (int id : filledPaths) type(id, dir_->filePath(QString("f%1").arg(id)));
  QProgressBar* bar = widget<QProgressBar>(IDC_PROGRESS);

  QTest::mouseClick(widget<QPushButton>(button), Qt::LeftButton);

  QCOMPARE(prompts_->messages.size(), std::size_t{1});
  const Message& m = prompts_->messages[0];
  QCOMPARE(m.text, text);
  QCOMPARE(m.caption, QStringLiteral("Error"));
  QCOMPARE(m.icon, MessageIcon::Stop);
  QCOMPARE(m.owner, dialog_.get());
  // Nothing was opened or created, and the dialog stays as it was.
  QVERIFY(!QFile::exists(dir_->filePath(QString("f%1").arg(IDC_PATH_OUTPUT))));
  // A run that starts sets a maximum of its own, so an unchanged 100 shows that the launch was
  // refused before the progress bar was touched.
  QCOMPARE(bar->maximum(), 100);
  QCOMPARE(bar->value(), 0);
  for (int id : filledPaths) {
    QCOMPARE(widget<QLineEdit>(id)->text(), dir_->filePath(QString("f%1").arg(id)));
  }
  QVERIFY(dialog_->isVisible());
}

void QtMainDialogTest::failedRunShowsAnErrorNamingTheFile() {
  // The name contains markup characters, and the message must hold the path exactly as typed,
  // neither escaped nor shortened.
  const QString missing = dir_->filePath("missing <b>one</b>.bin");
  // File 2 exists and the output could be created, so only the missing File 1 can make the run
  // fail.
  QVERIFY(writeBytes(dir_->filePath("two.bin"), "abcd"));
  type(IDC_PATH_FILE1, missing);
  type(IDC_PATH_FILE2, dir_->filePath("two.bin"));
  type(IDC_PATH_OUTPUT, dir_->filePath("out.txt"));
  QTest::mouseClick(widget<QRadioButton>(IDC_WIDTH_1), Qt::LeftButton);
  QTest::mouseClick(widget<QPushButton>(IDC_RUN_DIFFERENCE), Qt::LeftButton);
  QCOMPARE(prompts_->messages.size(), std::size_t{1});
  QCOMPARE(prompts_->messages[0].caption, QStringLiteral("Error"));
  QCOMPARE(prompts_->messages[0].icon, MessageIcon::Stop);
  QVERIFY2(prompts_->messages[0].text.contains(missing), qPrintable(prompts_->messages[0].text));
  QVERIFY(!QFile::exists(dir_->filePath("out.txt")));
}

void QtMainDialogTest::heldRunRepaintsDiscardsInputThenShowsTheBox() {
  // Runs that block on their own thread until the test releases them.
  struct Held {
    // started tells the test that the run is under way, release lets it finish. A promise can be
    // set only once, so a second run must not come near them.
    std::promise<void> started, release;
    std::atomic<int> calls{0};
  } held;
  const auto runner = [&held](const CompareRequest&, ProgressSink& progress,
                              const RunOptions&) -> RunResult {
    // A second run, which the test does not expect, returns at once instead of setting the
    // promises again; the counter then gives it away.
    if (++held.calls > 1) return RunResult::success(0);
    progress.beginProgress(8);
    progress.stepProgress();
    progress.stepProgress();
    // Set after the two steps, so whoever waits for it knows that the progress so far, 2 of 8, has
    // been handed over.
    held.started.set_value();
    held.release.get_future().wait();
    // Twelve steps in all against a maximum of 8: the bar must stop at 8.
    for (int i = 0; i < 10; ++i) progress.stepProgress();
    return RunResult::success(0);
  };
  // Replaces the dialog that init made, to pass in the runner. The new one is built before the old
  // one is destroyed, and both use the same prompts.
  dialog_ = std::make_unique<QtMainDialog>(*prompts_, RunOptions{}, runner);
  dialog_->show();
  QVERIFY(QTest::qWaitForWindowExposed(dialog_.get()));
  type(IDC_PATH_FILE1, "one");
  type(IDC_PATH_FILE2, "two");
  type(IDC_PATH_OUTPUT, "out");
  QTest::mouseClick(widget<QRadioButton>(IDC_WIDTH_2), Qt::LeftButton);

  // The dialog's own paints, and the area each covered.
  class PaintRecorder : public QObject {
   public:
    std::vector<QRect> rects;
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::Paint) rects.push_back(static_cast<QPaintEvent*>(event)->rect());
      // False lets the event go on to the dialog, so recording does not stop the painting it
      // observes.
      return false;
    }
  } paints;

  // Everything below runs on the dialog's thread while it waits for the run:
  // first the person's input and an expose, then, after the dialog's own
  // loop has had time to handle them, the checks and the release.
  bool enabledDuringRun = false;
  bool visibleDuringRun = false;
  // Starting values that the checks below cannot accept: if the timer callback never gets as far
  // as filling them in, the test fails instead of passing on defaults.
  int cursorDuringRun = -1;
  int barDuringRun = -1;
  std::size_t boxesDuringRun = 99;
  QString fieldDuringRun;
  // Taken once, in advance, as a promise hands out its future only once.
  std::future<void> started = held.started.get_future();
  // Set up before the click that starts the run, because that click does not return until the run
  // is over. The callback blocks the dialog's thread while it waits, so the runner's progress
  // calls must not themselves wait for that thread.
  QTimer::singleShot(0, dialog_.get(), [&] {
    // Bounded, so that a run that never starts fails the test below.
    if (started.wait_for(std::chrono::seconds(30)) != std::future_status::ready) return;
    // Installed only now, so paints from before the run was held are not counted.
    dialog_->installEventFilter(&paints);
    QWindow* window = dialog_->windowHandle();
    // An expose: the window system asks for the whole window again. Qt
    // answers it from its backing store, so the contents are made stale
    // first, as they are when the backing store was lost; the loop that
    // waits for the run must then paint the window afresh.
    dialog_->update();
    // postEvent takes ownership of the event, which is why it is allocated with new and not
    // deleted here.
    QCoreApplication::postEvent(window, new QExposeEvent(QRegion(QRect(QPoint(), window->size()))));
    QTest::mouseClick(widget<QPushButton>(IDC_RUN_DIFFERENCE), Qt::LeftButton);
    QTest::mouseClick(widget<QPushButton>(IDC_BROWSE_FILE1), Qt::LeftButton);
    QTest::mouseClick(widget<QRadioButton>(IDC_WIDTH_4), Qt::LeftButton);
    QTest::mouseClick(widget<QPushButton>(IDOK), Qt::LeftButton);
    QTest::keyClicks(widget<QLineEdit>(IDC_PATH_FILE1), "typed");
    QTest::keyClick(widget<QLineEdit>(IDC_PATH_FILE1), Qt::Key_Return);
    QTest::keyClick(dialog_.get(), Qt::Key_Escape);
    dialog_->close();
    // The pause returns control to the loop that waits for the run, so that the posted expose, the
    // update and anything left of the input are handled before the state is read.
    QTimer::singleShot(200, dialog_.get(), [&] {
      enabledDuringRun =
          dialog_->isEnabled() && widget<QPushButton>(IDC_RUN_DIFFERENCE)->isEnabled();
      visibleDuringRun = dialog_->isVisible();
      cursorDuringRun =
          QApplication::overrideCursor() ? QApplication::overrideCursor()->shape() : -1;
      barDuringRun = widget<QProgressBar>(IDC_PROGRESS)->value();
      boxesDuringRun = prompts_->messages.size();
      fieldDuringRun = widget<QLineEdit>(IDC_PATH_FILE1)->text();
      dialog_->removeEventFilter(&paints);
      // Last, because everything above has to be read while the run is still held.
      held.release.set_value();
    });
  });
  int barAtTheBox = -1;
  prompts_->whileShown = [&] { barAtTheBox = widget<QProgressBar>(IDC_PROGRESS)->value(); };
  // Starts the held run and stays inside this call until it is released; both timer callbacks run
  // during it.
  QTest::mouseClick(widget<QPushButton>(IDC_RUN_DIFFERENCE), Qt::LeftButton);

  // While held: repainted whole on the expose, busy pointer, same look, and
  // every input discarded (nothing typed, checked, chosen, ended or run).
  const QRect whole = dialog_->rect();
  QVERIFY2(std::any_of(paints.rects.begin(), paints.rects.end(),
                       [&](const QRect& r) { return r.contains(whole); }),
           "no paint of the whole window after the expose");
  QCOMPARE(cursorDuringRun, static_cast<int>(Qt::WaitCursor));
  QVERIFY(enabledDuringRun);
  QVERIFY(visibleDuringRun);
  QCOMPARE(barDuringRun, 2);
  QCOMPARE(boxesDuringRun, std::size_t{0});
  QCOMPARE(fieldDuringRun, QStringLiteral("one"));
  // Released: the box, owned by the dialog, with the bar full; nothing the
  // person did during the run happens afterwards.
  QCOMPARE(prompts_->messages.size(), std::size_t{1});
  QCOMPARE(prompts_->messages[0].text, QStringLiteral("Compare Complete"));
  QCOMPARE(prompts_->messages[0].owner, dialog_.get());
  QCOMPARE(barAtTheBox, 8);
  // Gives input that was put off, rather than discarded, its chance to act before the checks that
  // nothing more has happened.
  QCoreApplication::processEvents();
  QCOMPARE(held.calls.load(), 1);
  QVERIFY(prompts_->choices.empty());
  QVERIFY(dialog_->isVisible());
  QVERIFY(dialog_->isChecked(IDC_WIDTH_2));
  QVERIFY(!dialog_->isChecked(IDC_WIDTH_4));
  QCOMPARE(widget<QLineEdit>(IDC_PATH_FILE1)->text(), QStringLiteral("one"));
  QVERIFY(QApplication::overrideCursor() == nullptr);

  // And the dialog takes input again.
  QTest::keyClick(dialog_.get(), Qt::Key_Escape);
  QVERIFY(!dialog_->isVisible());
}

void QtMainDialogTest::fileChoiceFillsTheFields() {
  const QString first = dir_->filePath("sæve 1.bin");
  const QString report = dir_->filePath("new report.txt");  // does not exist yet
  // Used in order: the first for browsing File 1, the second for browsing the output.
  prompts_->answers = {first, report};
  type(IDC_PATH_FILE2, "typed, never stored");

  QTest::mouseClick(widget<QPushButton>(IDC_BROWSE_FILE1), Qt::LeftButton);
  QCOMPARE(prompts_->choices.size(), std::size_t{1});
  // A copy, not a reference: the second choice appends to the vector, which may move its elements.
  FileChoice c = prompts_->choices[0];
  QCOMPARE(QString::fromStdString(c.title), QStringLiteral("Open a File"));
  QCOMPARE(QString::fromStdString(c.filterName), QStringLiteral("All files"));
  QCOMPARE(QString::fromStdString(c.filterPattern), QStringLiteral("*.*"));
  QCOMPARE(QString::fromStdString(c.startPath), QString());
  QCOMPARE(widget<QLineEdit>(IDC_PATH_FILE1)->text(), first);
  QCOMPARE(widget<QLineEdit>(IDC_PATH_FILE2)->text(), QString());  // rewritten from its stored path
  QCOMPARE(widget<QLineEdit>(IDC_PATH_OUTPUT)->text(), QString());

  QTest::mouseClick(widget<QPushButton>(IDC_BROWSE_OUTPUT), Qt::LeftButton);
  c = prompts_->choices[1];
  QCOMPARE(QString::fromStdString(c.filterName), QStringLiteral("Text files"));
  QCOMPARE(QString::fromStdString(c.filterPattern), QStringLiteral("*.txt"));
  // The output has no stored path yet, so the start comes from the File 1 choice made just before.
  // The accented letter in its name shows that the path was passed on as UTF-8.
  QCOMPARE(QByteArray::fromStdString(c.startPath), first.toUtf8());  // the last chosen, as UTF-8
  QCOMPARE(widget<QLineEdit>(IDC_PATH_FILE1)->text(), first);
  QCOMPARE(widget<QLineEdit>(IDC_PATH_OUTPUT)->text(), report);
  QCOMPARE(dialog_->logic().storedPath(FileSlot::Output), report.toStdString());
}

// Counterpart to fileChoiceFillsTheFields: an accepted choice rewrites the fields from the stored
// paths and drops typed text, while a cancelled one must leave typed text in every field.
void QtMainDialogTest::cancelledChoiceLeavesTypedText() {
  type(IDC_PATH_FILE1, "typed one");
  type(IDC_PATH_OUTPUT, "typed out");
  QTest::mouseClick(widget<QPushButton>(IDC_BROWSE_FILE2), Qt::LeftButton);  // cancelled
  QCOMPARE(prompts_->choices.size(), std::size_t{1});
  QCOMPARE(widget<QLineEdit>(IDC_PATH_FILE1)->text(), QStringLiteral("typed one"));
  QCOMPARE(widget<QLineEdit>(IDC_PATH_FILE2)->text(), QString());
  QCOMPARE(widget<QLineEdit>(IDC_PATH_OUTPUT)->text(), QStringLiteral("typed out"));
  QVERIFY(prompts_->messages.empty());
}

void QtMainDialogTest::chosenPathThatDoesNotFitIsRefused_data() {
  QTest::addColumn<QString>("name");  // in /tmp/
  QTest::addColumn<bool>("accepted");
  // With the limit of 258 bytes this is 253, so a name of 253 ASCII letters makes a path of
  // exactly 258 bytes and one more makes 259.
  const int room = static_cast<int>(kMaxPathBytes) - 5;  // less "/tmp/"
  QTest::newRow("just fits") << QString(room, 'a') << true;
  QTest::newRow("one byte too long") << QString(room + 1, 'a') << false;
  // 127 letters of two bytes each: 254 bytes and the 5 of the directory make 259, one too many,
  // although the path has only 132 characters. A limit counted in characters would let it through.
  QTest::newRow("fits in characters, not in bytes")
      << QString(room / 2 + 1, QChar(0x00E9)) << false;
  QTest::newRow("300 characters") << QString(295, 'b') << false;
}

void QtMainDialogTest::chosenPathThatDoesNotFitIsRefused() {
  QFETCH(QString, name);
  QFETCH(bool, accepted);
  const QString path = "/tmp/" + name;
  prompts_->answers = {path};
  // Typed and not stored, so the text vanishes if a refused choice rewrites the fields all the
  // same.
  type(IDC_PATH_FILE2, "typed");
  QTest::mouseClick(widget<QPushButton>(IDC_BROWSE_OUTPUT), Qt::LeftButton);
  if (accepted) {
    QVERIFY(prompts_->messages.empty());
    QCOMPARE(widget<QLineEdit>(IDC_PATH_OUTPUT)->text(), path);
    QCOMPARE(dialog_->logic().storedPath(FileSlot::Output), path.toStdString());
    return;
  }
  QCOMPARE(prompts_->messages.size(), std::size_t{1});
  QCOMPARE(prompts_->messages[0].caption, QStringLiteral("Error"));
  QCOMPARE(prompts_->messages[0].icon, MessageIcon::Stop);
  QVERIFY(prompts_->messages[0].text.contains(path));
  QVERIFY(prompts_->messages[0].text.contains(QStringLiteral("258 bytes (UTF-8)")));
  // As after a cancel: nothing stored, no field rewritten.
  QCOMPARE(dialog_->logic().storedPath(FileSlot::Output), std::string());
  QCOMPARE(widget<QLineEdit>(IDC_PATH_OUTPUT)->text(), QString());
  QCOMPARE(widget<QLineEdit>(IDC_PATH_FILE2)->text(), QStringLiteral("typed"));
  // The next choice still starts where the last accepted one was.
  QTest::mouseClick(widget<QPushButton>(IDC_BROWSE_FILE1), Qt::LeftButton);
  // No path has been accepted in this test, so the start is empty; the refused path must not have
  // been remembered. With the one answer used up, this second choice is cancelled.
  QCOMPARE(prompts_->choices.back().startPath, std::string());
}

void QtMainDialogTest::fieldsCarryTextAsUtf8Characters() {
  // 300 characters: 128 letters of two bytes in UTF-8, one of four (a
  // surrogate pair in QString) across the 258-byte cut, then ASCII.
  QString text = QString(128, QChar(0x00E9));
  // The accented letters fill bytes 0 to 255, so this one takes 256 to 259 and a cut at 258 would
  // fall in its middle.
  text += QString::fromUcs4(U"\U0001F4BE");
  text += QString(171, 'z');
  // Counted in code points: 128 + 1 + 171. The QString itself is one longer, since the surrogate
  // pair takes two places.
  QCOMPARE(text.toUcs4().size(), 300);
  widget<QLineEdit>(IDC_PATH_FILE1)->setText(text);
  // Reading the field gives the whole text; the cut belongs to storing the path.
  QCOMPARE(QByteArray::fromStdString(dialog_->fieldText(IDC_PATH_FILE1)), text.toUtf8());

  // A launch refused at the path check stores what it read: cut to 258
  // bytes without splitting the four-byte letter.
  QTest::mouseClick(widget<QRadioButton>(IDC_WIDTH_1), Qt::LeftButton);
  QTest::mouseClick(widget<QPushButton>(IDC_RUN_DIFFERENCE), Qt::LeftButton);
  QCOMPARE(prompts_->messages.size(), std::size_t{1});
  // 256 bytes remain, not 258: the letter that does not fit whole is left out altogether.
  QCOMPARE(QByteArray::fromStdString(dialog_->logic().storedPath(FileSlot::File1)),
           QString(128, QChar(0x00E9)).toUtf8());

  dialog_->setFieldText(IDC_PATH_OUTPUT, "/tmp/r\xC3\xA9sum\xC3\xA9.txt");
  QCOMPARE(widget<QLineEdit>(IDC_PATH_OUTPUT)->text(), QStringLiteral("/tmp/résumé.txt"));
  // The same bytes come back, so setFieldText and fieldText agree on UTF-8 in both directions.
  QCOMPARE(dialog_->fieldText(IDC_PATH_OUTPUT), "/tmp/r\xC3\xA9sum\xC3\xA9.txt");
}

// The fields are read through the logic's one table of number texts (set,
// not typed: a tab in the text would move the focus).
void QtMainDialogTest::numberFieldsReadLikeGetDlgItemInt() {
  for (const testing::FieldNumberCase& c : testing::kFieldNumberCases) {
    // Every case is tried in all three number fields, so they cannot differ in how they read a
    // text.
    for (int id : {IDC_ZERO_VALUE, IDC_EXACT_FILE1, IDC_EXACT_FILE2}) {
      widget<QLineEdit>(id)->setText(QString::fromLatin1(c.text));
      QVERIFY2(dialog_->fieldNumber(id) == c.value,
               qPrintable(QString("\"%1\" in field %2").arg(c.text).arg(id)));
    }
  }
}

}  // namespace vantrel

// Supplies main(), with the QApplication that widgets need, and runs the slots of the class. The
// moc include after it is needed because a class with Q_OBJECT is defined in this source file and
// not in a header.
QTEST_MAIN(vantrel::QtMainDialogTest)
#include "qt_main_dialog_test.moc"
