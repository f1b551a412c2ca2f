// The version dialog handles nothing itself; OK ends it.
#include "app/about_dialog.h"

#include "res/resource.h"

namespace rnmap {

CAboutDialog::CAboutDialog() : CDialog(IDD_ABOUTBOX, nullptr) {
  setObjectName(QStringLiteral("IDD_ABOUTBOX"));
}

}  // namespace rnmap
