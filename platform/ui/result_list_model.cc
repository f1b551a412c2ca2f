// The byte-keeping list model of list boxes.
#include "platform/ui/result_list_model.h"

#include <QBrush>
#include <QColor>
#include <QCoreApplication>
#include <QFont>
#include <cstring>

namespace rnmap {

ResultListModel::ResultListModel(QObject* parent) : QAbstractListModel(parent) {}

// Stored bytes stay as they are, since decoding happens in DisplayText(); announced rows only need
// a repaint. With no rows shown there is no valid index range to report.
void ResultListModel::SetCodePage(const CodePage& page) {
  codepage_ = page;
  if (shown_ > 0) emit dataChanged(index(0), index(shown_ - 1), {Qt::DisplayRole});
}

void ResultListModel::AddLine(std::string_view bytes, LineKind kind) {
  Add(bytes, kind, false);
}

void ResultListModel::AddText(std::string_view utf8, LineKind kind) { Add(utf8, kind, true); }

void ResultListModel::Add(std::string_view bytes, LineKind kind, bool text) {
  const size_t width = bytes.size() + (kind == LineKind::kWarning   ? std::strlen(kWarningMark)
                                       : kind == LineKind::kFailure ? std::strlen(kFailureMark)
                                                                    : 0);
  // count_ is still the index of the line being added. The test for -1 lets a first line of zero
  // bytes count, and the strict comparison keeps the earliest of equally wide lines.
  if (widest_ < 0 || width > widestBytes_) {
    widest_ = static_cast<long long>(count_);
    widestBytes_ = width;
  }
  // The same search over the pending lines only; Flush() starts it afresh.
  if (batchWidest_ < 0 || width > batchWidestBytes_) {
    batchWidest_ = static_cast<long long>(count_);
    batchWidestBytes_ = width;
  }
  // Left uninitialised: the pages of a chunk are touched one by one as
  // lines arrive, not all at once.
  if ((count_ & (kChunkLines - 1)) == 0)
    chunks_.push_back(std::make_unique_for_overwrite<Line[]>(kChunkLines));
  const std::string_view stored = texts_.Store(bytes);
  chunks_.back()[count_ & (kChunkLines - 1)] =
      Line{stored.data(), static_cast<uint32_t>(stored.size()), kind, text};
  ++count_;
  // A view that is never flushed by its owner still catches up in batches.
  if (count_ - static_cast<size_t>(shown_) >= kBatch) Flush();
}

void ResultListModel::Reset() {
  beginResetModel();
  // The Line entries point into the arena, so both are emptied together, between the begin and end
  // calls. The code page is kept.
  texts_.Clear();
  chunks_.clear();
  chunks_.shrink_to_fit();
  count_ = 0;
  shown_ = 0;
  widest_ = batchWidest_ = lastBatchWidest_ = -1;
  widestBytes_ = batchWidestBytes_ = 0;
  endResetModel();
}

void ResultListModel::Flush() {
  const int total = static_cast<int>(count_);
  // With nothing pending, lastBatchWidest_ keeps the answer of the previous batch.
  if (total == shown_) return;
  // The last row is inclusive: with 10 shown and 25 in total, rows 10 to 24 are inserted.
  beginInsertRows(QModelIndex(), shown_, total - 1);
  shown_ = total;
  // Set before endInsertRows(), whose signal may lead a view to ask for WidestOfLastBatch() at
  // once.
  lastBatchWidest_ = batchWidest_;
  batchWidest_ = -1;
  batchWidestBytes_ = 0;
  endInsertRows();
}

QString ResultListModel::DisplayText(size_t i) const {
  const std::string_view b = LineBytes(i);
  // Text lines are already UTF-8, so the code page must not touch them.
  QString text = At(i).text ? QString::fromUtf8(b.data(), static_cast<qsizetype>(b.size()))
                            : QString::fromStdString(DecodeForDisplay(b, codepage_));
  switch (LineKindAt(i)) {
    case LineKind::kWarning:
      return QCoreApplication::translate("rnmap::ResultListModel", kWarningMark) + text;
    case LineKind::kFailure:
      return QCoreApplication::translate("rnmap::ResultListModel", kFailureMark) + text;
    case LineKind::kNormal:
    case LineKind::kSummary:
      break;
  }
  return text;
}

int ResultListModel::rowCount(const QModelIndex& parent) const {
  // Pending lines are left out, so the count agrees with the rows announced. A list's rows have no
  // children.
  return parent.isValid() ? 0 : shown_;
}

QVariant ResultListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= shown_) return {};
  const size_t i = static_cast<size_t>(index.row());
  switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:  // the whole line, where the list cuts it
      return DisplayText(i);
    case Qt::ForegroundRole:
      if (LineKindAt(i) == LineKind::kFailure) return QBrush(QColor(192, 0, 0));
      if (LineKindAt(i) == LineKind::kWarning) return QBrush(QColor(160, 96, 0));
      return {};
    case Qt::FontRole:
      if (LineKindAt(i) == LineKind::kSummary) {
        QFont bold;
        bold.setBold(true);
        return bold;
      }
      return {};
    default:
      return {};
  }
}

}  // namespace rnmap
