#include "ui/qt/hunter_candidate_view.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QToolTip>
#include <algorithm>
#include <climits>

#include "ui/hunter_window.h"

namespace vantrel {

// The row height is taken once, from the font at construction plus 6 pixels; a later change of
// font does not alter it.
CandidateView::CandidateView(HunterWindow& logic, QWidget* parent)
    : QAbstractScrollArea(parent),
      logic_(logic),
      header_(new QHeaderView(Qt::Horizontal, this)),
      headerModel_(new QStandardItemModel(this)),
      rowHeight_(fontMetrics().height() + 6) {
  header_->setModel(headerModel_);
  header_->setStretchLastSection(true);
  header_->setSectionsClickable(false);
  header_->setDefaultSectionSize(fontMetrics().horizontalAdvance(QLatin1Char('0')) * 12);
  // A resized column changes the header's total length, and with it the horizontal range.
  connect(header_, &QHeaderView::sectionResized, this, [this] {
    updateGeometries();
    viewport()->update();
  });
  setFocusPolicy(Qt::StrongFocus);
  verticalScrollBar()->setSingleStep(1);
  horizontalScrollBar()->setSingleStep(fontMetrics().horizontalAdvance(QLatin1Char('0')) * 2);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  viewport()->setBackgroundRole(QPalette::Base);
  viewport()->setAutoFillBackground(true);
}

void CandidateView::reset(std::uint64_t rows, const std::vector<std::string>& columns) {
  rows_ = std::min<std::uint64_t>(rows, INT_MAX);
  QStringList titles;
  for (const std::string& c : columns) titles.push_back(QString::fromStdString(c));
  if (titles != columns_) {
    columns_ = titles;
    headerModel_->clear();
    headerModel_->setColumnCount(static_cast<int>(columns_.size()));
    headerModel_->setHorizontalHeaderLabels(columns_);
  }
  if (current_ && *current_ >= rows_) current_.reset();
  updateGeometries();
  fitColumns();
  viewport()->update();
}

void CandidateView::fitColumns() {
  // The widest a column grows by itself: a long float's shortest text.
  const int padding = 16;
  const int most = fontMetrics().horizontalAdvance(QLatin1Char('0')) * 26 + padding;
  const std::uint64_t first = firstRow();
  const auto shown = static_cast<std::uint64_t>(visibleRows() + 1);
  for (int c = 0; c < columns_.size(); ++c) {
    int width = fontMetrics().horizontalAdvance(columns_[c]) + padding;
    for (std::uint64_t row = first; row < rows_ && row - first < shown; ++row)
      width = std::max(width, fontMetrics().horizontalAdvance(cellText(row, c)) + padding);
    // Only ever wider, so that scrolling does not make the columns jump.
    header_->resizeSection(c, std::max(std::min(width, most), header_->sectionSize(c)));
  }
}

int CandidateView::columnAt(int x) const { return header_->logicalIndexAt(x); }

bool CandidateView::viewportEvent(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(event);
    const auto row = rowAt(help->pos().y());
    const int column = columnAt(help->pos().x());
    if (row && column >= 0) {
      const QString full = cellText(*row, column);
      const int room = header_->sectionSize(column) - 8;
      if (fontMetrics().horizontalAdvance(full) > room) {
        QToolTip::showText(help->globalPos(), full, viewport());
        return true;
      }
    }
    QToolTip::hideText();
    event->ignore();
    return true;
  }
  return QAbstractScrollArea::viewportEvent(event);
}

QString CandidateView::cellText(std::uint64_t row, int column) const {
  return QString::fromStdString(logic_.cellText(row, column));
}

std::uint64_t CandidateView::firstRow() const {
  return static_cast<std::uint64_t>(std::max(verticalScrollBar()->value(), 0));
}

// Counts whole rows only: a viewport of 105 pixels with rows of 20 gives 5. The minimum of 1 keeps
// the paging keys moving in a viewport lower than one row.
int CandidateView::visibleRows() const { return std::max(1, viewport()->height() / rowHeight_); }

void CandidateView::updateGeometries() {
  const int headerHeight = header_->sizeHint().height();
  // The margin opens a strip above the viewport for the header. It is set before the viewport's
  // geometry is read, because the header is placed relative to the moved viewport.
  setViewportMargins(0, headerHeight, 0, 0);
  const QRect area = viewport()->geometry();
  header_->setGeometry(area.left(), area.top() - headerHeight, area.width(), headerHeight);
  const int rows = static_cast<int>(rows_);
  const int visible = visibleRows();
  // With 1000 rows and 20 visible the range is 0 to 980, so the last position shows rows 980 to
  // 999.
  verticalScrollBar()->setRange(0, std::max(0, rows - visible));
  verticalScrollBar()->setPageStep(visible);
  const int length = header_->length();
  horizontalScrollBar()->setRange(0, std::max(0, length - area.width()));
  horizontalScrollBar()->setPageStep(area.width());
  header_->setOffset(horizontalScrollBar()->value());
}

