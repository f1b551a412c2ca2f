// The main dialog and its handlers.
#include "app/main_dialog.h"

#include <QAction>
#include <QActionGroup>
#include <QLabel>
#include <QMenu>
#include <QSettings>

#include "app/about_dialog.h"
#include "replace/replace_dialog.h"
#include "res/resource.h"
#include "res/strings.h"
#include "restore/restore_dialog.h"

namespace rnmap {
namespace {

// The code page chosen in the menu, kept in the desktop's configuration
// directory (~/.config/rnmap95/rnmap95.conf).
constexpr const char* kCodePageKey = "codepage";

QSettings Settings() { return QSettings(QStringLiteral("rnmap95"), QStringLiteral("rnmap95")); }

}  // namespace

CodePage StartingCodePage() {
  const QString kept = Settings().value(QLatin1String(kCodePageKey)).toString();
  if (!kept.isEmpty()) {
    if (std::optional<CodePage> cp = CodePage::FromName(kept.toStdString())) return *cp;
  }
  return CodePage::FromLocale();
}

CMainDialog::CMainDialog(FileSystem& fs, CCmdTarget* route, QWidget* parent)
    : CDialog(IDD_MAIN, parent),
      m_hIcon(QStringLiteral(":/rnmap95/rnmap95.png")),
      fs_(fs),
      m_codePage(StartingCodePage()) {
  setObjectName(QStringLiteral("IDD_MAIN"));
  SetCommandRoute(route);
  // The main dialog blocks no other window: help stays usable beside it.
  setWindowModality(Qt::WindowModal);
}

CMainDialog::~CMainDialog() = default;

std::span<const MessageMapEntry> CMainDialog::GetMessageMap() const {
  static const MessageMapEntry kMap[] = {
      OnCommandEntry(IDC_REPLACE, BN_CLICKED, &CMainDialog::OnReplace),
      OnCommandEntry(IDC_RESTORE, BN_CLICKED, &CMainDialog::OnRestore),
  };
  return kMap;
}

bool CMainDialog::OnInitDialog() {
  CDialog::OnInitDialog();
  QMenu* menu = GetSystemMenu();

  // The code pages, chosen before a run; a submenu, so the menu still ends
  // with the version entry.
  QMenu* pages = menu->addMenu(tr("文字コード(&K)"));
  pages->setObjectName(QStringLiteral("codePageMenu"));
  auto* group = new QActionGroup(pages);
  const std::span<const OfferedCodePage> kOffered = OfferedCodePages();
  for (size_t i = 0; i < std::size(kOffered); ++i) {
    QAction* action = pages->addAction(CodePageLabel(kOffered[i]));
    const int command = kCodePageCommandBase + 0x10 * static_cast<int>(i);
    action->setData(command);
    action->setCheckable(true);
    group->addAction(action);
    connect(action, &QAction::triggered, this, [this, command] { OnSysCommand(command); });
  }

  const std::string about = LoadResourceString(IDS_ABOUTBOX);
  if (!about.empty()) {
    AppendMenuSeparator();
    AppendMenuItem(IDM_ABOUTBOX, QCoreApplication::translate("rnmap::Templates", about.c_str()));
  }
  setWindowIcon(m_hIcon);

  // The code page is shown below the commands, outside the template's
  // controls.
  codePageText_ = AddStatusText(QRect(13, 84, 166, 9));
  ShowCodePage();
  return true;
}

void CMainDialog::SetCodePage(const CodePage& page) {
  m_codePage = page;
  Settings().setValue(QLatin1String(kCodePageKey), QString::fromStdString(page.Name()));
  ShowCodePage();
}

void CMainDialog::ShowCodePage() {
  const std::string name = m_codePage.Name();
  if (codePageText_ != nullptr) {
    codePageText_->setText(tr("文字コード: %1").arg(LabelOf(m_codePage)));
  }
  // Check the menu entry of the page in use, if it is one of those offered.
  if (QMenu* pages = GetSystemMenu()->findChild<QMenu*>(QStringLiteral("codePageMenu"))) {
    for (QAction* action : pages->actions()) {
      const size_t i = static_cast<size_t>((action->data().toInt() - kCodePageCommandBase) / 0x10);
      std::optional<CodePage> offered = CodePage::FromName(OfferedCodePages()[i].name);
      action->setChecked(offered && offered->Name() == name);
    }
  }
}

void CMainDialog::OnSysCommand(int id) {
  if ((id & 0xFFF0) == IDM_ABOUTBOX) {
    ShowAbout();
    return;
  }
  const int page = ((id & 0xFFF0) - kCodePageCommandBase) / 0x10;
  const std::span<const OfferedCodePage> kOffered = OfferedCodePages();
  if (id >= kCodePageCommandBase && page >= 0 && page < static_cast<int>(std::size(kOffered))) {
    if (std::optional<CodePage> cp = CodePage::FromName(kOffered[page].name)) SetCodePage(*cp);
    return;
  }
  CDialog::OnSysCommand(id);
}

void CMainDialog::OnLButtonDblClk(QPoint) { ShowAbout(); }

void CMainDialog::ShowAbout() {
  CAboutDialog dlg;
  dlg.DoModal();
}

void CMainDialog::OnReplace() {
  CReplaceDialog dlg(fs_, m_codePage, this);
  dlg.DoModal();
}

void CMainDialog::OnRestore() {
  CRestoreDialog dlg(fs_, m_codePage, this);
  dlg.DoModal();
}

}  // namespace rnmap
