// The real boxes: the QFileDialog and QMessageBox that QtDialogPrompts shows,
// inspected as configured, and each once through exec() answered by a timer.
#include "ui/qt/dialog_prompts.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <algorithm>
#include <functional>

namespace vantrel {
namespace {

// An empty `start` becomes an empty `startPath`, which is how the tests ask for a dialog with no
// earlier choice.
FileChoice choiceOf(const char* name, const char* pattern, const QString& start) {
  FileChoice c;
  c.title = "Open a File";
  c.filterName = name;
  c.filterPattern = pattern;
  c.startPath = start.toStdString();
  return c;
}

// Runs `answer` on the modal box once it is up; a guard closes every modal
// box after a while so that a box that never came up fails the test rather
// than hanging it.
class ModalAnswer : public QObject {
 public:
  // Construct this before the blocking call it is to answer. Its timers fire from the event loop
  // that exec() runs, so nothing written after that call could reach the box.
  explicit ModalAnswer(std::function<void(QWidget*)> answer) : answer_(std::move(answer)) {
    connect(&poll_, &QTimer::timeout, this, [this] {
      if (QWidget* modal = QApplication::activeModalWidget()) {
        // Polling ends before the answer runs, so the answer is given once even if it processes
        // events itself.
        poll_.stop();
        answered = true;
        answer_(modal);
      }
    });
    // The loop closes nested boxes one after another, so that each waiting exec() can return to
    // the test.
    connect(&guard_, &QTimer::timeout, this, [] {
      while (QWidget* modal = QApplication::activeModalWidget()) modal->close();
    });
    poll_.start(20);
    guard_.setSingleShot(true);
    // Both timers are members, so leaving the test function before the 15 seconds are up also
    // cancels the guard.
    guard_.start(15000);
  }
  // Set just before the answer runs. It proves that a modal widget came up, not that the answer
  // did what it should, so the tests check their results separately.
  bool answered = false;

 private:
  std::function<void(QWidget*)> answer_;
  QTimer poll_;
  QTimer guard_;
};

}  // namespace

// Two kinds of test share this class. Some build a box with makeFileDialog or makeMessageBox and
// read its properties or laid-out geometry; the others go through QtDialogPrompts, which blocks,
// and need a ModalAnswer in place first. Qt Test runs each private slot and calls it once per row
// when a slot of the same name ending in _data exists.
class DialogPromptsTest : public QObject {
  Q_OBJECT

 private slots:
  void fileDialogIsConfiguredAsAsked_data();
  void fileDialogIsConfiguredAsAsked();
  void fileDialogAcceptsANameThatDoesNotExistYet();
  void fileDialogCancelGivesNothing();
  void messageBoxIsConfiguredAsAsked_data();
  void messageBoxIsConfiguredAsAsked();
  void messageBoxReturnsWhenClosed();
  void fileDialogOpensLargeEnoughForItsColumnsAndSideBar();
  void messageBoxKeepsAnUnbreakableFileNameInside_data();
  void messageBoxKeepsAnUnbreakableFileNameInside();
};

// The pattern "*.*" is expected to show as "*". As a wildcard, "*.*" needs a dot in the name and
// would leave out a file such as "dump" in the second row.
void DialogPromptsTest::fileDialogIsConfiguredAsAsked_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QString>("pattern");
  QTest::addColumn<QString>("startName");  // in the temporary folder; empty for none
  QTest::addColumn<QString>("shownFilter");
  QTest::newRow("input, first time") << "All files"
                                     << "*.*"
                                     << ""
                                     << "All files (*)";
  QTest::newRow("input, after a choice") << "All files"
                                         << "*.*"
                                         << "dump"
                                         << "All files (*)";
  QTest::newRow("report, after a choice") << "Text files"
                                          << "*.txt"
                                          << "old report.txt"
                                          << "Text files (*.txt)";
}

