#include "ui/qt/hunter_prompts.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>

namespace vantrel {

void QtHunterPrompts::showMessage(QWidget* owner, const QString& text, const QString& caption,
                                  MessageIcon icon) {
  dialogPrompts_.showMessage(owner, text, caption, icon);
}

std::optional<QString> QtHunterPrompts::chooseFile(QWidget* owner, const FileChoice& choice) {
  return dialogPrompts_.chooseFile(owner, choice);
}

bool QtHunterPrompts::ask(QWidget* owner, const QString& text, const QString& caption) {
  QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::Yes | QMessageBox::No, owner);
  box.setTextFormat(Qt::PlainText);
  box.setDefaultButton(QMessageBox::No);
  // The answers take their mnemonics too: Alt+Y, Alt+N.
  box.button(QMessageBox::Yes)->setText(QObject::tr("&Yes"));
  box.button(QMessageBox::No)->setText(QObject::tr("&No"));
  return box.exec() == QMessageBox::Yes;
}

std::optional<QString> QtHunterPrompts::chooseSaveFile(QWidget* owner, const SaveChoice& choice) {
  QFileDialog dialog(owner, QString::fromStdString(choice.title));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  // nameFilterOf takes a FileChoice, so the save choice is copied into one just to build the
  // filter line.
  FileChoice filter{choice.title, choice.filterName, choice.filterPattern, choice.startPath};
  dialog.setNameFilter(nameFilterOf(filter));
  if (!choice.startPath.empty()) dialog.selectFile(QString::fromStdString(choice.startPath));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return QFileInfo(dialog.selectedFiles().front()).absoluteFilePath();
}

}  // namespace vantrel
