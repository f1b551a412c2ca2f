// The small dialog layer over Qt Widgets: a dialog built from a template in
// res/, with dialog units measured from its font, message maps that bind a
// control's notification to a handler member, and the handful of control
// operations the dialogs use (GetDlgItem, ShowWindow, EnableWindow, window
// texts, check states, list boxes, EndDialog, DoModal). Only what the
// program's dialogs expect of a dialog platform is here.
#pragma once

#include <QDialog>
#include <QLocale>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/ui/result_list_model.h"
#include "res/templates.h"

class QButtonGroup;
class QFont;
class QLabel;
class QMenu;
class QMimeData;

namespace rnmap {

// To be called before the QApplication is made: Qt's own event dispatcher
// rather than GLib's, unless the user chose with QT_NO_GLIB. The work loop
// asks the toolkit for events every few milliseconds of a run, and a GLib
// iteration costs half as much again as Qt's own. The dialogs use nothing
// that needs GLib's loop.
void PrepareToolkit();

// Notifications a control sends to its dialog.
enum Notification {
  BN_CLICKED = 0,     // a button was clicked (or checked with the keyboard)
  EN_CHANGE = 0x300,  // the text of an edit field changed (typed or set)
  CBN_SELCHANGE = 1,  // the user chose another entry of a drop-down list
};

// Check states of check boxes and radio buttons.
inline constexpr int BST_UNCHECKED = 0;
inline constexpr int BST_CHECKED = 1;

// ShowWindow commands.
inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOW = 5;

// Pixels per dialog-unit base: cx is the average width of the letters A-Z
// and a-z of the dialog font, cy the font's height.
struct DialogBaseUnits {
  int cx = 0;
  int cy = 0;
};
DialogBaseUnits BaseUnitsOf(const QFont& font);
// x px = x du * cx / 4, y px = y du * cy / 8, each rounded to the nearest
// pixel; the four values of the rectangle are mapped one by one.
QRect MapDialogRect(const QRect& du, DialogBaseUnits units);

// The font of a template: Latin text in an installed Latin sans face, and
// what it lacks (Japanese) in the face the template names, resolved to an
// installed font of the same kind: the Japanese proportional Gothic faces
// are substituted by an installed proportional Gothic (IPA P Gothic, or
// Noto Sans CJK JP).
QFont DialogFont(const char* face, int points);

// The language of the dialogs: Japanese (the templates' own texts, no
// translation) for a Japanese locale, English for every other one. Installs
// the program's translation (and Qt's own, where the system has it) on the
// application, replacing the one installed before; returns "ja" or "en".
// A QCoreApplication must exist.
QString InstallTranslations(const QLocale& locale);
// The language installed last ("ja" before any).
QString UiLanguage();

// The directory chooser of the browse buttons: the desktop's own dialog
// unless a test put something in its place. Gets the dialog and the start
// directory; returns the chosen directory, empty when none was chosen.
using DirectoryChooser = QString (*)(QWidget* parent, const QString& start);
void SetDirectoryChooser(DirectoryChooser chooser);  // nullptr: the desktop's
// The same for the chooser of a disc image file (an .iso).
void SetImageChooser(DirectoryChooser chooser);  // nullptr: the desktop's
// The same for the name of a disc image file to be made.
void SetNewImageChooser(DirectoryChooser chooser);  // nullptr: the desktop's
// What a copy's browse button asks first: which of `choices` (the index),
// -1 for none. A menu under the button unless a test put something in its
// place.
using ChoiceMenu = int (*)(QWidget* button, const QStringList& choices);
void SetChoiceMenu(ChoiceMenu menu);  // nullptr: a menu under the button

// The code pages the main dialog offers, and how every dialog names a page
// ("Shift_JIS (932)"); a page not offered goes by its short name.
struct OfferedCodePage {
  const char* name;   // for CodePage::FromName, and kept in the settings
  const char* label;  // shown (translated, context "rnmap::CodePages")
};
std::span<const OfferedCodePage> OfferedCodePages();
QString CodePageLabel(const OfferedCodePage& offered);
QString CodePageLabel(const CodePage& page);

// Groups a number's digits by thousands ("39,491"), as both languages write
// them.
QString FormatCount(uint64_t n);

// The local paths of a drop, byte-exact: the percent-encoding of each file
// URL is decoded to the raw bytes of the name, never through a text codec.
// Non-file URLs are passed over.
std::vector<std::string> DroppedPaths(const QMimeData& mime);

// Something that handles commands the dialog does not (the application).
class CCmdTarget {
 public:
  virtual ~CCmdTarget() = default;
  // True when the command was handled.
  virtual bool OnCmdMsg(int id, int code) = 0;
};

class CDialog;
// One line of a message map: the notification `code` of control `id` calls
// `handler` on the dialog.
struct MessageMapEntry {
  int id;
  int code;
  void (CDialog::*handler)();
};
// Binds a handler of a class derived from CDialog.
template <class T>
MessageMapEntry OnCommandEntry(int id, int code, void (T::*handler)()) {
  return {id, code, static_cast<void (CDialog::*)()>(handler)};
}

class CDialog : public QDialog {
 public:
  // The template `templateId` must exist in res/ (FindDialogTemplate).
  CDialog(int templateId, QWidget* parent);
  ~CDialog() override;

  // Builds the controls from the template and calls OnInitDialog, once; later
  // calls do nothing. DoModal calls it; tests call it to show the dialog
  // without a modal loop.
  void Create();
  // Creates the dialog if needed and runs it modally; returns the value given
  // to EndDialog.
  int DoModal();
  // Ends the modal loop (or hides a dialog shown without one) with `result`.
  void EndDialog(int result);

  const DialogTemplate& dialogTemplate() const { return *template_; }
  DialogBaseUnits baseUnits() const { return units_; }

