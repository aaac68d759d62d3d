#include "ui/qt/qt_main_dialog.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QFile>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <exception>

#include "ui/control_ids.h"
#include "ui/control_table.h"
#include "ui/qt/dialog_prompts.h"

// Q_INIT_RESOURCE must be used outside any namespace.
static void initVantrelResources() { Q_INIT_RESOURCE(vantrel); }

namespace vantrel {
namespace {

constexpr char kIdProperty[] = "controlId";

QString fromPlatformBytes(const std::string& bytes) {
  return QFile::decodeName(QByteArray::fromStdString(bytes));
}

std::string toPlatformBytes(const QString& text) { return QFile::encodeName(text).toStdString(); }

// The first `maxChars` characters of `text`; a character outside the Basic
// Multilingual Plane counts as one and is never split.
QString firstChars(const QString& text, std::size_t maxChars) {
  qsizetype end = 0;
  for (std::size_t n = 0; n < maxChars && end < text.size(); ++n) {
    const bool pair = text.at(end).isHighSurrogate() && end + 1 < text.size() &&
                      text.at(end + 1).isLowSurrogate();
    end += pair ? 2 : 1;
  }
  return text.left(end);
}

QWidget* makeControl(const ControlSpec& entry, QWidget* parent) {
  const QString text = QString::fromLatin1(entry.text);
  switch (entry.kind) {
    case ControlKind::PushButton: {
      auto* button = new QPushButton(text, parent);
      button->setDefault((entry.styles & kStyleDefaultButton) != 0);
      return button;
    }
    case ControlKind::GroupBox:
      return new QGroupBox(text, parent);
    case ControlKind::Edit:
      return new QLineEdit(parent);
    case ControlKind::AutoRadioButton: {
      auto* radio = new QRadioButton(text, parent);
      // Reached by a click or the arrow keys within its group, never by Tab.
      radio->setFocusPolicy(Qt::ClickFocus);
      return radio;
    }
    case ControlKind::StaticText: {
      auto* label = new QLabel(text, parent);
      label->setTextFormat(Qt::PlainText);
      label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
      label->setWordWrap(true);  // SS_LEFT wraps
      return label;
    }
    case ControlKind::ProgressBar: {
      auto* bar = new QProgressBar(parent);
      bar->setTextVisible(false);
      bar->setRange(0, 100);  // a fresh Windows progress bar: 0..100, empty
      bar->setValue(0);
      return bar;
    }
  }
  return nullptr;
}

}  // namespace

QIcon applicationIcon() {
  ::initVantrelResources();
  return QIcon(QStringLiteral(":/vantrel/vantrel.png"));
}

QtMainDialog::QtMainDialog(DialogPrompts& prompts, RunOptions runOptions)
    : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      prompts_(prompts),
      logic_(*this, runOptions) {
  setWindowTitle(QString::fromLatin1(kMainDialog.caption));
  setFont(dialogFont(kMainDialog));
  units_ = baseUnitsOf(font());
  buildControls();
  progressBar_ = qobject_cast<QProgressBar*>(control(IDC_PROGRESS));
  setFixedSize(clientSize(kMainDialog, units_));
  move(windowPosition(kMainDialog, units_));
}

QtMainDialog::~QtMainDialog() = default;

void QtMainDialog::buildControls() {
  QButtonGroup* group = nullptr;
  for (const ControlSpec& entry : mainDialogControls()) {
    QWidget* widget = makeControl(entry, this);
    widget->setGeometry(controlRect(entry, units_));
    widget->setProperty(kIdProperty, entry.id);
    if (entry.id != -1) {
      widget->setObjectName(QString::number(entry.id));
      byId_[entry.id] = widget;
    }
    controls_.push_back(widget);

    // A WS_GROUP control ends the group before it; the radio buttons from a
    // group's start to its end are one exclusive choice.
    if (entry.styles & kStyleGroup) group = nullptr;
    if (entry.kind == ControlKind::AutoRadioButton) {
      if (group == nullptr) {
        group = new QButtonGroup(this);
        group->setExclusive(true);
      }
      group->addButton(static_cast<QRadioButton*>(widget), entry.id);
    }
    if (entry.kind == ControlKind::PushButton) {
      const int id = entry.id;
      connect(static_cast<QPushButton*>(widget), &QPushButton::clicked, this,
              [this, id] { command(id); });
    }
  }
}

QWidget* QtMainDialog::control(int id) const {
  const auto found = byId_.find(id);
  return found == byId_.end() ? nullptr : found->second;
}

QLineEdit* QtMainDialog::edit(int id) const { return qobject_cast<QLineEdit*>(control(id)); }

void QtMainDialog::command(int id) {
  // Nothing may be thrown through Qt's event loop.
  try {
    dispatchCommand(logic_, id);
  } catch (const std::exception& e) {
    prompts_.showMessage(this, QString::fromLocal8Bit(e.what()), QStringLiteral("Error"),
                         MessageIcon::Stop);
  }
}

void QtMainDialog::reject() { command(IDCANCEL); }

void QtMainDialog::closeEvent(QCloseEvent* event) {
  closeDialog(logic_);
  if (isVisible()) {
    event->ignore();
  } else {
    event->accept();
  }
}

std::string QtMainDialog::fieldText(int id, std::size_t maxChars) {
  const QLineEdit* field = edit(id);
  if (field == nullptr) return {};
  return toPlatformBytes(firstChars(field->text(), maxChars));
}

std::uint32_t QtMainDialog::fieldNumber(int id) {
  const QLineEdit* field = edit(id);
  if (field == nullptr) return 0;
  return parseFieldNumber(field->text().toStdString());
}

bool QtMainDialog::isChecked(int id) {
  const auto* button = qobject_cast<QAbstractButton*>(control(id));
  return button != nullptr && button->isChecked();
}

void QtMainDialog::setFieldText(int id, const std::string& text) {
  if (QLineEdit* field = edit(id)) field->setText(fromPlatformBytes(text));
}

void QtMainDialog::beginProgress(std::int64_t max) {
  progressScale_ = ProgressScale(max);
  progressPosition_ = 0;
  QProgressBar* bar = progressBar_;
  bar->setRange(0, progressScale_.barMaximum());
  bar->setValue(0);
  bar->repaint();
  paintedFill_ = 0;
}

// A big file steps the bar a million times and more; painting each step
// would cost far more than the run itself, so the bar is painted when its
// filled part grows by a pixel.
void QtMainDialog::stepProgress() {
  ++progressPosition_;
  QProgressBar* bar = progressBar_;
  const int value = progressScale_.barValue(progressPosition_);
  if (value == bar->value()) return;
  bar->setValue(value);
  const int fill = static_cast<int>(std::int64_t{value} * bar->width() / bar->maximum());
  if (fill == paintedFill_) return;
  paintedFill_ = fill;
  bar->repaint();
}

void QtMainDialog::showMessage(const std::string& text, const std::string& caption,
                               MessageIcon icon) {
  prompts_.showMessage(this, fromPlatformBytes(text), fromPlatformBytes(caption), icon);
}

std::optional<std::string> QtMainDialog::chooseFile(const FileChoice& choice) {
  const std::optional<QString> chosen = prompts_.chooseFile(this, choice);
  if (!chosen) return std::nullopt;
  return toPlatformBytes(*chosen);
}

void QtMainDialog::endDialog(int result) { done(result); }

}  // namespace vantrel
