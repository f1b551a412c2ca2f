// The four dialog templates of the program, with the exact values, ids and
// texts the dialogs are built from.
#include "res/templates.h"

#include <iterator>

#include "res/resource.h"

// The texts are the source texts of the dialogs' translation; the marker
// lets Qt's tools find them without this data depending on Qt.
#ifndef QT_TRANSLATE_NOOP
#define QT_TRANSLATE_NOOP(context, text) text
#endif

namespace rnmap {
namespace {

constexpr const char* kDialogFont = "ＭＳ Ｐゴシック";
using K = ControlKind;

constexpr ControlTemplate kAboutControls[] = {
    {IDC_STATIC, K::kIcon, "IDR_MAINFRAME", 11, 17, 18, 20, 0},
    {IDC_STATIC, K::kStatic, QT_TRANSLATE_NOOP("rnmap::Templates", "RNMAP95 Version 1.0"), 40, 10,
     119, 8, CS_GROUP | CS_NOPREFIX},
    {IDC_STATIC, K::kStatic,
     QT_TRANSLATE_NOOP("rnmap::Templates", "Copyright (C) 2026 RNMAP95 developers"), 40, 25, 162, 8,
     CS_GROUP},
    {IDOK, K::kDefPushButton, QT_TRANSLATE_NOOP("rnmap::Templates", "OK"), 178, 7, 32, 14,
     CS_GROUP | CS_TABSTOP},
};

constexpr ControlTemplate kMainControls[] = {
    {IDOK, K::kDefPushButton, QT_TRANSLATE_NOOP("rnmap::Templates", "終了"), 129, 16, 50, 14,
     CS_TABSTOP},
    {ID_HELP, K::kPushButton, QT_TRANSLATE_NOOP("rnmap::Templates", "ﾍﾙﾌﾟ(&H)"), 129, 37, 50, 14,
     CS_TABSTOP},
    {IDC_REPLACE, K::kPushButton, QT_TRANSLATE_NOOP("rnmap::Templates", "置き換え"), 37, 26, 50, 14,
     CS_TABSTOP},
    {IDC_RESTORE, K::kPushButton, QT_TRANSLATE_NOOP("rnmap::Templates", "復元"), 37, 54, 50, 14,
     CS_TABSTOP},
    {IDC_STATIC, K::kGroupBox, QT_TRANSLATE_NOOP("rnmap::Templates", "ファイル名を"), 13, 13, 105,
     67, 0},
};

constexpr ControlTemplate kReplaceControls[] = {
    {IDC_STATIC, K::kStatic, QT_TRANSLATE_NOOP("rnmap::Templates", "対象ディレクトリ"), 14, 18, 47,
     8, CS_GROUP},
    {IDC_TARGET_DIR, K::kEdit, "", 67, 14, 105, 14,
     CS_BORDER | CS_AUTOHSCROLL | CS_GROUP | CS_TABSTOP},
    // Beside the field, where the template leaves room for it.
    {IDC_BROWSE, K::kPushButton, QT_TRANSLATE_NOOP("rnmap::Templates", "参照..."), 178, 14, 52, 14,
     CS_TABSTOP},
    // The page the names are read with: the search finds it, the user may
    // choose another before replacing.
    {IDC_STATIC, K::kStatic, QT_TRANSLATE_NOOP("rnmap::Templates", "文字コード"), 14, 35, 47, 8,
     CS_GROUP},
    {IDC_CODEPAGE, K::kComboBox, "", 67, 32, 105, 14, CS_GROUP | CS_TABSTOP},
    {IDC_TARGET_GROUP, K::kGroupBox, QT_TRANSLATE_NOOP("rnmap::Templates", "処理対象ファイル"), 16,
     50, 171, 70, 0},
    {IDC_MODE_LONG, K::kRadioButton, QT_TRANSLATE_NOOP("rnmap::Templates", "長いファイル名"), 25,
     61, 59, 10, CS_GROUP},
    {IDC_MODE_DBCS_TRAIL, K::kRadioButton,
     QT_TRANSLATE_NOOP("rnmap::Templates", "2Byte文字の２文字目が問題になる場合"), 25, 75, 131, 10,
     0},
    {IDC_MODE_ALL_DBCS, K::kRadioButton, QT_TRANSLATE_NOOP("rnmap::Templates", "2Byte文字はすべて"),
     25, 90, 74, 10, 0},
    {IDC_MODE_ISO9660, K::kRadioButton,
     QT_TRANSLATE_NOOP("rnmap::Templates", "ISO9660に適合しない場合"), 25, 104, 91, 10, 0},
    {IDC_SUBDIRS, K::kCheckBox, QT_TRANSLATE_NOOP("rnmap::Templates", "下位ディレクトリも処理する"),
     25, 126, 94, 10, CS_GROUP | CS_TABSTOP},
    {IDC_RESET_COUNTER, K::kCheckBox,
     QT_TRANSLATE_NOOP("rnmap::Templates", "ディレクトリごとにカウンタを初期化"), 25, 143, 115, 10,
     CS_GROUP | CS_TABSTOP},
    {IDC_PER_DIR_INFO, K::kCheckBox,
     QT_TRANSLATE_NOOP("rnmap::Templates", "情報ファイルをディレクトリごとに作る"), 25, 159,
     135, 10, CS_TABSTOP},
    {IDC_KEEP_FULL_NAME, K::kCheckBox,
     QT_TRANSLATE_NOOP("rnmap::Templates", "完全な名前を保持する"), 25, 175, 82, 10, CS_TABSTOP},
    {IDC_RESULT_LIST, K::kListBox, "", 13, 50, 217, 138,
     CS_BORDER | CS_VSCROLL | CS_NOTIFY | CS_NOINTEGRALHEIGHT | CS_TABSTOP | CS_HIDDEN},
    {IDC_START, K::kPushButton, QT_TRANSLATE_NOOP("rnmap::Templates", "検索開始"), 58, 193, 50, 14,
     CS_GROUP | CS_TABSTOP | CS_DISABLED},
    {IDC_ABORT, K::kPushButton, QT_TRANSLATE_NOOP("rnmap::Templates", "中断"), 59, 193, 50, 14,
     CS_TABSTOP | CS_HIDDEN},
    {IDC_REPLACE_START, K::kPushButton, QT_TRANSLATE_NOOP("rnmap::Templates", "置き換え開始"), 59,
     193, 50, 14, CS_TABSTOP | CS_HIDDEN},
    {IDC_CLOSE, K::kPushButton, QT_TRANSLATE_NOOP("rnmap::Templates", "閉じる"), 146, 193, 50, 14,
     CS_TABSTOP},
};

constexpr ControlTemplate kRestoreControls[] = {
    // A replaced tree, or the image of a disc made from one.
    {IDC_STATIC, K::kStatic, QT_TRANSLATE_NOOP("rnmap::Templates", "ディレクトリか .iso"), 13, 16,
     62, 8, CS_GROUP},
    {IDC_TARGET_DIR, K::kEdit, "", 77, 13, 95, 14, CS_BORDER | CS_AUTOHSCROLL | CS_TABSTOP},
    // Under the field's right end: the template leaves no room beside it.
    // The directory's chooser, then the image's, beside the check boxes.
    {IDC_BROWSE, K::kPushButton, QT_TRANSLATE_NOOP("rnmap::Templates", "参照..."), 122, 31, 50, 14,
     CS_TABSTOP},
    {IDC_BROWSE_IMAGE, K::kPushButton, QT_TRANSLATE_NOOP("rnmap::Templates", "イメージ..."), 122,
     48, 50, 14, CS_TABSTOP},
    {IDC_DELETE_INFO, K::kCheckBox, QT_TRANSLATE_NOOP("rnmap::Templates", "情報ファイルを削除する"),
     22, 53, 85, 10, CS_TABSTOP},
    // Old discs: the names in today's encoding, and a copy for a tree that
    // cannot be written (a disc, an image). The copy's field and chooser
    // repeat the target's.
    {IDC_RECODE_UTF8, K::kCheckBox, QT_TRANSLATE_NOOP("rnmap::Templates", "UTF-8 の名前にする"), 22,
     69, 94, 10, CS_TABSTOP},
    {IDC_STATIC, K::kStatic, QT_TRANSLATE_NOOP("rnmap::Templates", "コピー先"), 13, 88, 47, 8, 0},
    {IDC_COPY_TO, K::kEdit, "", 67, 85, 105, 14, CS_BORDER | CS_AUTOHSCROLL | CS_TABSTOP},
    {IDC_BROWSE_COPY, K::kPushButton, QT_TRANSLATE_NOOP("rnmap::Templates", "参照..."), 122, 103, 50,
     14, CS_TABSTOP},
    {IDC_START, K::kPushButton, QT_TRANSLATE_NOOP("rnmap::Templates", "実行"), 31, 124, 50, 14,
     CS_TABSTOP | CS_DISABLED},
    {IDC_CLOSE, K::kPushButton, QT_TRANSLATE_NOOP("rnmap::Templates", "閉じる"), 102, 123, 50, 14,
     CS_TABSTOP},
    {IDC_ABORT, K::kPushButton, QT_TRANSLATE_NOOP("rnmap::Templates", "中止"), 30, 124, 50, 14,
     CS_TABSTOP | CS_HIDDEN},
    {IDC_SUBDIRS, K::kCheckBox, QT_TRANSLATE_NOOP("rnmap::Templates", "下位ディレクトリも処理する"),
     22, 35, 94, 10, CS_TABSTOP},
};

constexpr unsigned kModal = DS_POPUP | DS_CAPTION | DS_SYSMENU | DS_MODALFRAME;

constexpr DialogTemplate kTemplates[] = {
    {IDD_ABOUTBOX, QT_TRANSLATE_NOOP("rnmap::Templates", "ﾊﾞｰｼﾞｮﾝ情報"), 217, 55, kDialogFont, 9,
     kModal, kAboutControls},
    {IDD_MAIN, QT_TRANSLATE_NOOP("rnmap::Templates", "RNMAP95 - ファイル名の置き換え"), 186, 97,
     kDialogFont, 9, kModal | DS_VISIBLE | DS_APPWINDOW, kMainControls},
    {IDD_REPLACE, QT_TRANSLATE_NOOP("rnmap::Templates", "名前の置き換え"), 247, 228, kDialogFont, 9,
     kModal | DS_ACCEPTFILES, kReplaceControls},
    {IDD_RESTORE, QT_TRANSLATE_NOOP("rnmap::Templates", "名前の復元"), 187, 151, kDialogFont, 9,
     kModal | DS_ACCEPTFILES, kRestoreControls},
};

}  // namespace

const DialogTemplate* FindDialogTemplate(int id) {
  for (const DialogTemplate& t : kTemplates) {
    if (t.id == id) return &t;
  }
  return nullptr;
}

}  // namespace rnmap
