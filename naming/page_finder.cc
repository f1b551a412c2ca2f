// The code page of a set of names.
#include "naming/page_finder.h"

#include <cstring>

namespace rnmap {

// One page tried, with the names that do not fit it.
struct PageFinder::Candidate {
  CodePage page;
  PageValidator validator;
  uint64_t misfits = 0;
  std::vector<std::string> kept;

  explicit Candidate(const CodePage& p) : page(p), validator(p) {}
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
    candidates_.emplace_back(page);
  };
  add(preferred);
  if (preferredOnly) return;
  for (CodePage::Kind k : kOrder) add(CodePage(k));
}

PageFinder::~PageFinder() = default;

bool PageFinder::Add(std::string_view name, std::string_view dir) {
  bool ascii = true;
  for (char ch : name) ascii &= static_cast<unsigned char>(ch) < 0x80;
  if (ascii) return true;
  // Every page is tried, also once it has failed: when none fits, the one
  // that the most names fit is the one the odd names are told against.
  bool fitsPreferred = true;
  for (Candidate& c : candidates_) {
    if (c.validator.Valid(name)) continue;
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
