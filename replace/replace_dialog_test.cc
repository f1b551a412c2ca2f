// Widget tests of the replace dialog on real trees: the control states of
// every phase, the start rule, drops, abort during the search and the
// replacement, Enter/Esc/close box and a quit request during a run, and the
// failures the engine reports.
#include "replace/replace_dialog.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QComboBox>
#include <QListView>
#include <QMessageBox>
#include <QMimeData>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "testing/test_tree.h"
#include "platform/ui/gui_test_util.h"
#include "platform/ui/work_loop.h"
#include "res/resource.h"

namespace rnmap {
namespace {

constexpr std::initializer_list<int> kButtons = {IDC_RESULT_LIST, IDC_START, IDC_ABORT,
                                                 IDC_REPLACE_START, IDC_CLOSE};
constexpr std::initializer_list<int> kOptions = {
    IDC_TARGET_GROUP, IDC_MODE_LONG,     IDC_MODE_DBCS_TRAIL, IDC_MODE_ALL_DBCS, IDC_MODE_ISO9660,
    IDC_SUBDIRS,      IDC_RESET_COUNTER, IDC_PER_DIR_INFO,    IDC_KEEP_FULL_NAME};

// While it lives, the first question box asked is answered `answer` from
// inside the box's own loop, and its text kept in *asked.
class Answer {
 public:
  Answer(int answer, QString* asked) {
    timer_.setInterval(0);
    QObject::connect(&timer_, &QTimer::timeout, [answer, asked] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr || !asked->isEmpty()) return;
      *asked = box->text();
      box->done(answer);
    });
    timer_.start();
  }

 private:
  QTimer timer_;
};

class ReplaceDialogTest : public ::testing::Test {
 protected:
  ReplaceDialogTest() : real_(NewPosixFileSystem()), fs_(real_.get()) {}

  std::unique_ptr<CReplaceDialog> Open() {
    auto dlg = std::make_unique<CReplaceDialog>(fs_, CodePage(CodePage::Kind::kUtf8), nullptr);
    dlg->Create();
    dlg->show();
    return dlg;
  }
  static void Type(CReplaceDialog& dlg, const std::string& text) {
    QTest::keyClicks(dlg.GetDlgItem(IDC_TARGET_DIR), QString::fromStdString(text));
  }
  static void Click(CReplaceDialog& dlg, int id) {
    QTest::mouseClick(dlg.GetDlgItem(id), Qt::LeftButton);
  }
  static std::vector<QString> Lines(const CReplaceDialog& dlg) {
    std::vector<QString> out;
    ResultListModel* m = dlg.ListModel(IDC_RESULT_LIST);
    for (size_t i = 0; i < m->lineCount(); ++i) out.push_back(m->DisplayText(i));
    return out;
  }
  // How many names in `tree` (paths, without the files' contents) hold `part`.
  static size_t CountOf(const TestTree& tree, const std::string& part) {
    size_t n = 0;
    for (const std::string& e : tree.Snapshot()) {
      if (e.substr(0, e.find('=')).find(part) != std::string::npos) ++n;
    }
    return n;
  }

  TestTree tree_;
  std::unique_ptr<FileSystem> real_;
  HookedFileSystem fs_;
};

// The control-state table of every phase, on one search and one replacement.
TEST_F(ReplaceDialogTest, ControlStatesOfEveryPhase) {
  tree_.Add({"LONGNAME1.TXT", "LONGDIRNAME/", "LONGDIRNAME/LONGNAME3.TXT", "OK.TXT"});
  auto dlg = Open();
  // Before the search: the options; the search button waits for the rule.
  EXPECT_EQ(ControlStates(*dlg, kOptions),
            "1014:VE 1015:VE 1006:VE 1008:VE 1009:VE 1001:VE 1002:VE 1012:VE 1021:VE");
  EXPECT_EQ(ControlStates(*dlg, kButtons), "1013:HE 1003:VD 1017:HE 1016:HE 1011:VE");
  Click(*dlg, IDC_MODE_LONG);
  Click(*dlg, IDC_SUBDIRS);
  Type(*dlg, tree_.root());
  EXPECT_EQ(ControlStates(*dlg, kButtons), "1013:HE 1003:VE 1017:HE 1016:HE 1011:VE");

  std::string duringSearch, optionsDuringSearch, duringReplace;
  fs_.onListNext = [&](int n) {
    if (n == 1) {
      duringSearch = ControlStates(*dlg, kButtons);
      optionsDuringSearch = ControlStates(*dlg, kOptions);
    }
  };
  Click(*dlg, IDC_START);
  EXPECT_EQ(duringSearch, "1013:VE 1003:HE 1017:VE 1016:HE 1011:VD");
  EXPECT_EQ(optionsDuringSearch,
            "1014:HE 1015:HE 1006:HE 1008:HE 1009:HE 1001:HE 1002:HE 1012:HE 1021:HE");
  EXPECT_EQ(ControlStates(*dlg, kButtons), "1013:VE 1003:HE 1017:HE 1016:VE 1011:VE");
  EXPECT_EQ(dlg->phase(), CReplaceDialog::Phase::kListed);
  EXPECT_EQ(Lines(*dlg).size(), 3u);       // LONGNAME1.TXT, LONGDIRNAME, LONGNAME3.TXT
  EXPECT_EQ(tree_.Snapshot().size(), 4u);  // a search changes nothing
  EXPECT_EQ(CountOf(tree_, "___"), 0u);

  fs_.onRename = [&](int n) {
    if (n == 1) duringReplace = ControlStates(*dlg, kButtons);
  };
  Click(*dlg, IDC_REPLACE_START);
  EXPECT_EQ(duringReplace, "1013:VE 1003:HE 1017:VE 1016:HE 1011:VD");
  EXPECT_EQ(ControlStates(*dlg, kButtons), "1013:VE 1003:HE 1017:HE 1016:VD 1011:VE");
  EXPECT_EQ(ControlStates(*dlg, kOptions),
            "1014:HE 1015:HE 1006:HE 1008:HE 1009:HE 1001:HE 1002:HE 1012:HE 1021:HE");
  EXPECT_EQ(dlg->phase(), CReplaceDialog::Phase::kDone);
  EXPECT_EQ(CountOf(tree_, "LONG"), 0u);
  EXPECT_EQ(CountOf(tree_, "___RNMAP.INF"), 1u);
  EXPECT_EQ(CountOf(tree_, "OK.TXT"), 1u);

  // Closing: the close button ends the dialog with 0.
  dlg->setResult(-1);
  Click(*dlg, IDC_CLOSE);
  EXPECT_FALSE(dlg->isVisible());
  EXPECT_EQ(dlg->result(), 0);
}

