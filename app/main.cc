// rnmap95: the dialog program. Creates the one real file system and hands it
// to the application, which shows the main dialog until it is closed.
#include <QApplication>
#include <QTimer>
#include <memory>

#include "app/rename_app.h"
#include "platform/file_system.h"
#include "platform/ui/dialog.h"

int main(int argc, char** argv) {
  rnmap::PrepareToolkit();
  QApplication qapp(argc, argv);
  // Japanese in a Japanese locale, English in every other one.
  rnmap::InstallTranslations(QLocale::system());
  std::unique_ptr<rnmap::FileSystem> fs = rnmap::NewPosixFileSystem();
  rnmap::CRenameApp app(*fs);
  // The dialogs run inside the application's loop, so that a request to quit
  // the application (the session ending, QCoreApplication::quit) reaches it.
  QTimer::singleShot(0, [&app] {
    app.InitInstance();
    QCoreApplication::exit(0);
  });
  return qapp.exec();
}
