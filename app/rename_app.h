// The application object: shows the main dialog modally, and handles help.
#pragma once

#include <memory>
#include <string>

#include "platform/file_system.h"
#include "platform/ui/dialog.h"

class QTextBrowser;

namespace rnmap {

class CMainDialog;

class CRenameApp : public CCmdTarget {
 public:
  // `fs` must outlive the application; a QApplication must exist.
  explicit CRenameApp(FileSystem& fs);
  ~CRenameApp() override;

  // Shows the main dialog modally and returns false once it has closed, so
  // the program ends.
  bool InitInstance();
  // Shows the dialog that fits `path` (raw bytes), filled in with it: the
  // restore for a tree with a record at its top or a disc image, the
  // replacement otherwise. Returns once it has closed.
  void OpenFor(const std::string& path);
  // Whether `path` is one the restore dialog is for.
  static bool IsForRestore(FileSystem& fs, const std::string& path);

  // The command the main dialog does not handle: ID_HELP opens the help.
  bool OnCmdMsg(int id, int code) override;

  // Opens (or raises) the help window with the bundled help page.
  void OnHelp();
  // Closes the help window, if it is open.
  void CloseHelp();
  // The help window, or nullptr before help was first asked for.
  QTextBrowser* helpWindow() const { return help_.get(); }

  // The main dialog while InitInstance shows it, else nullptr.
  CMainDialog* m_pMainWnd = nullptr;

 private:
  FileSystem& fs_;
  std::unique_ptr<QTextBrowser> help_;
};

}  // namespace rnmap
