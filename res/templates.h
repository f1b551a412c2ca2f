// Dialog templates as data: for each dialog its caption, size in dialog
// units, font and styles, and its controls in template order (which is also
// the tab order). Plain data without Qt, so any front end or test can read
// it; platform/ui builds the widgets from it.
#pragma once

#include <cstddef>
#include <span>

namespace rnmap {

enum class ControlKind {
  kStatic,         // left-aligned static text
  kIcon,           // static icon; `text` names the icon resource
  kEdit,           // single-line edit field
  kGroupBox,       // frame with a title
  kRadioButton,    // automatic radio button
  kCheckBox,       // automatic check box
  kListBox,        // single-selection list, not sorted
  kPushButton,     // push button
  kDefPushButton,  // the dialog's default push button
  kComboBox,       // drop-down list to choose from (not editable)
};

// Control styles. A control is visible and enabled unless it says otherwise.
enum ControlStyle : unsigned {
  CS_GROUP = 1u << 0,    // starts a group (radio buttons, tab navigation)
  CS_TABSTOP = 1u << 1,  // reached with Tab
  CS_HIDDEN = 1u << 2,   // created hidden
  CS_DISABLED = 1u << 3,
  CS_BORDER = 1u << 4,
  CS_AUTOHSCROLL = 1u << 5,       // edit: scrolls horizontally as text is typed
  CS_VSCROLL = 1u << 6,           // list: vertical scroll bar
  CS_NOTIFY = 1u << 7,            // list: notifies its parent of clicks
  CS_NOINTEGRALHEIGHT = 1u << 8,  // list: keeps its exact height
  CS_NOPREFIX = 1u << 9,          // static: "&" shown as is
};

// Dialog styles.
enum DialogStyle : unsigned {
  DS_POPUP = 1u << 0,
  DS_VISIBLE = 1u << 1,
  DS_CAPTION = 1u << 2,
  DS_SYSMENU = 1u << 3,
  DS_MODALFRAME = 1u << 4,
  DS_APPWINDOW = 1u << 5,    // a button on the task bar
  DS_ACCEPTFILES = 1u << 6,  // accepts dropped files
};

struct ControlTemplate {
  int id;  // -1 for controls the program never addresses
  ControlKind kind;
  const char* text;  // UTF-8
  int x, y, cx, cy;  // dialog units
  unsigned styles;   // ControlStyle bits
};

struct DialogTemplate {
  int id;
  const char* caption;  // UTF-8
  int cx, cy;           // client area, dialog units
  const char* fontFace;
  int fontPoints;
  unsigned styles;  // DialogStyle bits
  std::span<const ControlTemplate> controls;
};

// The template of the given IDD_ id, or nullptr when there is none.
const DialogTemplate* FindDialogTemplate(int id);

}  // namespace rnmap
