// The dialogs' wording of a call that failed: the operation is named in the
// face's language, as the reason is.
#include "platform/ui/report_wording.h"

#include <gtest/gtest.h>

#include <QLocale>
#include <QRegularExpression>
#include <cerrno>
#include <string>

#include "platform/ui/dialog.h"

namespace rnmap {
namespace {

// Every operation the file systems name when a call fails.
constexpr const char* kOperations[] = {"open",     "read",     "write", "create",  "remove",
                                       "rename",   "stat",     "mkdir", "opendir", "readdir",
                                       "readlink", "symlink",  "link",  "lock",    "chmod",
                                       "utime",    "truncate", "close", "add"};

QString Worded(const char* op) {
  // Paths without Latin letters: any word left in the text is the wording's.
  const Report r{.id = ReportId::kRenameFailed,
                 .status = Status::FromErrno(op, "/1/___00001", EACCES, "/1/___00002")};
  return ReportWording(r, CodePage(CodePage::Kind::kUtf8));
}

TEST(ReportWordingTest, TheOperationIsNamedInTheFacesLanguage) {
  const QRegularExpression latinWord(QStringLiteral("[A-Za-z]{2,}"));
  for (const char* op : kOperations) {
    SCOPED_TRACE(op);
    const QString japanese = Worded(op);
    EXPECT_FALSE(latinWord.match(japanese).hasMatch()) << japanese.toStdString();
    EXPECT_TRUE(japanese.contains(QStringLiteral("'/1/___00001' -> '/1/___00002'")))
        << japanese.toStdString();
  }
  EXPECT_EQ(
      Worded("rename").toStdString(),
      "名前を変えていません: 名前の変更 '/1/___00001' -> '/1/___00002': アクセスが拒否されました");

  // The English face keeps the words the command line uses.
  InstallTranslations(QLocale(QLocale::English, QLocale::UnitedStates));
  const std::string english = Worded("rename").toStdString();
  InstallTranslations(QLocale(QLocale::Japanese, QLocale::Japan));
  EXPECT_NE(english.find("rename '/1/___00001' -> '/1/___00002': "), std::string::npos) << english;
}

}  // namespace
}  // namespace rnmap
