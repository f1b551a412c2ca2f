// The dialog layer: builds the widgets of a template and routes their
// notifications through the message maps.
#include "platform/ui/dialog.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFont>
#include <QFontMetrics>
#include <QGroupBox>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QResizeEvent>
#include <QShortcut>
#include <QTranslator>
#include <QUrl>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "platform/ui/result_list_view.h"
#include "res/resource.h"

// The resource macro names a function in the global namespace. (The
// translations are linked in as objects of their own and need no call.)
static void InitDialogResources() { Q_INIT_RESOURCE(rnmap95); }

namespace rnmap {
namespace {

constexpr const char* kLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

// MulDiv: a * b / c rounded to the nearest integer, as the platform maps
// dialog units, so that neighbouring controls meet without gaps.
int MulDiv(int a, int b, int c) {
  const long long p = static_cast<long long>(a) * b;
  return static_cast<int>(p >= 0 ? (p + c / 2) / c : (p - c / 2) / c);
}

const char* const kGothicFaces[] = {"ＭＳ Ｐゴシック", "MS PGothic", "ＭＳ ゴシック", "MS Gothic"};

void InstallFontSubstitutions() {
  static bool done = false;
  if (done) return;
  done = true;
  // Proportional faces first; the fixed-pitch ones still read well if they
  // are all there is.
  const QStringList substitutes = {"IPAPGothic",   "IPA Pゴシック", "Noto Sans CJK JP",
                                   "Noto Sans JP", "VL PGothic",    "TakaoPGothic",
                                   "IPAGothic",    "IPAゴシック"};
  for (const char* face : kGothicFaces) {
    QFont::insertSubstitutions(QString::fromUtf8(face), substitutes);
  }
}

// The template texts are the source texts of the translation.
QString TemplateText(const char* text) {
  return QCoreApplication::translate("rnmap::Templates", text);
}

QString g_language = QStringLiteral("ja");
DirectoryChooser g_chooser = nullptr;
DirectoryChooser g_imageChooser = nullptr;
DirectoryChooser g_newImageChooser = nullptr;
ChoiceMenu g_choiceMenu = nullptr;

QString DesktopChooser(QWidget* parent, const QString& start) {
  return QFileDialog::getExistingDirectory(parent, QString(), start, QFileDialog::ShowDirsOnly);
}

QString DesktopImageChooser(QWidget* parent, const QString& start) {
  return QFileDialog::getOpenFileName(
      parent, QString(), start,
      QCoreApplication::translate("rnmap::CDialog", "ISO 9660 イメージ (*.iso *.ISO)"));
}

// An existing image is never written over (the run refuses it), so the
// desktop's question whether to replace it is not asked.
QString DesktopNewImageChooser(QWidget* parent, const QString& start) {
  return QFileDialog::getSaveFileName(
      parent, QString(), start,
      QCoreApplication::translate("rnmap::CDialog", "ISO 9660 イメージ (*.iso *.ISO)"), nullptr,
      QFileDialog::DontConfirmOverwrite);
}

int ButtonMenu(QWidget* button, const QStringList& choices) {
  QMenu menu(button);
  for (const QString& c : choices) menu.addAction(c);
  QAction* chosen = menu.exec(button->mapToGlobal(QPoint(0, button->height())));
  return chosen == nullptr ? -1 : static_cast<int>(menu.actions().indexOf(chosen));
}

}  // namespace

QString InstallTranslations(const QLocale& locale) {
  InitDialogResources();
  static QTranslator* program = nullptr;
  static QTranslator* toolkit = nullptr;
  for (QTranslator** t : {&program, &toolkit}) {
    if (*t != nullptr) {
      QCoreApplication::removeTranslator(*t);
      delete *t;
      *t = nullptr;
    }
  }
  // The templates are written in Japanese; every other language gets the
  // English translation.
  g_language = locale.language() == QLocale::Japanese ? QStringLiteral("ja") : QStringLiteral("en");
  if (g_language == QLatin1String("en")) {
    program = new QTranslator();
    if (program->load(QStringLiteral(":/rnmap95/i18n/rnmap95_en.qm"))) {
      QCoreApplication::installTranslator(program);
    } else {
      std::fprintf(stderr, "rnmap95: the English translation is missing\n");
    }
  }
  // Qt's own dialogs (the directory chooser) in the same language, where the
  // system has their translation.
  toolkit = new QTranslator();
  if (toolkit->load(QLocale(g_language), QStringLiteral("qtbase"), QStringLiteral("_"),
                    QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    QCoreApplication::installTranslator(toolkit);
  }
  return g_language;
}

QString UiLanguage() { return g_language; }

namespace {
constexpr OfferedCodePage kOffered[] = {
    {"utf-8", "UTF-8"},
    {"932", "Shift_JIS (932)"},
    {"euc-jp", "EUC-JP"},
    {"936", "GBK (936)"},
    {"949", "UHC (949)"},
    {"950", "Big5 (950)"},
    {"1252", QT_TRANSLATE_NOOP("rnmap::CodePages", "1 バイト (1252)")},
};
}  // namespace

std::span<const OfferedCodePage> OfferedCodePages() { return kOffered; }

QString CodePageLabel(const OfferedCodePage& offered) {
  return QCoreApplication::translate("rnmap::CodePages", offered.label);
}

QString CodePageLabel(const CodePage& page) {
  for (const OfferedCodePage& o : kOffered) {
    std::optional<CodePage> offered = CodePage::FromName(o.name);
    if (offered && offered->Name() == page.Name()) return CodePageLabel(o);
  }
  return QString::fromStdString(page.Name());
}

void SetDirectoryChooser(DirectoryChooser chooser) { g_chooser = chooser; }
void SetImageChooser(DirectoryChooser chooser) { g_imageChooser = chooser; }
void SetNewImageChooser(DirectoryChooser chooser) { g_newImageChooser = chooser; }
void SetChoiceMenu(ChoiceMenu menu) { g_choiceMenu = menu; }

QString FormatCount(uint64_t n) {
  QString digits = QString::number(static_cast<qulonglong>(n));
  for (qsizetype i = digits.size() - 3; i > 0; i -= 3) digits.insert(i, QLatin1Char(','));
  return digits;
}

bool CDialog::BrowseForImage(int id, const CodePage& page) {
  const std::string current = PathBytes(id);
  const QString start =
      QFile::decodeName(QByteArray(current.data(), static_cast<qsizetype>(current.size())));
  const QString chosen =
      (g_imageChooser != nullptr ? g_imageChooser : DesktopImageChooser)(this, start);
  if (chosen.isEmpty()) return false;
  const QByteArray bytes = QFile::encodeName(chosen);
  SetPathText(id, std::string(bytes.constData(), static_cast<size_t>(bytes.size())), page);
  return true;
}

bool CDialog::BrowseForDestination(int id, int button, const CodePage& page) {
  const QStringList choices = {
      QCoreApplication::translate("rnmap::CDialog", "フォルダー..."),
      QCoreApplication::translate("rnmap::CDialog", "ISO 9660 イメージ..."),
  };
  QWidget* at = GetDlgItem(button) != nullptr ? GetDlgItem(button) : this;
  const int choice = (g_choiceMenu != nullptr ? g_choiceMenu : ButtonMenu)(at, choices);
  if (choice == 0) return BrowseForDirectory(id, page);
  if (choice != 1) return false;
  const std::string current = PathBytes(id);
  const QString start =
      QFile::decodeName(QByteArray(current.data(), static_cast<qsizetype>(current.size())));
  QString chosen =
      (g_newImageChooser != nullptr ? g_newImageChooser : DesktopNewImageChooser)(this, start);
  if (chosen.isEmpty()) return false;
  if (!chosen.endsWith(QLatin1String(".iso"), Qt::CaseInsensitive)) chosen += QLatin1String(".iso");
  const QByteArray bytes = QFile::encodeName(chosen);
  SetPathText(id, std::string(bytes.constData(), static_cast<size_t>(bytes.size())), page);
  return true;
}

bool CDialog::BrowseForDirectory(int id, const CodePage& page) {
  const std::string current = PathBytes(id);
  const QString start =
      QFile::decodeName(QByteArray(current.data(), static_cast<qsizetype>(current.size())));
  const QString chosen = (g_chooser != nullptr ? g_chooser : DesktopChooser)(this, start);
  if (chosen.isEmpty()) return false;
  const QByteArray bytes = QFile::encodeName(chosen);
  SetPathText(id, std::string(bytes.constData(), static_cast<size_t>(bytes.size())), page);
  return true;
}

void CDialog::SetReadOnly(int id, bool readOnly) {
  if (auto* edit = qobject_cast<QLineEdit*>(GetDlgItem(id))) edit->setReadOnly(readOnly);
}

void CDialog::MakeResizable() {
  const QSize smallest = MapDialogRect(QRect(0, 0, template_->cx, template_->cy), units_).size();
  setWindowFlags(windowFlags() & ~Qt::MSWindowsFixedSizeDialogHint);
  setMinimumSize(smallest);
  setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  setSizeGripEnabled(true);
}

void CDialog::Anchor(QWidget* w, unsigned flags, QSize at) {
  if (w == nullptr) return;
  if (!at.isValid()) {
    at = MapDialogRect(QRect(0, 0, template_->cx, template_->cy), units_).size();
  }
  anchored_.push_back(Anchored{w, flags, w->geometry(), at});
  LayOutAnchored();
}

void CDialog::LayOutAnchored() {
  for (const Anchored& a : anchored_) {
    const int dx = width() - a.at.width();
    const int dy = height() - a.at.height();
    QRect r = a.rect;
    if (a.flags & kGrowWidth) r.setWidth(std::max(1, r.width() + dx));
    if (a.flags & kGrowHeight) r.setHeight(std::max(1, r.height() + dy));
    if (a.flags & kFollowRight) r.moveLeft(r.left() + dx);
    if (a.flags & kFollowBottom) r.moveTop(r.top() + dy);
    a.widget->setGeometry(r);
  }
}

void CDialog::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  LayOutAnchored();
}

void CDialog::SetPathText(int id, const std::string& bytes, const CodePage& page) {
  pathId_ = id;
  pathBytes_ = bytes;
  pathShown_ = QString::fromStdString(DecodeForDisplay(bytes, page));
  SetWindowText(id, pathShown_);
}

std::string CDialog::PathBytes(int id) const {
  const QString text = GetWindowText(id);
  if (id == pathId_ && !pathBytes_.empty() && text == pathShown_) return pathBytes_;
  const QByteArray bytes = QFile::encodeName(text);
  return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

void CDialog::RequestEnd(int result) {
  if (runFlag_ != nullptr && *runFlag_ != 0) {
    *runFlag_ = 0;
    endRequested_ = result;
    return;
  }
  EndDialog(result);
}

void CDialog::EndIfRequested() {
  const int result = endRequested_;
  endRequested_ = 0;
  if (result != 0) EndDialog(result);
}

void PrepareToolkit() {
  if (!qEnvironmentVariableIsSet("QT_NO_GLIB")) qputenv("QT_NO_GLIB", "1");
}

DialogBaseUnits BaseUnitsOf(const QFont& font) {
  QFontMetrics fm(font);
  const int width = fm.horizontalAdvance(QString::fromLatin1(kLetters));
  // The average of 52 letters, rounded: (width / 26 + 1) / 2.
  return DialogBaseUnits{(width / 26 + 1) / 2, fm.height()};
}

QRect MapDialogRect(const QRect& du, DialogBaseUnits u) {
  return QRect(MulDiv(du.x(), u.cx, 4), MulDiv(du.y(), u.cy, 8), MulDiv(du.width(), u.cx, 4),
               MulDiv(du.height(), u.cy, 8));
}

QFont DialogFont(const char* face, int points) {
  InstallFontSubstitutions();
  // Latin text in a Latin face, Japanese from the template's face after it:
  // a Japanese face draws '\' as a yen sign, and a path or an escaped byte
  // would read wrong in either language.
  QStringList families = {QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans"),
                          QStringLiteral("Noto Sans"), QString::fromUtf8(face)};
  families += QFont::substitutes(QString::fromUtf8(face));
  QFont font;
  font.setFamilies(families);
  font.setPointSize(points);
  return font;
}

std::vector<std::string> DroppedPaths(const QMimeData& mime) {
  std::vector<std::string> paths;
  for (const QUrl& url : mime.urls()) {
    if (url.scheme() != QLatin1String("file")) continue;
    if (!url.host().isEmpty() && url.host() != QLatin1String("localhost")) continue;
    // The encoded path keeps every byte that is not plain ASCII as %XX;
    // decoding the escapes gives the name's bytes whatever their encoding.
    const QByteArray encoded = url.path(QUrl::FullyEncoded).toLatin1();
    const QByteArray raw = QByteArray::fromPercentEncoding(encoded);
    if (raw.isEmpty()) continue;
    paths.emplace_back(raw.constData(), static_cast<size_t>(raw.size()));
  }
  return paths;
}

CDialog::CDialog(int templateId, QWidget* parent)
    : QDialog(parent), template_(FindDialogTemplate(templateId)) {
  if (template_ == nullptr) {
    std::fprintf(stderr, "rnmap: no dialog template %d\n", templateId);
    std::abort();
  }
  InitDialogResources();
  setFont(DialogFont(template_->fontFace, template_->fontPoints));
  units_ = BaseUnitsOf(font());
  setWindowTitle(TemplateText(template_->caption));
  // A modal frame with a caption and a close box; no minimize or maximize.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                 Qt::MSWindowsFixedSizeDialogHint);
  setFixedSize(MapDialogRect(QRect(0, 0, template_->cx, template_->cy), units_).size());
  setAcceptDrops((template_->styles & DS_ACCEPTFILES) != 0);
  setSizeGripEnabled(false);

  auto* menuKey = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Space), this);
  connect(menuKey, &QShortcut::activated, this,
          [this] { GetSystemMenu()->popup(mapToGlobal(QPoint(0, 0))); });
}

