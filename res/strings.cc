// The string table: the one string the program loads itself.
#include "res/strings.h"

#include "res/resource.h"

#ifndef QT_TRANSLATE_NOOP
#define QT_TRANSLATE_NOOP(context, text) text
#endif

namespace rnmap {

std::string LoadResourceString(int id) {
  switch (id) {
    case IDS_ABOUTBOX:
      // Translated where it is shown (context "rnmap::Templates").
      return QT_TRANSLATE_NOOP("rnmap::Templates", "ﾊﾞｰｼﾞｮﾝ情報(RNMAP95) (&A)...");
    default:
      return {};
  }
}

}  // namespace rnmap
