// rnmap95_screenshots: renders the four dialogs, and the replace dialog after
// a search over a small sample tree, to PNG files for the documentation.
// Runs on any Qt platform; `make screenshots` uses the offscreen one.
#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>
#include <string>

#include "app/about_dialog.h"
#include "app/main_dialog.h"
#include "platform/file_system.h"
#include "platform/ui/dialog.h"
#include "replace/replace_dialog.h"
#include "res/resource.h"
#include "restore/restore_dialog.h"

namespace {

bool Save(QWidget& w, const QString& dir, const char* name) {
  w.show();
  QCoreApplication::processEvents();
  const QString path = dir + "/" + name;
  if (!w.grab().save(path)) {
    std::fprintf(stderr, "cannot write %s\n", path.toLocal8Bit().constData());
    return false;
  }
  std::printf("%s\n", path.toLocal8Bit().constData());
  return true;
}

bool MakeSampleTree(const QString& root) {
  QDir dir(root);
  const char* files[] = {"LONGNAME1.TXT", "報告書 2026年版.doc",   "photo.jpeg",           "README",
                         "Makefile.bak",  "デジカメ/IMG_0001.JPG", "デジカメ/集合写真.jpg"};
  if (!dir.mkpath(QString::fromUtf8("デジカメ"))) return false;
  for (const char* f : files) {
    QFile file(dir.filePath(QString::fromUtf8(f)));
    if (!file.open(QIODevice::WriteOnly)) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  rnmap::PrepareToolkit();
  QApplication app(argc, argv);
  const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
  QDir().mkpath(out);
  std::unique_ptr<rnmap::FileSystem> fs = rnmap::NewPosixFileSystem();
  const rnmap::CodePage utf8(rnmap::CodePage::Kind::kUtf8);
  bool ok = true;

  rnmap::CMainDialog main(*fs, nullptr);
  main.Create();
  ok = Save(main, out, "main.png") && ok;

  rnmap::CAboutDialog about;
  about.Create();
  ok = Save(about, out, "about.png") && ok;

  rnmap::CRestoreDialog restore(*fs, utf8, &main);
  restore.Create();
  ok = Save(restore, out, "restore.png") && ok;

  rnmap::CReplaceDialog replace(*fs, utf8, &main);
  replace.Create();
  ok = Save(replace, out, "replace.png") && ok;

  // A short root, so the preview lines fit the list.
  QTemporaryDir temp(QStringLiteral("/tmp/rn-XXXXXX"));
  const QString root = temp.path();
  if (!temp.isValid() || !MakeSampleTree(root)) {
    std::fprintf(stderr, "cannot make the sample tree\n");
    return 1;
  }
  rnmap::CReplaceDialog searched(*fs, utf8, &main);
  searched.Create();
  searched.show();
  searched.CheckDlgButton(rnmap::IDC_SUBDIRS, rnmap::BST_CHECKED);
  searched.SetWindowText(rnmap::IDC_TARGET_DIR, root);
  static_cast<QAbstractButton*>(searched.GetDlgItem(rnmap::IDC_START))->click();
  ok = Save(searched, out, "replace-searched.png") && ok;
  return ok ? 0 : 1;
}