CDialog::~CDialog() = default;

void CDialog::Create() {
  if (created_) return;
  created_ = true;
  BuildControls();
  OnInitDialog();
  // The focus goes to the first control that takes it, in tab order.
  for (const ControlTemplate& c : template_->controls) {
    QWidget* w = GetDlgItem(c.id);
    if (w != nullptr && (c.styles & CS_TABSTOP) && !w->isHidden() && w->isEnabled()) {
      w->setFocus(Qt::TabFocusReason);
      break;
    }
  }
}

int CDialog::DoModal() {
  Create();
  return exec();
}

void CDialog::EndDialog(int result) { done(result); }

QWidget* CDialog::BuildControl(const ControlTemplate& c, QButtonGroup** radioGroup) {
  const QString text = c.kind == ControlKind::kIcon ? QString() : TemplateText(c.text);
  QWidget* w = nullptr;
  switch (c.kind) {
    case ControlKind::kStatic: {
      auto* label = new QLabel(text, this);
      label->setTextFormat(Qt::PlainText);
      label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
      w = label;
      break;
    }
    case ControlKind::kIcon: {
      auto* label = new QLabel(this);
      label->setPixmap(QIcon(QStringLiteral(":/rnmap95/rnmap95.png")).pixmap(32, 32));
      label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
      w = label;
      break;
    }
    case ControlKind::kEdit: {
      auto* edit = new QLineEdit(text, this);
      edit->setFrame((c.styles & CS_BORDER) != 0);
      // Drops go to the dialog, which takes the path byte-exact.
      edit->setAcceptDrops(false);
      connect(edit, &QLineEdit::textChanged, this,
              [this, id = c.id] { SendCommand(id, EN_CHANGE); });
      w = edit;
      break;
    }
    case ControlKind::kGroupBox: {
      auto* box = new QGroupBox(text, this);
      // The title sits on the frame's top line, as in the templates' layout:
      // the controls inside begin right under that line, not under a title
      // row of their own.
      const int half = QFontMetrics(font()).height() / 2;
      box->setStyleSheet(QStringLiteral("QGroupBox { border: 1px solid palette(mid); "
                                        "margin-top: %1px; }"
                                        "QGroupBox::title { subcontrol-origin: margin; "
                                        "left: %2px; padding: 0px 2px; }")
                             .arg(half)
                             .arg(units_.cx));
      w = box;
      break;
    }
    case ControlKind::kRadioButton: {
      auto* radio = new QRadioButton(text, this);
      if (*radioGroup == nullptr) {
        *radioGroup = new QButtonGroup(this);
        (*radioGroup)->setExclusive(true);
      }
      (*radioGroup)->addButton(radio);
      connect(radio, &QRadioButton::clicked, this,
              [this, id = c.id] { SendCommand(id, BN_CLICKED); });
      w = radio;
      break;
    }
    case ControlKind::kCheckBox: {
      auto* check = new QCheckBox(text, this);
      connect(check, &QCheckBox::clicked, this, [this, id = c.id] { SendCommand(id, BN_CLICKED); });
      w = check;
      break;
    }
    case ControlKind::kListBox: {
      auto* view = new ResultListView(this);  // lays out only the lines in sight
      auto* model = new ResultListModel(view);
      view->setModel(model);
      view->setEditTriggers(QAbstractItemView::NoEditTriggers);
      view->setSelectionMode(QAbstractItemView::SingleSelection);
      view->setTextElideMode(Qt::ElideNone);
      // A line wider than the list scrolls sideways to its end (the view
      // measures the widest line).
      view->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
      view->setVerticalScrollBarPolicy((c.styles & CS_VSCROLL) ? Qt::ScrollBarAsNeeded
                                                               : Qt::ScrollBarAlwaysOff);
      view->setFrameShape((c.styles & CS_BORDER) ? QFrame::StyledPanel : QFrame::NoFrame);
      w = view;
      break;
    }
    case ControlKind::kComboBox: {
      auto* combo = new QComboBox(this);
      // A choice made by the user, not one the program sets.
      connect(combo, &QComboBox::activated, this,
              [this, id = c.id] { SendCommand(id, CBN_SELCHANGE); });
      w = combo;
      break;
    }
    case ControlKind::kPushButton:
    case ControlKind::kDefPushButton: {
      auto* button = new QPushButton(text, this);
      // Only the template's default button is one; no other button becomes
      // the default by taking the focus (Enter is handled by the dialog).
      button->setAutoDefault(false);
      button->setDefault(c.kind == ControlKind::kDefPushButton);
      connect(button, &QPushButton::clicked, this,
              [this, id = c.id] { SendCommand(id, BN_CLICKED); });
      w = button;
      break;
    }
  }
  if (c.kind != ControlKind::kRadioButton) *radioGroup = nullptr;
  return w;
}