TEST_F(ReplaceDialogTest, OpensWithIsoRuleNoOptionsAndTheStartRuleFollowsTheField) {
  auto dlg = Open();
  EXPECT_EQ(dlg->IsDlgButtonChecked(IDC_MODE_ISO9660), BST_CHECKED);
  for (int id : {IDC_MODE_LONG, IDC_MODE_DBCS_TRAIL, IDC_MODE_ALL_DBCS, IDC_SUBDIRS,
                 IDC_RESET_COUNTER, IDC_PER_DIR_INFO, IDC_KEEP_FULL_NAME}) {
    EXPECT_EQ(dlg->IsDlgButtonChecked(id), BST_UNCHECKED) << id;
  }
  EXPECT_EQ(dlg->GetWindowText(IDC_TARGET_DIR), "");
  QWidget* start = dlg->GetDlgItem(IDC_START);
  EXPECT_FALSE(start->isEnabled());
  Type(*dlg, "x");
  EXPECT_TRUE(start->isEnabled());
  QTest::keyClick(dlg->GetDlgItem(IDC_TARGET_DIR), Qt::Key_Backspace);
  EXPECT_FALSE(start->isEnabled());
  // Without a rule the text alone does not enable it; choosing a rule does.
  dlg->CheckDlgButton(IDC_MODE_ISO9660, BST_UNCHECKED);
  Type(*dlg, " ");
  EXPECT_FALSE(start->isEnabled());
  Click(*dlg, IDC_MODE_DBCS_TRAIL);
  EXPECT_TRUE(start->isEnabled());
}

QMimeData* Drop(const QByteArray& uriList) {
  auto* mime = new QMimeData;
  mime->setData("text/uri-list", uriList);
  return mime;
}

// A drag that enters the dialog and is dropped on it.
void SendDrop(CDialog& dlg, QMimeData* mime) {
  QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&dlg, &enter);
  QDropEvent drop(QPointF(5, 5), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&dlg, &drop);
}

TEST_F(ReplaceDialogTest, DropTakesTheFirstPathByteExactEvenAFile) {
  // A directory whose name is no UTF-8 at all.
  const std::string odd = "\x82\xA0long directory";
  tree_.Add({odd + "/", odd + "/LONGNAME1.TXT", "plain.file"});
  auto dlg = Open();
  std::unique_ptr<QMimeData> mime(Drop(QByteArray("file://") + QByteArray(tree_.root().c_str()) +
                                       "/%82%A0long%20directory\r\nfile:///elsewhere\r\n"));
  SendDrop(*dlg, mime.get());
  EXPECT_EQ(dlg->TargetBytes(), tree_.Path(odd));
  EXPECT_TRUE(dlg->GetWindowText(IDC_TARGET_DIR).contains("\\x82\\xA0long directory"));
  EXPECT_TRUE(dlg->GetDlgItem(IDC_START)->isEnabled());  // the change notification ran
  // The search runs on the exact bytes: it finds the file inside.
  Click(*dlg, IDC_MODE_LONG);
  Click(*dlg, IDC_START);
  ASSERT_EQ(Lines(*dlg).size(), 1u);
  EXPECT_TRUE(Lines(*dlg)[0].contains("LONGNAME1.TXT"));

  // A file is accepted as a target too (it is not checked to be a directory);
  // editing the text afterwards makes the field's text the target again.
  auto second = Open();
  std::unique_ptr<QMimeData> file(
      Drop(QByteArray("file://") + QByteArray(tree_.Path("plain.file").c_str()) + "\r\n"));
  SendDrop(*second, file.get());
  EXPECT_EQ(second->TargetBytes(), tree_.Path("plain.file"));
  Type(*second, "2");
  EXPECT_EQ(second->TargetBytes(), tree_.Path("plain.file") + "2");
}

TEST_F(ReplaceDialogTest, AbortedSearchKeepsWhatWasFoundAndCanStillBeCarriedOut) {
  // A directory is read whole before its names are handled: the abort comes
  // while the second directory, handled last, is being read.
  std::vector<std::string> files = {"ZZ/"};
  for (int i = 0; i < 15; ++i) files.push_back("LONGFILENAME" + std::to_string(i) + ".TXT");
  for (int i = 0; i < 15; ++i) files.push_back("ZZ/LONGFILENAME" + std::to_string(i) + ".TXT");
  tree_.Add(files);
  auto dlg = Open();
  Click(*dlg, IDC_MODE_LONG);
  Click(*dlg, IDC_SUBDIRS);
  Type(*dlg, tree_.root());
  fs_.onListNext = [&](int n) {
    if (n == 25) PostClick(dlg.get(), IDC_ABORT);
  };
  Click(*dlg, IDC_START);
  const size_t found = Lines(*dlg).size();
  EXPECT_EQ(found, 15u);
  EXPECT_EQ(ControlStates(*dlg, kButtons), "1013:VE 1003:HE 1017:HE 1016:VE 1011:VE");
  fs_.onListNext = nullptr;
  Click(*dlg, IDC_REPLACE_START);
  EXPECT_EQ(CountOf(tree_, "___0"), found);
}

