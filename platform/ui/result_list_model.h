// The model behind a list box: lines kept as raw bytes in an arena, decoded
// for display only when the view asks (data()), and announced to the view in
// batches, so a list of 100,000 lines costs little more than its bytes and
// adding a line never touches a widget.
#pragma once

#include <QAbstractListModel>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "naming/codepage.h"
#include "platform/big_memory.h"

namespace rnmap {

class ResultListModel : public QAbstractListModel {
 public:
  enum class LineKind : uint8_t {
    kNormal,
    kWarning,  // shown with a marker, in a warning colour
    kFailure,  // shown with a marker, in red
    kSummary,  // the program's own text (UTF-8, not a name), in bold
  };
  // Marks put before a warning or failure line when it is shown.
  // (Source texts of the translation, context "rnmap::ResultListModel".)
  static constexpr const char* kWarningMark = QT_TRANSLATE_NOOP("rnmap::ResultListModel", "警告: ");
  static constexpr const char* kFailureMark = QT_TRANSLATE_NOOP("rnmap::ResultListModel", "失敗: ");

  explicit ResultListModel(QObject* parent = nullptr);

  // The code page lines are decoded with for display.
  void SetCodePage(const CodePage& page);
  const CodePage& codePage() const { return codepage_; }

  // Appends a line (raw bytes). The view learns of it at the next Flush(), or
  // at once when enough lines are pending.
  void AddLine(std::string_view bytes, LineKind kind = LineKind::kNormal);
  // Appends a line of the program's own text (UTF-8, names in it already
  // decoded and escaped), such as a worded report, marked as `kind` says.
  void AddText(std::string_view utf8, LineKind kind);
  // Removes every line (LB_RESETCONTENT).
  void Reset();
  // Announces the lines added since the last flush.
  void Flush();

  // Every line added, announced or not.
  size_t lineCount() const { return count_; }
  std::string_view LineBytes(size_t i) const {
    const Line& line = At(i);
    return {line.data, line.size};
  }
  LineKind LineKindAt(size_t i) const { return At(i).kind; }
  // The text shown for line i (with its mark).
  QString DisplayText(size_t i) const;
  // The line with the most bytes (its mark counted), of all lines announced
  // or not, and of the lines the last announcement told of; -1 when there is
  // none. A view measures these lines to size its horizontal scrolling
  // instead of measuring them all: one line per batch.
  long long WidestLine() const { return widest_; }
  long long WidestOfLastBatch() const { return lastBatchWidest_; }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;

  // Lines pending beyond this many are announced without waiting for a
  // flush, so an owner that never flushes still shows them.
  static constexpr size_t kBatch = 65536;

 private:
  CodePage codepage_;
  // Every line's bytes; the arena never moves them, so a long list grows
  // without copying what it holds.
  TextArena texts_;
  // Where each line's bytes are, in chunks that are never moved: a vector
  // of a million lines would copy 8 MB into fresh pages when it doubles, a
  // pass of 40 ms on a machine where a page fault costs 13 µs.
  struct Line {
    const char* data;
    uint32_t size;
    LineKind kind;
    bool text;  // UTF-8 already, not bytes of the code page
  };
  void Add(std::string_view bytes, LineKind kind, bool text);
  static constexpr size_t kChunkShift = 14;  // 16,384 lines, 256 KiB
  static constexpr size_t kChunkLines = size_t{1} << kChunkShift;
  const Line& At(size_t i) const { return chunks_[i >> kChunkShift][i & (kChunkLines - 1)]; }
  std::vector<std::unique_ptr<Line[]>> chunks_;
  size_t count_ = 0;
  int shown_ = 0;  // lines the view knows of
  long long widest_ = -1;
  size_t widestBytes_ = 0;
  long long batchWidest_ = -1;  // of the lines not yet announced
  size_t batchWidestBytes_ = 0;
  long long lastBatchWidest_ = -1;
};

}  // namespace rnmap
