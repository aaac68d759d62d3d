// The real boxes: the QFileDialog and QMessageBox that QtDialogPrompts shows,
// inspected as configured, and each once through exec() answered by a timer.
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>

#include "ui/qt/dialog_prompts.h"

namespace vantrel {
namespace {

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
  explicit ModalAnswer(std::function<void(QWidget*)> answer) : answer_(std::move(answer)) {
    connect(&poll_, &QTimer::timeout, this, [this] {
      if (QWidget* modal = QApplication::activeModalWidget()) {
        poll_.stop();
        answered = true;
        answer_(modal);
      }
    });
    connect(&guard_, &QTimer::timeout, this, [] {
      while (QWidget* modal = QApplication::activeModalWidget()) modal->close();
    });
    poll_.start(20);
    guard_.setSingleShot(true);
    guard_.start(15000);
  }
  bool answered = false;

 private:
  std::function<void(QWidget*)> answer_;
  QTimer poll_;
  QTimer guard_;
};

}  // namespace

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
};

void DialogPromptsTest::fileDialogIsConfiguredAsAsked_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QString>("pattern");
  QTest::addColumn<QString>("startName");  // in the temporary folder; empty for none
  QTest::addColumn<QString>("shownFilter");
  QTest::newRow("input, first time") << "All files" << "*.*" << "" << "All files (*)";
  QTest::newRow("input, after a choice") << "All files" << "*.*" << "dump" << "All files (*)";
  QTest::newRow("report, after a choice")
      << "Text files" << "*.txt" << "old report.txt" << "Text files (*.txt)";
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

  const auto dialog = makeFileDialog(
      &owner, choiceOf(name.toUtf8().constData(), pattern.toUtf8().constData(), start));

  QCOMPARE(dialog->parentWidget(), &owner);
  QCOMPARE(dialog->windowTitle(), QStringLiteral("Open a File"));
  QVERIFY(dialog->testOption(QFileDialog::DontUseNativeDialog));
  QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptOpen);
  QCOMPARE(dialog->fileMode(), QFileDialog::AnyFile);
  QVERIFY(!dialog->testOption(QFileDialog::ReadOnly));
  QCOMPARE(dialog->nameFilters(), QStringList{shownFilter});
  if (start.isEmpty()) {
    QCOMPARE(dialog->directory().absolutePath(), QDir::current().absolutePath());
  } else {
    QCOMPARE(dialog->directory().absolutePath(), QDir(dir.path()).absolutePath());
    QCOMPARE(dialog->selectedFiles(), QStringList{start});
  }
  QVERIFY(!dialog->isVisible());
  dialog->close();
}

void DialogPromptsTest::fileDialogAcceptsANameThatDoesNotExistYet() {
  QTemporaryDir dir;
  QVERIFY(dir.isValid());
  const QString chosen = dir.filePath("new report.txt");
  QWidget owner;
  QString shownTitle;
  ModalAnswer answer([&](QWidget* modal) {
    shownTitle = modal->windowTitle();
    auto* fileDialog = qobject_cast<QFileDialog*>(modal);
    if (fileDialog == nullptr) {
      modal->close();
      return;
    }
    auto* nameEdit = fileDialog->findChild<QLineEdit*>("fileNameEdit");
    nameEdit->setText("new report.txt");
    QTest::keyClick(nameEdit, Qt::Key_Return);
  });

  QtDialogPrompts prompts;
  const auto result = prompts.chooseFile(
      &owner, choiceOf("Text files", "*.txt", dir.filePath("earlier.txt")));
  QVERIFY(answer.answered);
  QCOMPARE(shownTitle, QStringLiteral("Open a File"));
  QVERIFY(result.has_value());
  QCOMPARE(*result, chosen);
  QVERIFY(!QFile::exists(chosen));  // choosing creates nothing
}

void DialogPromptsTest::fileDialogCancelGivesNothing() {
  QWidget owner;
  ModalAnswer answer([](QWidget* modal) { QTest::keyClick(modal, Qt::Key_Escape); });
  QtDialogPrompts prompts;
  const auto result = prompts.chooseFile(&owner, choiceOf("All files", "*.*", QString()));
  QVERIFY(answer.answered);
  QVERIFY(!result.has_value());
}

void DialogPromptsTest::messageBoxIsConfiguredAsAsked_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<QString>("caption");
  QTest::addColumn<int>("icon");
  QTest::addColumn<int>("shownIcon");
  QTest::newRow("refusal") << "You must choose a byte size." << "Error"
                           << int(MessageIcon::Stop) << int(QMessageBox::Critical);
  QTest::newRow("completion") << "Compare Complete" << "Finished" << int(MessageIcon::None)
                              << int(QMessageBox::NoIcon);
  QTest::newRow("a file name that looks like markup")
      << "Cannot open File 1 \"<b>x</b>.bin\": No such file or directory" << "Error"
      << int(MessageIcon::Stop) << int(QMessageBox::Critical);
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
  QCOMPARE(box->buttons().size(), 1);
}

void DialogPromptsTest::messageBoxReturnsWhenClosed() {
  QWidget owner;
  owner.show();
  QString shownText;
  ModalAnswer answer([&](QWidget* modal) {
    if (auto* box = qobject_cast<QMessageBox*>(modal)) shownText = box->text();
    QTest::keyClick(modal, Qt::Key_Return);
  });
  QtDialogPrompts prompts;
  prompts.showMessage(&owner, "Compare Complete", "Finished", MessageIcon::None);
  QVERIFY(answer.answered);
  QCOMPARE(shownText, QStringLiteral("Compare Complete"));
  QVERIFY(QApplication::activeModalWidget() == nullptr);
}

}  // namespace vantrel

QTEST_MAIN(vantrel::DialogPromptsTest)
#include "dialog_prompts_test.moc"