void CDialog::BuildControls() {
  QButtonGroup* radioGroup = nullptr;
  QWidget* previous = nullptr;
  std::vector<QWidget*> built;
  int index = 0;
  for (const ControlTemplate& c : template_->controls) {
    // A group begins at a control marked as its start; radio buttons up to
    // the next such control exclude each other.
    if (c.styles & CS_GROUP) radioGroup = nullptr;
    QWidget* w = BuildControl(c, &radioGroup);
    w->setObjectName(c.id == IDC_STATIC ? QStringLiteral("static_%1").arg(index)
                                        : QStringLiteral("IDC_%1").arg(c.id));
    QRect r = MapDialogRect(QRect(c.x, c.y, c.cx, c.cy), units_);
    if (c.kind == ControlKind::kIcon)
      r.setSize(QSize(32, 32));  // an icon control takes its icon's size
    // A translated text is never cut: a label, check box or radio button
    // that the template made for the Japanese text grows to its own, as far
    // as the dialog reaches. The template's own texts keep their sizes.
    const bool labelLike = c.kind == ControlKind::kStatic || c.kind == ControlKind::kCheckBox ||
                           c.kind == ControlKind::kRadioButton;
    if (labelLike && TemplateText(c.text) != QString::fromUtf8(c.text)) {
      const int room =
          MapDialogRect(QRect(0, 0, template_->cx, 0), units_).width() - r.left() - units_.cx;
      r.setWidth(std::max(r.width(), std::min(w->sizeHint().width(), room)));
    }
    w->setGeometry(r);
    const bool passive = c.kind == ControlKind::kStatic || c.kind == ControlKind::kIcon ||
                         c.kind == ControlKind::kGroupBox;
    // Static texts and frames let clicks through to what lies under them,
    // so a double click on them is one on the background.
    if (passive) {
      w->setAttribute(Qt::WA_TransparentForMouseEvents);
      w->setFocusPolicy(Qt::NoFocus);
    } else {
      w->setFocusPolicy((c.styles & CS_TABSTOP) ? Qt::StrongFocus : Qt::ClickFocus);
      if (previous != nullptr) setTabOrder(previous, w);
      previous = w;
    }
    if (c.styles & CS_DISABLED) w->setEnabled(false);
    if (c.styles & CS_HIDDEN) w->hide();
    built.push_back(w);
    ++index;
  }
  // The first control of the template lies on top of the ones after it.
  for (QWidget* w : built) w->lower();
}

