// Status texts: the operation, the path(s) as raw bytes, and the system's
// message for the errno.
#include "platform/status.h"

#include <cstring>

namespace rnmap {
namespace {

// strerror_r comes in two flavours depending on the feature macros: the GNU
// one returns the message (which may or may not be `buf`), the XSI one fills
// `buf` and returns 0. Overloading on the result type picks whichever the
// library declares, so this compiles and stays thread-safe with either.
[[maybe_unused]] const char* ErrorText(char* result, const char* /*buf*/) { return result; }
[[maybe_unused]] const char* ErrorText(int result, const char* buf) {
  return result == 0 ? buf : nullptr;
}

}  // namespace

std::string Status::Reason() const {
  if (ok()) return "OK";
  char buf[256] = {};
  const char* text = ErrorText(strerror_r(code_, buf, sizeof buf), buf);
  if (text == nullptr || *text == '\0') return "error " + std::to_string(code_);
  return text;
}

std::string Status::ToString() const {
  if (ok()) return "OK";
  std::string s = op_;
  if (!path_.empty()) {
    s += " '";
    s += path_;
    s += "'";
  }
  if (!path2_.empty()) {
    s += " -> '";
    s += path2_;
    s += "'";
  }
  s += ": ";
  s += Reason();
  return s;
}

}  // namespace rnmap
