// The main dialog: the two commands of the tool (replace, restore), help and
// exit, the version dialog from the system menu or a double click on the
// background, and the choice of the code page the next run uses.
#pragma once

#include <QCoreApplication>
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

// The code page the dialogs start with: the one last chosen in the main
// dialog's menu, else the locale's.
CodePage StartingCodePage();

class CMainDialog : public CDialog {
  Q_DECLARE_TR_FUNCTIONS(rnmap::CMainDialog)

 public:
  // `fs` must outlive the dialog; it is handed to every replace and restore
  // dialog. Commands the dialog does not handle (help) go to `route`.
  CMainDialog(FileSystem& fs, CCmdTarget* route, QWidget* parent = nullptr);
  ~CMainDialog() override;

  // The code page the next replace or restore dialog works with: the one
  // last chosen in the system menu (kept between starts), else the
  // locale's.
  const CodePage& codePage() const { return m_codePage; }
  // Uses `page` from now on, and keeps it for the next start.
  void SetCodePage(const CodePage& page);
  // How the label and the menu name `page` ("Shift_JIS (932)"); the run
  // dialogs name it the same way (CodePageLabel).
  static QString LabelOf(const CodePage& page) { return CodePageLabel(page); }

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

}  // namespace rnmap
