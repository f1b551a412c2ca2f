// Resource and control ids of the program: dialog templates, controls,
// strings, menu commands and the icon. Shared by the templates, the dialogs
// and the tests, so a control is always named by the same number.
#pragma once

namespace rnmap {

// Standard commands.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int ID_HELP = 57670;

// Dialog templates.
inline constexpr int IDD_ABOUTBOX = 100;
inline constexpr int IDD_MAIN = 102;
inline constexpr int IDD_REPLACE = 129;
inline constexpr int IDD_RESTORE = 130;

// Icon and strings.
inline constexpr int IDR_MAINFRAME = 128;
inline constexpr int IDS_ABOUTBOX = 101;

// System-menu command that opens the version dialog; compared with the low
// four bits masked off, as the system uses them for its own purposes.
inline constexpr int IDM_ABOUTBOX = 0x0010;
// System-menu commands of the platform itself.
inline constexpr int SC_CLOSE = 0xF060;

// Controls. Both the replace and the restore dialog use 1000, 1001, 1003,
// 1011 and 1017 for the same role.
inline constexpr int IDC_STATIC = -1;
inline constexpr int IDC_TARGET_DIR = 1000;
inline constexpr int IDC_SUBDIRS = 1001;
inline constexpr int IDC_RESET_COUNTER = 1002;
inline constexpr int IDC_START = 1003;
inline constexpr int IDC_MODE_DBCS_TRAIL = 1006;
inline constexpr int IDC_MODE_ALL_DBCS = 1008;
inline constexpr int IDC_MODE_ISO9660 = 1009;
inline constexpr int IDC_REPLACE = 1010;
inline constexpr int IDC_CLOSE = 1011;
inline constexpr int IDC_PER_DIR_INFO = 1012;
inline constexpr int IDC_RESULT_LIST = 1013;
inline constexpr int IDC_TARGET_GROUP = 1014;
inline constexpr int IDC_MODE_LONG = 1015;
inline constexpr int IDC_REPLACE_START = 1016;
inline constexpr int IDC_ABORT = 1017;
inline constexpr int IDC_DELETE_INFO = 1019;
inline constexpr int IDC_RESTORE = 1020;
inline constexpr int IDC_KEEP_FULL_NAME = 1021;
// The directory chooser beside the target field of both run dialogs.
inline constexpr int IDC_BROWSE = 1022;
// The restore dialog's copy: the directory a read-only tree or an image is
// restored into (empty: in place), its chooser, and the names' conversion.
inline constexpr int IDC_COPY_TO = 1023;
inline constexpr int IDC_BROWSE_COPY = 1024;
inline constexpr int IDC_RECODE_UTF8 = 1025;
// The replace dialog's code page: found by the search, or chosen.
inline constexpr int IDC_CODEPAGE = 1026;
// The restore dialog's chooser of a disc image as the target.
inline constexpr int IDC_BROWSE_IMAGE = 1027;

}  // namespace rnmap
