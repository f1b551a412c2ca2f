// The restore dialog: the user names a replaced tree and starts the run that
// gives it its old names back from its info files. The run is the engine's
// (restore/restore_engine.h), driven step by step through the work loop;
// the dialog holds the controls, the progress line and the reports.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QString>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "naming/codepage.h"
#include "platform/file_system.h"
#include "platform/ui/dialog.h"
#include "restore/restore_engine.h"

class QLabel;
class QListView;

namespace rnmap {

class CRestoreDialog : public CDialog, private RestoreSink {
  Q_DECLARE_TR_FUNCTIONS(rnmap::CRestoreDialog)

 public:
  // `fs` must outlive the dialog. `page` is the code page of the run.
  CRestoreDialog(FileSystem& fs, const CodePage& page, QWidget* parent);
  ~CRestoreDialog() override;

  const CRestoreEngine& engine() const { return *engine_; }
  // The target directory's bytes as the next run would take them (see
  // CReplaceDialog::TargetBytes).
  std::string TargetBytes() const;
  // The failures and warnings of the runs so far, shown under the controls
  // once there is one.
  ResultListModel* reports() const;

  // Handlers, bound by the message map.
  void OnChangeTargetDir();
  void OnExecute();
  void OnAbort();
  void OnCloseButton();
  void OnBrowse();

  // 1 while a run goes on.
  int m_bRunning = 0;

 protected:
  std::span<const MessageMapEntry> GetMessageMap() const override;
  void OnDropFiles(const std::vector<std::string>& paths) override;

 private:
  void OnRestored(std::string_view fromPath, std::string_view toPath) override;
  void OnReport(Kind kind, const Report& report) override;

  bool OnIdle(long count);
  void ShowProgress();
  void ShowSummary(bool stopped);
  void ShowReports();

  std::unique_ptr<CRestoreEngine> engine_;
  CodePage codepage_;
  bool workEnded_ = false;
  uint64_t failures_ = 0;
  uint64_t warnings_ = 0;
  QLabel* status_ = nullptr;
  QListView* reportView_ = nullptr;
  QElapsedTimer sinceProgress_;
};

}  // namespace rnmap
