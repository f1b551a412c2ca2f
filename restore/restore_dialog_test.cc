// Widget tests of the restore dialog on real trees: the button states of
// every moment, the start rule, drops, stop during a run, Esc during a run,
// and the failures the engine reports.
#include "restore/restore_dialog.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QListView>
#include <QMimeData>
#include <QTest>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "testing/test_tree.h"
#include "platform/ui/gui_test_util.h"
#include "res/resource.h"

namespace rnmap {
namespace {

constexpr std::initializer_list<int> kControls = {IDC_TARGET_DIR, IDC_DELETE_INFO, IDC_SUBDIRS,
                                                  IDC_START,      IDC_ABORT,       IDC_CLOSE};

std::vector<ResultListModel::LineKind> KindsOf(const ResultListModel& m) {
  std::vector<ResultListModel::LineKind> kinds;
  for (size_t i = 0; i < m.lineCount(); ++i) kinds.push_back(m.LineKindAt(i));
  return kinds;
}

size_t FirstFailure(const ResultListModel& m) {
  for (size_t i = 0; i < m.lineCount(); ++i) {
    if (m.LineKindAt(i) == ResultListModel::LineKind::kFailure) return i;
  }
  return m.lineCount();
}

class RestoreDialogTest : public ::testing::Test {
 protected:
  RestoreDialogTest() : real_(NewPosixFileSystem()), fs_(real_.get()) {}

  std::unique_ptr<CRestoreDialog> Open() {
    auto dlg = std::make_unique<CRestoreDialog>(fs_, CodePage(CodePage::Kind::kUtf8), nullptr);
    dlg->Create();
    dlg->show();
    return dlg;
  }
  static void Type(CRestoreDialog& dlg, const std::string& text) {
    QTest::keyClicks(dlg.GetDlgItem(IDC_TARGET_DIR), QString::fromStdString(text));
  }
  static void Click(CRestoreDialog& dlg, int id) {
    QTest::mouseClick(dlg.GetDlgItem(id), Qt::LeftButton);
  }
  // A replaced tree: n files ___0000k.TXT recorded as LONGNAMEk.TXT.
  void MakeReplacedTree(int n) {
    std::string record;
    for (int k = 1; k <= n; ++k) {
      const std::string now = "___0000" + std::to_string(k) + ".TXT";
      tree_.Add({now});
      record += "LONGNAME" + std::to_string(k) + ".TXT\t" + now + "\r\n";
    }
    tree_.Write("___RNMAP.INF", record);
  }
  size_t Restored() const {
    size_t n = 0;
    for (const std::string& e : tree_.Snapshot()) n += e.rfind("LONGNAME", 0) == 0 ? 1 : 0;
    return n;
  }