QWidget* CDialog::GetDlgItem(int id) const {
  if (id == IDC_STATIC) return nullptr;
  return findChild<QWidget*>(QStringLiteral("IDC_%1").arg(id), Qt::FindDirectChildrenOnly);
}

void CDialog::ShowWindow(int id, int cmd) {
  if (QWidget* w = GetDlgItem(id)) w->setVisible(cmd != SW_HIDE);
}

void CDialog::EnableWindow(int id, bool enable) {
  if (QWidget* w = GetDlgItem(id)) w->setEnabled(enable);
}

void CDialog::SetWindowText(int id, const QString& text) {
  QWidget* w = GetDlgItem(id);
  if (auto* edit = qobject_cast<QLineEdit*>(w)) {
    edit->setText(text);
  } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
    button->setText(text);
  } else if (auto* label = qobject_cast<QLabel*>(w)) {
    label->setText(text);
  } else if (auto* group = qobject_cast<QGroupBox*>(w)) {
    group->setTitle(text);
  }
}

QString CDialog::GetWindowText(int id) const {
  QWidget* w = GetDlgItem(id);
  if (auto* edit = qobject_cast<QLineEdit*>(w)) return edit->text();
  if (auto* button = qobject_cast<QAbstractButton*>(w)) return button->text();
  if (auto* label = qobject_cast<QLabel*>(w)) return label->text();
  if (auto* group = qobject_cast<QGroupBox*>(w)) return group->title();
  return {};
}

