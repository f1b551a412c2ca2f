// The list-box view that lays out only what is in sight.
#include "platform/ui/result_list_view.h"

#include <QAbstractItemDelegate>
#include <QEvent>
#include <QItemSelection>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOptionViewItem>
#include <algorithm>

#include "platform/ui/result_list_model.h"

namespace rnmap {

ResultListView::ResultListView(QWidget* parent) : QListView(parent) {
  // Rows are placed as row number times one shared height, so uniform sizes are a precondition of
  // all the arithmetic below.
  setUniformItemSizes(true);
  setVerticalScrollMode(ScrollPerItem);
  setHorizontalScrollMode(ScrollPerPixel);
}

int ResultListView::RowCount() const {
  return model() != nullptr ? model()->rowCount(rootIndex()) : 0;
}

// Usable as a row number because updateGeometries() sets the scroll bar's range in lines, not
// pixels. The painting, hit testing and selection code all count from it.
int ResultListView::FirstRow() const { return verticalScrollBar()->value(); }

int ResultListView::rowHeight() const {
  // The cached height lasts until reset() or changeEvent() sets it back to 0. The floor of 1 in
  // both results below keeps the divisions by this height valid.
  if (rowHeight_ > 0) return rowHeight_;
  QStyleOptionViewItem option;
  initViewItemOption(&option);
  if (RowCount() == 0) {
    // Nothing to measure yet: a guess that is not kept.
    return std::max(1, option.fontMetrics.height());
  }
  const QModelIndex first = model()->index(0, modelColumn(), rootIndex());
  rowHeight_ = std::max(1, itemDelegateForIndex(first)->sizeHint(option, first).height());
  return rowHeight_;
}

// A line cut off at the bottom edge is not counted: a viewport 200 pixels high with lines of 15
// gives 13. paintEvent() works from the exposed area instead, so it still draws that partial line.
int ResultListView::RowsInView() const { return std::max(1, viewport()->height() / rowHeight()); }

// At least the viewport's width, so a click to the right of a short text still hits its line.
int ResultListView::RowWidth() const { return std::max(contentWidth_, viewport()->width()); }

// Only ever widens contentWidth_. A caller that wants it to shrink must first zero it and set
// measuredWidest_ to -1. An empty model passes last as -1 and returns here.
void ResultListView::Measure(int first, int last) {
  if (model() == nullptr || last < first) return;
  QStyleOptionViewItem option;
  initViewItemOption(&option);
  auto widthOf = [&](int row) {
    const QModelIndex index = model()->index(row, modelColumn(), rootIndex());
    return itemDelegateForIndex(index)->sizeHint(option, index).width();
  };
  if (const auto* lines = dynamic_cast<const ResultListModel*>(model())) {
    // The widest of the new lines, and the widest of all when it has not
    // been measured yet (all lines measured anew).
    for (const long long widest : {lines->WidestOfLastBatch(), lines->WidestLine()}) {
      // Skips a row outside the new range, or one just measured. If rows 100 to 199 arrive, with
      // row 150 the widest of the batch and row 40 the widest of all, only 150 is measured.
      if (widest < first || widest > last || widest == measuredWidest_) continue;
      measuredWidest_ = widest;
      contentWidth_ = std::max(contentWidth_, widthOf(static_cast<int>(widest)));
    }
    return;
  }
  // Rows 1000 to 1999 arriving together have only 1000 to 1255 measured. The same cap holds when a
  // caller asks for the whole model.
  for (int row = first; row <= last && row < first + kMeasuredPerBatch; ++row) {
    contentWidth_ = std::max(contentWidth_, widthOf(row));
  }
}

void ResultListView::rowsInserted(const QModelIndex& parent, int start, int end) {
  // Not QListView's, which schedules a layout of every line: the scroll bars
  // are set at once, and what is in sight is painted again.
  QAbstractItemView::rowsInserted(parent, start, end);
  if (parent != rootIndex()) return;
  // Must precede updateGeometries(), which derives the horizontal range from contentWidth_.
  Measure(start, end);
  updateGeometries();
  viewport()->update();
}

void ResultListView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                                 const QList<int>& roles) {
  // The text may have changed its width (another code page): measured anew.
  if (topLeft.parent() == rootIndex() && topLeft.row() != bottomRight.row()) {
    contentWidth_ = 0;
    // Without this, Measure() could skip the row it measured last and leave the width at 0.
    measuredWidest_ = -1;
    Measure(0, RowCount() - 1);
    updateGeometries();
  }
  QListView::dataChanged(topLeft, bottomRight, roles);
}

