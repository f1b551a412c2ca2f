// The version dialog: the icon, the program's name and version, one more
// line, and OK.
#pragma once

#include "platform/ui/dialog.h"

namespace rnmap {

class CAboutDialog : public CDialog {
 public:
  // No parent: the dialog is modal over the whole application.
  CAboutDialog();
};

}  // namespace rnmap