void DialogPromptsTest::fileDialogIsConfiguredAsAsked() {
  QFETCH(QString, name);
  QFETCH(QString, pattern);
  QFETCH(QString, startName);
  QFETCH(QString, shownFilter);
  QTemporaryDir dir;
  QVERIFY(dir.isValid());
  const QString start = startName.isEmpty() ? QString() : dir.filePath(startName);
  QWidget owner;

  // The temporary byte arrays behind both constData() pointers live until the end of this whole
  // statement, so the pointers are valid throughout makeFileDialog. Storing the FileChoice in a
  // variable first would end their life sooner.
  const auto dialog = makeFileDialog(
      &owner, choiceOf(name.toUtf8().constData(), pattern.toUtf8().constData(), start));

  QCOMPARE(dialog->parentWidget(), &owner);
  QCOMPARE(dialog->windowTitle(), QStringLiteral("Open a File"));
  // The lookups of child widgets by object name in the other tests depend on this too: a native
  // dialog has no such Qt children.
  QVERIFY(dialog->testOption(QFileDialog::DontUseNativeDialog));
  QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptOpen);
  // AnyFile lets the user accept a name that is not on disk, which ExistingFile would refuse.
  QCOMPARE(dialog->fileMode(), QFileDialog::AnyFile);
  QVERIFY(!dialog->testOption(QFileDialog::ReadOnly));
  QCOMPARE(dialog->nameFilters(), QStringList{shownFilter});
  if (start.isEmpty()) {
    // With no start path the dialog opens in the process's current directory.
    QCOMPARE(dialog->directory().absolutePath(), QDir::current().absolutePath());
  } else {
    QCOMPARE(dialog->directory().absolutePath(), QDir(dir.path()).absolutePath());
    // The start name is preselected although the file is not there: the test creates neither
    // "dump" nor "old report.txt".
    QCOMPARE(dialog->selectedFiles(), QStringList{start});
  }
  // The factory hands the dialog back hidden; showing it is left to the caller.
  QVERIFY(!dialog->isVisible());
  dialog->close();
}

void DialogPromptsTest::fileDialogAcceptsANameThatDoesNotExistYet() {
  QTemporaryDir dir;
  QVERIFY(dir.isValid());
  const QString chosen = dir.filePath("new report.txt");
  QWidget owner;
  QString shownTitle;
  // The lambda just records the title. A failed QCOMPARE inside it would return from the lambda
  // alone and leave the box open, so the comparison waits until chooseFile has returned.
  ModalAnswer answer([&](QWidget* modal) {
    shownTitle = modal->windowTitle();
    auto* fileDialog = qobject_cast<QFileDialog*>(modal);
    if (fileDialog == nullptr) {
      // Closing a box of the wrong kind lets chooseFile return, and the checks below then report
      // the failure.
      modal->close();
      return;
    }
    auto* nameEdit = fileDialog->findChild<QLineEdit*>("fileNameEdit");
    // The name is relative, so the dialog resolves it against its current folder, the one holding
    // "earlier.txt". That is why the result can equal `chosen`, an absolute path.
    nameEdit->setText("new report.txt");
    QTest::keyClick(nameEdit, Qt::Key_Return);
  });

  QtDialogPrompts prompts;
  const auto result =
      prompts.chooseFile(&owner, choiceOf("Text files", "*.txt", dir.filePath("earlier.txt")));
  QVERIFY(answer.answered);
  QCOMPARE(shownTitle, QStringLiteral("Open a File"));
  QVERIFY(result.has_value());
  QCOMPARE(*result, chosen);
  QVERIFY(!QFile::exists(chosen));  // choosing creates nothing
}

void DialogPromptsTest::fileDialogCancelGivesNothing() {
  QWidget owner;
  // Escape rejects the dialog, and the rejection has to arrive as an empty optional rather than as
  // an empty path.
  ModalAnswer answer([](QWidget* modal) { QTest::keyClick(modal, Qt::Key_Escape); });
  QtDialogPrompts prompts;
  const auto result = prompts.chooseFile(&owner, choiceOf("All files", "*.*", QString()));
  QVERIFY(answer.answered);
  QVERIFY(!result.has_value());
}

void DialogPromptsTest::messageBoxIsConfiguredAsAsked_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<QString>("caption");
  // Both enums travel through the table as int, which Qt Test can store and print without a
  // metatype declaration. The test casts the first one back to MessageIcon.
  QTest::addColumn<int>("icon");
  QTest::addColumn<int>("shownIcon");
  QTest::newRow("refusal") << "You must choose a byte size."
                           << "Error" << int(MessageIcon::Stop) << int(QMessageBox::Critical);
  QTest::newRow("completion") << "Compare Complete"
                              << "Finished" << int(MessageIcon::None) << int(QMessageBox::NoIcon);
  // With the text format left at Qt::AutoText, the tags here could be taken for rich text and
  // vanish from the file name. PlainText keeps them readable.
  QTest::newRow("a file name that looks like markup")
      << "Cannot open File 1 \"<b>x</b>.bin\": No such file or directory"
      << "Error" << int(MessageIcon::Stop) << int(QMessageBox::Critical);
}

