// rnmap95_screenshots: renders the four dialogs, the replace dialog after a
// search over a small sample tree and over a tree of Shift-JIS names, and
// the restore dialog after a restore of
// an old disc's tree into a copy, to PNG files for the documentation, in
// Japanese and in English.
// Runs on any Qt platform; `make screenshots` uses the offscreen one.
#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QPixmap>
#include <QTemporaryDir>
#include <cstdio>
#include <filesystem>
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

// Directories and files named in Shift-JIS (ソフト, 表示: second bytes 0x5C).
bool MakeShiftJisTree(const QString& root) {
  const std::string base = QFile::encodeName(root).toStdString();
  const std::string soft = base + "/\x83\x5C\x83\x74\x83\x67";
  const std::string show = base + "/\x95\x5C\x8E\xA6";
  // Made from the names' bytes: no text codec may touch them.
  std::error_code error;
  std::filesystem::create_directories(soft, error);
  if (error) return false;
  std::filesystem::create_directories(show, error);
  if (error) return false;
  for (const std::string& f : {soft + "/readme first.txt", show + "/\x95\x5C\x8E\xA6.txt"}) {
    std::FILE* file = std::fopen(f.c_str(), "w");
    if (file == nullptr) return false;
    std::fclose(file);
  }
  return true;
}

// An old disc's tree: replaced names, and a record in Shift-JIS with a line
// that names nothing on the disc.
bool MakeOldDiscTree(const QString& root) {
  QDir dir(root);
  if (!dir.mkpath(QStringLiteral("___00001"))) return false;
  const char* files[] = {"___00001/___00002.JPG", "___00003.TXT"};
  for (const char* f : files) {
    QFile file(dir.filePath(QString::fromUtf8(f)));
    if (!file.open(QIODevice::WriteOnly)) return false;
  }
  QFile record(dir.filePath(QStringLiteral("___RNMAP.INF")));
  if (!record.open(QIODevice::WriteOnly)) return false;
  // 旅行, 旅行\京都の夜.JPG, 日記.TXT, 地図.BMP in Shift-JIS.
  const char kRecord[] =
      "\x97\xb7\x8d\x73\t___00001\r\n"
      "\x97\xb7\x8d\x73\\\x8b\x9e\x93\x73\x82\xcc\x96\xe9.JPG\t\x97\xb7\x8d\x73\\___00002.JPG\r\n"
      "\x93\xfa\x8b\x4c.TXT\t___00003.TXT\r\n"
      "\x92\x6e\x90\x7d.BMP\t___00004.BMP\r\n";
  return record.write(kRecord, sizeof kRecord - 1) == static_cast<qint64>(sizeof kRecord - 1);
}

// Renders every dialog in the language of `locale` into `out`, with the
// file names' suffix `suffix` ("" for Japanese, "-en" for English).
bool RenderAll(const QString& out, const QLocale& locale, const char* suffix) {
  rnmap::InstallTranslations(locale);
  std::unique_ptr<rnmap::FileSystem> fs = rnmap::NewPosixFileSystem();
  const rnmap::CodePage utf8(rnmap::CodePage::Kind::kUtf8);
  auto name = [suffix](const char* base) { return std::string(base) + suffix + ".png"; };
  bool ok = true;

  rnmap::CMainDialog main(*fs, nullptr);
  main.Create();
  ok = Save(main, out, name("main").c_str()) && ok;

  rnmap::CAboutDialog about;
  about.Create();
  ok = Save(about, out, name("about").c_str()) && ok;

  rnmap::CRestoreDialog restore(*fs, utf8, &main);
  restore.Create();
  ok = Save(restore, out, name("restore").c_str()) && ok;

  rnmap::CReplaceDialog replace(*fs, utf8, &main);
  replace.Create();
  ok = Save(replace, out, name("replace").c_str()) && ok;

  // A short root, so the preview lines fit the list.
  QTemporaryDir temp(QStringLiteral("/tmp/rn-XXXXXX"));
  const QString root = temp.path();
  if (!temp.isValid() || !MakeSampleTree(root)) {
    std::fprintf(stderr, "cannot make the sample tree\n");
    return false;
  }
  rnmap::CReplaceDialog searched(*fs, utf8, &main);
  searched.Create();
  searched.show();
  searched.CheckDlgButton(rnmap::IDC_SUBDIRS, rnmap::BST_CHECKED);
  searched.SetWindowText(rnmap::IDC_TARGET_DIR, root);
  static_cast<QAbstractButton*>(searched.GetDlgItem(rnmap::IDC_START))->click();
  ok = Save(searched, out, name("replace-searched").c_str()) && ok;

  // A tree of Shift-JIS names searched in a UTF-8 session: the page is
  // found and shown.
  const QString sjis = root + "/sjis";
  if (!MakeShiftJisTree(sjis)) {
    std::fprintf(stderr, "cannot make the Shift-JIS tree\n");
    return false;
  }
  rnmap::CReplaceDialog found(*fs, utf8, &main);
  found.Create();
  found.show();
  found.CheckDlgButton(rnmap::IDC_SUBDIRS, rnmap::BST_CHECKED);
  found.SetWindowText(rnmap::IDC_TARGET_DIR, sjis);
  static_cast<QAbstractButton*>(found.GetDlgItem(rnmap::IDC_START))->click();
  ok = Save(found, out, name("replace-found").c_str()) && ok;

  const QString disc = root + "/disc";
  if (!MakeOldDiscTree(disc)) {
    std::fprintf(stderr, "cannot make the old disc's tree\n");
    return false;
  }
  rnmap::CRestoreDialog copied(*fs, rnmap::CodePage(rnmap::CodePage::Kind::kShiftJis), &main);
  copied.Create();
  copied.show();
  copied.SetWindowText(rnmap::IDC_TARGET_DIR, disc);
  copied.SetWindowText(rnmap::IDC_COPY_TO, root + "/copy");
  copied.CheckDlgButton(rnmap::IDC_RECODE_UTF8, rnmap::BST_CHECKED);
  copied.CheckDlgButton(rnmap::IDC_DELETE_INFO, rnmap::BST_CHECKED);
  static_cast<QAbstractButton*>(copied.GetDlgItem(rnmap::IDC_START))->click();
  // Wide enough for the reports' lines to be read whole.
  copied.resize(copied.width() * 2, copied.height());
  ok = Save(copied, out, name("restore-copied").c_str()) && ok;
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  rnmap::PrepareToolkit();
  // The settings of whoever runs this stay untouched: the code page shown is
  // the default one.
  QTemporaryDir config;
  qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
  QApplication app(argc, argv);
  const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
  QDir().mkpath(out);
  bool ok = RenderAll(out, QLocale(QLocale::Japanese, QLocale::Japan), "");
  ok = RenderAll(out, QLocale(QLocale::English, QLocale::UnitedStates), "-en") && ok;
  return ok ? 0 : 1;
}
