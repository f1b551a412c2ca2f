// The restore dialog: its handlers, button states, progress and reports.
#include "restore/restore_dialog.h"

#include <QLabel>
#include <QListView>
#include <exception>

#include "naming/names.h"
#include "platform/ui/report_wording.h"
#include "platform/ui/result_list_view.h"
#include "platform/ui/work_loop.h"
#include "res/resource.h"
#include "restore/restore_target.h"

namespace rnmap {
namespace {

constexpr int kProgressMillis = 100;
// The report list lies below the template's area; the dialog grows by this
// much (dialog units) when the first report arrives.
constexpr int kReportTop = 151;
constexpr int kReportHeight = 52;

QString Count(uint64_t n) { return FormatCount(n); }

// The part of `path` below `base` (the whole path when it is not below it).
std::string_view BelowBase(std::string_view path, std::string_view base) {
  if (path.size() <= base.size() || path.compare(0, base.size(), base) != 0) return path;
  if (!base.empty() && base.back() == '/') return path.substr(base.size());
  return path[base.size()] == '/' ? path.substr(base.size() + 1) : path;
}

// An image is known by its suffix: a dropped file of another kind is a
// target like any other (and restores nothing).
bool IsImageName(const std::string& path) {
  constexpr std::string_view kSuffix = ".iso";
  return path.size() > kSuffix.size() &&
         FoldEqual(std::string_view(path).substr(path.size() - kSuffix.size()), kSuffix);
}

}  // namespace

CRestoreDialog::CRestoreDialog(FileSystem& fs, const CodePage& page, QWidget* parent)
    : CDialog(IDD_RESTORE, parent),
      fs_(fs),
      engine_(std::make_unique<CRestoreEngine>(fs, static_cast<RestoreSink&>(*this))),
      codepage_(page) {
  setObjectName(QStringLiteral("IDD_RESTORE"));
  SetRunFlag(&m_bRunning);
  // The dialog opens exactly as its template says; these two lie outside it.
  MakeResizable();
  status_ = AddStatusText(QRect(13, 140, 170, 9));
  status_->setText(tr("文字コード: %1").arg(CodePageLabel(codepage_)));
  reportView_ = new ResultListView(this);
  reportView_->setObjectName(QStringLiteral("reports"));
  auto* model = new ResultListModel(reportView_);
  model->SetCodePage(codepage_);
  reportView_->setModel(model);
  reportView_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  reportView_->setGeometry(
      MapDialogRect(QRect(7, kReportTop, 173, kReportHeight - 6), baseUnits()));
  reportView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  reportView_->setTextElideMode(Qt::ElideNone);
  // A larger dialog gives the room to the reports, under the controls.
  Anchor(reportView_, kGrowWidth | kGrowHeight,
         MapDialogRect(QRect(0, 0, dialogTemplate().cx, kReportTop + kReportHeight), baseUnits())
             .size());
  Anchor(status_, kGrowWidth);
  reportView_->hide();
}

CRestoreDialog::~CRestoreDialog() = default;

std::span<const MessageMapEntry> CRestoreDialog::GetMessageMap() const {
  static const MessageMapEntry kMap[] = {
      OnCommandEntry(IDC_TARGET_DIR, EN_CHANGE, &CRestoreDialog::OnChangeTargetDir),
      OnCommandEntry(IDC_START, BN_CLICKED, &CRestoreDialog::OnExecute),
      OnCommandEntry(IDC_ABORT, BN_CLICKED, &CRestoreDialog::OnAbort),
      OnCommandEntry(IDC_CLOSE, BN_CLICKED, &CRestoreDialog::OnCloseButton),
      OnCommandEntry(IDC_BROWSE, BN_CLICKED, &CRestoreDialog::OnBrowse),
      OnCommandEntry(IDC_COPY_TO, EN_CHANGE, &CRestoreDialog::OnChangeCopyTo),
      OnCommandEntry(IDC_BROWSE_COPY, BN_CLICKED, &CRestoreDialog::OnBrowseCopy),
      OnCommandEntry(IDC_BROWSE_IMAGE, BN_CLICKED, &CRestoreDialog::OnBrowseImage),
  };
  return kMap;
}

ResultListModel* CRestoreDialog::reports() const {
  return static_cast<ResultListModel*>(reportView_->model());
}

void CRestoreDialog::OnChangeTargetDir() {
  EnableWindow(IDC_START, !GetWindowText(IDC_TARGET_DIR).isEmpty());
}

// A copy restores the whole tree: while the field names one, the
// subdirectory box says so and cannot be changed; emptied, it says again
// what the user had chosen.
void CRestoreDialog::OnChangeCopyTo() {
  // Another copy is another run: it may start, as after a change of the
  // target.
  OnChangeTargetDir();
  const bool copy = !GetWindowText(IDC_COPY_TO).isEmpty();
  if (copy && subdirsBeforeCopy_ < 0) {
    subdirsBeforeCopy_ = IsDlgButtonChecked(IDC_SUBDIRS);
    deleteBeforeCopy_ = IsDlgButtonChecked(IDC_DELETE_INFO);
    recodeBeforeCopy_ = IsDlgButtonChecked(IDC_RECODE_UTF8);
    CheckDlgButton(IDC_SUBDIRS, BST_CHECKED);
    EnableWindow(IDC_SUBDIRS, false);
    CheckDlgButton(IDC_DELETE_INFO, BST_CHECKED);
    if (CodePage::FromLocale().kind() == CodePage::Kind::kUtf8) {
      CheckDlgButton(IDC_RECODE_UTF8, BST_CHECKED);
    }
  } else if (!copy && subdirsBeforeCopy_ >= 0) {
    CheckDlgButton(IDC_SUBDIRS, subdirsBeforeCopy_);
    CheckDlgButton(IDC_DELETE_INFO, deleteBeforeCopy_);
    CheckDlgButton(IDC_RECODE_UTF8, recodeBeforeCopy_);
    subdirsBeforeCopy_ = deleteBeforeCopy_ = recodeBeforeCopy_ = -1;
    EnableWindow(IDC_SUBDIRS, true);
  }
}

void CRestoreDialog::OnOK() {
  if (m_bRunning) return;
  if (GetDlgItem(IDC_START)->isVisible() && GetDlgItem(IDC_START)->isEnabled()) OnExecute();
}

void CRestoreDialog::OnDropFiles(const std::vector<std::string>& paths) {
  const std::string& first = paths.front();
  SetPathText(IDC_TARGET_DIR, first, codepage_);
  // An image cannot be restored where it is: the copy is turned on, into a
  // new directory beside it unless the user named one already.
  FileStatus st;
  if (!IsImageName(first) || !fs_.GetStatus(first, &st).ok() || !st.is_file) return;
  if (CopyToBytes().empty()) {
    const std::string dir = ProposeCopyDir(first);
    if (!dir.empty()) SetPathText(IDC_COPY_TO, dir, codepage_);
  }
  GetDlgItem(IDC_COPY_TO)->setFocus();
}

std::string CRestoreDialog::ProposeCopyDir(const std::string& image) const {
  const std::string stem = image.substr(0, image.size() - 4);
  FileStatus st;
  for (int n = 1; n < 100; ++n) {
    const std::string dir = n == 1 ? stem : stem + "-" + std::to_string(n);
    if (fs_.GetStatus(dir, &st).IsNotFound()) return dir;
  }
  return {};
}

void CRestoreDialog::OnBrowse() { BrowseForDirectory(IDC_TARGET_DIR, codepage_); }

void CRestoreDialog::OnBrowseCopy() { BrowseForDirectory(IDC_COPY_TO, codepage_); }

// An image is restored into a copy, as a dropped one is.
void CRestoreDialog::OnBrowseImage() {
  if (!BrowseForImage(IDC_TARGET_DIR, codepage_)) return;
  OnDropFiles({TargetBytes()});
}

std::string CRestoreDialog::TargetBytes() const { return PathBytes(IDC_TARGET_DIR); }

std::string CRestoreDialog::CopyToBytes() const { return PathBytes(IDC_COPY_TO); }

template <typename Engine>
void CRestoreDialog::Run(Engine& engine) {
  RunWorkLoop(
      m_bRunning,
      [this, &engine] {
        const int more = engine.Step();
        if (more == 0) workEnded_ = true;
        return more;
      },
      [this](long count) { return OnIdle(count); });
}

void CRestoreDialog::ExecuteCopy(const RestoreOptions& options) {
  copyEngine_ = std::make_unique<CCopyRestoreEngine>(fs_, static_cast<RestoreSink&>(*this));
  CopyRestoreOptions copy;
  copy.source = TargetBytes();
  copy.dest = CopyToBytes();
  copy.restore = options;
  copy.restore.m_bSubdirs = 1;
  if (!copyEngine_->Begin(copy)) return;
  ShowProgress();
  Run(*copyEngine_);
}

void CRestoreDialog::OnExecute() {
  // A target that cannot be restored leaves the dialog as it was, saying
  // why. Copied, the target may be an image: the copy judges its source.
  Report why;
  FileStatus st;
  const bool copied = !CopyToBytes().empty();
  if ((!copied || fs_.GetStatus(TargetBytes(), &st).IsNotFound()) &&
      !CheckRestoreTarget(fs_, TargetBytes(), &why)) {
    status_->setText(ReportWording(why, codepage_));
    return;
  }
  EnableWindow(IDC_CLOSE, false);
  ShowWindow(IDC_START, SW_HIDE);
  ShowWindow(IDC_ABORT, SW_SHOW);
  // The chooser is modal: opened during the run it would hold the run up.
  EnableWindow(IDC_BROWSE, false);
  EnableWindow(IDC_BROWSE_COPY, false);
  EnableWindow(IDC_BROWSE_IMAGE, false);

  RestoreOptions options;
  options.m_bSubdirs = IsDlgButtonChecked(IDC_SUBDIRS) == BST_CHECKED ? 1 : 0;
  options.m_bDeleteInfo = IsDlgButtonChecked(IDC_DELETE_INFO) == BST_CHECKED ? 1 : 0;
  options.codepage = codepage_;
  options.detect = 1;
  if (IsDlgButtonChecked(IDC_RECODE_UTF8) == BST_CHECKED) {
    options.recode = CodePage(CodePage::Kind::kUtf8);
  }

  written_ = options.recode;
  failures_ = warnings_ = 0;
  workEnded_ = false;
  copying_ = !CopyToBytes().empty();
  listedBase_ = copying_ ? CopyToBytes() : TargetBytes();
  sinceProgress_.start();
  try {
    if (copying_) {
      ExecuteCopy(options);
    } else {
      engine_->Begin(TargetBytes(), options);
      ShowProgress();
      Run(*engine_);
    }
  } catch (const std::exception& e) {
    m_bRunning = 0;
    OnReport(Kind::kFailure, report::RunStopped{.what = e.what()});
  }
  // The listings still open are closed, a file copied in part removed,
  // also after a stop or a failure.
  if (copying_) {
    if (copyEngine_) copyEngine_->End();
  } else {
    engine_->End();
  }

  EnableWindow(IDC_CLOSE, true);
  EnableWindow(IDC_BROWSE, true);
  EnableWindow(IDC_BROWSE_COPY, true);
  EnableWindow(IDC_BROWSE_IMAGE, true);
  EnableWindow(IDC_START, false);
  ShowWindow(IDC_ABORT, SW_HIDE);
  ShowWindow(IDC_START, SW_SHOW);
  if (copying_) {
    ShowCopySummary(!workEnded_);
  } else {
    ShowSummary(!workEnded_);
  }
  EndIfRequested();
}

void CRestoreDialog::OnAbort() { m_bRunning = 0; }

void CRestoreDialog::OnCloseButton() { EndDialog(0); }

bool CRestoreDialog::OnIdle(long count) {
  if (count == 0 && sinceProgress_.elapsed() >= kProgressMillis) {
    sinceProgress_.restart();
    ShowProgress();
  }
  return false;
}

void CRestoreDialog::ShowProgress() {
  if (copying_ && copyEngine_) {
    const CCopyRestoreEngine::Counts& n = copyEngine_->counts();
    QString text;
    switch (copyEngine_->phase()) {
      case CCopyRestoreEngine::Phase::kNone:
      case CCopyRestoreEngine::Phase::kIndex:
      case CCopyRestoreEngine::Phase::kCount:
        text = tr("コピーの準備中…");
        break;
      case CCopyRestoreEngine::Phase::kCopy:
        text = n.totalBytes > 0 ? tr("コピー中… %1 / %2 バイト (%3 ファイル)")
                                      .arg(Count(n.copy.bytes), Count(n.totalBytes),
                                           Count(n.copy.files))
                                : tr("コピー中… %1 バイト (%2 ファイル)")
                                      .arg(Count(n.copy.bytes), Count(n.copy.files));
        break;
      case CCopyRestoreEngine::Phase::kRestore:
        text = tr("復元中… %1 件を復元 (情報ファイル %2 個)")
                   .arg(Count(n.restore.restored), Count(n.restore.infoFilesRead));
        break;
      case CCopyRestoreEngine::Phase::kFinish:
      case CCopyRestoreEngine::Phase::kDone:
        text = tr("仕上げ中… %1 件を復元").arg(Count(n.restore.restored));
        break;
    }
    status_->setText(text);
    ShowReports();
    return;
  }
  const CRestoreEngine::Counts& n = engine_->counts();
  // The records are found during the walk: their lines so far are no
  // total, so none is shown.
  status_->setText(tr("復元中… %1 件を復元 (情報ファイル %2 個)")
                       .arg(Count(n.restored), Count(n.infoFilesRead)));
  ShowReports();
}

void CRestoreDialog::ShowSummary(bool stopped) {
  const CRestoreEngine::Counts& n = engine_->counts();
  QString text =
      (stopped ? tr("復元中止: %1 件を復元") : tr("復元終了: %1 件を復元")).arg(Count(n.restored));
  if (n.alreadyRestored > 0) text += tr("、変更なし %1 件").arg(Count(n.alreadyRestored));
  if (failures_ > 0) text += tr("、失敗 %1 件").arg(Count(failures_));
  if (warnings_ > 0) text += tr("、警告 %1 件").arg(Count(warnings_));
  // What a stopped run leaves is still in the records: another run goes on
  // from there.
  if (stopped) text += tr("。残りは情報ファイルにあり、もう一度実行すると続きを復元します");
  // Left out by choice, not failed.
  const bool below = n.recordsBelow > 0 && !n.nothingFound;
  if (below) {
    text += tr("。処理していない下位ディレクトリの情報ファイル %1 個 (「下位ディレクトリも処理する」で処理します)")
                .arg(Count(n.recordsBelow));
  }
  status_->setText(text);
  if (failures_ > 0 || warnings_ > 0 || below) {
    reports()->AddText(text.toStdString(), ResultListModel::LineKind::kSummary);
  }
  ShowReports();
}

void CRestoreDialog::ShowCopySummary(bool stopped) {
  using Phase = CCopyRestoreEngine::Phase;
  QString text;
  if (!copyEngine_ || copyEngine_->phase() == Phase::kNone || copyEngine_->refusedToStart()) {
    // Refused before anything was written: the reports say why.
    text = tr("コピーできません");
    if (failures_ > 0) text += tr("、失敗 %1 件").arg(Count(failures_));
  } else {
    const CCopyRestoreEngine::Counts& n = copyEngine_->counts();
    const Phase phase = copyEngine_->phase();
    const bool copyEnded =
        n.copyBrokeOff ||
        (stopped && (phase == Phase::kIndex || phase == Phase::kCount || phase == Phase::kCopy));
    if (copyEnded) {
      text = (n.copyBrokeOff ? tr("コピー失敗: %1 ファイルをコピー")
                             : tr("コピー中止: %1 ファイルをコピー"))
                 .arg(Count(n.copy.files));
    } else {
      // Stopped while finishing, the names are all given: only the
      // conversion of the names no record covers and the directories'
      // times are left.
      const bool restoreStopped = stopped && phase == Phase::kRestore;
      text = (restoreStopped ? tr("復元中止: %1 件を復元") : tr("復元終了: %1 件を復元"))
                 .arg(Count(n.restore.restored));
      text += tr("、%1 ファイルをコピー").arg(Count(n.copy.files));
      if (n.finish.recoded > 0) text += tr("、UTF-8 に変換 %1 件").arg(Count(n.finish.recoded));
      if (stopped && !restoreStopped) text += tr("、仕上げは中止");
      stopped = restoreStopped;
    }
    if (failures_ > 0) text += tr("、失敗 %1 件").arg(Count(failures_));
    if (warnings_ > 0) text += tr("、警告 %1 件").arg(Count(warnings_));
    // What the copy holds keeps its records: a restore of the copy in
    // place gives it the names still missing.
    if ((copyEnded || stopped) && phase != Phase::kIndex) {
      text += tr("。コピー先には情報ファイルがあり、コピー先を復元すると続きを復元します");
    }
  }
  status_->setText(text);
  if (failures_ > 0 || warnings_ > 0) {
    reports()->AddText(text.toStdString(), ResultListModel::LineKind::kSummary);
  }
  ShowReports();
}

void CRestoreDialog::ShowReports() {
  reports()->Flush();
  if (reports()->rowCount() == 0 || !reportView_->isHidden()) return;
  // The first report: the dialog grows to show the list under its controls.
  const QSize grown =
      MapDialogRect(QRect(0, 0, dialogTemplate().cx, kReportTop + kReportHeight), baseUnits())
          .size();
  setMinimumSize(grown);
  resize(width(), std::max(height(), grown.height()));
  LayOutAnchored();
  reportView_->show();
}

// Each name given back, below the directory restored: the name it had and
// the one it has again.
void CRestoreDialog::OnRestored(std::string_view fromPath, std::string_view toPath) {
  std::string line(BelowBase(fromPath, listedBase_));
  line += " -> ";
  line += toPath.substr(toPath.rfind('/') + 1);
  if (written_) {
    reports()->AddText(DecodeMixedForDisplay(line, codepage_, *written_),
                       ResultListModel::LineKind::kNormal);
  } else {
    reports()->AddLine(line);
  }
}

void CRestoreDialog::OnReport(Kind kind, const Report& report) {
  const std::string text = ReportWording(report, codepage_, written_ ? &*written_ : nullptr).toStdString();
  if (kind == Kind::kWarning) {
    ++warnings_;
    reports()->AddText(text, ResultListModel::LineKind::kWarning);
  } else {
    ++failures_;
    reports()->AddText(text, ResultListModel::LineKind::kFailure);
  }
}

}  // namespace rnmap