void DialogPromptsTest::messageBoxIsConfiguredAsAsked() {
  QFETCH(QString, text);
  QFETCH(QString, caption);
  QFETCH(int, icon);
  QFETCH(int, shownIcon);
  QWidget owner;
  const auto box = makeMessageBox(&owner, text, caption, static_cast<MessageIcon>(icon));
  QCOMPARE(box->parentWidget(), &owner);
  QCOMPARE(box->windowTitle(), caption);
  QCOMPARE(box->text(), text);
  QCOMPARE(box->textFormat(), Qt::PlainText);
  QCOMPARE(int(box->icon()), shownIcon);
  QCOMPARE(box->standardButtons(), QMessageBox::StandardButtons(QMessageBox::Ok));
  // standardButtons() does not report buttons added by hand, so the count also rules out an extra
  // one beside OK.
  QCOMPARE(box->buttons().size(), 1);
}

void DialogPromptsTest::messageBoxReturnsWhenClosed() {
  QWidget owner;
  owner.show();
  QString shownText;
  ModalAnswer answer([&](QWidget* modal) {
    // If another kind of modal widget came up, `shownText` stays empty and the comparison below
    // fails.
    if (auto* box = qobject_cast<QMessageBox*>(modal)) shownText = box->text();
    // Return presses the default button, which is OK since the box has no other.
    QTest::keyClick(modal, Qt::Key_Return);
  });
  QtDialogPrompts prompts;
  prompts.showMessage(&owner, "Compare Complete", "Finished", MessageIcon::None);
  QVERIFY(answer.answered);
  QCOMPARE(shownText, QStringLiteral("Compare Complete"));
  QVERIFY(QApplication::activeModalWidget() == nullptr);
}

void DialogPromptsTest::fileDialogOpensLargeEnoughForItsColumnsAndSideBar() {
  QTemporaryDir dir;
  QVERIFY(dir.isValid());
  for (const char* name : {"a report with a rather long name.txt", "data.bin", "notes.md"}) {
    QFile f(dir.filePath(name));
    QVERIFY(f.open(QIODevice::WriteOnly));
    // A size of six digits gives the Size column real text to make room for.
    f.write(QByteArray(123456, 'x'));
  }
  QVERIFY(QDir(dir.path()).mkdir("folder"));
  // Enough entries for a vertical scroll bar, which takes its width from the
  // columns' room.
  for (int i = 0; i < 60; ++i) {
    QFile f(dir.filePath(QString("file %1.txt").arg(i)));
    QVERIFY(f.open(QIODevice::WriteOnly));
  }
  QWidget owner;
  const auto dialog =
      makeFileDialog(&owner, choiceOf("All files", "*.*", dir.filePath("data.bin")));
  dialog->show();
  // Column and side bar widths mean little until the window has been laid out, so the measuring
  // waits for it to be on screen.
  QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
  auto* tree = dialog->findChild<QTreeView*>("treeView");
  QVERIFY(tree != nullptr);
  QVERIFY2(tree->isVisible(), "the detail view, with its Size, Type and Date columns");
  // The file system model fills in the background, hence the retry. The count is 3 named files, 1
  // folder and 60 numbered files, 64 in all.
  QTRY_COMPARE(tree->model()->rowCount(tree->rootIndex()), 64);
  // Lets events still queued by the last rows, such as a relayout, run before anything is
  // measured.
  QCoreApplication::processEvents();

  // Size, Type and Date Modified are as wide as their widest entry and their
  // title, and every column shows inside the view (the Name column is the
  // one that gives way on a small screen, as the test's 800 x 600 one is).
  const QHeaderView* header = tree->header();
  QCOMPARE(header->count(), 4);
  int end = 0;
  for (int section = 0; section < header->count(); ++section) {
    const QString title = header->model()->headerData(section, Qt::Horizontal).toString();
    QVERIFY2(!header->isSectionHidden(section), qPrintable(title));
    // sizeHintForColumn is public in QAbstractItemView but protected in QTreeView, so the call
    // goes through the base class. The larger of the entries' hint and the title's hint is what
    // the column needs.
    const int needed = std::max(static_cast<QAbstractItemView*>(tree)->sizeHintForColumn(section),
                                header->sectionSizeHint(section));
    QVERIFY2(
        section == 0 || header->sectionSize(section) >= needed,
        qPrintable(
            QString("%1: %2 px for %3").arg(title).arg(header->sectionSize(section)).arg(needed)));
    // This is the right edge of the section in viewport coordinates. Taking the maximum gives the
    // end of the last column whatever order the columns are shown in.
    end = std::max(end, header->sectionViewportPosition(section) + header->sectionSize(section));
  }
  QVERIFY2(
      end <= tree->viewport()->width(),
      qPrintable(QString("the columns end at %1 of %2").arg(end).arg(tree->viewport()->width())));
  // The side bar shows its places whole.
  auto* sidebar = dialog->findChild<QAbstractItemView*>("sidebar");
  QVERIFY(sidebar != nullptr);
  QVERIFY(sidebar->isVisible());
  // The viewport is what remains after the frame and any scroll bar, so it is the width the
  // entries really get.
  QVERIFY2(sidebar->viewport()->width() >= sidebar->sizeHintForColumn(0),
           qPrintable(QString("side bar %1 px for %2")
                          .arg(sidebar->viewport()->width())
                          .arg(sidebar->sizeHintForColumn(0))));
  const QRect screen = dialog->screen()->availableGeometry();
  // frameGeometry includes the window's borders and title bar, so the whole window has to fit the
  // screen, not just its contents.
  QVERIFY(dialog->frameGeometry().width() <= screen.width());
  QVERIFY(dialog->frameGeometry().height() <= screen.height());
  dialog->close();
}

