// The application object.
#include "app/rename_app.h"

#include <QApplication>
#include <QCoreApplication>
#include <QIcon>
#include <QTextBrowser>
#include <QUrl>

#include "app/main_dialog.h"
#include "res/resource.h"

namespace rnmap {

CRenameApp::CRenameApp(FileSystem& fs) : fs_(fs) {}

CRenameApp::~CRenameApp() = default;

bool CRenameApp::InitInstance() {
  CMainDialog dlg(fs_, this);
  QApplication::setWindowIcon(dlg.icon());
  m_pMainWnd = &dlg;
  dlg.DoModal();
  m_pMainWnd = nullptr;
  // The help window goes with the main dialog.
  CloseHelp();
  return false;
}

bool CRenameApp::OnCmdMsg(int id, int code) {
  if (id == ID_HELP && code == BN_CLICKED) {
    OnHelp();
    return true;
  }
  return false;
}

void CRenameApp::OnHelp() {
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
  if (help_) help_->close();
}

}  // namespace rnmap