TEST_F(ReplaceDialogTest, AbortedReplacementStopsAfterTheCurrentEntryAndClosesTheRecord) {
  tree_.Add({"LONGNAME1.TXT", "LONGNAME2.TXT", "LONGNAME3.TXT", "LONGNAME4.TXT", "LONGNAME5.TXT"});
  auto dlg = Open();
  Click(*dlg, IDC_MODE_LONG);
  Type(*dlg, tree_.root());
  Click(*dlg, IDC_START);
  fs_.onRename = [&](int n) {
    if (n == 2) PostClick(dlg.get(), IDC_ABORT);
  };
  Click(*dlg, IDC_REPLACE_START);
  fs_.onRename = nullptr;
  EXPECT_EQ(fs_.renames, 2);
  EXPECT_EQ(ControlStates(*dlg, kButtons), "1013:VE 1003:HE 1017:HE 1016:VD 1011:VE");
  // The record holds exactly the two renames, complete lines.
  const std::string record = tree_.Read("___RNMAP.INF");
  EXPECT_EQ(std::count(record.begin(), record.end(), '\n'), 2);
  EXPECT_EQ(CountOf(tree_, "LONGNAME"), 3u);
  // What is left is said.
  const QString status = dlg->findChild<QLabel*>("status")->text();
  // In the words and the count of the search, whole on the status lines.
  EXPECT_TRUE(status.startsWith(QString::fromUtf8("置き換え中断: 5 件中 2 件を置き換え")))
      << status.toStdString();
  EXPECT_TRUE(status.contains(QString::fromUtf8("復元で元に戻せます"))) << status.toStdString();
  auto* label = dlg->findChild<QLabel*>("status");
  EXPECT_TRUE(label->wordWrap());
  EXPECT_GE(label->height(), label->heightForWidth(label->width()));
}

// Without subdirectories, those where the rule would have work are counted
// in the summary, in the list too.
TEST_F(ReplaceDialogTest, SubdirectoriesLeftOutAreSaid) {
  tree_.Add({"LONGNAME1.TXT", "SUB/", "SUB/LONGNAME2.TXT", "EMPTY/"});
  auto dlg = Open();
  Click(*dlg, IDC_MODE_LONG);
  Type(*dlg, tree_.root());
  Click(*dlg, IDC_START);
  const QString said = QString::fromUtf8(
      "処理していないサブディレクトリ 1 個 (「下位ディレクトリも処理する」で処理します)");
  const QString status = dlg->findChild<QLabel*>("status")->text();
  EXPECT_TRUE(status.contains(said)) << status.toStdString();
  EXPECT_TRUE(Lines(*dlg).back().contains(said));
}

// Esc and the close box during a run: the run stops after the step, the
// record is closed, then the dialog ends.
TEST_F(ReplaceDialogTest, EscOrCloseBoxDuringARunEndTheDialogAfterTheStep) {
  struct Case {
    const char* name;
    void (*act)(CReplaceDialog*);
    int result;
  } const kCases[] = {
      {"escape", [](CReplaceDialog* d) { QTest::keyClick(d, Qt::Key_Escape); }, 2},
      {"close box", [](CReplaceDialog* d) { d->close(); }, 2},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TestTree tree;
    tree.Add({"LONGNAME1.TXT", "LONGNAME2.TXT", "LONGNAME3.TXT"});
    fs_.renames = 0;
    auto dlg = Open();
    Click(*dlg, IDC_MODE_LONG);
    Type(*dlg, tree.root());
    Click(*dlg, IDC_START);
    fs_.onRename = [&](int n) {
      if (n == 1) {
        QMetaObject::invokeMethod(
            dlg.get(), [d = dlg.get(), &c] { c.act(d); }, Qt::QueuedConnection);
      }
    };
    dlg->setResult(-1);
    Click(*dlg, IDC_REPLACE_START);
    fs_.onRename = nullptr;
    EXPECT_EQ(fs_.renames, 1);
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(dlg->result(), c.result);
    EXPECT_EQ(dlg->m_bRunning, 0);
    const std::string record = tree.Read("___RNMAP.INF");
    EXPECT_EQ(std::count(record.begin(), record.end(), '\n'), 1);
  }
}

// A quit request during a replacement in a modal dialog: the run ends after
// the step, the dialog ends, and the application's loop ends too.
TEST_F(ReplaceDialogTest, QuitRequestDuringAReplacementEndsRunDialogAndApplication) {
  tree_.Add({"LONGNAME1.TXT", "LONGNAME2.TXT", "LONGNAME3.TXT", "LONGNAME4.TXT"});
  CReplaceDialog dlg(fs_, CodePage(CodePage::Kind::kUtf8), nullptr);
  bool timedOut = false;
  QTimer watchdog;
  watchdog.setSingleShot(true);
  QObject::connect(&watchdog, &QTimer::timeout, [&] {
    timedOut = true;
    QCoreApplication::exit(1);
  });
  std::string statesAfterRun;
  QTimer::singleShot(0, [&] {
    watchdog.start(5000);
    QTimer::singleShot(0, &dlg, [&] {
      dlg.CheckDlgButton(IDC_MODE_LONG, BST_CHECKED);
      dlg.SetWindowText(IDC_TARGET_DIR, QString::fromStdString(tree_.root()));
      static_cast<QAbstractButton*>(dlg.GetDlgItem(IDC_START))->click();
      fs_.onRename = [&](int n) {
        if (n == 2) QCoreApplication::postEvent(qApp, new QEvent(QEvent::Quit));
      };
      static_cast<QAbstractButton*>(dlg.GetDlgItem(IDC_REPLACE_START))->click();
      statesAfterRun = ControlStates(dlg, kButtons);
    });
    dlg.DoModal();
  });
  QCoreApplication::exec();
  fs_.onRename = nullptr;
  EXPECT_FALSE(timedOut);
  EXPECT_EQ(fs_.renames, 2);
  EXPECT_EQ(statesAfterRun, "1013:VE 1003:HE 1017:HE 1016:VD 1011:VE");
  EXPECT_FALSE(dlg.isVisible());
  const std::string record = tree_.Read("___RNMAP.INF");
  EXPECT_EQ(std::count(record.begin(), record.end(), '\n'), 2);
}

