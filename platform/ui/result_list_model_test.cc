// Tests of the list-box model: lines kept as bytes, announced in batches,
// decoded for display with the chosen code page, marked by kind.
#include "platform/ui/result_list_model.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QBrush>
#include <QSignalSpy>

namespace rnmap {
namespace {

TEST(ResultListModelTest, AnnouncesLinesOnFlushAndKeepsTheirBytes) {
  ResultListModel model;
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
  model.AddLine("a");
  model.AddLine(std::string("b\0c", 3));
  EXPECT_EQ(model.rowCount(), 0);
  EXPECT_EQ(model.lineCount(), 2u);
  model.Flush();
  model.Flush();  // nothing new: no announcement
  EXPECT_EQ(inserted.count(), 1);
  ASSERT_EQ(model.rowCount(), 2);
  EXPECT_EQ(model.LineBytes(1), std::string_view("b\0c", 3));
  model.Reset();
  EXPECT_EQ(model.rowCount(), 0);
  EXPECT_EQ(model.lineCount(), 0u);
}

TEST(ResultListModelTest, ManyLinesAreAnnouncedInBatchesWithoutAFlush) {
  ResultListModel model;
  QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
  // Distinct lines, some empty: every line must keep its own bytes while the
  // storage grows under the earlier ones.
  auto line = [](int i) {
    return i % 1000 == 0 ? std::string()
                         : "/t/LONG NAME " + std::to_string(i) + ".TXT -> /t/___.TXT";
  };
  constexpr int kLines = 150000;
  for (int i = 0; i < kLines; ++i) model.AddLine(line(i));
  // Whole batches announced, not one announcement per line; the rest pending.
  constexpr int kBatches = kLines / static_cast<int>(ResultListModel::kBatch);
  static_assert(kBatches >= 2);
  EXPECT_EQ(inserted.count(), kBatches);
  EXPECT_EQ(model.rowCount(), kBatches * static_cast<int>(ResultListModel::kBatch));
  model.Flush();
  ASSERT_EQ(model.rowCount(), kLines);
  for (int i = 0; i < kLines; ++i) ASSERT_EQ(model.LineBytes(i), line(i)) << i;
}

TEST(ResultListModelTest, ShowsLinesDecodedWithTheCodePageAndMarked) {
  struct Case {
    const char* name;
    CodePage::Kind page;
    std::string bytes;
    ResultListModel::LineKind kind;
    QString shown;
  } const kCases[] = {
      {"shift-jis", CodePage::Kind::kShiftJis, "\x96\xBC\x91\x4F",
       ResultListModel::LineKind::kNormal, QString::fromUtf8("名前")},
      {"utf-8", CodePage::Kind::kUtf8, "\xE5\x90\x8D", ResultListModel::LineKind::kNormal,
       QString::fromUtf8("名")},
      {"undecodable byte escaped", CodePage::Kind::kUtf8, "a\xFF",
       ResultListModel::LineKind::kNormal, QString::fromUtf8("a\\xFF")},
      {"failure marked", CodePage::Kind::kUtf8, "x", ResultListModel::LineKind::kFailure,
       QString::fromUtf8(ResultListModel::kFailureMark) + "x"},
      {"warning marked", CodePage::Kind::kUtf8, "y", ResultListModel::LineKind::kWarning,
       QString::fromUtf8(ResultListModel::kWarningMark) + "y"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ResultListModel model;
    model.SetCodePage(CodePage(c.page));
    model.AddLine(c.bytes, c.kind);
    model.Flush();
    const QModelIndex i = model.index(0);
    EXPECT_EQ(model.data(i, Qt::DisplayRole).toString(), c.shown);
    EXPECT_EQ(model.data(i, Qt::ForegroundRole).isValid(),
              c.kind != ResultListModel::LineKind::kNormal);
    EXPECT_EQ(model.LineBytes(0), c.bytes);  // the bytes stay as they came
  }
}

}  // namespace
}  // namespace rnmap
