// rnmap95: the dialog program. Answers --help and --version on standard
// output without opening a window; otherwise creates the one real file
// system and hands it to the application, which shows the main dialog (or,
// for a path given, the dialog that fits it) until it is closed.
#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "app/rename_app.h"
#include "platform/file_system.h"
#include "platform/ui/dialog.h"
#include "res/version.h"

namespace {

constexpr const char* kUsage =
    "usage: rnmap95 [PATH]\n"
    "\n"
    "The dialogs of RNMAP95: replace the names of a tree by short plain names\n"
    "(\"___00001.TXT\") that fit 8.3 and ISO 9660 media, and restore them later.\n"
    "\n"
    "  PATH       open the dialog that fits it, with PATH filled in: the restore\n"
    "             for a tree with a record (___RNMAP.INF) or a disc image (.iso),\n"
    "             the replacement otherwise\n"
    "  --help     print this help and exit\n"
    "  --version  print the version and exit\n"
    "\n"
    "The same work from a terminal: rnmap --help.\n";

}  // namespace

int main(int argc, char** argv) {
  // Answered before the toolkit starts: they need no display.
  for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kUsage, stdout);
      return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("rnmap95 %s\n", rnmap::kVersionString);
      return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
    }
  }
  rnmap::PrepareToolkit();
  QApplication qapp(argc, argv);
  // What the toolkit left of the arguments: one path, or none.
  std::string path;
  bool optionsEnd = false;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (!optionsEnd && std::strcmp(a, "--") == 0) {
      optionsEnd = true;
    } else if (!optionsEnd && a[0] == '-' && a[1] != '\0') {
      std::fprintf(stderr, "rnmap95: unknown option '%s' (see rnmap95 --help)\n", a);
      return 2;
    } else if (!path.empty()) {
      std::fputs("rnmap95: one path at most (see rnmap95 --help)\n", stderr);
      return 2;
    } else if (a[0] == '\0') {
      std::fputs("rnmap95: the path is empty\n", stderr);
      return 2;
    } else {
      path = a;
    }
  }
  // Japanese in a Japanese locale, English in every other one.
  rnmap::InstallTranslations(QLocale::system());
  std::unique_ptr<rnmap::FileSystem> fs = rnmap::NewPosixFileSystem();
  rnmap::CRenameApp app(*fs);
  // The dialogs run inside the application's loop, so that a request to quit
  // the application (the session ending, QCoreApplication::quit) reaches it.
  QTimer::singleShot(0, [&app, &path] {
    if (path.empty()) {
      app.InitInstance();
    } else {
      app.OpenFor(path);
    }
    QCoreApplication::exit(0);
  });
  return qapp.exec();
}
