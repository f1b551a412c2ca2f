// Tests of the list-box view: only the lines in sight are laid out, painted
// and asked for, however many there are; points and lines map both ways
// while scrolled; keys and clicks move and select; the horizontal range
// follows the widest line.
#include "platform/ui/result_list_view.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QScrollBar>
#include <QTest>
#include <set>
#include <string>

#include "platform/ui/result_list_model.h"

namespace rnmap {
namespace {

// The model of the dialogs, counting what the view asks of it.
class CountingModel : public ResultListModel {
 public:
  QModelIndex index(int row, int column, const QModelIndex& parent) const override {
    ++indexCalls;
    return ResultListModel::index(row, column, parent);
  }
  QVariant data(const QModelIndex& index, int role) const override {
    if (role == Qt::DisplayRole) rowsShown.insert(index.row());
    return ResultListModel::data(index, role);
  }
  mutable long long indexCalls = 0;
  mutable std::set<int> rowsShown;
};

std::string Line(int i) { return "/t/LONG NAME " + std::to_string(i) + ".TXT -> /t/___.TXT"; }

struct Fixture {
  Fixture() {
    view.setModel(&model);
    view.resize(300, 200);
    view.show();
    QApplication::processEvents();
  }
  void Add(int from, int to) {
    for (int i = from; i < to; ++i) model.AddLine(Line(i));
    model.Flush();
  }
  ResultListView view;
  CountingModel model;
};

// A search that announces 400,000 lines in batches, the view kept at the
// bottom as the replace dialog keeps it: what the view asks of the model
// does not grow with the lines (QListView asks for every line, every batch).
TEST(ResultListViewTest, AsksOnlyForTheLinesInSight) {
  Fixture f;
  constexpr int kBatch = 20000;
  constexpr int kLines = 400000;
  for (int n = 0; n < kLines; n += kBatch) {
    f.Add(n, n + kBatch);
    f.view.scrollToBottom();
    f.view.viewport()->repaint();
  }
  const int inSight = f.view.viewport()->height() / f.view.rowHeight() + 1;
  EXPECT_LT(f.model.indexCalls, 20LL * inSight * (kLines / kBatch));
  // The last line is the last in sight, and the lines painted lie at the
  // bottom.
  const QModelIndex last = f.model.index(kLines - 1, 0, {});
  EXPECT_TRUE(f.view.viewport()->rect().contains(f.view.visualRect(last)));
  EXPECT_EQ(f.view.indexAt(f.view.visualRect(last).center()), last);
  f.model.rowsShown.clear();
  f.view.viewport()->repaint();
  ASSERT_FALSE(f.model.rowsShown.empty());
  EXPECT_GE(*f.model.rowsShown.begin(), kLines - inSight);
  EXPECT_EQ(*f.model.rowsShown.rbegin(), kLines - 1);
}

TEST(ResultListViewTest, PointsAndLinesMapBothWaysWhileScrolled) {
  Fixture f;
  f.Add(0, 1000);
  const int h = f.view.rowHeight();
  ASSERT_GT(h, 0);
  struct Case {
    int row;
    QAbstractItemView::ScrollHint hint;
    int expectedTop;  // -1: anything that shows the row
  } const kCases[] = {
      {500, QAbstractItemView::PositionAtTop, 500},
      {10, QAbstractItemView::EnsureVisible, 10},
      {999, QAbstractItemView::PositionAtBottom, -1},
      {0, QAbstractItemView::PositionAtCenter, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.row);
    const QModelIndex index = f.model.index(c.row, 0, {});
    f.view.scrollTo(index, c.hint);
    if (c.expectedTop >= 0) EXPECT_EQ(f.view.verticalScrollBar()->value(), c.expectedTop);
    const QRect rect = f.view.visualRect(index);
    EXPECT_EQ(rect.height(), h);
    EXPECT_TRUE(f.view.viewport()->rect().contains(rect.topLeft()));
    EXPECT_EQ(f.view.indexAt(rect.center()), index);
    EXPECT_EQ(f.view.indexAt(rect.topLeft() + QPoint(0, -1)).row(), c.row - 1);
  }
  // Below the last line there is none.
  f.view.scrollToBottom();
  f.view.resize(300, 2000);
  QApplication::processEvents();
  EXPECT_FALSE(f.view.indexAt(QPoint(5, 1000 * h + 5)).isValid());
}

TEST(ResultListViewTest, KeysMoveAndAClickSelectsTheLineUnderIt) {
  Fixture f;
  f.Add(0, 1000);
  f.view.setSelectionMode(QAbstractItemView::SingleSelection);
  f.view.setFocus();
  const QModelIndex third = f.model.index(2, 0, {});
  QTest::mouseClick(f.view.viewport(), Qt::LeftButton, {}, f.view.visualRect(third).center());
  EXPECT_EQ(f.view.currentIndex(), third);
  EXPECT_EQ(f.view.selectionModel()->selectedIndexes(), QModelIndexList{third});
  QTest::keyClick(&f.view, Qt::Key_Down);
  EXPECT_EQ(f.view.currentIndex().row(), 3);
  QTest::keyClick(&f.view, Qt::Key_End);
  EXPECT_EQ(f.view.currentIndex().row(), 999);
  EXPECT_TRUE(f.view.viewport()->rect().contains(f.view.visualRect(f.view.currentIndex())));
  QTest::keyClick(&f.view, Qt::Key_PageUp);
  EXPECT_LT(f.view.currentIndex().row(), 999);
  EXPECT_TRUE(f.view.viewport()->rect().contains(f.view.visualRect(f.view.currentIndex())));
  QTest::keyClick(&f.view, Qt::Key_Home);
  EXPECT_EQ(f.view.currentIndex().row(), 0);
  EXPECT_EQ(f.view.verticalScrollBar()->value(), 0);
}

// The hook the horizontal scrolling relies on: the widest line is measured
// as lines come, and the scroll range is what it needs beyond the viewport
// (none while the scroll bar is off).
TEST(ResultListViewTest, HorizontalRangeFollowsTheWidestLine) {
  Fixture f;
  f.Add(0, 100);
  const int narrow = f.view.contentWidth();
  EXPECT_GT(narrow, f.view.fontMetrics().horizontalAdvance(QString::fromStdString(Line(99))) - 1);
  f.model.AddLine(std::string(400, 'x'));
  f.model.Flush();
  const int wide = f.view.contentWidth();
  EXPECT_GT(wide, narrow + f.view.fontMetrics().horizontalAdvance(QString(300, 'x')));
  f.model.AddLine("short");
  f.model.Flush();
  EXPECT_EQ(f.view.contentWidth(), wide);
  // Fewer bytes than the widest so far but wider on screen: measured as the
  // widest of its batch.
  const QString wider(380, QChar('W'));
  ASSERT_GT(f.view.fontMetrics().horizontalAdvance(wider),
            f.view.fontMetrics().horizontalAdvance(QString(400, 'x')));
  f.model.AddLine("i");
  f.model.AddLine(wider.toStdString());
  f.model.Flush();
  EXPECT_GT(f.view.contentWidth(), f.view.fontMetrics().horizontalAdvance(wider));
  const int widest = f.view.contentWidth();

  f.view.setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  f.view.doItemsLayout();
  EXPECT_EQ(f.view.horizontalScrollBar()->maximum(), widest - f.view.viewport()->width());
  f.view.horizontalScrollBar()->setValue(100);
  const QModelIndex first = f.model.index(0, 0, {});
  EXPECT_EQ(f.view.visualRect(first).left(), -100);
  EXPECT_EQ(f.view.indexAt(QPoint(5, 1)), first);

  f.view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  f.view.doItemsLayout();
  EXPECT_EQ(f.view.horizontalScrollBar()->maximum(), 0);

  f.model.Reset();
  EXPECT_EQ(f.view.contentWidth(), 0);
}

}  // namespace
}  // namespace rnmap
