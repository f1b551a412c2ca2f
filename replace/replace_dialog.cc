// The replace dialog: its handlers, control states and progress display.
#include "replace/replace_dialog.h"

#include <QLabel>
#include <QListView>
#include <exception>

#include "platform/ui/report_wording.h"
#include "platform/ui/work_loop.h"
#include "res/resource.h"

namespace rnmap {
namespace {

// The rule buttons in rule order: MODE_LONG, MODE_DBCS_TRAIL, MODE_ALL_DBCS,
// MODE_ISO9660.
constexpr int kModeButtons[] = {IDC_MODE_LONG, IDC_MODE_DBCS_TRAIL, IDC_MODE_ALL_DBCS,
                                IDC_MODE_ISO9660};
constexpr int kOptionControls[] = {IDC_TARGET_GROUP,  IDC_MODE_LONG,    IDC_MODE_DBCS_TRAIL,
                                   IDC_MODE_ALL_DBCS, IDC_MODE_ISO9660, IDC_SUBDIRS,
                                   IDC_RESET_COUNTER, IDC_PER_DIR_INFO, IDC_KEEP_FULL_NAME};
// Progress is redrawn at most this often; the steps are far quicker.
constexpr int kProgressMillis = 100;

QString Count(uint64_t n) { return FormatCount(n); }

}  // namespace

CReplaceDialog::CReplaceDialog(FileSystem& fs, const CodePage& page, QWidget* parent)
    : CDialog(IDD_REPLACE, parent),
      fs_(fs),
      engine_(std::make_unique<CReplaceEngine>(fs, static_cast<ReplaceSink&>(*this))),
      toEngine_(std::make_unique<CReplaceToEngine>(fs, static_cast<ReplaceSink&>(*this))),
      codepage_(page) {
  setObjectName(QStringLiteral("IDD_REPLACE"));
  SetRunFlag(&m_bRunning);
  MakeResizable();
}

CReplaceDialog::~CReplaceDialog() = default;

std::span<const MessageMapEntry> CReplaceDialog::GetMessageMap() const {
  static const MessageMapEntry kMap[] = {
      OnCommandEntry(IDC_CLOSE, BN_CLICKED, &CReplaceDialog::OnCloseButton),
      OnCommandEntry(IDC_TARGET_DIR, EN_CHANGE, &CReplaceDialog::OnChangeTargetDir),
      OnCommandEntry(IDC_MODE_LONG, BN_CLICKED, &CReplaceDialog::OnModeLong),
      OnCommandEntry(IDC_MODE_DBCS_TRAIL, BN_CLICKED, &CReplaceDialog::OnModeDbcsTrail),
      OnCommandEntry(IDC_MODE_ALL_DBCS, BN_CLICKED, &CReplaceDialog::OnModeAllDbcs),
      OnCommandEntry(IDC_MODE_ISO9660, BN_CLICKED, &CReplaceDialog::OnModeIso9660),
      OnCommandEntry(IDC_START, BN_CLICKED, &CReplaceDialog::OnStart),
      OnCommandEntry(IDC_REPLACE_START, BN_CLICKED, &CReplaceDialog::OnReplaceStart),
      OnCommandEntry(IDC_ABORT, BN_CLICKED, &CReplaceDialog::OnAbort),
      OnCommandEntry(IDC_BROWSE, BN_CLICKED, &CReplaceDialog::OnBrowse),
      OnCommandEntry(IDC_BROWSE_COPY, BN_CLICKED, &CReplaceDialog::OnBrowseCopy),
  };
  return kMap;
}

bool CReplaceDialog::OnInitDialog() {
  CDialog::OnInitDialog();
  CheckDlgButton(IDC_MODE_ISO9660, BST_CHECKED);
  // Looked up once: a preview line is added at nearly every step.
  list_ = ListModel(IDC_RESULT_LIST);
  list_->SetCodePage(codepage_);
  // Progress and results, on the free line under the buttons.
  status_ = AddStatusText(QRect(13, 210, 221, 9));
  status_->setText(tr("文字コード: %1").arg(CodePageLabel(codepage_)));
  // A larger dialog gives the list the room: the field and the list grow,
  // the buttons and the status line stay under the list.
  Anchor(IDC_TARGET_DIR, kGrowWidth);
  Anchor(IDC_BROWSE, kFollowRight);
  Anchor(IDC_RESULT_LIST, kGrowWidth | kGrowHeight);
  Anchor(IDC_COPY_TO, kGrowWidth | kFollowBottom);
  Anchor(IDC_BROWSE_COPY, kFollowRight | kFollowBottom);
  for (int id : {IDC_START, IDC_ABORT, IDC_REPLACE_START, IDC_CLOSE}) Anchor(id, kFollowBottom);
  Anchor(status_, kFollowBottom | kGrowWidth);
  return true;
}

void CReplaceDialog::OnCloseButton() { EndDialog(0); }

void CReplaceDialog::OnChangeTargetDir() { UpdateStartButton(); }
void CReplaceDialog::OnModeLong() { UpdateStartButton(); }
void CReplaceDialog::OnModeDbcsTrail() { UpdateStartButton(); }
void CReplaceDialog::OnModeAllDbcs() { UpdateStartButton(); }
void CReplaceDialog::OnModeIso9660() { UpdateStartButton(); }

void CReplaceDialog::UpdateStartButton() {
  bool ruleChosen = false;
  for (int id : kModeButtons) ruleChosen = ruleChosen || IsDlgButtonChecked(id) == BST_CHECKED;
  EnableWindow(IDC_START, !GetWindowText(IDC_TARGET_DIR).isEmpty() && ruleChosen);
}

void CReplaceDialog::OnDropFiles(const std::vector<std::string>& paths) {
  // The plan belongs to the directory searched: once a search has begun the
  // target stays what it was.
  if (phase_ != Phase::kChoosing) return;
  // The first item only; it is not checked to be a directory.
  SetPathText(IDC_TARGET_DIR, paths.front(), codepage_);
}

void CReplaceDialog::OnBrowse() {
  if (phase_ != Phase::kChoosing) return;
  BrowseForDirectory(IDC_TARGET_DIR, codepage_);
}

// A directory; an image is a name ending in ".iso" typed into the field.
void CReplaceDialog::OnBrowseCopy() {
  if (phase_ != Phase::kChoosing) return;
  BrowseForDirectory(IDC_COPY_TO, codepage_);
}

const CRenameList& CReplaceDialog::Plan() const {
  return copying_ ? toEngine_->plan() : engine_->plan();
}

CReplaceEngine::Counts CReplaceDialog::Counts() const {
  return copying_ ? toEngine_->counts().replace : engine_->counts();
}

bool CReplaceDialog::CheckTarget(const std::string& target) {
  FileStatus st;
  const Status s = fs_.GetStatus(target, &st);
  QString why;
  if (!s.ok()) {
    why = tr("対象ディレクトリを開けません: %1").arg(QString::fromStdString(s.Reason()));
  } else if (st.is_link) {
    why = tr("対象ディレクトリがシンボリックリンクです。ディレクトリそのものを指定してください");
  } else if (!st.is_dir) {
    why = tr("対象はディレクトリではありません");
  } else {
    return true;
  }
  list_->AddLine(target, ResultListModel::LineKind::kFailure);
  list_->AddText(why.toStdString(), ResultListModel::LineKind::kSummary);
  list_->Flush();
  status_->setText(why);
  return false;
}

bool CReplaceDialog::PlanHasWork() const {
  const CRenameList& plan = Plan();
  for (POSITION pos = plan.GetHeadPosition(); pos != kNoPos;) {
    if (plan.GetNext(pos).m_nFlags & (RF_RENAME | RF_CASE_RECORD)) return true;
  }
  return false;
}

std::string CReplaceDialog::TargetBytes() const { return PathBytes(IDC_TARGET_DIR); }

void CReplaceDialog::OnStart() {
  list_->Reset();
  EnableWindow(IDC_CLOSE, false);
  for (int id : kOptionControls) ShowWindow(id, SW_HIDE);
  ShowWindow(IDC_START, SW_HIDE);
  ShowWindow(IDC_ABORT, SW_SHOW);
  ShowWindow(IDC_RESULT_LIST, SW_SHOW);
  // What is searched is what is replaced: the target is fixed from here on.
  SetReadOnly(IDC_TARGET_DIR, true);
  EnableWindow(IDC_BROWSE, false);
  SetReadOnly(IDC_COPY_TO, true);
  EnableWindow(IDC_BROWSE_COPY, false);

  ReplaceOptions options;
  options.m_nMode = MODE_ISO9660;
  for (int mode = 0; mode < 4; ++mode) {
    if (IsDlgButtonChecked(kModeButtons[mode]) == BST_CHECKED) {
      options.m_nMode = mode;
      break;
    }
  }
  options.m_bSubdirs = IsDlgButtonChecked(IDC_SUBDIRS) == BST_CHECKED ? 1 : 0;
  options.m_bResetCounter = IsDlgButtonChecked(IDC_RESET_COUNTER) == BST_CHECKED ? 1 : 0;
  options.m_bPerDirInfo = IsDlgButtonChecked(IDC_PER_DIR_INFO) == BST_CHECKED ? 1 : 0;
  options.m_bKeepFullName = IsDlgButtonChecked(IDC_KEEP_FULL_NAME) == BST_CHECKED ? 1 : 0;
  options.codepage = codepage_;

  phase_ = Phase::kSearching;
  failures_ = warnings_ = 0;
  const std::string target = TargetBytes();
  if (!CheckTarget(target)) {
    // Nothing to search and nothing to replace: no replace button.
    phase_ = Phase::kListed;
    EnableWindow(IDC_CLOSE, true);
    ShowWindow(IDC_ABORT, SW_HIDE);
    return;
  }
  const std::string copyTo = PathBytes(IDC_COPY_TO);
  copying_ = !copyTo.empty();
  bool aborted = false;
  bool blocked = false;
  if (copying_) {
    ReplaceToOptions to;
    to.source = target;
    to.dest = copyTo;
    to.replace = options;
    // Refused (the reason is in the list) or searched.
    if (toEngine_->BeginScan(to)) {
      Run([this] { return toEngine_->ScanStep(); });
      aborted = !workEnded_;
    }
    toEngine_->EndScan();
    blocked = toEngine_->blocked();
  } else {
    engine_->BeginScan(target, options);
    Run([this] { return engine_->ScanStep(); });
    aborted = !workEnded_;
    engine_->EndScan();
    blocked = engine_->blocked();
  }

  phase_ = Phase::kListed;
  EnableWindow(IDC_CLOSE, true);
  ShowWindow(IDC_ABORT, SW_HIDE);
  // Offered only when the plan holds something to do and nothing is in its
  // way; a copy is worth making even when no name changes.
  EnableWindow(IDC_REPLACE_START, !blocked && (copying_ || PlanHasWork()));
  ShowWindow(IDC_REPLACE_START, SW_SHOW);
  ShowSummary(aborted);
  EndIfRequested();
}

void CReplaceDialog::OnReplaceStart() {
  EnableWindow(IDC_CLOSE, false);
  ShowWindow(IDC_REPLACE_START, SW_HIDE);
  ShowWindow(IDC_ABORT, SW_SHOW);
  phase_ = Phase::kReplacing;
  failures_ = warnings_ = 0;

  bool aborted = false;
  if (copying_) {
    if (toEngine_->BeginExecute()) {
      Run([this] { return toEngine_->ExecuteStep(); });
      aborted = !workEnded_;
    }
    // An image not whole goes; a copy keeps what was copied.
    toEngine_->EndExecute();
  } else {
    if (engine_->BeginExecute()) {
      Run([this] { return engine_->ExecuteStep(); });
      aborted = !workEnded_;
    }
    // Every info file still open is closed, also after an abort or a failure.
    engine_->EndExecute();
  }

  phase_ = Phase::kDone;
  EnableWindow(IDC_CLOSE, true);
  EnableWindow(IDC_REPLACE_START, false);
  ShowWindow(IDC_ABORT, SW_HIDE);
  ShowWindow(IDC_REPLACE_START, SW_SHOW);
  ShowSummary(aborted);
  EndIfRequested();
}

void CReplaceDialog::OnAbort() { m_bRunning = 0; }

void CReplaceDialog::Run(const std::function<int()>& step) {
  workEnded_ = false;
  sinceProgress_.start();
  ShowProgress();
  try {
    RunWorkLoop(
        m_bRunning,
        [this, step] {
          const int more = step();
          if (more == 0) workEnded_ = true;
          return more;
        },
        [this](long count) { return OnIdle(count); });
  } catch (const std::exception& e) {
    m_bRunning = 0;
    OnReport(Kind::kFailure, {.id = ReportId::kRunStopped, .other = e.what()});
  }
  list_->Flush();
}

bool CReplaceDialog::OnIdle(long count) {
  if (count == 0 && sinceProgress_.elapsed() >= kProgressMillis) {
    sinceProgress_.restart();
    ShowProgress();
  }
  return false;
}

void CReplaceDialog::ShowProgress() {
  list_->Flush();
  const CReplaceEngine::Counts n = Counts();
  if (phase_ == Phase::kSearching) {
    // The newest lines stay in view while the search goes on.
    static_cast<QListView*>(GetDlgItem(IDC_RESULT_LIST))->scrollToBottom();
    // The size of the tree is not known before the walk: no total.
    status_->setText(tr("検索中… 置き換える名前 %1 件 (調べた項目 %2)")
                         .arg(Count(n.previewLines), Count(n.scanned)));
  } else if (copying_ && toEngine_->phase() != CReplaceToEngine::Phase::kStage) {
    const CReplaceToEngine::Counts c = toEngine_->counts();
    status_->setText(toEngine_->toImage()
                         ? tr("イメージを書いています… %1 / %2 MB")
                               .arg(Count(c.imageBytes >> 20), Count(c.imageTotal >> 20))
                         : tr("コピー中… %1 項目").arg(Count(c.copy.files + c.copy.dirs + c.copy.links)));
  } else {
    status_->setText(
        tr("置き換え中… %1 / %2 件").arg(Count(n.executed), Count(Plan().GetCount())));
  }
}

void CReplaceDialog::ShowSummary(bool aborted) {
  const CReplaceEngine::Counts n = Counts();
  QString text;
  const uint64_t total = Plan().GetCount();
  if (phase_ == Phase::kListed) {
    text = (aborted ? tr("検索中断: 置き換える名前 %1 件 (検索していない部分は含みません)")
                    : tr("検索終了: 置き換える名前 %1 件"))
               .arg(Count(n.previewLines));
  } else if (aborted) {
    text = tr("置き換え中断: %1 / %2 件を処理、名前の変更 %3 件、残り %4 件")
               .arg(Count(n.executed), Count(total), Count(n.renamed),
                    Count(total > n.executed ? total - n.executed : 0));
  } else {
    text = tr("置き換え終了: %1 / %2 件を処理、名前の変更 %3 件")
               .arg(Count(n.executed), Count(total), Count(n.renamed));
  }
  if (failures_ > 0) text += tr("、失敗 %1 件").arg(Count(failures_));
  if (warnings_ > 0) text += tr("、警告 %1 件").arg(Count(warnings_));
  // What the run left undone, and how to take back what it did.
  if (n.subdirsNotProcessed > 0) {
    text += tr("。処理していないサブディレクトリ %1 個 (「下位ディレクトリも処理する」で処理します)")
                .arg(Count(n.subdirsNotProcessed));
  }
  if (phase_ != Phase::kListed && aborted && n.renamed > 0 && !copying_) {
    text += tr("。変えた名前は復元で元に戻せます");
  }
  if (phase_ == Phase::kDone && copying_) {
    // Where the result is, or that it is not there whole; the tree itself
    // was never written.
    const CReplaceToEngine::Counts c = toEngine_->counts();
    if (c.leftOut > 0) text += tr("。イメージから外したもの %1 件").arg(Count(c.leftOut));
    text += toEngine_->complete() ? tr("。コピー先に書きました (対象ディレクトリはそのままです)")
                                  : tr("。コピー先は完全ではありません (対象ディレクトリはそのままです)");
  }
  status_->setText(text);
  if (failures_ > 0 || warnings_ > 0 || n.subdirsNotProcessed > 0) {
    // The summary also closes the list, next to the lines it counts.
    list_->AddText(text.toStdString(), ResultListModel::LineKind::kSummary);
    list_->Flush();
  }
}

void CReplaceDialog::OnPreviewLine(std::string_view line) { list_->AddLine(line); }

void CReplaceDialog::OnReport(Kind kind, const Report& report) {
  const std::string text = ReportWording(report, codepage_).toStdString();
  if (kind == Kind::kWarning) {
    ++warnings_;
    list_->AddText(text, ResultListModel::LineKind::kWarning);
  } else {
    ++failures_;
    list_->AddText(text, ResultListModel::LineKind::kFailure);
  }
}

}  // namespace rnmap