TEST_F(ReplaceDialogTest, FailuresAreListedMarkedAndSummarised) {
  tree_.Add({"LONGNAME1.TXT", "LONGNAME2.TXT", "LONGNAME3.TXT"});
  fs_.AddRule({FsOp::kRename, EACCES, 2, ""});
  auto dlg = Open();
  Click(*dlg, IDC_MODE_LONG);
  Type(*dlg, tree_.root());
  Click(*dlg, IDC_START);
  Click(*dlg, IDC_REPLACE_START);
  ResultListModel* list = dlg->ListModel(IDC_RESULT_LIST);
  size_t failures = 0;
  for (size_t i = 0; i < list->lineCount(); ++i) {
    if (list->LineKindAt(i) == ResultListModel::LineKind::kFailure) ++failures;
  }
  EXPECT_EQ(failures, 1u);
  EXPECT_EQ(list->rowCount(), static_cast<int>(list->lineCount()));  // all of it shown
  EXPECT_TRUE(dlg->findChild<QLabel*>("status")->text().contains("失敗 1 件"));
  EXPECT_EQ(ControlStates(*dlg, kButtons), "1013:VE 1003:HE 1017:HE 1016:VD 1011:VE");
  EXPECT_EQ(CountOf(tree_, "LONGNAME"), 1u);
}

// The engine's reports reach the list worded in the dialog's language, with
// the names decoded: a case twin found by the search, a refused rename.
TEST_F(ReplaceDialogTest, ReportsAreWordedInTheUiLanguage) {
  struct Case {
    QLocale locale;
    const char* warning;  // %1: the twin
    const char* failure;  // %1, %2: the rename's old and new path
  };
  const Case cases[] = {
      {QLocale(QLocale::Japanese, QLocale::Japan), "'%1' は前の名前と大文字小文字だけが違います。置き換えます",
       "名前を変えていません: 名前の変更 '%1' -> '%2': アクセスが拒否されました"},
      {QLocale(QLocale::English, QLocale::UnitedStates),
       "'%1' differs from an earlier name only in letter case: replaced",
       "Not renamed: rename '%1' -> '%2': permission denied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale.name().toStdString());
    InstallTranslations(c.locale);
    TestTree tree;
    HookedFileSystem fs(real_.get());
    tree.Add({"AB.TXT", "ab.txt", "写真の名前.TXT"});
    fs.AddRule({FsOp::kRename, EACCES, 2, ""});
    auto dlg = std::make_unique<CReplaceDialog>(fs, CodePage(CodePage::Kind::kUtf8), nullptr);
    dlg->Create();
    dlg->show();
    Click(*dlg, IDC_MODE_LONG);
    Type(*dlg, tree.root());
    Click(*dlg, IDC_START);
    Click(*dlg, IDC_REPLACE_START);
    ResultListModel* list = dlg->ListModel(IDC_RESULT_LIST);
    std::vector<QString> warnings, failures;
    for (size_t i = 0; i < list->lineCount(); ++i) {
      if (list->LineKindAt(i) == ResultListModel::LineKind::kWarning) {
        warnings.push_back(list->DisplayText(i));
      } else if (list->LineKindAt(i) == ResultListModel::LineKind::kFailure) {
        failures.push_back(list->DisplayText(i));
      }
    }
    const QString root = QString::fromStdString(tree.root());
    const QString mark =
        QCoreApplication::translate("rnmap::ResultListModel", ResultListModel::kWarningMark);
    const QString failMark =
        QCoreApplication::translate("rnmap::ResultListModel", ResultListModel::kFailureMark);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0], mark + QString::fromUtf8(c.warning).arg(root + "/ab.txt"));
    // Sorted, the twin comes second and the Japanese name third: the second
    // rename is the Japanese name's.
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0], failMark + QString::fromUtf8(c.failure)
                                          .arg(root + "/写真の名前.TXT", root + "/___00002.TXT"));
  }
  InstallTranslations(QLocale(QLocale::Japanese, QLocale::Japan));
}

// What is replaced is what was searched: once the search has begun the
// target can no longer be typed, dropped or browsed to another directory.
TEST_F(ReplaceDialogTest, TheSearchedTargetIsTheOneReplaced) {
  tree_.Add({"g3/", "g3/LONGNAME1.TXT", "g4/", "g4/LONGNAME2.TXT"});
  auto dlg = Open();
  Click(*dlg, IDC_MODE_LONG);
  Type(*dlg, tree_.Path("g3"));
  Click(*dlg, IDC_START);
  ASSERT_EQ(Lines(*dlg).size(), 1u);
  // The user tries to change the target to g4 in every way.
  auto* field = static_cast<QLineEdit*>(dlg->GetDlgItem(IDC_TARGET_DIR));
  field->setFocus();
  QTest::keyClick(field, Qt::Key_Backspace);
  QTest::keyClicks(field, "4");
  QMimeData mime;
  mime.setData("text/uri-list", QByteArray("file://") + tree_.Path("g4").c_str() + "\r\n");
  QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(dlg.get(), &drop);
  EXPECT_TRUE(field->isReadOnly());
  EXPECT_FALSE(dlg->GetDlgItem(IDC_BROWSE)->isEnabled());
  EXPECT_EQ(dlg->TargetBytes(), tree_.Path("g3"));
  Click(*dlg, IDC_REPLACE_START);
  EXPECT_EQ(CountOf(tree_, "g3/LONGNAME1.TXT"), 0u);
  EXPECT_EQ(CountOf(tree_, "g4/LONGNAME2.TXT"), 1u);
}

