// The application object.
#include "app/rename_app.h"

#include <QApplication>
#include <QCoreApplication>
#include <QIcon>
#include <QTextBrowser>
#include <QUrl>

#include "app/main_dialog.h"
#include "naming/names.h"
#include "record/record_name.h"
#include "replace/replace_dialog.h"
#include "res/resource.h"
#include "restore/restore_dialog.h"

namespace rnmap {

CRenameApp::CRenameApp(FileSystem& fs) : fs_(fs) {}

CRenameApp::~CRenameApp() = default;

bool CRenameApp::InitInstance() {
  // Passing `this` as the route brings commands the dialog does not map, such as help, to
  // OnCmdMsg.
  CMainDialog dlg(fs_, this);
  QApplication::setWindowIcon(dlg.icon());
  m_pMainWnd = &dlg;
  dlg.DoModal();
  // Cleared before `dlg` goes out of scope, so the pointer never outlives the dialog.
  m_pMainWnd = nullptr;
  // The help window goes with the main dialog.
  CloseHelp();
  return false;
}

bool CRenameApp::IsForRestore(FileSystem& fs, const std::string& path) {
  FileStatus st;
  // A path whose status cannot be read counts as not for restore, so OpenFor shows the
  // replacement.
  if (!fs.GetStatus(path, &st).ok()) return false;
  if (st.is_file) {
    constexpr std::string_view kSuffix = ".iso";
    // The strict comparison keeps substr in range and rejects a path that is nothing but the
    // suffix. For "disc.iso", 8 > 4 and the last four characters are compared.
    return path.size() > kSuffix.size() &&
           FoldEqual(std::string_view(path).substr(path.size() - kSuffix.size()), kSuffix);
  }
  if (!st.is_dir) return false;
  // A record as this tool writes it, or as a disc gives it back.
  for (std::string_view name : {kInfoFileName, std::string_view("___rnmap.inf"),
                                std::string_view("___RNMAP.INF;1")}) {
    FileStatus record;
    // A directory bearing a record's name does not count.
    if (fs.GetStatus(JoinPath(path, std::string(name)), &record).ok() && record.is_file) {
      return true;
    }
  }
  return false;
}

void CRenameApp::OpenFor(const std::string& path) {
  // Read from the settings, as there is no main dialog here to supply the page.
  const CodePage page = StartingCodePage();
  if (IsForRestore(fs_, path)) {
    CRestoreDialog dlg(fs_, page, nullptr);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/rnmap95/rnmap95.png")));
    // Create comes before Prefill, which needs the controls to exist.
    dlg.Create();
    dlg.Prefill(path);
    dlg.DoModal();
  } else {
    CReplaceDialog dlg(fs_, page, nullptr);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/rnmap95/rnmap95.png")));
    dlg.Create();
    dlg.Prefill(path);
    dlg.DoModal();
  }
}

bool CRenameApp::OnCmdMsg(int id, int code) {
  if (id == ID_HELP && code == BN_CLICKED) {
    OnHelp();
    return true;
  }
  // False tells the caller that the command was not handled.
  return false;
}

void CRenameApp::OnHelp() {
  // Made on first use and then kept, so the page's language is settled at that moment.
  if (!help_) {
    help_ = std::make_unique<QTextBrowser>();
    help_->setObjectName(QStringLiteral("help"));
    help_->setWindowTitle(QCoreApplication::translate("rnmap::CRenameApp", "RNMAP95 ヘルプ"));
    help_->setOpenExternalLinks(false);
    // The help page in the dialogs' language.
    help_->setSource(QUrl(UiLanguage() == QLatin1String("ja")
                              ? QStringLiteral("qrc:/rnmap95/help.html")
                              : QStringLiteral("qrc:/rnmap95/help_en.html")));
    help_->resize(560, 520);
  }
  help_->show();
  help_->raise();
  help_->activateWindow();
}

void CRenameApp::CloseHelp() {
  // Closing only hides the window. The object stays, so helpWindow() remains valid and OnHelp can
  // show it again.
  if (help_) help_->close();
}

}  // namespace rnmap
