// Widget tests of the application shell: the main dialog's system menu and
// its commands, the double click, the version dialog, the replace dialog
// opened twice, help, the code page, and closing.
#include "app/main_dialog.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/rename_app.h"
#include "restore/restore_dialog.h"
#include "testing/fault_file_system.h"
#include "testing/test_tree.h"
#include "replace/replace_dialog.h"
#include "res/resource.h"

namespace rnmap {
namespace {

// Runs `open`, which may show a modal dialog; `inspect` sees that dialog
// from inside its loop and then it is closed with Esc. Returns the object
// names of the modal dialogs that appeared (none when `open` showed none).
std::vector<std::string> ModalsOpenedBy(const std::function<void()>& open,
                                        const std::function<void(QWidget*)>& inspect = {}) {
  std::vector<std::string> seen;
  QTimer closer;
  // A zero interval makes the timer fire on each pass of whichever event loop is running. While
  // `open` is blocked inside a modal dialog, that is the dialog's own loop, and this is how the
  // helper gets to act on it.
  closer.setInterval(0);
  QObject::connect(&closer, &QTimer::timeout, [&] {
    if (QWidget* modal = QApplication::activeModalWidget()) {
      // The main dialog can itself be the active modal widget, because its constructor sets
      // Qt::WindowModal and the fixture then shows it. It is skipped here, so that only dialogs
      // opened on top of it are recorded and closed.
      if (!modal->objectName().startsWith("IDD_MAIN")) {
        // The name is recorded before Esc is sent. A dialog that stayed open after Esc would be
        // recorded again on the next tick, so comparing with a list of one name also checks that
        // Esc closed it.
        seen.push_back(modal->objectName().toStdString());
        if (inspect) inspect(modal);
        QTest::keyClick(modal, Qt::Key_Escape);
      }
    }
  });
  // Started before `open`, which does not return until the modal dialog has closed.
  closer.start();
  open();
  closer.stop();
  return seen;
}

class MainDialogTest : public ::testing::Test {
 protected:
  // Each member is built from the one before it: the real file system, the wrapper around it, the
  // dialog that keeps a reference to the wrapper. The declaration order below must stay as it is,
  // so that the dialog is destroyed first. The null route means that no application object takes
  // the help command.
  MainDialogTest() : real_(NewPosixFileSystem()), fs_(real_.get()), dlg_(fs_, nullptr) {
    dlg_.Create();
    dlg_.show();
  }
  std::unique_ptr<FileSystem> real_;
  FaultFileSystem fs_;
  CMainDialog dlg_;
};

const std::vector<std::string> kAbout = {"IDD_ABOUTBOX"};

TEST_F(MainDialogTest, SystemMenuEndsWithTheVersionEntryWhichOpensTheVersionDialog) {
  const QList<QAction*> actions = dlg_.GetSystemMenu()->actions();
  // An assertion rather than an expectation, since the next line indexes size() - 2.
  ASSERT_GE(actions.size(), 2);
  EXPECT_TRUE(actions[actions.size() - 2]->isSeparator());
  QAction* about = actions.back();
  EXPECT_EQ(about->text(), QString::fromUtf8("ﾊﾞｰｼﾞｮﾝ情報(RNMAP95) (&A)..."));
  EXPECT_EQ(about->data().toInt(), IDM_ABOUTBOX);
  EXPECT_EQ(ModalsOpenedBy([&] { about->trigger(); }), kAbout);
}

TEST_F(MainDialogTest, SystemCommandsOpenTheVersionDialogOnlyWithTheirLowBitsMasked) {
  // OnSysCommand clears the low four bits: 0x0017 & 0xFFF0 is 0x0010, the version entry. 0x0110 is
  // the code page with index (0x0110 - 0x0100) / 0x10 = 1, so it changes and stores the page
  // without opening a dialog. 0x0020 and 0x0000 lie below the code page range and 0xF010 far above
  // the pages offered, so these three go on to CDialog.
  struct Case {
    int command;
    bool opens;
  } const kCases[] = {{0x0010, true},  {0x0011, true},  {0x0017, true},  {0x001F, true},
                      {0x0020, false}, {0x0000, false}, {0xF010, false}, {0x0110, false}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.command);
    const auto seen = ModalsOpenedBy([&] { dlg_.OnSysCommand(c.command); });
    EXPECT_EQ(seen, c.opens ? kAbout : std::vector<std::string>{});
    // The commands passed on to CDialog must not close the main dialog either.
    EXPECT_TRUE(dlg_.isVisible());
  }
}

TEST_F(MainDialogTest, DoubleClickOnTheBackgroundOnlyOpensTheVersionDialog) {
  QWidget* groupTitle = dlg_.findChild<QWidget*>("static_4");  // the group box: background
  ASSERT_NE(groupTitle, nullptr);
  EXPECT_EQ(ModalsOpenedBy([&] { QTest::mouseDClick(&dlg_, Qt::LeftButton, {}, QPoint(4, 4)); }),
            kAbout);
  // The point lies halfway across the group box and two pixels below its top edge, where its title
  // is. The event is sent to the dialog, so this counts as background too.
  EXPECT_EQ(ModalsOpenedBy([&] {
              QTest::mouseDClick(
                  &dlg_, Qt::LeftButton, {},
                  groupTitle->geometry().topLeft() + QPoint(groupTitle->width() / 2, 2));
            }),
            kAbout);
  // A double click on a button belongs to the button: it must neither open the version dialog nor
  // close the main one.
  EXPECT_EQ(ModalsOpenedBy([&] { QTest::mouseDClick(dlg_.GetDlgItem(IDOK), Qt::LeftButton); }),
            std::vector<std::string>{});
  EXPECT_TRUE(dlg_.isVisible());
}

TEST_F(MainDialogTest, ReplaceDialogOpensTwiceInItsInitialState) {
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    // The starting values are the opposite of what is expected below, so the test fails if the
    // inspection never runs.
    std::string field = "unseen";
    bool iso = false, startEnabled = true;
    const auto seen =
        ModalsOpenedBy([&] { QTest::mouseClick(dlg_.GetDlgItem(IDC_REPLACE), Qt::LeftButton); },
                       [&](QWidget* w) {
                         // The cast is unchecked and relies on IDC_REPLACE opening a
                         // CReplaceDialog; the name in `seen` is compared only afterwards.
                         auto* replace = static_cast<CReplaceDialog*>(w);
                         field = replace->GetWindowText(IDC_TARGET_DIR).toStdString();
                         iso = replace->IsDlgButtonChecked(IDC_MODE_ISO9660) == BST_CHECKED;
                         startEnabled = replace->GetDlgItem(IDC_START)->isEnabled();
                         // Leave something behind that a second opening must not see.
                         replace->SetWindowText(IDC_TARGET_DIR, "/left/behind");
                         // OnReplace builds a new dialog on the stack for each click, so neither
                         // this mode nor the path above may show up in the second round.
                         replace->CheckDlgButton(IDC_MODE_LONG, BST_CHECKED);
                       });
    EXPECT_EQ(seen, std::vector<std::string>{"IDD_REPLACE"});
    EXPECT_EQ(field, "");
    EXPECT_TRUE(iso);
    EXPECT_FALSE(startEnabled);
  }
  EXPECT_EQ(
      ModalsOpenedBy([&] { QTest::mouseClick(dlg_.GetDlgItem(IDC_RESTORE), Qt::LeftButton); }),
      std::vector<std::string>{"IDD_RESTORE"});
}

