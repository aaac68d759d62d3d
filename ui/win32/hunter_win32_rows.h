// The candidate list on Win32 scrolled by rows, whatever their number: the
// list view holds only the rows in sight (LVS_OWNERDATA, as many items as fit)
// and a scroll bar of the window's own says where they stand among all of
// them. A list view asked to hold a billion items scrolls them in pixels and
// takes a minute over End; this one costs what a screenful does.
#ifndef VANTREL_UI_WIN32_HUNTER_WIN32_ROWS_H_
#define VANTREL_UI_WIN32_HUNTER_WIN32_ROWS_H_

#include <windows.h>

#include <cstdint>
#include <optional>

namespace vantrel {

class CandidateRows {
 public:
  // The scroll bar's range when the rows outnumber it: its positions are
  // then spread over the rows.
  static constexpr int kScrollSteps = 1 << 30;

  void attach(HWND list, HWND scroll) {
    list_ = list;
    scroll_ = scroll;
  }
  HWND list() const { return list_; }
  HWND scroll() const { return scroll_; }

  // A new count of rows: the first row in sight and the selected one are
  // kept where they still exist.
  void reset(std::uint64_t total);
  std::uint64_t total() const { return total_; }
  // The row of the list view's item `item`.
  std::uint64_t rowOf(int item) const { return top_ + static_cast<std::uint64_t>(item); }
  std::optional<std::uint64_t> selected() const { return selected_; }

  // The list view's size changed: as many items as now fit.
  void resized() { refresh(); }
  // A key in the list: Up, Down, Page Up, Page Down, Home, End move the
  // selection and scroll it into sight; true when the key was one of them.
  bool key(WPARAM virtualKey);
  // The wheel, in WHEEL_DELTA units of `delta`.
  void wheel(int delta);
  // WM_VSCROLL from the scroll bar.
  void scrolled(WORD request);
  // The list view says its item `item` was selected (LVN_ITEMCHANGED).
  void itemSelected(int item);

 private:
  // Rows that fit in the list view, at least one.
  std::uint64_t page() const;
  void select(std::uint64_t row);
  void setTop(std::uint64_t top);
  // Shows the rows from top_: the items, the selection, the scroll bar.
  void refresh();

  HWND list_ = nullptr;
  HWND scroll_ = nullptr;
  std::uint64_t total_ = 0;
  std::uint64_t top_ = 0;
  std::optional<std::uint64_t> selected_;
  bool syncing_ = false;  // the list view's selection is being set from here
};

}  // namespace vantrel

#endif  // VANTREL_UI_WIN32_HUNTER_WIN32_ROWS_H_
