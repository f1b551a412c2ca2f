// The string table: the one string the program loads itself.
#include "res/strings.h"

#include "res/resource.h"

namespace rnmap {

std::string LoadResourceString(int id) {
  switch (id) {
    case IDS_ABOUTBOX:
      return "ﾊﾞｰｼﾞｮﾝ情報(RNMAP95) (&A)...";
    default:
      return {};
  }
}

}  // namespace rnmap
