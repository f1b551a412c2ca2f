// The replace dialog: its handlers, control states and progress display.
#include "replace/replace_dialog.h"

#include <QComboBox>
#include <QLabel>
#include <QListView>
#include <QMessageBox>
#include <exception>

#include "platform/ui/report_wording.h"
#include "platform/ui/work_loop.h"
#include "replace/replace_target.h"
#include "res/resource.h"
#include "restore/restore_engine.h"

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

// The part of `path` below the target `base` (the whole path when it is not
// below it): the lines of the list name what the user chose already once.
std::string_view BelowTarget(std::string_view path, std::string_view base) {
  if (path.size() <= base.size() || path.compare(0, base.size(), base) != 0) return path;
  if (!base.empty() && base.back() == '/') return path.substr(base.size());
  return path[base.size()] == '/' ? path.substr(base.size() + 1) : path;
}

// A sink that only counts what a restore would say.
class QuietRestoreSink : public RestoreSink {
 public:
  uint64_t reports = 0;
  void OnRestored(std::string_view, std::string_view) override {}
  void OnReport(Kind, const Report&) override { ++reports; }
};

struct QuietRestore {
  CRestoreEngine::Counts counts;
  bool said = false;
};

// A restore of the target's records run to its end with nothing shown
// (the page found as the restore dialog finds it): what it counted, and
// whether it said anything.
QuietRestore RunQuietRestore(FileSystem& fs, const std::string& target, RestoreOptions options) {
  QuietRestoreSink sink;
  CRestoreEngine restore(fs, sink);
  options.detect = 1;
  restore.Begin(target, options);
  while (restore.Step() != 0) {
  }
  restore.End();
  return {restore.counts(), sink.reports > 0};
}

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
      OnCommandEntry(IDC_CODEPAGE, CBN_SELCHANGE, &CReplaceDialog::OnChangeCodePage),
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
  shownPage_ = codepage_;
  // The page: found by the search unless the user chooses one.
  auto* pages = static_cast<QComboBox*>(GetDlgItem(IDC_CODEPAGE));
  pages->addItem(tr("自動 (%1 を優先)").arg(CodePageLabel(codepage_)), QString());
  for (const OfferedCodePage& o : OfferedCodePages()) {
    pages->addItem(CodePageLabel(o), QString::fromLatin1(o.name));
  }
  // Progress and results, under the buttons: three lines, so that no
  // summary is cut off.
  status_ = AddStatusText(QRect(13, 227, 221, 26));
  status_->setWordWrap(true);
  status_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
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

void CReplaceDialog::OnChangeCodePage() {
  // Another page makes another plan: a listed one is searched again.
  if (phase_ == Phase::kListed && !m_bRunning) OnStart();
}

void CReplaceDialog::ShowCodePage(const CodePage& page) {
  auto* pages = static_cast<QComboBox*>(GetDlgItem(IDC_CODEPAGE));
  int index = -1;
  for (int i = 1; i < pages->count(); ++i) {
    std::optional<CodePage> offered = CodePage::FromName(pages->itemData(i).toString().toStdString());
    if (offered && offered->Name() == page.Name()) index = i;
  }
  if (index < 0) {
    pages->addItem(CodePageLabel(page), QString::fromStdString(page.Name()));
    index = pages->count() - 1;
  }
  pages->setCurrentIndex(index);
}

void CReplaceDialog::OnOK() {
  if (m_bRunning) return;
  if (phase_ == Phase::kChoosing && GetDlgItem(IDC_START)->isEnabled()) {
    OnStart();
  } else if (phase_ == Phase::kListed && GetDlgItem(IDC_REPLACE_START)->hasFocus() &&
             GetDlgItem(IDC_REPLACE_START)->isEnabled()) {
    OnReplaceStart();
  }
}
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

// A directory, or the name of the image to make.
void CReplaceDialog::OnBrowseCopy() {
  if (phase_ != Phase::kChoosing) return;
  BrowseForDestination(IDC_COPY_TO, IDC_BROWSE_COPY, codepage_);
}

const CRenameList& CReplaceDialog::Plan() const {
  return copying_ ? toEngine_->plan() : engine_->plan();
}

CReplaceEngine::Counts CReplaceDialog::Counts() const {
  return copying_ ? toEngine_->counts().replace : engine_->counts();
}

