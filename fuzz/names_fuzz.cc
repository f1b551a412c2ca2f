// Fuzzes the name tests and the path split and join. The first byte picks
// the code page and the rule, the rest is a path. Invariants: nothing reads
// past the path (it lives in a buffer of exactly its size), the join of a
// split gives the path back, and a replaced name passes the short-name test
// and its own rule and keeps the directory part.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "naming/codepage.h"
#include "naming/names.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

const rnmap::CodePage::Kind kKinds[] = {
    rnmap::CodePage::Kind::kSingleByte, rnmap::CodePage::Kind::kShiftJis,
    rnmap::CodePage::Kind::kGbk,        rnmap::CodePage::Kind::kUhc,
    rnmap::CodePage::Kind::kBig5,       rnmap::CodePage::Kind::kEucJp,
    rnmap::CodePage::Kind::kUtf8,
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t sel = data[0];
  rnmap::CodePage cp(kKinds[sel % 7]);
  rnmap::NameRule rule;
  rule.mode = (sel / 7) % 4;
  rule.resetCounter = (sel / 28) % 2;

  size_t n = size - 1;
  std::unique_ptr<char[]> copy(new char[n == 0 ? 1 : n]);
  if (n > 0) std::memcpy(copy.get(), data + 1, n);
  std::string_view path(copy.get(), n);

  for (size_t i = 0; i < n;) {
    size_t len = cp.CharLen(path, i);
    Check(len >= 1 && i + len <= n);
    i += len;
  }

  rnmap::PathParts parts = rnmap::SplitPath(path, cp);
  Check(parts.drive.empty());
  Check(rnmap::MakePath(parts) == path);

  bool extBad = false;
  rnmap::TestShortName(path, cp, &extBad);

  int counter = 1, dirCounter = 1;
  std::string newPath;
  if (rnmap::MakeNewName(&newPath, path, cp, rule, counter, dirCounter)) {
    Check(counter == 2 && dirCounter == 2);
    rnmap::PathParts np = rnmap::SplitPath(newPath, cp);
    Check(np.dir == parts.dir);
    Check(np.base == "___00001");
    // The extension is kept whole or dropped with its dot.
    Check(np.ext.empty() || np.ext == parts.ext);
    bool bad = false;
    Check(!rnmap::TestShortName(newPath, cp, &bad));
    int c2 = 1, d2 = 1;
    std::string again;
    rnmap::NameRule longRule;
    longRule.mode = rnmap::MODE_LONG;
    Check(!rnmap::MakeNewName(&again, newPath, cp, longRule, c2, d2));
    // And it passes its own rule.
    Check(!rnmap::MakeNewName(&again, newPath, cp, rule, c2, d2));
  } else {
    Check(counter == 1 && dirCounter == 1 && newPath.empty());
    std::string upper;
    if (rnmap::MakeUpperName(&upper, path, cp)) {
      Check(upper.size() == path.size());
      Check(rnmap::SplitPath(upper, cp).dir == parts.dir);
    }
  }
  return 0;
}