TEST_F(MainDialogTest, ChosenCodePageIsShownAndHandedToTheNextDialog) {
  QMenu* pages = dlg_.GetSystemMenu()->findChild<QMenu*>("codePageMenu");
  ASSERT_NE(pages, nullptr);
  QAction* sjis = nullptr;
  for (QAction* a : pages->actions()) {
    // Found by the number in its label, so the test does not depend on the order of the pages
    // offered.
    if (a->text().contains("932")) sjis = a;
  }
  ASSERT_NE(sjis, nullptr);
  // Triggering runs the whole path: the action's command goes to OnSysCommand, which turns it back
  // into an index and calls SetCodePage. That updates the label and the check mark, and also
  // writes the setting from which dialogs built later start.
  sjis->trigger();
  EXPECT_EQ(dlg_.codePage().Name(), "932");
  EXPECT_TRUE(sjis->isChecked());
  EXPECT_TRUE(dlg_.findChild<QLabel*>("status")->text().contains("932"));
  QString shown;
  ModalsOpenedBy([&] { dlg_.OnReplace(); },
                 [&](QWidget* w) {
                   // Controls carry the object name IDC_ followed by their number, which lets the
                   // test find the combo box from the resource constant.
                   shown = static_cast<QComboBox*>(w->findChild<QWidget*>(
                               QStringLiteral("IDC_%1").arg(IDC_CODEPAGE)))
                               ->currentText();
                 });
  EXPECT_TRUE(shown.contains("932")) << shown.toStdString();
}

