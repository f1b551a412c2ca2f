// Tests of the dialog layer: widgets built from the templates at the places
// the dialog units give, tab order, message maps and command routing, the
// keys and the close box, the system menu, background double clicks and
// byte-exact drops.
#include "platform/ui/dialog.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGlyphRun>
#include <QRawFont>
#include <QTextLayout>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QUrl>
#include <string>
#include <vector>

#include "res/resource.h"

namespace rnmap {
namespace {

// Horizontal values scale by cx/4 and vertical ones by cy/8, each rounded to the nearest pixel
// with halves going up. A width of 50 units at cx 7 is 50*7/4 = 87.5 and becomes 88; a height of
// 14 at cy 13 is 14*13/8 = 22.75 and becomes 23. A zero size stays zero.
TEST(DialogUnitsTest, MapsEachValueRoundedFromTheBaseUnits) {
  struct Case {
    QRect du;
    DialogBaseUnits units;
    QRect px;
  } const kCases[] = {
      {QRect(0, 0, 4, 8), {7, 13}, QRect(0, 0, 7, 13)},
      {QRect(247, 203, 50, 14), {7, 13}, QRect(432, 330, 88, 23)},  // 432.25, 329.9, 87.5, 22.75
      {QRect(1, 1, 2, 2), {6, 12}, QRect(2, 2, 3, 3)},              // 1.5 rounds up
      {QRect(3, 5, 0, 0), {8, 16}, QRect(6, 10, 0, 0)},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(MapDialogRect(c.du, c.units), c.px) << c.du.x() << "," << c.du.y();
  }
}

// Latin text (a path's '\', an escaped byte) is drawn in a Latin face, which
// shows a backslash; Japanese falls back to an installed Japanese Gothic.
TEST(DialogFontTest, LatinInALatinFaceJapaneseInAJapaneseGothic) {
  QFont font = DialogFont("ＭＳ Ｐゴシック", 9);
  QFontInfo info(font);
  EXPECT_EQ(info.pointSize(), 9);
  auto japanese = [](const QString& family) {
    // A face is judged by its family name alone, so the fallback font of the test machine must
    // carry one of these words to count as Japanese.
    return family.contains("Gothic", Qt::CaseInsensitive) || family.contains("ゴシック") ||
           family.contains("CJK") || family.contains("Sans JP");
  };
  // Qt picks fallback faces while it shapes a line, so the QFont alone cannot tell them; the text
  // has to be laid out before its glyph runs can be asked for their fonts.
  QTextLayout layout(QString::fromUtf8("C:\\x81 置き換え ﾊ２"), font);
  layout.beginLayout();
  layout.createLine();
  layout.endLayout();
  QString latin, other;
  for (const QGlyphRun& run : layout.glyphRuns()) {
    // Each run is filed under one of the two strings by its family; when several runs fall into
    // one class, the last one stays.
    const QString family = run.rawFont().familyName();
    (japanese(family) ? other : latin) = family;
  }
  EXPECT_FALSE(latin.isEmpty()) << "the Latin text came from a Japanese face";
  EXPECT_TRUE(japanese(other)) << other.toStdString();
  // The base units come from that font: its letters and its height.
  QFontMetrics fm(font);
  DialogBaseUnits u = BaseUnitsOf(font);
  EXPECT_EQ(u.cy, fm.height());
  // 52 letters, so the quotient is their mean width; the tolerance of half a pixel leaves room for
  // rounding to a whole pixel.
  const int letters = fm.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  EXPECT_NEAR(u.cx, letters / 52.0, 0.5);
}

// Every template becomes a dialog of its size with its controls at their
// places, in template order for Tab, with its texts, states and default.
TEST(CDialogTest, BuildsEveryTemplateAsWritten) {
  for (int id : {IDD_ABOUTBOX, IDD_MAIN, IDD_REPLACE, IDD_RESTORE}) {
    SCOPED_TRACE(id);
    CDialog dlg(id, nullptr);
    dlg.Create();
    const DialogTemplate& t = dlg.dialogTemplate();
    const DialogBaseUnits u = dlg.baseUnits();
    EXPECT_EQ(dlg.size(), MapDialogRect(QRect(0, 0, t.cx, t.cy), u).size());
    EXPECT_EQ(dlg.windowTitle(), QString::fromUtf8(t.caption));
    EXPECT_EQ(dlg.acceptDrops(), (t.styles & DS_ACCEPTFILES) != 0);

    std::vector<QWidget*> tabStops;
    for (const ControlTemplate& c : t.controls) {
      // By Win32 convention IDC_STATIC is shared by the labels a program never addresses, so a
      // lookup by that id could not tell them apart.
      if (c.id == IDC_STATIC) continue;
      QWidget* w = dlg.GetDlgItem(c.id);
      // ASSERT, not EXPECT: the lines below dereference w.
      ASSERT_NE(w, nullptr) << c.id;
      EXPECT_EQ(w->geometry(), MapDialogRect(QRect(c.x, c.y, c.cx, c.cy), u)) << c.id;
      // This test never shows the dialog, so isVisible() would be false for every control;
      // isHidden() gives the control's own flag.
      EXPECT_EQ(w->isHidden(), (c.styles & CS_HIDDEN) != 0) << c.id;
      EXPECT_EQ(w->isEnabled(), (c.styles & CS_DISABLED) == 0) << c.id;
      if (c.kind != ControlKind::kListBox && c.kind != ControlKind::kGroupBox) {
        EXPECT_EQ(dlg.GetWindowText(c.id), QString::fromUtf8(c.text)) << c.id;
      }
      // The cast is null for check boxes and radio buttons, which derive from QAbstractButton but
      // not from QPushButton.
      if (auto* button = qobject_cast<QPushButton*>(w)) {
        EXPECT_EQ(button->isDefault(), c.kind == ControlKind::kDefPushButton) << c.id;
        // Qt turns autoDefault on for push buttons in a QDialog, and then the default moves to
        // whichever button has the focus. It must be off for the template's default button to stay
        // the one.
        EXPECT_FALSE(button->autoDefault()) << c.id;
      }
      if (c.styles & CS_TABSTOP) tabStops.push_back(w);
    }
    // Tab runs through the tab stops in template order.
    for (size_t i = 0; i + 1 < tabStops.size(); ++i) {
      // The focus chain is a ring that also holds widgets Tab does not stop at, so those are
      // stepped over until one with StrongFocus comes. Coming back to the start ends the loop when
      // there is no other stop, and the comparison below then fails.
      QWidget* next = tabStops[i]->nextInFocusChain();
      while (next->focusPolicy() != Qt::StrongFocus && next != tabStops[i]) {
        next = next->nextInFocusChain();
      }
      EXPECT_EQ(next, tabStops[i + 1]) << i;
    }
  }
}

TEST(CDialogTest, RadioButtonsOfOneGroupExcludeEachOtherCheckBoxesDoNot) {
  CDialog dlg(IDD_REPLACE, nullptr);
  dlg.Create();
  dlg.show();
  // The first choice is made by the program and the second by a click, so the click has to clear a
  // button that no click had set.
  dlg.CheckDlgButton(IDC_MODE_ISO9660, BST_CHECKED);
  QTest::mouseClick(dlg.GetDlgItem(IDC_MODE_LONG), Qt::LeftButton);
  EXPECT_EQ(dlg.IsDlgButtonChecked(IDC_MODE_LONG), BST_CHECKED);
  EXPECT_EQ(dlg.IsDlgButtonChecked(IDC_MODE_ISO9660), BST_UNCHECKED);
  QTest::mouseClick(dlg.GetDlgItem(IDC_SUBDIRS), Qt::LeftButton);
  QTest::mouseClick(dlg.GetDlgItem(IDC_RESET_COUNTER), Qt::LeftButton);
  EXPECT_EQ(dlg.IsDlgButtonChecked(IDC_SUBDIRS), BST_CHECKED);
  EXPECT_EQ(dlg.IsDlgButtonChecked(IDC_RESET_COUNTER), BST_CHECKED);
  // A click on a check box lying under the group box's frame still reaches it.
  EXPECT_EQ(dlg.IsDlgButtonChecked(IDC_MODE_LONG), BST_CHECKED);
  // The program may leave no button of the group checked.
  dlg.CheckDlgButton(IDC_MODE_LONG, BST_UNCHECKED);
  // Qt's exclusive buttons ignore setChecked(false) on the one that is checked, so an empty group
  // is a state that CheckDlgButton has to bring about on purpose.
  for (int id : {IDC_MODE_LONG, IDC_MODE_DBCS_TRAIL, IDC_MODE_ALL_DBCS, IDC_MODE_ISO9660}) {
    EXPECT_EQ(dlg.IsDlgButtonChecked(id), BST_UNCHECKED) << id;
  }
  // From the empty group a click must still check its button.
  QTest::mouseClick(dlg.GetDlgItem(IDC_MODE_ALL_DBCS), Qt::LeftButton);
  EXPECT_EQ(dlg.IsDlgButtonChecked(IDC_MODE_ALL_DBCS), BST_CHECKED);
}

// A dialog with a message map, recording what reached which handler.
class RecordingDialog : public CDialog, public CCmdTarget {
 public:
  // The constructor's body runs after both bases are built, so the route already points at a
  // usable CCmdTarget, and it lives exactly as long as the dialog.
  RecordingDialog() : CDialog(IDD_RESTORE, nullptr) { SetCommandRoute(this); }
  std::vector<std::string> calls;
  void OnStartClicked() { calls.push_back("start"); }
  // The text is read inside the handler, so the entry also proves that the control already held
  // its new text when the notification came.
  void OnTargetChanged() {
    calls.push_back("change:" + GetWindowText(IDC_TARGET_DIR).toStdString());
  }
  // Keeps the id only and claims every command, so whatever the map leaves over shows up in
  // `calls` and has no other effect.
  bool OnCmdMsg(int id, int code) override {
    calls.push_back("routed:" + std::to_string(id));
    return true;
  }
  // Recorded first and then passed to the base, which ends the dialog; the tests see both the call
  // and the result. OnCancel does the same.
  void OnOK() override {
    calls.push_back("ok");
    CDialog::OnOK();
  }
  void OnCancel() override {
    calls.push_back("cancel");
    CDialog::OnCancel();
  }
  void OnLButtonDblClk(QPoint) override { calls.push_back("dblclk"); }
  // The base has to be called: it is what turns SC_CLOSE into OnCancel, which the "system menu
  // close" case expects as a second entry.
  void OnSysCommand(int id) override {
    calls.push_back("sys:" + std::to_string(id));
    CDialog::OnSysCommand(id);
  }
  void OnDropFiles(const std::vector<std::string>& paths) override {
    for (const std::string& p : paths) calls.push_back("drop:" + p);
  }