  // The control `id`, or nullptr. Object names are "IDC_<id>".
  QWidget* GetDlgItem(int id) const;
  void ShowWindow(int id, int cmd);
  void EnableWindow(int id, bool enable);
  void SetWindowText(int id, const QString& text);
  QString GetWindowText(int id) const;
  // A path field: SetPathText shows a path's raw bytes (decoded with `page`
  // for display only), and PathBytes gives exactly those bytes back while
  // the field still shows them; text typed or changed since is taken in the
  // file-name encoding. A dropped name that no encoding shows faithfully
  // thus reaches the run unchanged.
  void SetPathText(int id, const std::string& bytes, const CodePage& page);
  std::string PathBytes(int id) const;
  // Opens the directory chooser on the path in field `id`; a chosen
  // directory becomes the field's path (byte-exact, as a drop). False when
  // nothing was chosen.
  bool BrowseForDirectory(int id, const CodePage& page);
  // The same with the chooser of a disc image file.
  bool BrowseForImage(int id, const CodePage& page);
  // A copy's destination, from the menu of button `button`: a directory, or
  // the name of a disc image to be made (".iso" added when the name has no
  // such end).
  bool BrowseForDestination(int id, int button, const CodePage& page);
  // An edit field the user can read and select but not change.
  void SetReadOnly(int id, bool readOnly);
  int IsDlgButtonChecked(int id) const;
  void CheckDlgButton(int id, int check);
  // The model of list box `id` (AddLine = LB_ADDSTRING, Reset = LB_RESETCONTENT).
  ResultListModel* ListModel(int id) const;

  // The dialog's system menu (its caption menu): opened by a right click on
  // the background or Alt+Space; a chosen entry calls OnSysCommand with its
  // command id. It starts with "閉じる(&C)" (SC_CLOSE).
  QMenu* GetSystemMenu();
  void AppendMenuSeparator();
  void AppendMenuItem(int command, const QString& text);

  // Sends the notification `code` of control `id` as a click or change would:
  // the message map first, then IDOK/IDCANCEL to OnOK/OnCancel, then the
  // command route. True when something handled it.
  bool SendCommand(int id, int code);
  // Commands the dialog does not handle go on to `route` (may be nullptr).
  void SetCommandRoute(CCmdTarget* route) { route_ = route; }

  // System commands, dispatched from the system menu. The default handles
  // SC_CLOSE like the caption's close box and ignores the rest.
  virtual void OnSysCommand(int id);

 protected:
  virtual std::span<const MessageMapEntry> GetMessageMap() const { return {}; }
  // Called once the controls exist. The default does nothing and returns true.
  virtual bool OnInitDialog() { return true; }
  // Enter (IDOK) and Esc or the close box (IDCANCEL): end the dialog. While
  // the dialog's run goes on (see SetRunFlag) they only stop it after the
  // step under way; the handler that runs the loop ends the dialog with
  // EndIfRequested once its closing steps are done.
  virtual void OnOK() { RequestEnd(IDOK_RESULT); }
  virtual void OnCancel() { RequestEnd(IDCANCEL_RESULT); }
  // The run flag of a dialog that runs the work loop (`m_bRunning`).
  void SetRunFlag(int* flag) { runFlag_ = flag; }
  // Ends the dialog when Enter, Esc or the close box came during the run
  // that has just ended.
  void EndIfRequested();
  bool EndRequested() const { return endRequested_ != 0; }
  // A double click on the dialog's background (not on a control).
  virtual void OnLButtonDblClk(QPoint) {}
  // Local files dropped onto a dialog whose template accepts files; paths are
  // raw bytes in drop order.
  virtual void OnDropFiles(const std::vector<std::string>& paths) {}

  // A text line outside the template's controls, at `du` (dialog units).
  QLabel* AddStatusText(const QRect& du);

  // The dialog can be resized; the template's size is the smallest. Controls
  // keep their place unless anchored.
  void MakeResizable();
  // How an anchored control follows the dialog's size: its edges keep their
  // distance to the dialog's right or bottom edge instead of the top left.
  enum AnchorFlags : unsigned {
    kGrowWidth = 1u << 0,    // the right edge follows
    kGrowHeight = 1u << 1,   // the bottom edge follows
    kFollowRight = 1u << 2,  // moves with the right edge, same width
    kFollowBottom = 1u << 3  // moves with the bottom edge, same height
  };
  // Anchors `w` at its present geometry, taken as it is at the dialog size
  // `at` (pixels; default the template's size).
  void Anchor(QWidget* w, unsigned flags, QSize at = QSize());
  void Anchor(int id, unsigned flags) { Anchor(GetDlgItem(id), flags); }
  // Places every anchored control for the present size.
  void LayOutAnchored();

  static constexpr int IDOK_RESULT = 1;
  static constexpr int IDCANCEL_RESULT = 2;

  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void RequestEnd(int result);
  void BuildControls();
  QWidget* BuildControl(const ControlTemplate& c, QButtonGroup** radioGroup);

  const DialogTemplate* template_;
  DialogBaseUnits units_;
  bool created_ = false;
  CCmdTarget* route_ = nullptr;
  QMenu* systemMenu_ = nullptr;
  // The path last set with SetPathText, the field that shows it and the
  // text shown.
  int pathId_ = 0;
  std::string pathBytes_;
  QString pathShown_;
  struct Anchored {
    QWidget* widget;
    unsigned flags;
    QRect rect;  // at `at`
    QSize at;
  };
  std::vector<Anchored> anchored_;
  int* runFlag_ = nullptr;  // the run flag, for a dialog that runs the work loop
  int endRequested_ = 0;    // the result to end with once the run is over
};

}  // namespace rnmap