  TestTree tree_;
  std::unique_ptr<FileSystem> real_;
  HookedFileSystem fs_;
};

TEST_F(RestoreDialogTest, ButtonStatesOfEveryMoment) {
  MakeReplacedTree(3);
  auto dlg = Open();
  EXPECT_EQ(ControlStates(*dlg, kControls), "1000:VE 1019:VE 1001:VE 1003:VD 1017:HE 1011:VE");
  EXPECT_EQ(dlg->IsDlgButtonChecked(IDC_SUBDIRS), BST_UNCHECKED);
  EXPECT_EQ(dlg->IsDlgButtonChecked(IDC_DELETE_INFO), BST_UNCHECKED);
  Type(*dlg, tree_.root());
  EXPECT_EQ(ControlStates(*dlg, kControls), "1000:VE 1019:VE 1001:VE 1003:VE 1017:HE 1011:VE");

  std::string during, browseDuring;
  fs_.onRename = [&](int n) {
    if (n == 1) during = ControlStates(*dlg, kControls);
    if (n == 1) browseDuring = ControlStates(*dlg, {IDC_BROWSE});
  };
  Click(*dlg, IDC_START);
  // The field and the options stay usable during the run; the modal
  // chooser does not.
  EXPECT_EQ(during, "1000:VE 1019:VE 1001:VE 1003:HE 1017:VE 1011:VD");
  EXPECT_EQ(browseDuring, "1022:VD");
  EXPECT_EQ(ControlStates(*dlg, {IDC_BROWSE}), "1022:VE");
  EXPECT_EQ(ControlStates(*dlg, kControls), "1000:VE 1019:VE 1001:VE 1003:VD 1017:HE 1011:VE");
  EXPECT_EQ(Restored(), 3u);
  // The records are found as the walk goes: no total is claimed.
  const QString status = dlg->findChild<QLabel*>("status")->text();
  EXPECT_TRUE(status.startsWith(QString::fromUtf8("復元終了: 3 件を復元"))) << status.toStdString();
  EXPECT_FALSE(status.contains('/')) << status.toStdString();
  // The start button comes back when the field changes again.
  Type(*dlg, "/");
  EXPECT_TRUE(dlg->GetDlgItem(IDC_START)->isEnabled());
  dlg->setResult(-1);
  Click(*dlg, IDC_CLOSE);
  EXPECT_EQ(dlg->result(), 0);
  EXPECT_FALSE(dlg->isVisible());
}

TEST_F(RestoreDialogTest, StartRuleIsTheFieldNotBeingEmptyBlanksIncluded) {
  auto dlg = Open();
  QWidget* start = dlg->GetDlgItem(IDC_START);
  Type(*dlg, " ");
  EXPECT_TRUE(start->isEnabled());
  QTest::keyClick(dlg->GetDlgItem(IDC_TARGET_DIR), Qt::Key_Backspace);
  EXPECT_FALSE(start->isEnabled());
}

TEST_F(RestoreDialogTest, DropTakesTheFirstItemAndAFileRestoresNothing) {
  MakeReplacedTree(1);
  tree_.Add({"plain.file"});
  auto dlg = Open();
  QMimeData mime;
  mime.setData("text/uri-list", QByteArray("file://") + tree_.Path("plain.file").c_str() +
                                    "\r\nfile://" + tree_.root().c_str() + "\r\n");
  QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(dlg.get(), &enter);
  QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(dlg.get(), &drop);
  EXPECT_EQ(dlg->TargetBytes(), tree_.Path("plain.file"));
  EXPECT_TRUE(dlg->GetDlgItem(IDC_START)->isEnabled());
  const std::vector<std::string> before = tree_.Snapshot();
  Click(*dlg, IDC_START);
  EXPECT_EQ(tree_.Snapshot(), before);
  // Refused as a mistyped target is: the dialog stays as it was, saying why.
  EXPECT_EQ(ControlStates(*dlg, kControls), "1000:VE 1019:VE 1001:VE 1003:VE 1017:HE 1011:VE");
  EXPECT_TRUE(dlg->findChild<QLabel*>("status")->text().contains(
      QString::fromUtf8("はディレクトリではありません")));
}

TEST_F(RestoreDialogTest, StopEndsTheRunAfterTheCurrentEntry) {
  MakeReplacedTree(5);
  auto dlg = Open();
  Type(*dlg, tree_.root());
  fs_.onRename = [&](int n) {
    if (n == 2) PostClick(dlg.get(), IDC_ABORT);
  };
  Click(*dlg, IDC_START);
  EXPECT_EQ(fs_.renames, 2);
  EXPECT_EQ(Restored(), 2u);
  EXPECT_EQ(ControlStates(*dlg, kControls), "1000:VE 1019:VE 1001:VE 1003:VD 1017:HE 1011:VE");
  // A stopped run says what it did, and that the rest is still recorded.
  const QString status = dlg->findChild<QLabel*>("status")->text();
  EXPECT_TRUE(status.startsWith(QString::fromUtf8("復元中止: 2 件を復元"))) << status.toStdString();
  EXPECT_TRUE(status.contains(QString::fromUtf8("残りは情報ファイルにあり"))) << status.toStdString();
}

TEST_F(RestoreDialogTest, EscapeDuringARunStopsItThenEndsTheDialog) {
  MakeReplacedTree(4);
  auto dlg = Open();
  Type(*dlg, tree_.root());
  fs_.onRename = [&](int n) {
    if (n == 1) {
      QMetaObject::invokeMethod(
          dlg.get(), [d = dlg.get()] { QTest::keyClick(d, Qt::Key_Escape); }, Qt::QueuedConnection);
    }
  };
  dlg->setResult(-1);
  Click(*dlg, IDC_START);
  EXPECT_EQ(fs_.renames, 1);
  EXPECT_FALSE(dlg->isVisible());
  EXPECT_EQ(dlg->result(), 2);
  EXPECT_EQ(dlg->m_bRunning, 0);
}

TEST_F(RestoreDialogTest, FailuresAreShownUnderTheControlsAndSummarised) {
  MakeReplacedTree(3);
  fs_.AddRule({FsOp::kRename, EACCES, 2, ""});
  auto dlg = Open();
  const QSize before = dlg->size();
  EXPECT_TRUE(dlg->findChild<QListView*>("reports")->isHidden());
  Type(*dlg, tree_.root());
  Click(*dlg, IDC_START);
  EXPECT_EQ(Restored(), 2u);
  ResultListModel* reports = dlg->reports();
  EXPECT_EQ(KindsOf(*reports), (std::vector<ResultListModel::LineKind>{
                                   ResultListModel::LineKind::kNormal,
                                   ResultListModel::LineKind::kFailure,
                                   ResultListModel::LineKind::kNormal,
                                   ResultListModel::LineKind::kSummary}));
  EXPECT_FALSE(dlg->findChild<QListView*>("reports")->isHidden());
  EXPECT_GT(dlg->size().height(), before.height());
  EXPECT_TRUE(dlg->findChild<QLabel*>("status")->text().contains("失敗 1 件"));
  EXPECT_EQ(ControlStates(*dlg, kControls), "1000:VE 1019:VE 1001:VE 1003:VD 1017:HE 1011:VE");
  // The template's controls did not move.
  EXPECT_EQ(dlg->GetDlgItem(IDC_CLOSE)->geometry(),
            MapDialogRect(QRect(102, 123, 50, 14), dlg->baseUnits()));
}

// The engine's reports are worded in the UI language, the names in them
// decoded: no English sentence in the Japanese dialog, and natural English
// in the English one.
TEST_F(RestoreDialogTest, ReportsAreWordedInTheUiLanguage) {
  struct Case {
    QLocale locale;
    const char* warning;  // %1: the record
    const char* failure;  // %1, %2: the entry under its new and old name
  };
  const Case cases[] = {
      {QLocale(QLocale::Japanese, QLocale::Japan), "%1: 3 行目にタブがありません。飛ばします",
       "%1 -> %2: 名前を戻せません: アクセスが拒否されました"},
      {QLocale(QLocale::English, QLocale::UnitedStates),
       "%1: line 3 has no tab; passed over", "%1 -> %2: cannot give the old name back: permission denied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale.name().toStdString());
    InstallTranslations(c.locale);
    TestTree tree;
    HookedFileSystem fs(real_.get());
    const std::string root = tree.root();
    tree.Add({"___00001.TXT", "___00002.TXT"});
    tree.Write("___RNMAP.INF",
                "LONGNAME1.TXT\t___00001.TXT\r\n写真.TXT\t___00002.TXT\r\nno tab here\r\n");
    fs.AddRule({FsOp::kRename, EACCES, 2, ""});
    auto dlg = std::make_unique<CRestoreDialog>(fs, CodePage(CodePage::Kind::kUtf8), nullptr);
    dlg->Create();
    dlg->show();
    Type(*dlg, root);
    Click(*dlg, IDC_START);
    std::vector<QString> lines;
    for (size_t i = 0; i < dlg->reports()->lineCount(); ++i) {
      const ResultListModel::LineKind kind = dlg->reports()->LineKindAt(i);
      if (kind == ResultListModel::LineKind::kWarning ||
          kind == ResultListModel::LineKind::kFailure) {
        lines.push_back(dlg->reports()->DisplayText(i));
      }
    }
    const QString record = QString::fromStdString(root + "/___RNMAP.INF");
    const QString mark = QCoreApplication::translate("rnmap::ResultListModel",
                                                     ResultListModel::kWarningMark);
    const QString failMark = QCoreApplication::translate("rnmap::ResultListModel",
                                                         ResultListModel::kFailureMark);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], mark + QString::fromUtf8(c.warning).arg(record));
    EXPECT_EQ(lines[1], failMark + QString::fromUtf8(c.failure)
                                       .arg(QString::fromStdString(root + "/___00002.TXT"),
                                            QString::fromStdString(root + "/写真.TXT")));
  }
  InstallTranslations(QLocale(QLocale::Japanese, QLocale::Japan));
}

// A larger dialog gives its room to the reports under the controls; the
// template's size (with the reports, once shown) is the smallest.
TEST_F(RestoreDialogTest, ResizesWithTheReportsFollowing) {
  tree_.Write("___RNMAP.INF", "a\tb\r\nno tab here\r\n");
  auto dlg = Open();
  const QSize smallest = dlg->size();
  EXPECT_EQ(dlg->minimumSize(), smallest);
  Type(*dlg, tree_.root());
  Click(*dlg, IDC_START);
  auto* reports = dlg->findChild<QListView*>("reports");
  ASSERT_TRUE(reports->isVisible());
  const QSize grown = dlg->size();
  EXPECT_GT(grown.height(), smallest.height());
  const QRect before = reports->geometry();
  dlg->resize(grown + QSize(120, 80));
  EXPECT_EQ(reports->geometry(), before.adjusted(0, 0, 120, 80));
  // The buttons stay where the template puts them.
  EXPECT_EQ(dlg->GetDlgItem(IDC_START)->geometry().topLeft(),
            MapDialogRect(QRect(31, 124, 50, 14), dlg->baseUnits()).topLeft());
  dlg->resize(10, 10);
  EXPECT_EQ(dlg->size(), grown);
}

// The browse button puts the chosen directory into the field, as a drop does.
TEST_F(RestoreDialogTest, BrowseChoosesTheTarget) {
  MakeReplacedTree(2);
  static QString chosen;
  chosen = QString::fromStdString(tree_.root());
  SetDirectoryChooser([](QWidget*, const QString&) { return chosen; });
  auto dlg = Open();
  Click(*dlg, IDC_BROWSE);
  SetDirectoryChooser(nullptr);
  EXPECT_EQ(dlg->TargetBytes(), tree_.root());
  EXPECT_TRUE(dlg->GetDlgItem(IDC_START)->isEnabled());
  Click(*dlg, IDC_START);
  EXPECT_EQ(Restored(), 2u);
}

// Every run says when there is nothing to restore, the second as the first.
TEST_F(RestoreDialogTest, EveryRunSaysWhenThereIsNoRecord) {
  tree_.Add({"plain.txt"});
  auto dlg = Open();
  Type(*dlg, tree_.root());
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    Click(*dlg, IDC_START);
    EXPECT_TRUE(dlg->engine().counts().nothingFound);
    EXPECT_TRUE(dlg->findChild<QLabel*>("status")->text().contains(QString::fromUtf8("失敗 1 件")))
        << dlg->findChild<QLabel*>("status")->text().toStdString();
    Type(*dlg, "/");
    QTest::keyClick(dlg->GetDlgItem(IDC_TARGET_DIR), Qt::Key_Backspace);
  }
}