 protected:
  std::span<const MessageMapEntry> GetMessageMap() const override {
    // Static because the returned span only points at the entries, which must outlive this call.
    static const MessageMapEntry kMap[] = {
        OnCommandEntry(IDC_START, BN_CLICKED, &RecordingDialog::OnStartClicked),
        OnCommandEntry(IDC_TARGET_DIR, EN_CHANGE, &RecordingDialog::OnTargetChanged),
    };
    return kMap;
  }
};

TEST(CDialogTest, MessageMapBindsNotificationsAndRoutesTheRest) {
  RecordingDialog dlg;
  dlg.Create();
  dlg.show();
  // Two keys make two changes, each seen with the text as it stood then.
  QTest::keyClicks(dlg.GetDlgItem(IDC_TARGET_DIR), "ab");
  dlg.SetWindowText(IDC_TARGET_DIR, "x");  // set by the program: a change too
  // A disabled widget drops mouse clicks, so the button is enabled first, whatever state the
  // template gave it.
  dlg.EnableWindow(IDC_START, true);
  QTest::mouseClick(dlg.GetDlgItem(IDC_START), Qt::LeftButton);
  QTest::mouseClick(dlg.GetDlgItem(IDC_SUBDIRS), Qt::LeftButton);  // not in the map
  // The whole list is compared, so a mapped command that was routed as well, or a change reported
  // twice, would fail too.
  EXPECT_EQ(dlg.calls, (std::vector<std::string>{"change:a", "change:ab", "change:x", "start",
                                                 "routed:" + std::to_string(IDC_SUBDIRS)}));
  EXPECT_TRUE(dlg.isVisible());
}

TEST(CDialogTest, EnterEscAndTheCloseBoxGoThroughOkAndCancel) {
  struct Case {
    const char* name;
    void (*act)(RecordingDialog&);
    std::vector<std::string> calls;
    // The result the dialog ends with: 1 by way of OnOK, 2 by way of OnCancel, or -1 when it must
    // still be open.
    int result;
  } const kCases[] = {
      {"enter in the edit field, no default button",
       [](RecordingDialog& d) { QTest::keyClick(d.GetDlgItem(IDC_TARGET_DIR), Qt::Key_Return); },
       {"ok"},
       1},
      {"enter on a focused push button presses it",
       [](RecordingDialog& d) {
         // The focus decides here: the same key in the edit field ends in OnOK, as the case above
         // shows.
         d.GetDlgItem(IDC_CLOSE)->setFocus();
         QTest::keyClick(d.GetDlgItem(IDC_CLOSE), Qt::Key_Return);
       },
       {"routed:" + std::to_string(IDC_CLOSE)},
       -1},
      {"escape",
       [](RecordingDialog& d) { QTest::keyClick(d.GetDlgItem(IDC_TARGET_DIR), Qt::Key_Escape); },
       {"cancel"},
       2},
      {"close box", [](RecordingDialog& d) { d.close(); }, {"cancel"}, 2},
      {"system menu close",
       [](RecordingDialog& d) { d.OnSysCommand(SC_CLOSE); },
       {"sys:" + std::to_string(SC_CLOSE), "cancel"},
       2},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // A new dialog for each case, so that neither calls nor a closed state carry over.
    RecordingDialog dlg;
    dlg.Create();
    dlg.show();
    // -1 is a marker that neither OnOK nor OnCancel leaves behind, so an untouched result can be
    // told from a closed dialog.
    dlg.setResult(-1);
    c.act(dlg);
    EXPECT_EQ(dlg.calls, c.calls);
    EXPECT_EQ(dlg.result(), c.result);
    EXPECT_EQ(dlg.isVisible(), c.result == -1);
  }
}

TEST(CDialogTest, MainTemplateEnterPressesItsDefaultButton) {
  CDialog dlg(IDD_MAIN, nullptr);
  dlg.Create();
  dlg.show();
  dlg.setResult(-1);
  // The key goes to the dialog itself and not to a control; result 1 is the one the OK path
  // leaves.
  QTest::keyClick(&dlg, Qt::Key_Return);
  EXPECT_EQ(dlg.result(), 1);
  EXPECT_FALSE(dlg.isVisible());
}

TEST(CDialogTest, DoubleClickCountsOnlyOnTheBackground) {
  RecordingDialog dlg;
  dlg.Create();
  dlg.show();
  // A free spot, a static text (which lets clicks through), a button, the edit.
  QTest::mouseDClick(&dlg, Qt::LeftButton, {}, QPoint(3, 3));
  // A child's geometry is given in its parent's coordinates, so the centre can be used as a
  // position in the dialog without mapping.
  QTest::mouseDClick(&dlg, Qt::LeftButton, {},
                     dlg.findChild<QWidget*>("static_0")->geometry().center());
  QTest::mouseDClick(dlg.GetDlgItem(IDC_CLOSE), Qt::LeftButton);
  QTest::mouseDClick(dlg.GetDlgItem(IDC_TARGET_DIR), Qt::LeftButton);
  const std::vector<std::string> bg = {"dblclk", "dblclk"};
  std::vector<std::string> seen;
  // Clicking the button may also record routed commands, so only the double clicks are picked out
  // before comparing.
  for (const std::string& c : dlg.calls) {
    if (c == "dblclk") seen.push_back(c);
  }
  EXPECT_EQ(seen, bg);
}

TEST(CDialogTest, SystemMenuEntriesSendTheirCommands) {
  RecordingDialog dlg;
  dlg.Create();
  dlg.AppendMenuSeparator();
  dlg.AppendMenuItem(0x0010, "entry");
  QMenu* menu = dlg.GetSystemMenu();
  const QList<QAction*> actions = menu->actions();
  // ASSERT because the entries are indexed below. The menu starts with its close entry, and the
  // two added ones follow in the order of the calls.
  ASSERT_EQ(actions.size(), 3);
  EXPECT_EQ(actions[0]->data().toInt(), SC_CLOSE);
  EXPECT_TRUE(actions[1]->isSeparator());
  EXPECT_EQ(actions[2]->text(), "entry");
  // trigger() fires the action without opening the menu. The id 0x0010 arrives as decimal 16.
  actions[2]->trigger();
  EXPECT_EQ(dlg.calls, (std::vector<std::string>{"sys:16"}));
}

// The caller owns the returned object. The list is stored as raw bytes, so the percent escapes
// reach DroppedPaths undecoded.
QMimeData* UriList(const QByteArray& list) {
  auto* mime = new QMimeData;
  mime->setData("text/uri-list", list);
  return mime;
}

// Paths are compared as bytes, never as text: %82%A0%5C must give the bytes 82 A0 5C, although
// they are not valid UTF-8 and a trip through QString would lose them. URLs that name no local
// file are left out without disturbing the order of the rest.
TEST(DroppedPathsTest, DecodesFileUrlsToTheirExactBytes) {
  struct Case {
    const char* name;
    QByteArray uriList;
    std::vector<std::string> paths;
  } const kCases[] = {
      {"ascii", "file:///tmp/a%20b\r\n", {"/tmp/a b"}},
      {"utf-8 name", "file:///tmp/%E5%90%8D\r\n", {"/tmp/\xE5\x90\x8D"}},
      {"shift-jis bytes that are no utf-8", "file:///tmp/%82%A0%5C\r\n", {"/tmp/\x82\xA0\\"}},
      {"several, in order", "file:///a\r\nfile:///b/c\r\n", {"/a", "/b/c"}},
      {"localhost", "file://localhost/x\r\n", {"/x"}},
      {"remote host and other schemes passed over",
       "file://far/x\r\nhttp://h/y\r\nfile:///z\r\n",
       {"/z"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<QMimeData> mime(UriList(c.uriList));
    EXPECT_EQ(DroppedPaths(*mime), c.paths);
  }
}

TEST(CDialogTest, DropReachesTheDialogAlsoOverTheEditField) {
  RecordingDialog dlg;
  dlg.Create();
  dlg.show();
  std::unique_ptr<QMimeData> mime(UriList("file:///t/%82%A0\r\nfile:///u\r\n"));
  const QPoint over = dlg.GetDlgItem(IDC_TARGET_DIR)->geometry().center();
  // In a real drag Qt delivers the drop only to a widget that accepted the enter event. The events
  // are sent by hand here, so the acceptance is checked on its own.
  QDragEnterEvent enter(over, Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&dlg, &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(over), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&dlg, &drop);
  EXPECT_EQ(dlg.calls, (std::vector<std::string>{"drop:/t/\x82\xA0", "drop:/u"}));
  EXPECT_EQ(dlg.GetWindowText(IDC_TARGET_DIR), "");
  // With drops off in the field, Qt looks to its parent for a taker, which is how a drag over the
  // field comes to the dialog.
  EXPECT_FALSE(dlg.GetDlgItem(IDC_TARGET_DIR)->acceptDrops());
}

// Counts are grouped by thousands in both languages.
TEST(FormatCountTest, GroupsByThousands) {
  // Both sides of the first separator are covered (999 and 1000), and so is the largest 64-bit
  // value, which a signed conversion would print as -1.
  const std::pair<uint64_t, const char*> kCases[] = {
      {0, "0"},
      {999, "999"},
      {1000, "1,000"},
      {39491, "39,491"},
      {100000, "100,000"},
      {1234567, "1,234,567"},
      {18446744073709551615ull, "18,446,744,073,709,551,615"},
  };
  for (const auto& [n, text] : kCases) EXPECT_EQ(FormatCount(n), QLatin1String(text)) << n;
}

}  // namespace
}  // namespace rnmap