int CDialog::IsDlgButtonChecked(int id) const {
  auto* button = qobject_cast<QAbstractButton*>(GetDlgItem(id));
  return button != nullptr && button->isChecked() ? BST_CHECKED : BST_UNCHECKED;
}

void CDialog::CheckDlgButton(int id, int check) {
  auto* button = qobject_cast<QAbstractButton*>(GetDlgItem(id));
  if (button == nullptr) return;
  // An exclusive group refuses to uncheck its checked button; the platform
  // lets the program do it, leaving no button of the group checked.
  QButtonGroup* group = button->group();
  const bool exclusive = group != nullptr && group->exclusive();
  if (exclusive && check != BST_CHECKED) group->setExclusive(false);
  button->setChecked(check == BST_CHECKED);
  if (exclusive && check != BST_CHECKED) group->setExclusive(true);
}

ResultListModel* CDialog::ListModel(int id) const {
  auto* view = qobject_cast<QListView*>(GetDlgItem(id));
  return view != nullptr ? static_cast<ResultListModel*>(view->model()) : nullptr;
}

QMenu* CDialog::GetSystemMenu() {
  if (systemMenu_ == nullptr) {
    systemMenu_ = new QMenu(this);
    systemMenu_->setObjectName(QStringLiteral("systemMenu"));
    connect(systemMenu_, &QMenu::triggered, this,
            [this](QAction* action) { OnSysCommand(action->data().toInt()); });
    AppendMenuItem(SC_CLOSE, TemplateText(QT_TRANSLATE_NOOP("rnmap::Templates", "閉じる(&C)")));
  }
  return systemMenu_;
}

