// The candidate list on Qt: a scroll area that draws only the rows in sight,
// each cell asked of the window's logic as it is drawn. Nothing is kept per
// row, so a hundred million candidates cost what a screenful does (Qt's item
// views keep a record per row in their headers). Column headers are a
// QHeaderView, which the person can resize.
#ifndef VANTREL_UI_QT_HUNTER_CANDIDATE_VIEW_H_
#define VANTREL_UI_QT_HUNTER_CANDIDATE_VIEW_H_

#include <QAbstractScrollArea>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class QHeaderView;
class QStandardItemModel;

namespace vantrel {

class HunterWindow;

class CandidateView final : public QAbstractScrollArea {
  Q_OBJECT

 public:
  CandidateView(HunterWindow& logic, QWidget* parent);

  // The rows (up to INT_MAX, all a scroll bar can address) and the column
  // titles. The current row is kept where it still exists.
  void reset(std::uint64_t rows, const std::vector<std::string>& columns);
  std::uint64_t rowCount() const { return rows_; }
  int columnCount() const { return static_cast<int>(columns_.size()); }
  QString columnTitle(int column) const { return columns_.value(column); }
  // The text drawn at a row and a column: the logic's.
  QString cellText(std::uint64_t row, int column) const;

  std::optional<std::uint64_t> currentRow() const { return current_; }
  // Makes `row` current and scrolls it into sight.
  void setCurrentRow(std::uint64_t row);
  // Where `row` is drawn in the viewport (empty when it is out of sight).
  QRect rowRect(std::uint64_t row) const;
  int rowHeight() const { return rowHeight_; }
  QHeaderView* header() const { return header_; }
  // The first row in sight.
  std::uint64_t firstRow() const;

 signals:
  // A row double-clicked, or Enter on the current row.
  void activated(std::uint64_t row);
  // F5: the values in the file now, read afresh.
  void refreshAsked();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  bool viewportEvent(QEvent* event) override;

 private:
  void updateGeometries();
  // Each column as wide as its title and the values in sight, so that no
  // number is cut; a value wider still ends in "..." with the whole in a
  // tool tip.
  void fitColumns();
  int columnAt(int x) const;
  int visibleRows() const;
  std::optional<std::uint64_t> rowAt(int y) const;

  HunterWindow& logic_;
  QHeaderView* header_;
  QStandardItemModel* headerModel_;
  QStringList columns_;
  std::uint64_t rows_ = 0;
  std::optional<std::uint64_t> current_;
  int rowHeight_;
};

}  // namespace vantrel

#endif  // VANTREL_UI_QT_HUNTER_CANDIDATE_VIEW_H_
