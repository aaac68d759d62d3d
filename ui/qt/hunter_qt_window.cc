#include "ui/qt/hunter_qt_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>
#include <QTextDocument>
#include <QTimer>
#include <algorithm>
#include <climits>
#include <cmath>

#include "ui/hunter_controls.h"
#include "ui/qt/hunter_candidate_view.h"
#include "ui/qt/hunter_prompts.h"

namespace vantrel {
namespace {

// How often a waiting window draws the step's progress and looks whether it
// has ended.
constexpr int kTickMilliseconds = 15;

// The whole text of a line (the step, the count), which shows it cut in the
// middle (a path keeps its start and its file name) when it does not fit,
// whole in its tool tip.
constexpr char kFullTextProperty[] = "fullText";

// Cuts from the whole text in the property each time, not from what the label shows, so a widened
// window brings back what a narrow one hid. The tool tip is cleared when nothing is cut.
void showFitted(QLabel* label) {
  const QString full = label->property(kFullTextProperty).toString();
  label->setText(label->fontMetrics().elidedText(full, Qt::ElideMiddle, label->width()));
  label->setToolTip(label->text() == full ? QString() : full);
}

// Text travels to and from the logic in the encoding of file names, so paths and other text share
// one conversion; toPlatformBytes is the way back.
QString fromPlatformBytes(const std::string& bytes) {
  return QFile::decodeName(QByteArray::fromStdString(bytes));
}

std::string toPlatformBytes(const QString& text) { return QFile::encodeName(text).toStdString(); }

}  // namespace

QtHunterWindow::QtHunterWindow(HunterPrompts& prompts, HuntPort& port, std::string huntsFolder)
    : QWidget(nullptr), prompts_(prompts), logic_(*this, port, std::move(huntsFolder)) {
  setWindowTitle(QString::fromLatin1(kHunterCaption));
  buildControls();
  const int unit = fontMetrics().height();
  HunterSize least = hunterMinimumSize(unit);
  HunterSize size = hunterDefaultSize(unit);
  // Within the screen, whatever its scale: the window's frame is left room.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect room = screen->availableGeometry();
    constexpr int kFrameRoom = 64;
    const int width = std::max(room.width() - kFrameRoom / 2, 1);
    const int height = std::max(room.height() - kFrameRoom, 1);
    least = {std::min(least.width, width), std::min(least.height, height)};
    size = {std::min(size.width, width), std::min(size.height, height)};
  }
  setMinimumSize(least.width, least.height);
  resize(size.width, size.height);
  placeControls();
  // Esc stops a running step or export, and otherwise does nothing.
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  escape->setContext(Qt::WindowShortcut);
  connect(escape, &QShortcut::activated, this, [this] { command(IDC_H_CANCEL); });
}

QtHunterWindow::~QtHunterWindow() = default;

void QtHunterWindow::start() { logic_.open(); }