bool CReplaceDialog::CheckTarget(const std::string& target) {
  // The dialog has no way to ask for the root, as the command line has.
  Report why;
  if (CheckReplaceTarget(fs_, target, /*allowRoot=*/false, &why)) return true;
  status_->setText(ReportWording(why, codepage_));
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
  const std::string target = TargetBytes();
  // A target that cannot be searched leaves the dialog as it was, the
  // message under it: the user corrects the path and searches again.
  if (!CheckTarget(target)) return;

  list_->Reset();
  EnableWindow(IDC_CLOSE, false);
  EnableWindow(IDC_CODEPAGE, false);
  for (int id : kOptionControls) ShowWindow(id, SW_HIDE);
  ShowWindow(IDC_START, SW_HIDE);
  ShowWindow(IDC_REPLACE_START, SW_HIDE);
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
  // The page chosen, or the one the names turn out to be written in.
  auto* pages = static_cast<QComboBox*>(GetDlgItem(IDC_CODEPAGE));
  const std::optional<CodePage> chosen =
      CodePage::FromName(pages->currentData().toString().toStdString());
  options.codepage = chosen ? *chosen : codepage_;
  options.detect = chosen ? 0 : 1;
  shownPage_ = options.codepage;
  list_->SetCodePage(shownPage_);

  phase_ = Phase::kSearching;
  failures_ = warnings_ = 0;
  blockedTexts_.clear();
  searched_ = target;
  const std::string copyTo = PathBytes(IDC_COPY_TO);
  copying_ = !copyTo.empty();
  bool aborted = false;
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
  } else {
    engine_->BeginScan(target, options);
    Run([this] { return engine_->ScanStep(); });
    aborted = !workEnded_;
    engine_->EndScan();
  }
  const bool blocked = copying_ ? toEngine_->blocked() : engine_->blocked();

  phase_ = Phase::kListed;
  EnableWindow(IDC_CLOSE, true);
  EnableWindow(IDC_CODEPAGE, true);
  ShowWindow(IDC_ABORT, SW_HIDE);
  ShowCodePage(engine_->options().codepage);
  // Offered only when the plan holds something to do and nothing is in its
  // way; a copy is worth making even when no name changes.
  EnableWindow(IDC_REPLACE_START, !blocked && Counts().failed == 0 &&
                                      (copying_ || !engine_->namesFitNoPage()) &&
                                      (copying_ || PlanHasWork()));
  ShowWindow(IDC_REPLACE_START, SW_SHOW);
  ShowSummary(aborted);
  if (!copying_ && engine_->blocked() && !aborted && !EndRequested() && OfferToClear()) {
    OnStart();
    return;
  }
  EndIfRequested();
}

bool CReplaceDialog::OfferToClear() {
  // The plan is no use while it cannot be carried out: the list says only
  // what is in the way.
  list_->Reset();
  for (const std::string& text : blockedTexts_) {
    list_->AddText(text, ResultListModel::LineKind::kFailure);
  }
  list_->Flush();
  const std::string target = TargetBytes();
  const int subdirs = engine_->options().m_bSubdirs;
  QString text = tr("前の置き換えの情報ファイルがあるため、置き換えられません。");
  for (const std::string& t : blockedTexts_) text += QLatin1Char('\n') + QString::fromStdString(t);
  QMessageBox box(this);
  box.setObjectName(QStringLiteral("inTheWay"));
  box.setWindowTitle(windowTitle());
  if (RecordsAllRestored(target, subdirs)) {
    box.setIcon(QMessageBox::Question);
    box.setText(text + QStringLiteral("\n\n") +
                tr("その情報ファイルの名前はすべて元に戻っています。情報ファイルを削除して続けますか?"));
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    box.setDefaultButton(QMessageBox::Yes);
    if (box.exec() != QMessageBox::Yes) return false;
    return DeleteRestoredRecords(target, subdirs);
  }
  box.setIcon(QMessageBox::Warning);
  box.setText(text + QStringLiteral("\n\n") +
              tr("まだ元に戻していない名前があります。先に復元してください。"));
  box.setStandardButtons(QMessageBox::Ok);
  box.exec();
  return false;
}