void DialogPromptsTest::messageBoxKeepsAnUnbreakableFileNameInside_data() {
  QTest::addColumn<QString>("path");
  // The path is 5 + 240 + 8 = 253 characters without a space, so word wrapping alone finds nowhere
  // to break it.
  QTest::newRow("one long name") << "/tmp/" + QString(240, 'a') + "-end.bin";
  QTest::newRow("long folders") << "/" + QString(120, 'b') + "/" + QString(120, 'c') + "/z.bin";
  QTest::newRow("short, left alone") << QStringLiteral("/tmp/one.bin");
}

void DialogPromptsTest::messageBoxKeepsAnUnbreakableFileNameInside() {
  QFETCH(QString, path);
  const QString text = "Cannot open File 1 \"" + path + "\": No such file or directory";
  QWidget owner;
  const auto box = makeMessageBox(&owner, text, "Error", MessageIcon::Stop);
  box->show();
  QVERIFY(QTest::qWaitForWindowExposed(box.get()));
  // This is the object name QMessageBox gives its text label. The test reads the label because its
  // text is what the user sees.
  auto* label = box->findChild<QLabel*>("qt_msgbox_label");
  QVERIFY(label != nullptr);
  const QString shown = label->text();
  // Each line the label shows fits inside it, and so inside the box.
  const QFontMetrics metrics(label->font());
  // Splitting at white space, line breaks included, yields the pieces that wrapping cannot divide.
  // If each one fits the label's width, no line has to run past its edge.
  for (const QString& word : shown.split(QRegularExpression("\\s+"), Qt::SkipEmptyParts)) {
    QVERIFY2(metrics.horizontalAdvance(word) <= label->contentsRect().width(),
             qPrintable(QString("\"%1\" is wider than the label").arg(word)));
  }
  QVERIFY(label->geometry().right() <= box->rect().right());
  QVERIFY(box->frameGeometry().width() <= box->screen()->availableGeometry().width());
  // The start and the end of the path stay; a short one stays whole.
  QVERIFY(shown.startsWith("Cannot open File 1 \"" + path.left(12)));
  // The last 8 characters of the first row are exactly "-end.bin", so shortening may take from the
  // middle of a path but not from its file ending.
  QVERIFY(shown.endsWith(path.right(8) + "\": No such file or directory"));
  // "/tmp/one.bin" has 12 characters and takes this branch; the long rows have well over 200 and
  // may be altered.
  if (path.size() < 40) QCOMPARE(shown, text);
  box->close();
}

}  // namespace vantrel

// Supplies main() with a QApplication, which widgets need before they are built. The .moc include
// after it is required because the Q_OBJECT class is defined in a .cc file.
QTEST_MAIN(vantrel::DialogPromptsTest)
#include "dialog_prompts_test.moc"