TEST(RenameAppTest, HelpOpensTheBundledPageAndClosingTheMainDialogEndsTheProgram) {
  struct Case {
    const char* name;
    void (*close)(QWidget* main);
  } const kCases[] = {
      {"exit button",
       [](QWidget* m) { QTest::mouseClick(m->findChild<QWidget*>("IDC_1"), Qt::LeftButton); }},
      {"escape", [](QWidget* m) { QTest::keyClick(m, Qt::Key_Escape); }},
      {"close box", [](QWidget* m) { m->close(); }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<FileSystem> fs = NewPosixFileSystem();
    CRenameApp app(*fs);
    bool helpShown = false;
    QString helpText;
    // Queued before InitInstance, which blocks; it runs once the main dialog's modal loop is
    // going. ModalsOpenedBy would not do here, as it passes over the main dialog.
    QTimer::singleShot(0, [&] {
      QWidget* main = QApplication::activeModalWidget();
      ASSERT_NE(main, nullptr);
      // 57670 is the help button. The main dialog has no map entry for it, so the command travels
      // along the route to CRenameApp::OnCmdMsg.
      QTest::mouseClick(main->findChild<QWidget*>("IDC_57670"), Qt::LeftButton);
      // Read before the main dialog is closed, because InitInstance closes the help window before
      // it returns.
      helpShown = app.helpWindow() != nullptr && app.helpWindow()->isVisible();
      if (app.helpWindow()) helpText = app.helpWindow()->toPlainText();
      c.close(main);
    });
    EXPECT_FALSE(app.InitInstance());
    EXPECT_TRUE(helpShown);
    EXPECT_TRUE(helpText.contains("___RNMAP.INF"));
    // This phrase stands in the Japanese page only, so the interface language must be Japanese
    // when the test runs.
    EXPECT_TRUE(helpText.contains(QString::fromUtf8("下位ディレクトリも処理する")));
    // The help window went with the main dialog.
    EXPECT_FALSE(app.helpWindow()->isVisible());
  }
}

// The code page chosen in the menu is the one of the next start, and the
// label names it as the menu does.
TEST_F(MainDialogTest, ChosenCodePageIsKeptBetweenStartsAndNamedAsInTheMenu) {
  // Two pages in turn, so at least one of them is a real change, whatever page an earlier test
  // left in the settings.
  for (const char* label : {"EUC-JP", "Shift_JIS (932)"}) {
    SCOPED_TRACE(label);
    QMenu* pages = dlg_.GetSystemMenu()->findChild<QMenu*>("codePageMenu");
    for (QAction* a : pages->actions()) {
      if (a->text() == QLatin1String(label)) a->trigger();
    }
    // Built after the trigger, because the constructor reads the kept page through
    // StartingCodePage. The first dialog is still open and is not consulted.
    CMainDialog next(fs_, nullptr);
    next.Create();
    EXPECT_EQ(CMainDialog::LabelOf(next.codePage()), QLatin1String(label));
    EXPECT_EQ(next.findChild<QLabel*>("status")->text(),
              QString::fromUtf8("文字コード: ") + QLatin1String(label));
    QString checked;
    for (QAction* a : next.GetSystemMenu()->findChild<QMenu*>("codePageMenu")->actions()) {
      if (a->isChecked()) checked = a->text();
    }
    EXPECT_EQ(checked, QLatin1String(label));
  }
}

// Every other locale than Japanese gets the English face: the templates'
// texts, the menus and the help page; Japanese comes back with its locale.
TEST(LanguageTest, EnglishInEveryLocaleButJapanese) {
  // InstallTranslations works on the whole process. With the Japanese row last, the language left
  // behind is the one whose texts other tests here compare with.
  struct Case {
    QLocale locale;
    const char* language;
  } const kCases[] = {
      {QLocale(QLocale::English, QLocale::UnitedStates), "en"},
      {QLocale(QLocale::German, QLocale::Germany), "en"},
      {QLocale::c(), "en"},
      {QLocale(QLocale::Japanese, QLocale::Japan), "ja"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.language);
    EXPECT_EQ(InstallTranslations(c.locale), QLatin1String(c.language));
    const bool english = QLatin1String(c.language) == QLatin1String("en");
    // Every text of every template is translated (or already English).
    for (int id : {IDD_ABOUTBOX, IDD_MAIN, IDD_REPLACE, IDD_RESTORE}) {
      // A plain CDialog on the template's number: the texts come from the template alone, without
      // what a derived dialog adds in OnInitDialog.
      CDialog dlg(id, nullptr);
      dlg.Create();
      const DialogTemplate& t = dlg.dialogTemplate();
      std::vector<std::string> texts;
      for (const ControlTemplate& ctl : t.controls) {
        if (ctl.kind != ControlKind::kIcon && ctl.id != IDC_STATIC) {
          texts.push_back(dlg.GetWindowText(ctl.id).toStdString());
        }
      }
      texts.push_back(dlg.windowTitle().toStdString());
      for (const std::string& text : texts) {
        // In UTF-8 each byte of a Japanese character is 0x80 or more, so leftover Japanese is
        // found without knowing the text. The cast matters where char is signed: 0xE3 would
        // otherwise be -29 and pass as ASCII.
        const bool ascii = std::all_of(text.begin(), text.end(), [](char ch) {
          return static_cast<unsigned char>(ch) < 0x80;
        });
        if (english) EXPECT_TRUE(ascii) << id << ": " << text;
      }
    }
    std::unique_ptr<FileSystem> fs = NewPosixFileSystem();
    CMainDialog main(*fs, nullptr);
    main.Create();
    EXPECT_EQ(main.GetWindowText(IDC_REPLACE),
              english ? QString("Replace") : QString::fromUtf8("置き換え"));
    EXPECT_EQ(main.windowTitle(), english ? QString("RNMAP95 - File name replacement")
                                          : QString::fromUtf8("RNMAP95 - ファイル名の置き換え"));
    for (QAction* a : main.GetSystemMenu()->actions()) {
      const std::string text = a->text().toStdString();
      if (english) {
        EXPECT_TRUE(std::all_of(text.begin(), text.end(), [](char ch) {
          return static_cast<unsigned char>(ch) < 0x80;
        })) << text;
      }
    }
    // A new application object for each language, since the help page is chosen once, when the
    // help window is first made.
    CRenameApp app(*fs);
    app.OnHelp();
    const QString help = app.helpWindow()->toPlainText();
    EXPECT_EQ(help.contains(QString::fromUtf8("下位ディレクトリも処理する")), !english);
    EXPECT_EQ(help.contains("Include subdirectories"), english);
    app.CloseHelp();
  }
}

// A path given to the program opens the dialog that fits it, filled in: the
// restore for a tree with a record or an image, the replacement otherwise.
TEST(RenameAppTest, APathOpensTheDialogThatFitsIt) {
  TestTree tree;
  // The name disc is already taken by a directory, so the copy of disc.iso is expected in disc-2.
  // The image's content does not matter here, because IsForRestore goes by the suffix of a file.
  tree.Add({"replaced/", "replaced/___RNMAP.INF=a\t___00001.TXT\r\n", "plain/", "plain/a.txt",
            "disc.iso=not really an image", "disc/"});
  struct Case {
    const char* name;
    std::string path;
    const char* dialog;
  } const kCases[] = {
      {"a replaced tree", tree.Path("replaced"), "IDD_RESTORE"},
      {"an image", tree.Path("disc.iso"), "IDD_RESTORE"},
      {"a plain tree", tree.Path("plain"), "IDD_REPLACE"},
      {"a path not there", tree.Path("nothing"), "IDD_REPLACE"},
  };
  std::unique_ptr<FileSystem> fs = NewPosixFileSystem();
  CRenameApp app(*fs);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Fresh for each row, so `copy` stays empty when the replace dialog opens, as the last check
    // expects.
    std::string target, copy;
    const std::vector<std::string> seen = ModalsOpenedBy([&] { app.OpenFor(c.path); },
                                                         [&](QWidget* modal) {
      // The fields are read while the dialog is up: it lives on the stack of OpenFor and is gone
      // when that returns.
      if (auto* r = dynamic_cast<CRestoreDialog*>(modal)) {
        target = r->TargetBytes();
        copy = r->CopyToBytes();
      } else if (auto* p = dynamic_cast<CReplaceDialog*>(modal)) {
        target = p->TargetBytes();
      }
    });
    EXPECT_EQ(seen, std::vector<std::string>{c.dialog});
    EXPECT_EQ(target, c.path);
    // An image is restored into a new directory beside it.
    EXPECT_EQ(copy, c.path == tree.Path("disc.iso") ? tree.Path("disc-2") : "");
  }
}

}  // namespace
}  // namespace rnmap
