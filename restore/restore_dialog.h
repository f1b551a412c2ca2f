// The restore dialog: the user names a replaced tree and starts the run that
// gives it its old names back from its info files. The run is the engine's
// (restore/restore_engine.h), driven step by step through the work loop;
// the dialog holds the controls, the progress line and the reports. With a
// "copy to" directory the tree (or an ISO image) is left as it is and
// restored into a copy (restore/copy_restore_engine.h).
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QString>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "naming/codepage.h"
#include "platform/file_system.h"
#include "platform/ui/dialog.h"
#include "restore/copy_restore_engine.h"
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
  // The engine of the last run into a copy (null before the first).
  const CCopyRestoreEngine* copyEngine() const { return copyEngine_.get(); }
  // The target directory's bytes as the next run would take them (see
  // CReplaceDialog::TargetBytes).
  std::string TargetBytes() const;
  // The copy's directory as the next run would take it: empty restores in
  // place.
  std::string CopyToBytes() const;
  // The failures and warnings of the runs so far, shown under the controls
  // once there is one.
  ResultListModel* reports() const;

  // Fills the target in with `path` (raw bytes), as a drop of it does.
  void Prefill(const std::string& path) { OnDropFiles({path}); }

  // Handlers, bound by the message map.
  void OnChangeTargetDir();
  void OnExecute();
  void OnAbort();
  void OnCloseButton();
  void OnBrowse();
  void OnChangeCopyTo();
  void OnBrowseCopy();
  void OnBrowseImage();

  // 1 while a run goes on.
  int m_bRunning = 0;

 protected:
  std::span<const MessageMapEntry> GetMessageMap() const override;
  void OnDropFiles(const std::vector<std::string>& paths) override;
  // Return starts the run when it can start; it never closes the dialog,
  // nor stops a run.
  void OnOK() override;

 private:
  void OnRestored(std::string_view fromPath, std::string_view toPath) override;
  void OnReport(Kind kind, const Report& report) override;

  bool OnIdle(long count);
  void ShowProgress();
  void ShowSummary(bool stopped);
  void ShowCopySummary(bool stopped);
  void ShowReports();
  // Runs one engine through the work loop to its end or a stop.
  template <typename Engine>
  void Run(Engine& engine);
  // The run that leaves the target as it is and restores a copy of it.
  void ExecuteCopy(const RestoreOptions& options);
  // A directory beside the image `image` for its copy: its name without
  // the suffix, made unique; empty when none is free.
  std::string ProposeCopyDir(const std::string& image) const;

  FileSystem& fs_;
  std::unique_ptr<CRestoreEngine> engine_;
  std::unique_ptr<CCopyRestoreEngine> copyEngine_;
  bool copying_ = false;  // the run is one into a copy
  // The page the run writes old names in, when it converts them: its
  // reports' paths then hold names of both pages.
  std::optional<CodePage> written_;
  // What the boxes said before a copy turned them to its defaults: the
  // whole tree (a copy always is), the records left out of the copy as
  // rnmap leaves them, and readable names in a UTF-8 session.
  int subdirsBeforeCopy_ = -1;
  int deleteBeforeCopy_ = -1;
  int recodeBeforeCopy_ = -1;
  // The directory the last run's paths are below, for its list.
  std::string listedBase_;
  CodePage codepage_;
  bool workEnded_ = false;
  uint64_t failures_ = 0;
  uint64_t warnings_ = 0;
  QLabel* status_ = nullptr;
  QListView* reportView_ = nullptr;
  QElapsedTimer sinceProgress_;
};

}  // namespace rnmap
