// The main dialog: the two commands of the tool (replace, restore), help and
// exit, the version dialog from the system menu or a double click on the
// background, and the choice of the code page the next run uses.
#pragma once

#include <QIcon>
#include <span>

#include "naming/codepage.h"
#include "platform/file_system.h"
#include "platform/ui/dialog.h"

class QLabel;

namespace rnmap {

// System-menu commands that choose a code page: kCodePageCommandBase + 0x10 *
// i for the i-th page offered (the low four bits stay free, as for every
// system command).
inline constexpr int kCodePageCommandBase = 0x0100;

class CMainDialog : public CDialog {
 public:
  // `fs` must outlive the dialog; it is handed to every replace and restore
  // dialog. Commands the dialog does not handle (help) go to `route`.
  CMainDialog(FileSystem& fs, CCmdTarget* route, QWidget* parent = nullptr);
  ~CMainDialog() override;

  // The code page the next replace or restore dialog works with: the
  // locale's until another one is chosen in the system menu.
  const CodePage& codePage() const { return m_codePage; }
  void SetCodePage(const CodePage& page);

  void OnSysCommand(int id) override;

  // Handlers (public so that tests can name them; the message map calls them).
  void OnReplace();
  void OnRestore();

  const QIcon& icon() const { return m_hIcon; }

 protected:
  std::span<const MessageMapEntry> GetMessageMap() const override;
  bool OnInitDialog() override;
  void OnLButtonDblClk(QPoint) override;

 private:
  void ShowAbout();
  void ShowCodePage();

  QIcon m_hIcon;
  FileSystem& fs_;
  CodePage m_codePage;
  QLabel* codePageText_ = nullptr;
};

// The code pages offered in the system menu, with the names shown there.
struct OfferedCodePage {
  const char* name;   // for CodePage::FromName
  const char* label;  // shown in the menu
};
std::span<const OfferedCodePage> OfferedCodePages();

}  // namespace rnmap