// A restore that would do nothing but could read every record: the names
// the records hold are all back.
bool CReplaceDialog::RecordsAllRestored(const std::string& target, int subdirs) {
  RestoreOptions options;
  options.m_bSubdirs = subdirs;
  options.dryRun = 1;
  options.codepage = shownPage_;
  const QuietRestore r = RunQuietRestore(fs_, target, options);
  return !r.said && r.counts.restored == 0 && r.counts.failed == 0 && r.counts.infoFilesRead > 0;
}

// As a restore with the deletion of the records does: a record goes only
// once everything in it is restored.
bool CReplaceDialog::DeleteRestoredRecords(const std::string& target, int subdirs) {
  RestoreOptions options;
  options.m_bSubdirs = subdirs;
  options.m_bDeleteInfo = 1;
  options.codepage = shownPage_;
  const QuietRestore r = RunQuietRestore(fs_, target, options);
  return r.counts.infoFilesDeleted > 0 && r.counts.failed == 0 && !r.said;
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
    OnReport(Kind::kFailure, report::RunStopped{.what = e.what()});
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
    // Counted in the names the search said it would replace.
    status_->setText(tr("置き換え中… %1 件中 %2 件を置き換え")
                         .arg(Count(n.previewLines), Count(n.renamed)));
  }
}

void CReplaceDialog::ShowSummary(bool aborted) {
  const CReplaceEngine::Counts n = Counts();
  QString text;
  if (phase_ == Phase::kListed) {
    text = (aborted ? tr("検索中断: 置き換える名前 %1 件 (検索していない部分は含みません)")
                    : tr("検索終了: 置き換える名前 %1 件"))
               .arg(Count(n.previewLines));
    if (engine_->options().codepage.Name() != codepage_.Name() ||
        engine_->options().detect == 0) {
      text += tr(" (文字コード %1)").arg(CodePageLabel(engine_->options().codepage));
    }
    if (engine_->blocked()) text = tr("置き換えできません: 前の置き換えの情報ファイルがあります");
  } else if (aborted) {
    text = tr("置き換え中断: %1 件中 %2 件を置き換え")
               .arg(Count(n.previewLines), Count(n.renamed));
  } else {
    text = tr("置き換え終了: %1 件中 %2 件を置き換え")
               .arg(Count(n.previewLines), Count(n.renamed));
  }
  if (failures_ > 0) text += tr("、失敗 %1 件").arg(Count(failures_));
  if (warnings_ > 0) text += tr("、警告 %1 件").arg(Count(warnings_));
  // What the run left undone, and how to take back what it did.
  if (n.subdirsNotProcessed > 0) {
    text += tr("。処理していないサブディレクトリ %1 個 (「下位ディレクトリも処理する」で処理します)")
                .arg(Count(n.subdirsNotProcessed));
  }
  if (phase_ != Phase::kListed && aborted && n.renamed > 0 && !copying_) {
    text += tr("。復元で元に戻せます");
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
  if ((failures_ > 0 || warnings_ > 0 || n.subdirsNotProcessed > 0) && !engine_->blocked()) {
    // The summary also closes the list, next to the lines it counts.
    list_->AddText(text.toStdString(), ResultListModel::LineKind::kSummary);
    list_->Flush();
  }
}

// A planned rename below the target: the old path and the new name, which
// the rename gives in the same directory.
void CReplaceDialog::OnPreview(std::string_view oldPath, std::string_view newPath) {
  std::string shown(BelowTarget(oldPath, searched_));
  shown += " -> ";
  shown += newPath.substr(newPath.rfind('/') + 1);
  list_->AddLine(shown);
}

void CReplaceDialog::OnSearchRestart(const CodePage& page) {
  // The names are read again with the page found: what the list held was
  // read with another.
  list_->Reset();
  failures_ = warnings_ = 0;
  blockedTexts_.clear();
  shownPage_ = page;
  list_->SetCodePage(page);
}

void CReplaceDialog::OnReport(Kind kind, const Report& report) {
  const std::string text = ReportWording(report, shownPage_).toStdString();
  if (kind == Kind::kBlocked) {
    blockedTexts_.push_back(text);
    ++failures_;
    list_->AddText(text, ResultListModel::LineKind::kFailure);
  } else if (kind == Kind::kWarning) {
    ++warnings_;
    list_->AddText(text, ResultListModel::LineKind::kWarning);
  } else {
    ++failures_;
    list_->AddText(text, ResultListModel::LineKind::kFailure);
  }
}

}  // namespace rnmap