void ResultListView::reset() {
  // The cached sizes belong to the old rows, so they are dropped before the base class resets. The
  // next rowHeight() call measures the new first row.
  rowHeight_ = 0;
  contentWidth_ = 0;
  measuredWidest_ = -1;
  QListView::reset();
}

void ResultListView::changeEvent(QEvent* event) {
  // Both events can alter the delegate's size hints, so height and width are stale together.
  if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
    rowHeight_ = 0;
    contentWidth_ = 0;
    measuredWidest_ = -1;
    Measure(0, RowCount() - 1);
  }
  QListView::changeEvent(event);
}

void ResultListView::doItemsLayout() {
  // Not QListView's, which places every line: the scroll bars and a repaint
  // are the whole layout here.
  QAbstractItemView::doItemsLayout();
}

void ResultListView::updateGeometries() {
  const int rows = RowCount();
  const int inView = RowsInView();
  QScrollBar* vertical = verticalScrollBar();
  vertical->setSingleStep(1);
  vertical->setPageStep(inView);
  // With 1000 rows and 13 in view the range is 0 to 987, and at 987 row 999 is the last whole
  // line. When everything fits, the range is 0 and the view stays at the top.
  vertical->setRange(0, std::max(0, rows - inView));
  QScrollBar* horizontal = horizontalScrollBar();
  const int width = viewport()->width();
  horizontal->setSingleStep(std::max(1, fontMetrics().averageCharWidth() * 2));
  horizontal->setPageStep(std::max(1, width));
  // A policy of always off pins the horizontal offset to 0. Otherwise a content width of 500 in a
  // viewport of 300 gives 0 to 200.
  horizontal->setRange(0, horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOff
                              ? 0
                              : std::max(0, contentWidth_ - width));
  // Skips QListView's version, which would set the ranges from its own item layout, one this view
  // does not build.
  QAbstractItemView::updateGeometries();
}

int ResultListView::horizontalOffset() const { return horizontalScrollBar()->value(); }

int ResultListView::verticalOffset() const { return FirstRow() * rowHeight(); }

void ResultListView::scrollContentsBy(int, int) {
  // The scroll bars are in lines and pixels; every line in sight is painted
  // again, a few dozen at most.
  viewport()->update();
}

QRect ResultListView::visualRect(const QModelIndex& index) const {
  if (!index.isValid() || index.parent() != rootIndex() || index.column() != modelColumn()) {
    return {};
  }
  const int h = rowHeight();
  // Rows out of sight get a rectangle outside the viewport, not an empty one: with row 500 first
  // and a height of 15, row 498 lies at y = -30.
  return QRect(-horizontalOffset(), (index.row() - FirstRow()) * h, RowWidth(), h);
}

QModelIndex ResultListView::indexAt(const QPoint& point) const {
  if (model() == nullptr || point.x() + horizontalOffset() >= RowWidth()) return {};
  // Rounded down, also above the viewport.
  const int h = rowHeight();
  // Plain division would round -1 / 15 to 0 and return the first line in sight. The shifted form
  // gives (-1 - 14) / 15 = -1, the line above it.
  const int row = FirstRow() + (point.y() >= 0 ? point.y() / h : (point.y() - h + 1) / h);
  if (row < 0 || row >= RowCount()) return {};
  return model()->index(row, modelColumn(), rootIndex());
}

void ResultListView::scrollTo(const QModelIndex& index, ScrollHint hint) {
  if (!index.isValid() || index.parent() != rootIndex()) return;
  const int row = index.row();
  const int first = FirstRow();
  const int inView = RowsInView();
  int top = first;
  switch (hint) {
    case EnsureVisible:
      if (row < first) {
        top = row;
      } else if (row >= first + inView) {
        // Makes the row the last whole line: with row 100 first and 13 in view, row 113 gives a
        // top of 101.
        top = row - inView + 1;
      }
      break;
    case PositionAtTop:
      top = row;
      break;
    case PositionAtBottom:
      top = row - inView + 1;
      break;
    case PositionAtCenter:
      top = row - inView / 2;
      break;
  }
  // The target may be negative or past the end, as when row 0 is centred; the scroll bar clamps it
  // to its range.
  verticalScrollBar()->setValue(top);
}

