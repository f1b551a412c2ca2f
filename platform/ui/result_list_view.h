// The view of a list box whose lines all have one height: it places a line
// by arithmetic (row × height) and lays out, paints and asks the model for
// only the lines in sight. QListView places every line again each time it
// is told of new ones, which at a million lines takes some 50 ms; here an
// announcement of new lines costs the same at any length.
//
// Vertical scrolling is by line (the scroll bar's value is the first line in
// sight, as in a list box); horizontal scrolling, where the scroll bar
// policy allows it, is by pixel over contentWidth().
#pragma once

#include <QListView>

namespace rnmap {

class ResultListView : public QListView {
 public:
  explicit ResultListView(QWidget* parent = nullptr);

  // The width in pixels the widest line needs, with the item's margins: the
  // horizontal scroll range is this less the viewport's width. With a
  // ResultListModel the line with the most bytes of each batch of new lines
  // is measured; with another model every new line up to kMeasuredPerBatch
  // of a batch. A line that shows wider than the one with the most bytes of
  // its batch (double-byte text beside ASCII) can be cut at the right.
  int contentWidth() const { return contentWidth_; }
  static constexpr int kMeasuredPerBatch = 256;

  // The height of every line, measured on the first one.
  int rowHeight() const;

  QRect visualRect(const QModelIndex& index) const override;
  QModelIndex indexAt(const QPoint& point) const override;
  void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
  void doItemsLayout() override;
  void reset() override;

 protected:
  void rowsInserted(const QModelIndex& parent, int start, int end) override;
  void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                   const QList<int>& roles = QList<int>()) override;
  void updateGeometries() override;
  void paintEvent(QPaintEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void changeEvent(QEvent* event) override;
  int horizontalOffset() const override;
  int verticalOffset() const override;
  QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
  void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) override;
  QRegion visualRegionForSelection(const QItemSelection& selection) const override;
  QSize viewportSizeHint() const override;

 private:
  int RowCount() const;
  int FirstRow() const;
  // Lines that fit whole in the viewport, at least 1.
  int RowsInView() const;
  int RowWidth() const;
  void Measure(int first, int last);

  mutable int rowHeight_ = 0;  // 0: not measured yet
  int contentWidth_ = 0;
  long long measuredWidest_ = -1;  // the model's widest line, once measured
};

}  // namespace rnmap
