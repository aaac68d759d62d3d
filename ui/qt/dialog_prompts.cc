#include "ui/qt/dialog_prompts.h"

#include <QAbstractItemView>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLocale>
#include <QMessageBox>
#include <QScreen>
#include <QSplitter>
#include <QStringList>
#include <QStyle>
#include <QTreeView>
#include <algorithm>

namespace vantrel {

QString nameFilterOf(const FileChoice& choice) {
  const QString pattern = choice.filterPattern == "*.*"
                              ? QStringLiteral("*")
                              : QString::fromStdString(choice.filterPattern);
  return QStringLiteral("%1 (%2)").arg(QString::fromStdString(choice.filterName), pattern);
}

namespace {

// The screen a box owned by `owner` opens on.
QRect availableAround(const QWidget* owner) {
  const QScreen* screen = owner != nullptr ? owner->screen() : nullptr;
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  return screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
}

// The side bar's places, the detail view's Size, Type and Date columns and a
// wide Name column, whole: the widget-based dialog would open at a size (or
// the size it last saved) that cuts them off.
void fitFileDialog(QFileDialog& dialog, const QWidget* owner) {
  dialog.setViewMode(QFileDialog::Detail);
  const QFontMetrics metrics(dialog.font());
  const int em = metrics.horizontalAdvance(QLatin1Char('M'));
  const QString date =
      QLocale().toString(QDateTime(QDate(2028, 12, 28), QTime(23, 58)), QLocale::ShortFormat);
  // Size, Type and Date Modified; the Name column takes what is left.
  const int columns[] = {
      metrics.horizontalAdvance(QStringLiteral("1023.99 KiB")) + 2 * em,
      metrics.horizontalAdvance(QStringLiteral("Plain text document")) + 2 * em,
      metrics.horizontalAdvance(date) + 3 * em,
  };
  int fixed = 0;
  for (int width : columns) fixed += width;
  int sidebarWidth = 10 * em;
  if (auto* sidebar = dialog.findChild<QAbstractItemView*>(QStringLiteral("sidebar")))
    sidebarWidth = std::max(sidebarWidth, sidebar->sizeHintForColumn(0) + 2 * em);
  // The frame, the splitter's handle and a vertical scroll bar, which a
  // long folder brings.
  const int margins = 4 * em + dialog.style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  const QRect available = availableAround(owner);
  const QSize size = QSize(sidebarWidth + 30 * em + fixed + margins, 32 * metrics.height())
                         .boundedTo(available.size() * 9 / 10)
                         .expandedTo(dialog.sizeHint());
  dialog.resize(size);
  if (auto* tree = dialog.findChild<QTreeView*>(QStringLiteral("treeView"))) {
    QHeaderView* header = tree->header();
    if (header->count() == 4) {
      header->resizeSection(0, std::max(8 * em, size.width() - sidebarWidth - fixed - margins));
      for (int i = 1; i < 4; ++i) header->resizeSection(i, columns[i - 1]);
    }
  }
  if (auto* splitter = dialog.findChild<QSplitter*>(QStringLiteral("splitter")))
    splitter->setSizes({sidebarWidth, size.width() - sidebarWidth});
}

// A run of text with no break point wider than a box can show (a path, in an
// error) is cut in its middle, so that its start and its end stay readable
// and the box keeps within the screen.
QString fitUnbreakable(const QString& text, const QFont& font, int widest) {
  const QFontMetrics metrics(font);
  QStringList lines = text.split(QLatin1Char('\n'));
  for (QString& line : lines) {
    QStringList words = line.split(QLatin1Char(' '));
    for (QString& word : words) {
      if (metrics.horizontalAdvance(word) > widest)
        word = metrics.elidedText(word, Qt::ElideMiddle, widest);
    }
    line = words.join(QLatin1Char(' '));
  }
  return lines.join(QLatin1Char('\n'));
}

}  // namespace

std::unique_ptr<QMessageBox> makeMessageBox(QWidget* owner, const QString& text,
                                            const QString& caption, MessageIcon icon) {
  auto box = std::make_unique<QMessageBox>(
      icon == MessageIcon::Stop ? QMessageBox::Critical : QMessageBox::NoIcon, caption, QString(),
      QMessageBox::Ok, owner);
  // QMessageBox wraps its text at about half the screen's width, at most 500
  // pixels; less the icon and the margins, that leaves 400.
  const int widest = std::min(400, availableAround(owner).width() / 2 - 100);
  box->setText(fitUnbreakable(text, box->font(), widest));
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
  fitFileDialog(*dialog, owner);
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
