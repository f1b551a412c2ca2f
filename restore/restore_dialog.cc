// The restore dialog: its handlers, button states, progress and reports.
#include "restore/restore_dialog.h"

#include <QLabel>
#include <QListView>
#include <exception>

#include "platform/ui/report_wording.h"
#include "platform/ui/result_list_view.h"
#include "platform/ui/work_loop.h"
#include "res/resource.h"

namespace rnmap {
namespace {

constexpr int kProgressMillis = 100;
// The report list lies below the template's area; the dialog grows by this
// much (dialog units) when the first report arrives.
constexpr int kReportTop = 101;
constexpr int kReportHeight = 52;

QString Count(uint64_t n) { return FormatCount(n); }

}  // namespace

CRestoreDialog::CRestoreDialog(FileSystem& fs, const CodePage& page, QWidget* parent)
    : CDialog(IDD_RESTORE, parent),
      engine_(std::make_unique<CRestoreEngine>(fs, static_cast<RestoreSink&>(*this))),
      codepage_(page) {
  setObjectName(QStringLiteral("IDD_RESTORE"));
  SetRunFlag(&m_bRunning);
  // The dialog opens exactly as its template says; these two lie outside it.
  MakeResizable();
  status_ = AddStatusText(QRect(13, 90, 170, 9));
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
  };
  return kMap;
}

ResultListModel* CRestoreDialog::reports() const {
  return static_cast<ResultListModel*>(reportView_->model());
}

void CRestoreDialog::OnChangeTargetDir() {
  EnableWindow(IDC_START, !GetWindowText(IDC_TARGET_DIR).isEmpty());
}

void CRestoreDialog::OnDropFiles(const std::vector<std::string>& paths) {
  SetPathText(IDC_TARGET_DIR, paths.front(), codepage_);
}

void CRestoreDialog::OnBrowse() { BrowseForDirectory(IDC_TARGET_DIR, codepage_); }

std::string CRestoreDialog::TargetBytes() const { return PathBytes(IDC_TARGET_DIR); }

void CRestoreDialog::OnExecute() {
  EnableWindow(IDC_CLOSE, false);
  ShowWindow(IDC_START, SW_HIDE);
  ShowWindow(IDC_ABORT, SW_SHOW);
  // The chooser is modal: opened during the run it would hold the run up.
  EnableWindow(IDC_BROWSE, false);

  RestoreOptions options;
  options.m_bSubdirs = IsDlgButtonChecked(IDC_SUBDIRS) == BST_CHECKED ? 1 : 0;
  options.m_bDeleteInfo = IsDlgButtonChecked(IDC_DELETE_INFO) == BST_CHECKED ? 1 : 0;
  options.codepage = codepage_;
  options.detect = 1;

  failures_ = warnings_ = 0;
  workEnded_ = false;
  sinceProgress_.start();
  try {
    engine_->Begin(TargetBytes(), options);
    ShowProgress();
    RunWorkLoop(
        m_bRunning,
        [this] {
          const int more = engine_->Step();
          if (more == 0) workEnded_ = true;
          return more;
        },
        [this](long count) { return OnIdle(count); });
  } catch (const std::exception& e) {
    m_bRunning = 0;
    OnReport(Kind::kFailure, {.id = ReportId::kRunStopped, .other = e.what()});
  }
  // The listings still open are closed, also after a stop or a failure.
  engine_->End();

  EnableWindow(IDC_CLOSE, true);
  EnableWindow(IDC_BROWSE, true);
  EnableWindow(IDC_START, false);
  ShowWindow(IDC_ABORT, SW_HIDE);
  ShowWindow(IDC_START, SW_SHOW);
  ShowSummary(!workEnded_);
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
  if (stopped) text += tr("。残りは記録にあり、もう一度実行すると続きを復元します");
  status_->setText(text);
  if (failures_ > 0 || warnings_ > 0) {
    reports()->AddLine(text.toStdString(), ResultListModel::LineKind::kSummary);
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

void CRestoreDialog::OnRestored(std::string_view, std::string_view) {}

void CRestoreDialog::OnReport(Kind kind, const Report& report) {
  const std::string text = ReportWording(report, codepage_).toStdString();
  if (kind == Kind::kWarning) {
    ++warnings_;
    reports()->AddText(text, ResultListModel::LineKind::kWarning);
  } else {
    ++failures_;
    reports()->AddText(text, ResultListModel::LineKind::kFailure);
  }
}

}  // namespace rnmap