// A tree that must not be written (a disc) restored into a copy: the tree
// stays as it is, the copy gets the names of every record of the tree,
// converted to UTF-8 when asked, and keeps the records when the box says
// not to delete them.
TEST_F(RestoreDialogTest, CopyLeavesTheTargetAndGivesTheCopyItsNames) {
  const std::string sjis = "\x8e\xca\x90\x5e.TXT";  // 写真.TXT in Shift-JIS
  struct Case {
    const char* name;
    CodePage::Kind page;
    bool recode, deleteInfo;
    std::string oldName, expected;
  };
  const Case cases[] = {
      {"as recorded", CodePage::Kind::kUtf8, false, false, "LONGNAME1.TXT", "LONGNAME1.TXT"},
      {"Shift-JIS kept", CodePage::Kind::kShiftJis, false, true, sjis, sjis},
      {"Shift-JIS to UTF-8", CodePage::Kind::kShiftJis, true, true, sjis, "写真.TXT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestTree src, out;
    const std::string top = c.oldName + "\t___00001.TXT\r\n";
    const std::string sub = "DEEPNAME.TXT\t___00001.TXT\r\n";
    src.Add({"___00001.TXT=one", "SUB/", "SUB/___00001.TXT=two"});
    src.Write("___RNMAP.INF", top);
    src.Write("SUB/___RNMAP.INF", sub);
    const std::vector<std::string> before = src.Snapshot();
    HookedFileSystem fs(real_.get());
    auto dlg = std::make_unique<CRestoreDialog>(fs, CodePage(c.page), nullptr);
    dlg->Create();
    dlg->show();
    Type(*dlg, src.root());
    QTest::keyClicks(dlg->GetDlgItem(IDC_COPY_TO), QString::fromStdString(out.Path("copy")));
    // A copy is always of the whole tree.
    EXPECT_EQ(ControlStates(*dlg, {IDC_SUBDIRS}), "1001:VD");
    EXPECT_EQ(dlg->IsDlgButtonChecked(IDC_SUBDIRS), BST_CHECKED);
    dlg->CheckDlgButton(IDC_RECODE_UTF8, c.recode ? BST_CHECKED : BST_UNCHECKED);
    dlg->CheckDlgButton(IDC_DELETE_INFO, c.deleteInfo ? BST_CHECKED : BST_UNCHECKED);
    std::string during;
    fs.onRename = [&](int n) {
      if (n == 1) {
        during = ControlStates(*dlg, {IDC_BROWSE, IDC_BROWSE_COPY, IDC_START, IDC_ABORT, IDC_CLOSE});
      }
    };
    Click(*dlg, IDC_START);
    EXPECT_EQ(during, "1022:VD 1024:VD 1003:HE 1017:VE 1011:VD");
    EXPECT_EQ(src.Snapshot(), before);
    std::vector<std::string> expected = {"copy/", "copy/" + c.expected + "=one", "copy/SUB/",
                                         "copy/SUB/DEEPNAME.TXT=two"};
    if (!c.deleteInfo) {
      expected.push_back("copy/SUB/___RNMAP.INF=" + sub);
      expected.push_back("copy/___RNMAP.INF=" + top);
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(out.Snapshot(), expected);
    const QString status = dlg->findChild<QLabel*>("status")->text();
    EXPECT_TRUE(status.startsWith(QString::fromUtf8("復元終了: 2 件を復元、4 ファイルをコピー")))
        << status.toStdString();
    // What was restored is listed below the copy, and nothing else.
    ResultListModel* list = dlg->reports();
    ASSERT_EQ(list->lineCount(), 2u);
    EXPECT_EQ(list->DisplayText(0), QString::fromStdString("___00001.TXT -> ") +
                                        QString::fromStdString(DecodeForDisplay(
                                            c.expected, c.recode ? CodePage() : CodePage(c.page))));
    EXPECT_EQ(list->DisplayText(1), "SUB/___00001.TXT -> DEEPNAME.TXT");
    EXPECT_EQ(ControlStates(*dlg, {IDC_BROWSE, IDC_BROWSE_COPY, IDC_START, IDC_ABORT, IDC_CLOSE}),
              "1022:VE 1024:VE 1003:VD 1017:HE 1011:VE");
    // Another copy may start at once; emptied, the field gives the
    // subdirectory box back as the user left it.
    QTest::keyClicks(dlg->GetDlgItem(IDC_COPY_TO), "2");
    EXPECT_TRUE(dlg->GetDlgItem(IDC_START)->isEnabled());
    dlg->SetWindowText(IDC_COPY_TO, QString());
    EXPECT_EQ(ControlStates(*dlg, {IDC_SUBDIRS}), "1001:VE");
    EXPECT_EQ(dlg->IsDlgButtonChecked(IDC_SUBDIRS), BST_UNCHECKED);
  }
}

// The box converts the names of a restore in place too, and the reports
// show the converted names as they are written.
TEST_F(RestoreDialogTest, UtfEightBoxConvertsTheNamesInPlace) {
  // 写真.TXT, and 地図.BMP that the tree lacks, in Shift-JIS.
  const std::string record =
      "\x8e\xca\x90\x5e.TXT\t___00001.TXT\r\n\x92\x6e\x90\x7d.BMP\t___00004.BMP\r\n";
  tree_.Add({"___00001.TXT=one"});
  tree_.Write("___RNMAP.INF", record);
  auto dlg = std::make_unique<CRestoreDialog>(fs_, CodePage(CodePage::Kind::kShiftJis), nullptr);
  dlg->Create();
  dlg->show();
  Type(*dlg, tree_.root());
  Click(*dlg, IDC_RECODE_UTF8);
  Click(*dlg, IDC_START);
  EXPECT_EQ(tree_.Snapshot(),
            (std::vector<std::string>{"___RNMAP.INF=" + record, "写真.TXT=one"}));
  const size_t failure = FirstFailure(*dlg->reports());
  ASSERT_LT(failure, dlg->reports()->lineCount());
  EXPECT_TRUE(dlg->reports()->DisplayText(failure).contains(QString::fromUtf8("'地図.BMP'")))
      << dlg->reports()->DisplayText(failure).toStdString();
  EXPECT_EQ(dlg->reports()->DisplayText(0), QString::fromUtf8("___00001.TXT -> 写真.TXT"));
}

// An image dropped on the dialog cannot be restored where it lies: it
// becomes the target and the copy goes into a new directory beside it.
TEST_F(RestoreDialogTest, DroppedImageTurnsOnTheCopyBesideIt) {
  if (std::system("genisoimage -version >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "genisoimage not installed";
  }
  TestTree src, out;
  src.Add({"___00001.TXT=one", "___00002.TXT=two"});
  src.Write("___RNMAP.INF", "Long Name One.txt\t___00001.TXT\r\nlong-two.txt\t___00002.TXT\r\n");
  const std::string image = out.Path("disc.iso");
  ASSERT_EQ(std::system(("genisoimage -quiet -R -o '" + image + "' '" + src.root() + "'").c_str()),
            0);
  out.Add({"disc/"});  // taken: the copy goes beside it
  const std::string imageBytes = out.Read("disc.iso");
  auto dlg = Open();
  QMimeData mime;
  mime.setData("text/uri-list", QByteArray("file://") + image.c_str() + "\r\n");
  QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(dlg.get(), &enter);
  QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(dlg.get(), &drop);
  EXPECT_EQ(dlg->TargetBytes(), image);
  EXPECT_EQ(dlg->CopyToBytes(), out.Path("disc-2"));
  EXPECT_EQ(dlg->IsDlgButtonChecked(IDC_SUBDIRS), BST_CHECKED);
  Click(*dlg, IDC_START);
  EXPECT_EQ(out.Read("disc.iso"), imageBytes);
  std::vector<std::string> copy;
  for (const std::string& e : out.Snapshot()) {
    if (e.rfind("disc-2/", 0) == 0) copy.push_back(e);
  }
  // As rnmap does, the copy leaves the records out unless the box is cleared.
  EXPECT_EQ(copy, (std::vector<std::string>{"disc-2/", "disc-2/Long Name One.txt=one",
                                            "disc-2/long-two.txt=two"}));
}

// A stop while a file is copied: the file in part goes, what was copied
// stays with its records, and the summary says how to go on.
TEST_F(RestoreDialogTest, StopDuringTheCopyLeavesNoFileInPart) {
  TestTree out;
  tree_.Add({"___00001.TXT=small"});
  tree_.Write("___00002.BIN", std::string(3 << 20, 'x'));  // several chunks
  tree_.Write("___RNMAP.INF", "a.txt\t___00001.TXT\r\nbig.bin\t___00002.BIN\r\n");
  auto dlg = Open();
  Type(*dlg, tree_.root());
  QTest::keyClicks(dlg->GetDlgItem(IDC_COPY_TO), QString::fromStdString(out.Path("copy")));
  bool stopped = false;
  fs_.onNewFile = [&](const std::string& rel) {
    // The user's stop between two chunks of the big file.
    if (rel.find("___00002.BIN") != std::string::npos) {
      stopped = true;
      PostClick(dlg.get(), IDC_ABORT);
    }
  };
  Click(*dlg, IDC_START);
  ASSERT_TRUE(stopped);
  for (const std::string& e : out.Snapshot()) {
    EXPECT_NE(e.rfind("copy/___00002.BIN", 0), 0u) << "a file in part is left";
  }
  const QString status = dlg->findChild<QLabel*>("status")->text();
  EXPECT_TRUE(status.startsWith(QString::fromUtf8("コピー中止"))) << status.toStdString();
  EXPECT_TRUE(status.contains(QString::fromUtf8("コピー先には情報ファイルがあり"))) << status.toStdString();
  EXPECT_EQ(ControlStates(*dlg, kControls), "1000:VE 1019:VE 1001:VD 1003:VD 1017:HE 1011:VE");
}

// A copy that cannot start says why and writes nothing anywhere.
TEST_F(RestoreDialogTest, CopyIntoADirectoryNotEmptyIsRefused) {
  MakeReplacedTree(2);
  TestTree out;
  out.Add({"copy/", "copy/mine.txt=keep"});
  const std::vector<std::string> src = tree_.Snapshot(), dst = out.Snapshot();
  auto dlg = Open();
  Type(*dlg, tree_.root());
  QTest::keyClicks(dlg->GetDlgItem(IDC_COPY_TO), QString::fromStdString(out.Path("copy")));
  Click(*dlg, IDC_START);
  EXPECT_EQ(tree_.Snapshot(), src);
  EXPECT_EQ(out.Snapshot(), dst);
  EXPECT_EQ(dlg->findChild<QLabel*>("status")->text(), QString::fromUtf8("コピーできません、失敗 1 件"));
  ASSERT_GE(dlg->reports()->lineCount(), 1u);
  EXPECT_EQ(dlg->reports()->LineKindAt(0), ResultListModel::LineKind::kFailure);
  EXPECT_EQ(ControlStates(*dlg, kControls), "1000:VE 1019:VE 1001:VD 1003:VD 1017:HE 1011:VE");
}

// A copy takes the command line's defaults: the whole tree, the records
// left out, and (in a UTF-8 session) names made readable; emptied, the
// field gives the boxes back as the user left them.
TEST_F(RestoreDialogTest, ACopyTakesTheDefaultsOfTheCommandLine) {
  ASSERT_EQ(CodePage::FromLocale().kind(), CodePage::Kind::kUtf8);
  auto dlg = Open();
  Click(*dlg, IDC_DELETE_INFO);  // checked before: given back afterwards
  const std::initializer_list<int> kBoxes = {IDC_SUBDIRS, IDC_DELETE_INFO, IDC_RECODE_UTF8};
  auto checked = [&] {
    std::string out;
    for (int id : kBoxes) out += dlg->IsDlgButtonChecked(id) == BST_CHECKED ? '1' : '0';
    return out;
  };
  EXPECT_EQ(checked(), "010");
  QTest::keyClicks(dlg->GetDlgItem(IDC_COPY_TO), "/tmp/copy");
  EXPECT_EQ(checked(), "111");
  Click(*dlg, IDC_RECODE_UTF8);  // the user's choice stays while the copy does
  QTest::keyClicks(dlg->GetDlgItem(IDC_COPY_TO), "2");
  EXPECT_EQ(checked(), "110");
  dlg->SetWindowText(IDC_COPY_TO, QString());
  EXPECT_EQ(checked(), "010");
}

// Return starts the run when it can start; it never closes the dialog,
// during the run neither, which goes on to its end.
TEST_F(RestoreDialogTest, ReturnStartsTheRunAndNeverCloses) {
  MakeReplacedTree(3);
  auto dlg = Open();
  QWidget* field = dlg->GetDlgItem(IDC_TARGET_DIR);
  QTest::keyClick(field, Qt::Key_Return);  // nothing to start yet
  EXPECT_TRUE(dlg->isVisible());
  Type(*dlg, tree_.root());
  fs_.onRename = [&](int n) {
    if (n == 1) {
      QMetaObject::invokeMethod(
          dlg.get(), [field] { QTest::keyClick(field, Qt::Key_Return); }, Qt::QueuedConnection);
    }
  };
  QTest::keyClick(field, Qt::Key_Return);
  fs_.onRename = nullptr;
  EXPECT_EQ(Restored(), 3u);
  EXPECT_TRUE(dlg->isVisible());
  QTest::keyClick(field, Qt::Key_Return);  // done: the start button waits for a change
  EXPECT_TRUE(dlg->isVisible());
}

// A mistyped target is said to be missing, in the UI's language, and the
// dialog stays as it was.
TEST_F(RestoreDialogTest, AMistypedTargetDoesNotExist) {
  struct Case {
    QLocale locale;
    const char* said;
  } const kCases[] = {
      {QLocale(QLocale::Japanese, QLocale::Japan), "対象ディレクトリ '%1' は存在しません"},
      {QLocale(QLocale::English, QLocale::UnitedStates), "'%1' does not exist"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.locale.name().toStdString());
    InstallTranslations(c.locale);
    auto dlg = Open();
    Type(*dlg, tree_.Path("nothing"));
    const std::string before = ControlStates(*dlg, kControls);
    Click(*dlg, IDC_START);
    EXPECT_EQ(ControlStates(*dlg, kControls), before);
    EXPECT_EQ(dlg->findChild<QLabel*>("status")->text(),
              QString::fromUtf8(c.said).arg(QString::fromStdString(tree_.Path("nothing"))));
  }
  InstallTranslations(QLocale(QLocale::Japanese, QLocale::Japan));
}

// The image button picks an .iso as the target, and turns on the copy as a
// drop of it does.
TEST_F(RestoreDialogTest, TheImageButtonChoosesAnIsoAndTheCopyBesideIt) {
  TestTree out;
  out.Add({"disc.iso=not really an image"});
  static QString chosen;
  chosen = QString::fromStdString(out.Path("disc.iso"));
  SetImageChooser([](QWidget*, const QString&) { return chosen; });
  auto dlg = Open();
  Click(*dlg, IDC_BROWSE_IMAGE);
  SetImageChooser(nullptr);
  EXPECT_EQ(dlg->TargetBytes(), out.Path("disc.iso"));
  EXPECT_EQ(dlg->CopyToBytes(), out.Path("disc"));
}

}  // namespace
}  // namespace rnmap
