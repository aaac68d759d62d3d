#include "ui/qt/qt_main_dialog.h"

#include <qdrawutil.h>

#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QEventLoop>
#include <QFile>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTimer>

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

// How often a waiting dialog draws the run's progress and looks whether it
// has ended.
constexpr int kTickMilliseconds = 15;

// Discards the person's input to every window of the program while it is
// installed on the application: nothing reaches a widget, nothing is kept.
class InputDiscarder final : public QObject {
 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::NonClientAreaMouseButtonPress:
      case QEvent::NonClientAreaMouseButtonRelease:
      case QEvent::NonClientAreaMouseButtonDblClick:
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
      case QEvent::ShortcutOverride:
      case QEvent::Shortcut:
      case QEvent::Wheel:
      case QEvent::ContextMenu:
      case QEvent::InputMethod:
      case QEvent::TouchBegin:
      case QEvent::TouchUpdate:
      case QEvent::TouchEnd:
      case QEvent::TabletPress:
      case QEvent::TabletRelease:
      case QEvent::DragEnter:
      case QEvent::DragMove:
      case QEvent::Drop:
        return true;
      default:
        return false;
    }
  }
};

// A group box drawn as the Windows dialog manager draws one: the frame's top
// line runs through the middle of the caption's line of text, and the
// caption sits on it, a few pixels in from the frame's left edge, with the
// line cleared behind it (and a pixel either side). Whatever the style, the
// caption never stands above the frame.
class CaptionedGroupBox final : public QGroupBox {
 public:
  // The caption's distance from the frame's left edge, and the clear gap
  // either side of it, in pixels.
  static constexpr int kCaptionInset = 8;
  static constexpr int kCaptionGap = 1;

  using QGroupBox::QGroupBox;

  // Where the frame's top line runs, from the top of the box.
  int frameTop() const { return fontMetrics().height() / 2 - 1; }
  QRect captionRect() const {
    if (title().isEmpty()) return {};
    return QRect(kCaptionInset, 0, fontMetrics().horizontalAdvance(title()),
                 fontMetrics().height());
  }

 protected:
  // The frame is an etched line (dark, then light), as Windows draws a group
  // box, rather than the style's panel, which would keep room for the
  // caption above it.
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    qDrawShadeRect(&painter, rect().adjusted(0, frameTop(), 0, 0), palette(), /*sunken=*/true,
                   /*lineWidth=*/1, /*midLineWidth=*/0);
    const QRect caption = captionRect();
    if (caption.isEmpty()) return;
    painter.fillRect(caption.adjusted(-kCaptionGap, 0, kCaptionGap, 0), palette().window());
    style()->drawItemText(&painter, caption, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                          palette(), isEnabled(), title(), QPalette::WindowText);
  }
};

QWidget* makeControl(const ControlSpec& entry, QWidget* parent) {
  const QString text = QString::fromLatin1(entry.text);
  switch (entry.kind) {
    case ControlKind::PushButton: {
      auto* button = new QPushButton(text, parent);
      button->setDefault((entry.styles & kStyleDefaultButton) != 0);
      return button;
    }
    case ControlKind::GroupBox:
      return new CaptionedGroupBox(text, parent);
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

QtMainDialog::QtMainDialog(DialogPrompts& prompts, RunOptions runOptions, Runner runner)
    : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      prompts_(prompts),
      logic_(*this, runOptions, std::move(runner)) {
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

// dispatchCommand throws nothing, so nothing crosses Qt's event loop.
void QtMainDialog::command(int id) { dispatchCommand(logic_, id); }

void QtMainDialog::reject() { command(IDCANCEL); }

void QtMainDialog::closeEvent(QCloseEvent* event) {
  closeDialog(logic_);
  if (isVisible()) {
    event->ignore();
  } else {
    event->accept();
  }
}

PathEncoding QtMainDialog::pathEncoding() { return PathEncoding{}; }

std::string QtMainDialog::fieldText(int id) {
  const QLineEdit* field = edit(id);
  if (field == nullptr) return {};
  return toPlatformBytes(field->text());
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

void QtMainDialog::showProgress(const BarView& view) {
  progressBar_->setRange(0, view.maximum);
  progressBar_->setValue(view.position);
}

// A nested event loop, as a modal box has: the window paints and answers
// while input is discarded and the logic refuses every command. The run's
// thread touches no widget; its progress is drawn here, at each tick.
void QtMainDialog::waitForRun(const std::function<bool()>& finished,
                              const std::function<void()>& tick) {
  InputDiscarder discarder;
  qApp->installEventFilter(&discarder);
  QApplication::setOverrideCursor(Qt::WaitCursor);
  QEventLoop loop;
  QTimer timer;
  connect(&timer, &QTimer::timeout, &loop, [&] {
    tick();
    if (finished()) loop.quit();
  });
  timer.start(kTickMilliseconds);
  if (!finished()) loop.exec();
  timer.stop();
  QApplication::restoreOverrideCursor();
  qApp->removeEventFilter(&discarder);
  tick();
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