// The replace button is offered only for a plan with something to do; a
// target that cannot be listed says why, and offers no replacement.
TEST_F(ReplaceDialogTest, ReplaceIsOfferedOnlyWhenThereIsSomethingToDo) {
  tree_.Add({"OK.TXT", "file", "LONGDIR/", "LONGDIR/LONGNAME1.TXT", "dirlink@LONGDIR"});
  struct Case {
    const char* name;
    std::string target;
    const char* replaceButton;  // its state after the search
    const char* message;        // part of the status line
  } const kCases[] = {
      {"something to do", tree_.Path("LONGDIR"), "1016:VE", "検索終了: 置き換える名前 1 件"},
      {"nothing to do", tree_.root(), "1016:VD", "検索終了: 置き換える名前 0 件"},
      {"missing", tree_.Path("nothing"), "1016:HE", "は存在しません"},
      {"a file", tree_.Path("file"), "1016:HE", "はディレクトリではありません"},
      {"a link to a directory", tree_.Path("dirlink"), "1016:HE", "シンボリックリンクです"},
      // As the command line refuses it: the dialog has no way to insist.
      {"the root", "/", "1016:HE", "ルートディレクトリです"},
      {"the root by another name", "/tmp/..", "1016:HE", "ルートディレクトリです"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    auto dlg = Open();
    Click(*dlg, IDC_MODE_LONG);  // LONGDIR is a sound 8.3 name, and OK.TXT
    Type(*dlg, c.target);
    Click(*dlg, IDC_START);
    EXPECT_EQ(ControlStates(*dlg, {IDC_REPLACE_START}), c.replaceButton);
    EXPECT_EQ(ControlStates(*dlg, {IDC_CLOSE}), "1011:VE");
    const QString status = dlg->findChild<QLabel*>("status")->text();
    EXPECT_TRUE(status.contains(QString::fromUtf8(c.message))) << status.toStdString();
  }
}

// A larger dialog gives the list the room; the buttons stay under it, the
// browse button beside the field. The template's size is the smallest.
TEST_F(ReplaceDialogTest, ResizesWithTheListAndButtonsFollowing) {
  auto dlg = Open();
  const QSize smallest = dlg->size();
  EXPECT_EQ(dlg->minimumSize(), smallest);
  const DialogBaseUnits u = dlg->baseUnits();
  dlg->resize(smallest + QSize(200, 150));
  EXPECT_EQ(dlg->GetDlgItem(IDC_RESULT_LIST)->geometry(),
            MapDialogRect(QRect(13, 50, 217, 138), u).adjusted(0, 0, 200, 150));
  for (int id : {IDC_START, IDC_ABORT, IDC_REPLACE_START, IDC_CLOSE}) {
    SCOPED_TRACE(id);
    const ControlTemplate* t = nullptr;
    for (const ControlTemplate& c : dlg->dialogTemplate().controls) {
      if (c.id == id) t = &c;
    }
    EXPECT_EQ(dlg->GetDlgItem(id)->geometry(),
              MapDialogRect(QRect(t->x, t->y, t->cx, t->cy), u).translated(0, 150));
  }
  EXPECT_EQ(dlg->GetDlgItem(IDC_BROWSE)->geometry(),
            MapDialogRect(QRect(178, 14, 52, 14), u).translated(200, 0));
  dlg->resize(10, 10);
  EXPECT_EQ(dlg->size(), smallest);
}

// A line wider than the list scrolls sideways to its end; the tooltip holds
// the whole line; control bytes in a name are shown escaped.
TEST_F(ReplaceDialogTest, LongLinesScrollAndControlBytesAreEscaped) {
  const std::string longName = std::string(150, 'x') + ".txt";
  tree_.Add({longName, "evil \x1B]0;pwned\x07.txt"});
  auto dlg = Open();
  Click(*dlg, IDC_MODE_LONG);
  Type(*dlg, tree_.root());
  Click(*dlg, IDC_START);
  auto* view = static_cast<QListView*>(dlg->GetDlgItem(IDC_RESULT_LIST));
  ResultListModel* model = dlg->ListModel(IDC_RESULT_LIST);
  ASSERT_EQ(model->rowCount(), 2);
  QCoreApplication::processEvents();
  QScrollBar* bar = view->horizontalScrollBar();
  EXPECT_GT(bar->maximum(), 0);
  // Scrolled to the end, the end of the widest line is in view.
  const QString widest = model->data(model->index(0), Qt::DisplayRole).toString().size() >
                                 model->data(model->index(1), Qt::DisplayRole).toString().size()
                             ? model->data(model->index(0), Qt::DisplayRole).toString()
                             : model->data(model->index(1), Qt::DisplayRole).toString();
  EXPECT_GE(bar->maximum() + view->viewport()->width(),
            view->fontMetrics().horizontalAdvance(widest));
  bool sawEscape = false;
  for (int row = 0; row < 2; ++row) {
    const QString shown = model->data(model->index(row), Qt::DisplayRole).toString();
    EXPECT_EQ(model->data(model->index(row), Qt::ToolTipRole).toString(), shown);
    EXPECT_FALSE(shown.contains(QChar(0x1B)));
    EXPECT_FALSE(shown.contains(QChar(0x07)));
    sawEscape = sawEscape || shown.contains("evil \\x1B]0;pwned\\x07.txt");
  }
  EXPECT_TRUE(sawEscape);
}

// The browse button puts the chosen directory into the field, byte-exact,
// as a drop does; the search then runs on it.
TEST_F(ReplaceDialogTest, BrowseChoosesTheTarget) {
  tree_.Add({"LONGNAME1.TXT"});
  static QString chosen;
  chosen = QString::fromStdString(tree_.root());
  static QString startedAt;
  SetDirectoryChooser([](QWidget*, const QString& start) {
    startedAt = start;
    return chosen;
  });
  auto dlg = Open();
  Type(*dlg, "/tmp");
  Click(*dlg, IDC_BROWSE);
  EXPECT_EQ(startedAt, "/tmp");
  EXPECT_EQ(dlg->TargetBytes(), tree_.root());
  // Cancelled: the field keeps what it had.
  chosen.clear();
  Click(*dlg, IDC_BROWSE);
  SetDirectoryChooser(nullptr);
  EXPECT_EQ(dlg->TargetBytes(), tree_.root());
  Click(*dlg, IDC_MODE_LONG);
  Click(*dlg, IDC_START);
  EXPECT_EQ(Lines(*dlg).size(), 1u);
}

// The copy's browse button asks what to make: a directory is chosen as the
// target's is; an image is named, and gets ".iso" when the name lacks it;
// what is cancelled at either question leaves the field as it was.
TEST_F(ReplaceDialogTest, CopyBrowseChoosesADirectoryOrNamesAnImage) {
  static int menuChoice;
  static QStringList offered;
  static QString named;
  SetChoiceMenu([](QWidget* button, const QStringList& choices) {
    EXPECT_NE(button, nullptr);
    offered = choices;
    return menuChoice;
  });
  SetDirectoryChooser([](QWidget*, const QString&) { return QStringLiteral("/media/copy"); });
  SetNewImageChooser([](QWidget*, const QString&) { return named; });
  struct Case {
    const char* what;
    int choice;
    QString named;
    std::string field;
  } const kCases[] = {
      {"a directory", 0, "", "/media/copy"},
      {"an image named without its end", 1, "/media/disc", "/media/disc.iso"},
      {"an image named with it", 1, "/media/DISC.ISO", "/media/DISC.ISO"},
      {"the menu closed", -1, "", "/was"},
      {"no image named", 1, "", "/was"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    auto dlg = Open();
    dlg->SetWindowText(IDC_COPY_TO, QStringLiteral("/was"));
    menuChoice = c.choice;
    named = c.named;
    Click(*dlg, IDC_BROWSE_COPY);
    EXPECT_EQ(offered.size(), 2);
    EXPECT_EQ(dlg->GetWindowText(IDC_COPY_TO).toStdString(), c.field);
  }
  SetChoiceMenu(nullptr);
  SetDirectoryChooser(nullptr);
  SetNewImageChooser(nullptr);
}

// The abort button clicked as the window system delivers a click (through
// the event dispatcher, which the work loop asks only once an interval): the
// search stops within the steps of one interval. The loop's clock moves a
// quarter interval per reading, the loop reading it about once a step.
// A directory is read whole before its names are handled, so the click is
// made from the clock, once the search has shown 100 lines.
int64_t g_loopNow = 0;
std::function<void()> g_onReading;
int64_t QuarterIntervalPerReading() {
  if (g_onReading) g_onReading();
  return g_loopNow += kDispatchIntervalNs / 4;
}

TEST_F(ReplaceDialogTest, AbortClickFromTheWindowSystemStopsTheSearchWithinAnInterval) {
  std::vector<std::string> files;
  for (int i = 0; i < 200; ++i) files.push_back("LONGFILENAME" + std::to_string(i) + ".TXT");
  tree_.Add(files);
  auto dlg = Open();
  Click(*dlg, IDC_MODE_LONG);
  Type(*dlg, tree_.root());
  QTimer click;  // a timer of the dispatcher, not a posted call
  click.setSingleShot(true);
  click.setInterval(0);
  QObject::connect(&click, &QTimer::timeout, [&] { Click(*dlg, IDC_ABORT); });
  int64_t linesAtClick = -1;
  g_onReading = [&] {
    const auto lines = static_cast<int64_t>(dlg->engine().counts().previewLines);
    if (linesAtClick < 0 && lines >= 100) {
      click.start();
      linesAtClick = lines;
    }
  };
  const WorkLoopClock before = SetWorkLoopClock(&QuarterIntervalPerReading);
  Click(*dlg, IDC_START);
  SetWorkLoopClock(before);
  g_onReading = nullptr;
  ASSERT_GE(linesAtClick, 90);
  // The step under way, then at most the four of one interval.
  const int64_t found = static_cast<int64_t>(dlg->engine().counts().previewLines);
  EXPECT_GE(found, linesAtClick);
  EXPECT_LE(found, linesAtClick + 1 + 4);
  EXPECT_EQ(Lines(*dlg).size(), static_cast<size_t>(found));
  EXPECT_EQ(ControlStates(*dlg, kButtons), "1013:VE 1003:HE 1017:HE 1016:VE 1011:VE");
  EXPECT_TRUE(dlg->findChild<QLabel*>("status")->text().startsWith(QString::fromUtf8("検索中断")));
}

// Return in the target field searches; it never closes the dialog, after
// the search nor during a run, where the run goes on to its end.
TEST_F(ReplaceDialogTest, ReturnSearchesAndNeverCloses) {
  tree_.Add({"LONGNAME1.TXT", "LONGNAME2.TXT", "LONGNAME3.TXT"});
  auto dlg = Open();
  Click(*dlg, IDC_MODE_LONG);
  Type(*dlg, tree_.root());
  QWidget* field = dlg->GetDlgItem(IDC_TARGET_DIR);
  QTest::keyClick(field, Qt::Key_Return);
  EXPECT_TRUE(dlg->isVisible());
  EXPECT_EQ(dlg->phase(), CReplaceDialog::Phase::kListed);
  EXPECT_EQ(Lines(*dlg).size(), 3u);
  QTest::keyClick(field, Qt::Key_Return);
  EXPECT_TRUE(dlg->isVisible());
  EXPECT_EQ(dlg->phase(), CReplaceDialog::Phase::kListed);
  EXPECT_EQ(CountOf(tree_, "LONGNAME"), 3u);  // Return alone renames nothing

  fs_.onRename = [&](int n) {
    if (n == 1) {
      QMetaObject::invokeMethod(
          dlg.get(), [field] { QTest::keyClick(field, Qt::Key_Return); }, Qt::QueuedConnection);
    }
  };
  Click(*dlg, IDC_REPLACE_START);
  fs_.onRename = nullptr;
  EXPECT_TRUE(dlg->isVisible());
  EXPECT_EQ(CountOf(tree_, "LONGNAME"), 0u);
}

// A search that cannot start (a mistyped path) leaves the dialog as it was:
// the options, the search button and an editable field, the reason below.
TEST_F(ReplaceDialogTest, FailedSearchLeavesTheDialogAsItWas) {
  tree_.Add({"LONGNAME1.TXT"});
  auto dlg = Open();
  Click(*dlg, IDC_MODE_LONG);
  Type(*dlg, tree_.root() + "x");
  const std::string before = ControlStates(*dlg, kOptions) + " " + ControlStates(*dlg, kButtons);
  Click(*dlg, IDC_START);
  EXPECT_EQ(ControlStates(*dlg, kOptions) + " " + ControlStates(*dlg, kButtons), before);
  EXPECT_EQ(dlg->phase(), CReplaceDialog::Phase::kChoosing);
  const QString missing = QString::fromStdString(tree_.root() + "x");
  EXPECT_EQ(dlg->findChild<QLabel*>("status")->text(),
            QString::fromUtf8("対象ディレクトリ '%1' は存在しません").arg(missing));
  // The English face says it in its words.
  InstallTranslations(QLocale(QLocale::English, QLocale::UnitedStates));
  {
    auto english = Open();
    Type(*english, tree_.root() + "x");
    Click(*english, IDC_START);
    EXPECT_EQ(english->findChild<QLabel*>("status")->text(),
              QStringLiteral("'%1' does not exist").arg(missing));
  }
  InstallTranslations(QLocale(QLocale::Japanese, QLocale::Japan));
  auto* field = static_cast<QLineEdit*>(dlg->GetDlgItem(IDC_TARGET_DIR));
  EXPECT_FALSE(field->isReadOnly());
  QTest::keyClick(field, Qt::Key_Backspace);
  EXPECT_EQ(dlg->TargetBytes(), tree_.root());
  Click(*dlg, IDC_START);
  EXPECT_EQ(Lines(*dlg).size(), 1u);
}

// The list names each rename below the target: the old path and the new
// name, whole at the dialog's size.
TEST_F(ReplaceDialogTest, PreviewLinesAreBelowTheTarget) {
  tree_.Add({"a long directory name/", "a long directory name/a long file name.txt"});
  auto dlg = Open();
  Click(*dlg, IDC_SUBDIRS);
  Type(*dlg, tree_.root());
  Click(*dlg, IDC_START);
  EXPECT_EQ(Lines(*dlg), (std::vector<QString>{
                             "a long directory name -> ___00001",
                             "a long directory name/a long file name.txt -> ___00002.txt",
                         }));
  auto* view = static_cast<QListView*>(dlg->GetDlgItem(IDC_RESULT_LIST));
  for (const QString& line : Lines(*dlg)) {
    EXPECT_LE(view->fontMetrics().horizontalAdvance(line), view->viewport()->width()) << line.toStdString();
  }
}

// Names of another page than the session's: the search finds the page and
// shows it; the user may choose another, which searches again with it.
TEST_F(ReplaceDialogTest, TheCodePageFoundIsShownAndCanBeChanged) {
  const std::string soft = "\x83\x5C\x83\x74\x83\x67";  // "ソフト" in Shift-JIS
  tree_.Add({soft + "/", soft + "/long name.txt"});
  auto dlg = Open();
  Click(*dlg, IDC_SUBDIRS);
  Type(*dlg, tree_.root());
  Click(*dlg, IDC_START);
  auto* pages = static_cast<QComboBox*>(dlg->GetDlgItem(IDC_CODEPAGE));
  EXPECT_EQ(dlg->engine().options().codepage.Name(), "932");
  EXPECT_EQ(pages->currentText(), "Shift_JIS (932)");
  EXPECT_TRUE(pages->isVisible() && pages->isEnabled());
  EXPECT_EQ(Lines(*dlg), (std::vector<QString>{QString::fromUtf8("ソフト -> ___00001"),
                                               QString::fromUtf8("ソフト/long name.txt -> ___00002.txt")}));
  EXPECT_TRUE(dlg->findChild<QLabel*>("status")->text().contains("Shift_JIS (932)"));
  EXPECT_EQ(ControlStates(*dlg, {IDC_REPLACE_START}), "1016:VE");

  // Chosen by the user: searched again, as given (the names then split).
  const int utf8 = pages->findText("UTF-8");
  ASSERT_GE(utf8, 0);
  pages->setCurrentIndex(utf8);
  emit pages->activated(utf8);
  EXPECT_EQ(dlg->engine().options().codepage.Name(), "utf-8");
  EXPECT_EQ(dlg->engine().options().detect, 0);
  EXPECT_EQ(pages->currentText(), "UTF-8");
  EXPECT_EQ(dlg->phase(), CReplaceDialog::Phase::kListed);

  Click(*dlg, IDC_REPLACE_START);
  EXPECT_EQ(CountOf(tree_, soft), 0u);
}

TEST_F(ReplaceDialogTest, NamesOfNoOnePageOfferNoReplacement) {
  tree_.Add({"\xB1.txt", "\xF0\x9F\x98\x80.txt", "\x83\x5C.txt"});
  auto dlg = Open();
  Type(*dlg, tree_.root());
  Click(*dlg, IDC_START);
  EXPECT_EQ(ControlStates(*dlg, {IDC_REPLACE_START}), "1016:VD");
  ResultListModel* list = dlg->ListModel(IDC_RESULT_LIST);
  ASSERT_GE(list->lineCount(), 2u);
  EXPECT_TRUE(list->DisplayText(0).contains(QString::fromUtf8("文字コード 932 の名前ではありません")))
      << list->DisplayText(0).toStdString();
}

// A record in the way: restored whole, the dialog offers to delete it and
// goes on; not restored, it says what is in the way and offers nothing.
TEST_F(ReplaceDialogTest, ARecordInTheWayIsClearedWhenRestoredOrSaidWhole) {
  struct Case {
    const char* name;
    std::string record;  // the record left in the tree
    QMessageBox::StandardButton answer;
    bool replaced;  // the replacement was offered after the answer
  } const kCases[] = {
      {"restored, deleted", "LONGNAME0.TXT\t___00009.TXT\r\n", QMessageBox::Yes, true},
      {"restored, kept", "LONGNAME0.TXT\t___00009.TXT\r\n", QMessageBox::No, false},
      {"empty, deleted", "", QMessageBox::Yes, true},
      {"not restored", "LONGNAME1.TXT\t___00009.TXT\r\n", QMessageBox::Ok, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TestTree tree;
    // The restored name is there under its old name; the other one not yet.
    tree.Add({c.record.find("LONGNAME1") == std::string::npos ? "LONGNAME0.TXT" : "___00009.TXT",
              "___RNMAP.INF=" + c.record});
    auto dlg = Open();
    Click(*dlg, IDC_MODE_LONG);
    Type(*dlg, tree.root());
    QString asked;
    {
      Answer answer(c.answer, &asked);
      Click(*dlg, IDC_START);
    }
    EXPECT_FALSE(asked.isEmpty());
    EXPECT_EQ(tree.Snapshot().size(), c.replaced ? 1u : 2u);  // the record gone, or not
    EXPECT_EQ(ControlStates(*dlg, {IDC_REPLACE_START}), c.replaced ? "1016:VE" : "1016:VD");
    if (!c.replaced) {
      // Only what is in the way is listed, not the plan.
      ResultListModel* list = dlg->ListModel(IDC_RESULT_LIST);
      ASSERT_EQ(list->lineCount(), 1u);
      EXPECT_EQ(list->LineKindAt(0), ResultListModel::LineKind::kFailure);
      EXPECT_TRUE(asked.contains(list->DisplayText(0).mid(list->DisplayText(0).indexOf(' ') + 1)));
    }
  }
}

// With subdirectories a record below is in the way as the top one is: the
// dialog says where, and, the record's names all back, offers to delete it
// as `restore -r --delete-info` does, then replaces.
TEST_F(ReplaceDialogTest, ARecordBelowIsInTheWayAndClearedTheSameWay) {
  tree_.Add({"ALPHA LONG.TXT", "C/", "C/BETA LONG.TXT",
             "C/___RNMAP.INF=BETA LONG.TXT\t___00001.TXT\r\n"});
  auto dlg = Open();
  Click(*dlg, IDC_MODE_LONG);
  Click(*dlg, IDC_SUBDIRS);
  Type(*dlg, tree_.root());
  QString asked;
  {
    Answer answer(QMessageBox::Yes, &asked);
    Click(*dlg, IDC_START);
  }
  EXPECT_TRUE(asked.contains(QString::fromStdString(tree_.Path("C/___RNMAP.INF")))) << asked.toStdString();
  EXPECT_EQ(CountOf(tree_, "___RNMAP.INF"), 0u);
  EXPECT_EQ(ControlStates(*dlg, {IDC_REPLACE_START}), "1016:VE");
  Click(*dlg, IDC_REPLACE_START);
  EXPECT_EQ(tree_.Read("___00001.TXT"), "ALPHA LONG.TXT");
  EXPECT_EQ(tree_.Read("C/___00002.TXT"), "C/BETA LONG.TXT");
}

// "Copy to" filled in: the same plan is shown, and the replacement writes a
// copy or an image while the target stays as it was; what the image cannot
// hold is in the list, and a destination that is taken is refused before
// the search with no replace button.
TEST_F(ReplaceDialogTest, CopyToLeavesTheTargetAndWritesTheDestination) {
  TestTree out;
  tree_.Add({"Long File Name.txt=1", "sub/", "sub/lower.txt=2", "link@sub"});
  out.Add({"taken.iso=x"});
  const std::vector<std::string> before = tree_.Snapshot();
  struct Case {
    const char* name;
    std::string dest;
    bool replaceOffered;
    std::string made;  // what exists afterwards
    QString listed;    // a line the list shows
  };
  const Case kCases[] = {
      {"a directory", out.Path("copy"), true, "copy/___00001.txt", ""},
      {"an image", out.Path("disc.iso"), true, "disc.iso",
       QString::fromUtf8("シンボリックリンクは ISO 9660 に入れられません")},
      {"an image that exists", out.Path("taken.iso"), false, "taken.iso",
       QString::fromUtf8("既にあります")},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    auto dlg = Open();
    Click(*dlg, IDC_SUBDIRS);
    Type(*dlg, tree_.root());
    dlg->SetWindowText(IDC_COPY_TO, QString::fromStdString(c.dest));
    Click(*dlg, IDC_START);
    EXPECT_TRUE(dlg->copying());
    EXPECT_EQ(dlg->phase(), CReplaceDialog::Phase::kListed);
    EXPECT_EQ(dlg->GetDlgItem(IDC_REPLACE_START)->isEnabled(), c.replaceOffered);
    if (c.replaceOffered) {
      // The preview is the plan's, below the target as without a copy.
      const std::vector<QString> lines = Lines(*dlg);
      EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const QString& l) {
        return l == "Long File Name.txt -> ___00001.txt";
      })) << QStringList(lines.begin(), lines.end()).join("\n").toStdString();
      Click(*dlg, IDC_REPLACE_START);
      EXPECT_EQ(dlg->phase(), CReplaceDialog::Phase::kDone);
    }
    EXPECT_TRUE(std::filesystem::exists(out.Path(c.made)));
    if (!c.listed.isEmpty()) {
      const std::vector<QString> lines = Lines(*dlg);
      EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                              [&](const QString& l) { return l.contains(c.listed); }));
    }
    EXPECT_EQ(tree_.Snapshot(), before);
  }
  EXPECT_EQ(out.Read("copy/sub/lower.txt"), "2");
}

}  // namespace
}  // namespace rnmap
