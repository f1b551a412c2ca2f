// The code page of a set of names.
#include "naming/page_finder.h"

#include <errno.h>
#include <iconv.h>

#include <cstring>

namespace rnmap {

// One page tried: its converter stays open for every name, since a name is
// short and opening a converter costs more than converting it.
struct PageFinder::Candidate {
  CodePage page;
  iconv_t cd = reinterpret_cast<iconv_t>(-1);
  uint64_t misfits = 0;
  std::vector<std::string> kept;

  bool Decodes(std::string_view bytes) {
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = bytes.size();
    char buf[256];
    while (inLeft > 0) {
      char* out = buf;
      size_t outLeft = sizeof buf;
      if (iconv(cd, &in, &inLeft, &out, &outLeft) == static_cast<size_t>(-1) && errno != E2BIG) {
        return false;
      }
    }
    return true;
  }
};

PageFinder::PageFinder(const CodePage& preferred, bool preferredOnly) {
  static const CodePage::Kind kOrder[] = {CodePage::Kind::kShiftJis, CodePage::Kind::kEucJp,
                                          CodePage::Kind::kUtf8,     CodePage::Kind::kGbk,
                                          CodePage::Kind::kUhc,      CodePage::Kind::kBig5};
  candidates_.reserve(std::size(kOrder) + 1);
  auto add = [this](const CodePage& page) {
    for (const Candidate& c : candidates_) {
      if (std::strcmp(c.page.IconvName(), page.IconvName()) == 0) return;
    }
    Candidate& c = candidates_.emplace_back();
    c.page = page;
    c.cd = iconv_open("UTF-8", page.IconvName());
  };
  add(preferred);
  if (preferredOnly) return;
  for (CodePage::Kind k : kOrder) add(CodePage(k));
}

PageFinder::~PageFinder() {
  for (Candidate& c : candidates_) {
    if (c.cd != reinterpret_cast<iconv_t>(-1)) iconv_close(c.cd);
  }
}

bool PageFinder::Add(std::string_view name, std::string_view dir) {
  bool ascii = true;
  for (char ch : name) ascii &= static_cast<unsigned char>(ch) < 0x80;
  if (ascii) return true;
  // Every page is tried, also once it has failed: when none fits, the one
  // that the most names fit is the one the odd names are told against.
  bool fitsPreferred = true;
  for (Candidate& c : candidates_) {
    if (c.Decodes(name)) continue;
    if (c.kept.size() < kKeptMisfits) {
      std::string& path = c.kept.emplace_back(dir);
      if (!path.empty() && path.back() != '/') path.push_back('/');
      path.append(name);
    }
    ++c.misfits;
    if (&c == &candidates_.front()) fitsPreferred = false;
  }
  return fitsPreferred;
}

std::optional<CodePage> PageFinder::Found() const {
  for (const Candidate& c : candidates_) {
    if (c.misfits == 0) return c.page;
  }
  return std::nullopt;
}

PageFinder::Misfits PageFinder::Closest() const {
  const Candidate* best = &candidates_.front();
  for (const Candidate& c : candidates_) {
    if (c.misfits < best->misfits) best = &c;
  }
  return {best->page, best->kept, best->misfits};
}

std::optional<CodePage> FindCodePage(const std::vector<std::string_view>& names,
                                     const CodePage& preferred) {
  PageFinder finder(preferred);
  for (std::string_view name : names) finder.Add(name);
  return finder.Found();
}

}  // namespace rnmap
