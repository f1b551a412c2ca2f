// The replace dialog: the user chooses a target directory, a rule and four
// options, searches the tree, looks at the planned changes and starts the
// replacement; with a "copy to" destination the tree is left alone and the
// result goes to a new directory or an ISO 9660 image
// (replace/replace_to_engine.h). The dialog holds the controls and their states; the search
// and the replacement are the engine's (replace/replace_engine.h), driven
// step by step through the work loop.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QString>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "naming/codepage.h"
#include "platform/file_system.h"
#include "platform/ui/dialog.h"
#include "replace/replace_engine.h"
#include "replace/replace_to_engine.h"

class QLabel;

namespace rnmap {

class CReplaceDialog : public CDialog, private ReplaceSink {
  Q_DECLARE_TR_FUNCTIONS(rnmap::CReplaceDialog)

 public:
  enum class Phase { kChoosing, kSearching, kListed, kReplacing, kDone };

  // `fs` must outlive the dialog. `page` is the code page tried first: the
  // search reads the names with it when they all are valid in it, else
  // with the page it finds (unless the user chose one in the dialog).
  CReplaceDialog(FileSystem& fs, const CodePage& page, QWidget* parent);
  ~CReplaceDialog() override;

  Phase phase() const { return phase_; }
  const CReplaceEngine& engine() const { return *engine_; }
  // The run into a copy or an image, when "copy to" was filled in.
  const CReplaceToEngine& toEngine() const { return *toEngine_; }
  bool copying() const { return copying_; }
  // The target directory's bytes as the next search would take them: a
  // dropped path byte-exact while the field still shows it, otherwise the
  // field's text in the file-name encoding.
  std::string TargetBytes() const;

  // Fills the target in with `path` (raw bytes), as a drop of it does.
  void Prefill(const std::string& path) { OnDropFiles({path}); }

  // Handlers, bound by the message map.
  void OnCloseButton();
  void OnChangeTargetDir();
  void OnModeLong();
  void OnModeDbcsTrail();
  void OnModeAllDbcs();
  void OnModeIso9660();
  void OnStart();
  void OnReplaceStart();
  void OnAbort();
  void OnBrowse();
  void OnChangeCodePage();
  void OnBrowseCopy();
  // The start rule: the search button is enabled exactly when the field is
  // not empty and a rule is chosen.
  void UpdateStartButton();

  // 1 while a search or a replacement runs.
  int m_bRunning = 0;

 protected:
  std::span<const MessageMapEntry> GetMessageMap() const override;
  bool OnInitDialog() override;
  // Return presses the button the user would press next; it never closes
  // the dialog, nor stops a run.
  void OnOK() override;
  void OnDropFiles(const std::vector<std::string>& paths) override;

 private:
  void OnPreview(std::string_view oldPath, std::string_view newPath) override;
  void OnReport(Kind kind, const Report& report) override;
  void OnSearchRestart(const CodePage& page) override;

  // Runs `step` in the work loop; a failure thrown out of a step is shown
  // and ends the run like the end of the work.
  void Run(const std::function<int()>& step);
  bool OnIdle(long count);
  void ShowProgress();
  void ShowSummary(bool aborted);
  // True when the target can be listed; otherwise its message is shown and
  // the dialog is left as it was before the search.
  bool CheckTarget(const std::string& target);
  // Shows the page of the search in the chooser.
  void ShowCodePage(const CodePage& page);
  // A search that found a record in the way: what is in the way, said
  // where it can be read whole, and when the records there are all
  // restored, the offer to delete them and search again. True when they
  // were deleted.
  bool OfferToClear();
  bool RecordsAllRestored(const std::string& target, int subdirs);
  bool DeleteRestoredRecords(const std::string& target, int subdirs);
  // Whether the plan holds an entry that would rename something or write a
  // line.
  bool PlanHasWork() const;
  // The plan and the counts of the run under way, in place or into a copy.
  const CRenameList& Plan() const;
  CReplaceEngine::Counts Counts() const;

  FileSystem& fs_;
  std::unique_ptr<CReplaceEngine> engine_;
  std::unique_ptr<CReplaceToEngine> toEngine_;
  bool copying_ = false;
  CodePage codepage_;
  CodePage shownPage_;  // the page the list's names are shown with
  std::vector<std::string> blockedTexts_;  // what the search found in the way
  std::string searched_;                   // the target of the search
  Phase phase_ = Phase::kChoosing;
  bool workEnded_ = false;  // the last run's step reported the end of the work
  uint64_t failures_ = 0;
  uint64_t warnings_ = 0;
  QLabel* status_ = nullptr;
  ResultListModel* list_ = nullptr;  // the result list's model, once created
  QElapsedTimer sinceProgress_;
};

}  // namespace rnmap