void ResultListView::paintEvent(QPaintEvent* event) {
  const int rows = RowCount();
  if (rows == 0) return;
  QPainter painter(viewport());
  QStyleOptionViewItem option;
  initViewItemOption(&option);
  const QStyle::State base = option.state;
  const int h = rowHeight();
  const QRect area = event->rect();
  // Only rows touching the exposed area are painted. With a height of 15 and row 500 first, an
  // area from y = 30 to 59 gives rows 502 and 503.
  const int first = FirstRow() + std::max(0, area.top()) / h;
  const int last = std::min(rows - 1, FirstRow() + std::max(0, area.bottom()) / h);
  const QModelIndex current = currentIndex();
  const QItemSelectionModel* selection = selectionModel();
  const bool focus = hasFocus() || viewport()->hasFocus();
  for (int row = first; row <= last; ++row) {
    const QModelIndex index = model()->index(row, modelColumn(), rootIndex());
    option.rect = visualRect(index);
    // The option is reused for each row, so the state starts afresh; otherwise one row's selection
    // or focus would carry over to the next.
    option.state = base;
    if (selection != nullptr && selection->isSelected(index))
      option.state |= QStyle::State_Selected;
    if (focus && index == current) option.state |= QStyle::State_HasFocus;
    itemDelegateForIndex(index)->paint(&painter, option, index);
  }
}

QModelIndex ResultListView::moveCursor(CursorAction action, Qt::KeyboardModifiers) {
  const int rows = RowCount();
  if (rows == 0) return {};
  const QModelIndex current = currentIndex();
  // With no current line, any key lands on the first row, even End.
  if (!current.isValid()) return model()->index(0, modelColumn(), rootIndex());
  int row = current.row();
  switch (action) {
    case MoveUp:
    case MovePrevious:
      --row;
      break;
    case MoveDown:
    case MoveNext:
      ++row;
      break;
    case MovePageUp:
      row -= RowsInView();
      break;
    case MovePageDown:
      row += RowsInView();
      break;
    case MoveHome:
      row = 0;
      break;
    case MoveEnd:
      row = rows - 1;
      break;
    // Left and right scroll sideways and return the current index, so the current line does not
    // change.
    case MoveLeft:
      horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
      return current;
    case MoveRight:
      horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
      return current;
  }
  // Moves past either end stop at it: page down from row 995 of 1000 with 13 in view gives 1008,
  // clamped to 999.
  row = std::clamp(row, 0, rows - 1);
  return model()->index(row, modelColumn(), rootIndex());
}

void ResultListView::setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) {
  const int rows = RowCount();
  if (rows == 0 || selectionModel() == nullptr) return;
  const int h = rowHeight();
  // A rectangle dragged upward or leftward has negative extents, so it is put in order before its
  // edges are turned into rows. Its horizontal position plays no part.
  const QRect r = rect.normalized();
  if (r.bottom() < 0) return;
  const int top = FirstRow() + std::max(0, r.top()) / h;
  if (top >= rows) return;
  const int bottom = std::min(rows - 1, FirstRow() + r.bottom() / h);
  const QItemSelection chosen(model()->index(top, modelColumn(), rootIndex()),
                              model()->index(bottom, modelColumn(), rootIndex()));
  selectionModel()->select(chosen, command);
}

QRegion ResultListView::visualRegionForSelection(const QItemSelection& selection) const {
  QRegion region;
  const int first = FirstRow();
  // One row past the whole lines, so a partly visible bottom line is included. A selection of rows
  // 10 to 5000, with row 100 first and 13 in view, is clipped to rows 100 to 113.
  const int last = first + RowsInView();
  for (const QItemSelectionRange& range : selection) {
    if (range.parent() != rootIndex()) continue;
    const int top = std::max(range.top(), first);
    const int bottom = std::min(range.bottom(), last);
    if (top > bottom) continue;
    const int h = rowHeight();
    region += QRect(-horizontalOffset(), (top - first) * h, RowWidth(), (bottom - top + 1) * h);
  }
  return region;
}

QSize ResultListView::viewportSizeHint() const { return QAbstractItemView::viewportSizeHint(); }

}  // namespace rnmap
