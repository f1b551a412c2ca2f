// The dialogs' wording of the reports: every kind is worded from its own
// fields in both faces, and a call that failed names its operation in the
// face's language, as it names the reason.
#include "platform/ui/report_wording.h"

#include <gtest/gtest.h>

#include <QLocale>
#include <QRegularExpression>
#include <cerrno>
#include <string>
#include <tuple>
#include <vector>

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
  const report::RenameFailed r{.status =
                                   Status::FromErrno(op, "/1/___00001", EACCES, "/1/___00002")};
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

// Every field of a kind with a value of its own: names that no wording
// holds by itself ("n1", "n2"...), a call refused, counts above one, a
// record made below the target (which names its directory).
struct Filler {
  int next = 1;
  void operator()(std::string& s) { s = "n" + std::to_string(next++); }
  void operator()(Status& s) {
    s = Status::FromErrno("rename", "n" + std::to_string(next++), EACCES);
  }
  void operator()(bool& b) { b = false; }
  void operator()(ClashWith& with) { with = kClashRecordName; }
  void operator()(uint64_t& n) { n = static_cast<uint64_t>(++next); }
};

struct Filled {
  const char* kind;
  Report report;
};

std::vector<Filled> EveryKindFilled() {
  std::vector<Filled> all;
  auto add = [&all](const char* name, auto kind) {
    Filler fill;
    std::apply([&fill](auto&... f) { (fill(f), ...); }, kind.Fields());
    all.push_back({name, kind});
  };
#define RNMAP_ADD_KIND(Kind) add(#Kind, report::Kind{});
  RNMAP_REPORT_KINDS(RNMAP_ADD_KIND)
#undef RNMAP_ADD_KIND
  return all;
}

bool HasJapanese(const QString& s) {
  static const QRegularExpression kJapanese(
      QStringLiteral("[\\x{3040}-\\x{30ff}\\x{4e00}-\\x{9fff}]"));
  return kJapanese.match(s).hasMatch();
}

TEST(ReportWordingTest, EveryKindShowsItsPlaceAndHasAnEnglishFace) {
  const CodePage utf8(CodePage::Kind::kUtf8);
  for (const auto& [kind, r] : EveryKindFilled()) {
    SCOPED_TRACE(kind);
    const QString japanese = ReportWording(r, utf8);
    // A target given as a link is the one the user typed above the list; a
    // volume's name is about the volume, not the image; a rename refused
    // names its paths through the call that failed, as does a copy that
    // stopped.
    if (r.IsOneOf<report::TargetIsLink, report::ToVolumeInvalid, report::DirChanged,
                  report::NewNameTaken, report::CopyBrokeOff>()) {
      EXPECT_FALSE(japanese.isEmpty());
      continue;
    }
    const std::string place = ReportPlace(r);
    EXPECT_TRUE(japanese.contains(QString::fromStdString(place)))
        << place << " not in " << japanese.toStdString();
  }

  // A text changed in the source and not in the translation falls back to
  // the Japanese in the English face.
  InstallTranslations(QLocale(QLocale::English, QLocale::UnitedStates));
  for (const auto& [kind, r] : EveryKindFilled()) {
    SCOPED_TRACE(kind);
    const QString english = ReportWording(r, utf8);
    EXPECT_FALSE(english.isEmpty());
    EXPECT_FALSE(HasJapanese(english)) << english.toStdString();
  }
  InstallTranslations(QLocale(QLocale::Japanese, QLocale::Japan));
}

// The kinds whose wording depends on a field's value beyond showing it.
TEST(ReportWordingTest, AFieldChoosesTheWording) {
  const Status refused = Status::FromErrno("create", "d/___RNMAP.INF", EACCES);
  const struct {
    const char* what;
    Report report;
    const char* shown;
    const char* absent = nullptr;
  } kCases[] = {
      {"record not made at the target", report::RecordNotCreated{"d", refused, true},
       "何も名前を変えていません"},
      {"record not made below", report::RecordNotCreated{"d", refused, false},
       "'d' の中は名前を変えず記録もしていません"},
      {"write failed, line taken back", report::RecordWriteFailed{"a.txt", refused, 0},
       "'a.txt' の名前を変えず、置き換えを中止しました", "行の一部"},
      {"write failed, part of a line left", report::RecordWriteFailed{"a.txt", refused, ENOSPC},
       "行の一部が残っているかもしれません (ディスクの空きがありません)"},
      {"record place taken by a file", report::RecordPlaceTaken{"___RNMAP.INF", "f", 1},
       "ファイルです (前の置き換えの"},
      {"record place taken by a linked file", report::RecordPlaceTaken{"___RNMAP.INF", "f", 3},
       "ハードリンクが 3 個ある"},
      {"record place taken by a directory", report::RecordPlaceTaken{"___RNMAP.INF", "d", 1},
       "ディレクトリです。移動してください"},
      {"one record below", report::RecordBelow{"s/___RNMAP.INF", "f", 1}, "情報ファイルです。"},
      {"records below", report::RecordBelow{"s/___RNMAP.INF", "f", 4}, "(4 個のうちの 1 つ)"},
      {"clash with the record's name",
       report::NameClashReplaced{"___rnmap.inf", kClashRecordNameCase},
       "'___rnmap.inf' は情報ファイルの名前と大文字小文字だけが違います"},
      {"clash with an earlier name", report::NameClashReplaced{"A.txt", kClashEarlierName},
       "'A.txt' は前の名前と大文字小文字だけが違います"},
      {"old name taken", report::OldNameTaken{"d/___00001.TXT", "d/Long Name.txt"},
       "d/___00001.TXT -> d/Long Name.txt: 元の名前"},
      {"mode not set back", report::ModeNotSetBack{"d", refused, 040755},
       "属性を 0755 に戻せません"},
      {"link left out of an image", report::ToImageNotFileOrDir{"l1", "l"}, "シンボリックリンクは"},
      {"fifo left out of an image", report::ToImageNotFileOrDir{"p1", "p"},
       "ファイルでもディレクトリでもありません"},
      {"image not written, writer's reason", report::ToImageNotWritten{"x.iso", "no room", refused},
       "イメージを書けません: no room。"},
      {"image not written, a call refused", report::ToImageNotWritten{"x.iso", "", refused},
       "イメージを書けません: 作成 'd/___RNMAP.INF': アクセスが拒否されました"},
      {"target missing", report::TargetUnseen{"/t", Status::FromErrno("open", "/t", ENOENT)},
       "対象ディレクトリ '/t' は存在しません"},
      {"target refused", report::TargetUnseen{"/t", refused},
       "対象ディレクトリ '/t' を開けません: アクセスが拒否されました"},
      {"image entry without a name", report::CopyImageEntryUnreadable{"x.iso", "", "bad"},
       "イメージの項目を読み飛ばしました (bad)"},
      {"image entry with a name", report::CopyImageEntryUnreadable{"x.iso", "A", "bad"},
       "イメージの項目 'A' を読み飛ばしました (bad)"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    const QString text = ReportWording(c.report, CodePage(CodePage::Kind::kUtf8));
    EXPECT_TRUE(text.contains(QString::fromUtf8(c.shown))) << text.toStdString();
    if (c.absent != nullptr) {
      EXPECT_FALSE(text.contains(QString::fromUtf8(c.absent))) << text.toStdString();
    }
  }
}

}  // namespace
}  // namespace rnmap
