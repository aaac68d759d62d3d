#include "ui/qt/dialog_prompts.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>

namespace vantrel {

QString nameFilterOf(const FileChoice& choice) {
  const QString pattern = choice.filterPattern == "*.*"
                              ? QStringLiteral("*")
                              : QString::fromStdString(choice.filterPattern);
  return QStringLiteral("%1 (%2)").arg(QString::fromStdString(choice.filterName), pattern);
}

std::unique_ptr<QMessageBox> makeMessageBox(QWidget* owner, const QString& text,
                                            const QString& caption, MessageIcon icon) {
  auto box = std::make_unique<QMessageBox>(
      icon == MessageIcon::Stop ? QMessageBox::Critical : QMessageBox::NoIcon, caption, text,
      QMessageBox::Ok, owner);
  box->setTextFormat(Qt::PlainText);
  box->setDefaultButton(QMessageBox::Ok);
  return box;
}

std::unique_ptr<QFileDialog> makeFileDialog(QWidget* owner, const FileChoice& choice) {
  auto dialog = std::make_unique<QFileDialog>(owner, QString::fromStdString(choice.title));
  dialog->setOption(QFileDialog::DontUseNativeDialog);
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  // AnyFile with AcceptOpen takes a new name as it is and an existing file
  // without asking; ExistingFile would refuse the new report name.
  dialog->setFileMode(QFileDialog::AnyFile);
  dialog->setNameFilter(nameFilterOf(choice));
  const QString start = QFile::decodeName(QByteArray::fromStdString(choice.startPath));
  if (start.isEmpty()) {
    dialog->setDirectory(QDir::currentPath());
  } else {
    dialog->selectFile(QDir(QDir::currentPath()).absoluteFilePath(start));
  }
  return dialog;
}

void QtDialogPrompts::showMessage(QWidget* owner, const QString& text, const QString& caption,
                                  MessageIcon icon) {
  makeMessageBox(owner, text, caption, icon)->exec();
}

std::optional<QString> QtDialogPrompts::chooseFile(QWidget* owner, const FileChoice& choice) {
  const auto dialog = makeFileDialog(owner, choice);
  if (dialog->exec() != QDialog::Accepted) return std::nullopt;
  const QStringList files = dialog->selectedFiles();
  if (files.isEmpty()) return std::nullopt;
  return files.first();
}

}  // namespace vantrel