void QtHunterWindow::buildControls() {
  for (const HunterControl& c : hunterControls()) {
    const QString text = QString::fromLatin1(c.text);
    const int id = c.id;
    QWidget* widget = nullptr;
    switch (c.kind) {
      case HunterControlKind::Label: {
        auto* label = new QLabel(text, this);
        if (id != -1) {
          label->setTextFormat(Qt::PlainText);
          // The status lines name files: selectable, so that a path can be copied.
          label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        }
        widget = label;
        break;
      }
      case HunterControlKind::Text: {
        // The status: read-only, wrapped, as tall as its lines (placeControls)
        // and scrolled past kMostStatusLines; selectable, so that a path can
        // be copied, and drawn on the window's own background.
        auto* status = new QPlainTextEdit(this);
        status->setReadOnly(true);
        status->setFrameShape(QFrame::NoFrame);
        status->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        status->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        status->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        status->setFocusPolicy(Qt::ClickFocus);
        status->setTabChangesFocus(true);
        status->document()->setDocumentMargin(0);
        status->viewport()->setAutoFillBackground(false);
        QPalette palette = status->palette();
        palette.setColor(QPalette::Base, palette.color(QPalette::Window));
        status->setPalette(palette);
        widget = status;
        break;
      }
      case HunterControlKind::Edit: {
        auto* edit = new QLineEdit(this);
        // Enter in the value fields is their step, or Write.
        if (id == IDC_H_VALUE || id == IDC_H_WRITE_VALUE)
          connect(edit, &QLineEdit::returnPressed, this, [this, id] { command(id); });
        widget = edit;
        break;
      }
      case HunterControlKind::Button: {
        auto* button = new QPushButton(text, this);
        connect(button, &QPushButton::clicked, this, [this, id] { command(id); });
        widget = button;
        break;
      }
      case HunterControlKind::CheckBox:
        widget = new QCheckBox(text, this);
        break;
      case HunterControlKind::DropDown: {
        auto* box = new QComboBox(this);
        for (const char* entry : hunterChoices(id)) box->addItem(QString::fromLatin1(entry));
        connect(box, &QComboBox::currentIndexChanged, this, [this, id] {
          if (!filling_) command(id);
        });
        widget = box;
        break;
      }
      case HunterControlKind::TickList: {
        auto* list = new QListWidget(this);
        list->setFlow(QListView::LeftToRight);
        list->setWrapping(true);
        list->setResizeMode(QListView::Adjust);
        list->setSelectionMode(QAbstractItemView::NoSelection);
        for (const char* entry : hunterChoices(id)) {
          auto* item = new QListWidgetItem(QString::fromLatin1(entry), list);
          item->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
          item->setCheckState(Qt::Unchecked);
        }
        widget = list;
        break;
      }
      case HunterControlKind::CandidateList: {
        list_ = new CandidateView(logic_, this);
        connect(list_, &CandidateView::activated, this,
                [this](std::uint64_t row) { logic_.activateRow(row); });
        connect(list_, &CandidateView::refreshAsked, this, [this] { logic_.refreshNow(); });
        widget = list_;
        break;
      }
      case HunterControlKind::ProgressBar:
        bar_ = new QProgressBar(this);
        bar_->setTextVisible(false);
        bar_->setRange(0, 100);
        bar_->setValue(0);
        widget = bar_;
        break;
    }
    if (id != -1) {
      widget->setObjectName(QString::number(id));
      byId_[id] = widget;
    }
    controls_.push_back(widget);
  }
  // A label's mnemonic (Alt+letter) moves to the control after it.
  const auto table = hunterControls();
  for (std::size_t i = 0; i + 1 < table.size(); ++i) {
    if (table[i].kind != HunterControlKind::Label || table[i].id != -1) continue;
    if (auto* label = qobject_cast<QLabel*>(controls_[i])) label->setBuddy(controls_[i + 1]);
  }
}

int QtHunterWindow::statusLines() const {
  const auto* status = qobject_cast<const QPlainTextEdit*>(control(IDC_H_STATUS));
  if (status == nullptr || status->toPlainText().isEmpty()) return 0;
  // The text laid out as the status lays it out, at the status's width.
  QTextDocument document;
  document.setDefaultFont(status->font());
  document.setDocumentMargin(0);
  QTextOption wrap = document.defaultTextOption();
  wrap.setWrapMode(status->wordWrapMode());
  document.setDefaultTextOption(wrap);
  document.setPlainText(status->toPlainText());
  // Measured beside the scroll bar: a text that fits there needs none.
  const int bar = status->verticalScrollBar()->sizeHint().width();
  document.setTextWidth(std::max(statusWidth(width(), fontMetrics().height()) - bar, 1));
  const int line = std::max(fontMetrics().height(), 1);
  return static_cast<int>(std::ceil(document.size().height() / line));
}