void CDialog::AppendMenuSeparator() { GetSystemMenu()->addSeparator(); }

void CDialog::AppendMenuItem(int command, const QString& text) {
  QAction* action = GetSystemMenu()->addAction(text);
  action->setData(command);
}

bool CDialog::SendCommand(int id, int code) {
  for (const MessageMapEntry& e : GetMessageMap()) {
    if (e.id == id && e.code == code) {
      (this->*e.handler)();
      return true;
    }
  }
  if (code == BN_CLICKED && id == IDOK) {
    OnOK();
    return true;
  }
  if (code == BN_CLICKED && id == IDCANCEL) {
    OnCancel();
    return true;
  }
  return route_ != nullptr && route_->OnCmdMsg(id, code);
}

void CDialog::OnSysCommand(int id) {
  if ((id & 0xFFF0) == SC_CLOSE) close();
}

QLabel* CDialog::AddStatusText(const QRect& du) {
  auto* label = new QLabel(this);
  label->setObjectName(QStringLiteral("status"));
  label->setTextFormat(Qt::PlainText);
  label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  label->setAttribute(Qt::WA_TransparentForMouseEvents);
  label->setGeometry(MapDialogRect(du, units_));
  label->lower();
  return label;
}

void CDialog::keyPressEvent(QKeyEvent* event) {
  const bool plain = event->modifiers() == Qt::NoModifier ||
                     (event->modifiers() == Qt::KeypadModifier && event->key() == Qt::Key_Enter);
  if (plain && event->key() == Qt::Key_Escape) {
    SendCommand(IDCANCEL, BN_CLICKED);
    return;
  }
  if (plain && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
    // A push button with the focus is pressed; otherwise the default
    // button's command, or IDOK when the template has none.
    if (auto* button = qobject_cast<QPushButton*>(focusWidget());
        button != nullptr && button->isVisible() && button->isEnabled()) {
      button->click();
      return;
    }
    int command = IDOK;
    for (const ControlTemplate& c : template_->controls) {
      if (c.kind == ControlKind::kDefPushButton) command = c.id;
    }
    QWidget* def = GetDlgItem(command);
    if (def == nullptr || def->isEnabled()) SendCommand(command, BN_CLICKED);
    return;
  }
  event->ignore();
}