void CandidateView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  updateGeometries();
}

void CandidateView::scrollContentsBy(int, int dy) {
  header_->setOffset(horizontalScrollBar()->value());
  if (dy != 0) fitColumns();
  viewport()->update();
}

QRect CandidateView::rowRect(std::uint64_t row) const {
  const std::uint64_t first = firstRow();
  // One row past the whole ones still counts, as it may be partly in sight: with first row 10 and
  // 5 whole rows, row 15 has a rectangle and row 16 has none.
  if (row < first || row >= rows_ || row - first > static_cast<std::uint64_t>(visibleRows()))
    return {};
  return QRect(0, static_cast<int>(row - first) * rowHeight_, viewport()->width(), rowHeight_);
}

std::optional<std::uint64_t> CandidateView::rowAt(int y) const {
  // Division rounds toward zero, so without this check a y of -5 would land on the first row.
  if (y < 0) return std::nullopt;
  const std::uint64_t row = firstRow() + static_cast<std::uint64_t>(y / rowHeight_);
  if (row >= rows_) return std::nullopt;
  return row;
}

void CandidateView::setCurrentRow(std::uint64_t row) {
  if (row >= rows_) return;
  current_ = row;
  const std::uint64_t first = firstRow();
  const auto visible = static_cast<std::uint64_t>(visibleRows());
  if (row < first) {
    verticalScrollBar()->setValue(static_cast<int>(row));
  } else if (row >= first + visible) {
    // The shortest scroll that shows the row whole: row 25 with 20 visible sets 6, putting rows 6
    // to 25 in sight.
    verticalScrollBar()->setValue(static_cast<int>(row - visible + 1));
  }
  viewport()->update();
}

void CandidateView::paintEvent(QPaintEvent*) {
  QPainter painter(viewport());
  const QPalette& p = palette();
  const std::uint64_t first = firstRow();
  const int visible = visibleRows() + 1;
  const int width = viewport()->width();
  for (int i = 0; i < visible && first + static_cast<std::uint64_t>(i) < rows_; ++i) {
    const std::uint64_t row = first + static_cast<std::uint64_t>(i);
    const QRect line(0, i * rowHeight_, width, rowHeight_);
    const bool selected = current_ && *current_ == row;
    if (selected) {
      painter.fillRect(
          line, p.brush(hasFocus() ? QPalette::Active : QPalette::Inactive, QPalette::Highlight));
    } else if (row % 2 == 1) {
      painter.fillRect(line, p.alternateBase());
    }
    painter.setPen(selected ? p.color(QPalette::HighlightedText) : p.color(QPalette::Text));
    for (int c = 0; c < columns_.size(); ++c) {
      const int x = header_->sectionViewportPosition(c);
      const int w = header_->sectionSize(c);
      if (x + w < 0 || x > width) continue;
      // Numbers line up on the right; the encoding's name reads from the left.
      const Qt::Alignment align = (c == 2 ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter;
      // Cut at the end with "...", never at the start: the whole value is
      // in the tool tip.
      const QString text = fontMetrics().elidedText(cellText(row, c), Qt::ElideRight, w - 8);
      painter.drawText(QRect(x + 4, line.top(), w - 8, rowHeight_), static_cast<int>(align.toInt()),
                       text);
    }
  }
}

void CandidateView::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    if (const auto row = rowAt(event->position().toPoint().y())) setCurrentRow(*row);
  }
  QAbstractScrollArea::mousePressEvent(event);
}

void CandidateView::mouseDoubleClickEvent(QMouseEvent* event) {
  if (const auto row = rowAt(event->position().toPoint().y())) {
    setCurrentRow(*row);
    emit activated(*row);
  }
}

void CandidateView::keyPressEvent(QKeyEvent* event) {
  if (rows_ == 0) {
    QAbstractScrollArea::keyPressEvent(event);
    return;
  }
  const std::uint64_t last = rows_ - 1;
  const std::uint64_t at = current_.value_or(firstRow());
  const auto page = static_cast<std::uint64_t>(visibleRows());
  switch (event->key()) {
    case Qt::Key_Up:
      setCurrentRow(current_ && at > 0 ? at - 1 : at);
      break;
    case Qt::Key_Down:
      setCurrentRow(current_ ? std::min(at + 1, last) : at);
      break;
    case Qt::Key_PageUp:
      setCurrentRow(at > page ? at - page : 0);
      break;
    case Qt::Key_PageDown:
      setCurrentRow(std::min(at + page, last));
      break;
    case Qt::Key_Home:
      setCurrentRow(0);
      break;
    case Qt::Key_End:
      setCurrentRow(last);
      break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      if (current_) emit activated(*current_);
      break;
    case Qt::Key_F5:
      emit refreshAsked();
      break;
    default:
      QAbstractScrollArea::keyPressEvent(event);
      return;
  }
  event->accept();
}

}  // namespace vantrel