void QtHunterWindow::placeControls() {
  const int unit = fontMetrics().height();
  const int lines = statusLines();
  const std::vector<HunterRect> rects = layoutHunter(width(), height(), unit, lines);
  for (std::size_t i = 0; i < controls_.size() && i < rects.size(); ++i) {
    // A scroll bar only for a text longer than the lines the status shows.
    if (auto* status = qobject_cast<QPlainTextEdit*>(controls_[i])) {
      const bool cut = lines > rects[i].height / std::max(unit, 1);
      status->setVerticalScrollBarPolicy(cut ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    }
    controls_[i]->setGeometry(rects[i].x, rects[i].y, rects[i].width, rects[i].height);
    if (auto* label = qobject_cast<QLabel*>(controls_[i]);
        label != nullptr && label->property(kFullTextProperty).isValid())
      showFitted(label);
  }
}

void QtHunterWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  placeControls();
}

// command() throws nothing, so nothing crosses Qt's event loop.
void QtHunterWindow::command(int id) { logic_.command(id); }

// A close by the person is refused and handed to the logic. Once closeWindow has set closing_, the
// close it queues comes back here and is accepted.
void QtHunterWindow::closeEvent(QCloseEvent* event) {
  if (closing_) {
    event->accept();
    return;
  }
  event->ignore();
  logic_.close();
}

// Null for an unknown id. qobject_cast passes null on, so for an unknown id or the wrong kind of
// widget the getters return an empty value, 0 or false, and the setters do nothing.
QWidget* QtHunterWindow::control(int id) const {
  const auto found = byId_.find(id);
  return found == byId_.end() ? nullptr : found->second;
}

PathEncoding QtHunterWindow::pathEncoding() { return PathEncoding{}; }

// Reads edit fields only; a label gives an empty string even after setText has filled it.
std::string QtHunterWindow::text(int id) {
  if (auto* edit = qobject_cast<QLineEdit*>(control(id))) return toPlatformBytes(edit->text());
  return {};
}

void QtHunterWindow::setText(int id, const std::string& text) {
  QWidget* widget = control(id);
  if (auto* edit = qobject_cast<QLineEdit*>(widget)) edit->setText(fromPlatformBytes(text));
  if (auto* status = qobject_cast<QPlainTextEdit*>(widget)) {
    status->setPlainText(fromPlatformBytes(text));
    // The status as tall as its text's lines now.
    placeControls();
  }
  if (auto* label = qobject_cast<QLabel*>(widget)) {
    label->setProperty(kFullTextProperty, fromPlatformBytes(text));
    showFitted(label);
  }
}

int QtHunterWindow::choice(int id) {
  auto* box = qobject_cast<QComboBox*>(control(id));
  // A drop-down with nothing chosen has index -1, reported as 0.
  return box == nullptr ? 0 : std::max(box->currentIndex(), 0);
}

void QtHunterWindow::setEntries(int id, const std::vector<std::string>& entries) {
  if (auto* box = qobject_cast<QComboBox*>(control(id))) {
    filling_ = true;
    box->clear();
    for (const std::string& entry : entries) box->addItem(fromPlatformBytes(entry));
    box->setCurrentIndex(-1);
    filling_ = false;
  }
}

bool QtHunterWindow::readOnly(const std::string& path) {
  const QFileInfo info(fromPlatformBytes(path));
  if (!info.exists()) return false;
  constexpr QFileDevice::Permissions kWrite = QFileDevice::WriteOwner | QFileDevice::WriteUser |
                                              QFileDevice::WriteGroup | QFileDevice::WriteOther;
  return (info.permissions() & kWrite) == 0;
}

void QtHunterWindow::setChoice(int id, int index) {
  if (auto* box = qobject_cast<QComboBox*>(control(id))) {
    // setCurrentIndex emits its signal before it returns, so the flag need only span this call.
    // Without it, a choice set by the logic would come back to it as a command from the person.
    filling_ = true;
    box->setCurrentIndex(index);
    filling_ = false;
  }
}

std::vector<int> QtHunterWindow::ticked(int id) {
  std::vector<int> entries;
  if (auto* list = qobject_cast<QListWidget*>(control(id))) {
    for (int i = 0; i < list->count(); ++i) {
      if (list->item(i)->checkState() == Qt::Checked) entries.push_back(i);
    }
  }
  return entries;
}