void CDialog::closeEvent(QCloseEvent* event) {
  // The close box is IDCANCEL; the handler decides whether the dialog ends.
  SendCommand(IDCANCEL, BN_CLICKED);
  if (isVisible()) {
    event->ignore();
  } else {
    event->accept();
  }
}

void CDialog::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && childAt(event->position().toPoint()) == nullptr) {
    OnLButtonDblClk(event->position().toPoint());
    return;
  }
  QDialog::mouseDoubleClickEvent(event);
}

void CDialog::contextMenuEvent(QContextMenuEvent* event) {
  GetSystemMenu()->popup(event->globalPos());
  event->accept();
}

void CDialog::dragEnterEvent(QDragEnterEvent* event) {
  if ((template_->styles & DS_ACCEPTFILES) && !DroppedPaths(*event->mimeData()).empty()) {
    event->acceptProposedAction();
  } else {
    event->ignore();
  }
}

void CDialog::dragMoveEvent(QDragMoveEvent* event) {
  if (template_->styles & DS_ACCEPTFILES) {
    event->acceptProposedAction();
  } else {
    event->ignore();
  }
}

void CDialog::dropEvent(QDropEvent* event) {
  std::vector<std::string> paths = DroppedPaths(*event->mimeData());
  if (!(template_->styles & DS_ACCEPTFILES) || paths.empty()) {
    event->ignore();
    return;
  }
  event->acceptProposedAction();
  OnDropFiles(paths);
}

}  // namespace rnmap