void QtHunterWindow::setTicked(int id, const std::vector<int>& entries) {
  auto* list = qobject_cast<QListWidget*>(control(id));
  if (list == nullptr) return;
  // Clearing first makes the result exactly `entries`. Indexes outside the list are skipped: {0,
  // 2, 9} in a list of five ticks 0 and 2.
  for (int i = 0; i < list->count(); ++i) list->item(i)->setCheckState(Qt::Unchecked);
  for (int i : entries) {
    if (i >= 0 && i < list->count()) list->item(i)->setCheckState(Qt::Checked);
  }
}

bool QtHunterWindow::isChecked(int id) {
  auto* box = qobject_cast<QCheckBox*>(control(id));
  return box != nullptr && box->isChecked();
}

void QtHunterWindow::setChecked(int id, bool checked) {
  if (auto* box = qobject_cast<QCheckBox*>(control(id))) box->setChecked(checked);
}

void QtHunterWindow::setEnabled(int id, bool enabled) {
  if (QWidget* widget = control(id)) widget->setEnabled(enabled);
}

void QtHunterWindow::showRows(std::uint64_t rows, const std::vector<std::string>& columns) {
  list_->reset(rows, columns);
}

std::optional<std::uint64_t> QtHunterWindow::selectedRow() { return list_->currentRow(); }

void QtHunterWindow::focus(int id) {
  QWidget* widget = control(id);
  if (widget == nullptr) return;
  widget->setFocus(Qt::OtherFocusReason);
  // The old value is selected so that typing replaces it.
  if (auto* edit = qobject_cast<QLineEdit*>(widget)) edit->selectAll();
}

void QtHunterWindow::showProgress(const BarView& view) {
  // The range goes first, since QProgressBar ignores a value outside its current range: with a
  // maximum of 100 still set, a position of 300 out of 500 would be lost.
  bar_->setRange(0, view.maximum);
  bar_->setValue(view.position);
}

// A nested event loop: the window paints and answers, and its controls work
// as ever (the logic has turned off all but Cancel). The step's thread
// touches no widget; its progress is drawn here, at each tick.
void QtHunterWindow::waitForStep(const std::function<bool()>& finished,
                                 const std::function<void()>& tick) {
  // Override cursors stack up, so this one needs its matching restore below.
  QApplication::setOverrideCursor(Qt::BusyCursor);
  QEventLoop loop;
  QTimer timer;
  connect(&timer, &QTimer::timeout, &loop, [&] {
    // Drawn before the check, so the tick that finds the step finished has also shown its
    // progress.
    tick();
    if (finished()) loop.quit();
  });
  timer.start(kTickMilliseconds);
  // A step that is already over skips the loop and the wait for a first tick.
  if (!finished()) loop.exec();
  timer.stop();
  QApplication::restoreOverrideCursor();
  // A last draw picks up progress made since the latest tick, or the whole step when the loop
  // never ran.
  tick();
}

void QtHunterWindow::showMessage(const std::string& text, const std::string& caption,
                                 MessageIcon icon) {
  prompts_.showMessage(this, fromPlatformBytes(text), fromPlatformBytes(caption), icon);
}

bool QtHunterWindow::ask(const std::string& text, const std::string& caption) {
  return prompts_.ask(this, fromPlatformBytes(text), fromPlatformBytes(caption));
}

std::optional<std::string> QtHunterWindow::chooseFile(const FileChoice& choice) {
  const std::optional<QString> chosen = prompts_.chooseFile(this, choice);
  // Cancelling stays distinct from a path: the logic gets nullopt, not an empty string.
  if (!chosen) return std::nullopt;
  return toPlatformBytes(*chosen);
}

std::optional<std::string> QtHunterWindow::chooseSaveFile(const SaveChoice& choice) {
  const std::optional<QString> chosen = prompts_.chooseSaveFile(this, choice);
  if (!chosen) return std::nullopt;
  return toPlatformBytes(*chosen);
}

// Called by the logic, perhaps from within a command: the window closes once
// the event loop is back.
void QtHunterWindow::closeWindow() {
  // Set before the close is queued, or closeEvent would refuse it and hand it to the logic again.
  closing_ = true;
  QTimer::singleShot(0, this, &QWidget::close);
}

}  // namespace vantrel
