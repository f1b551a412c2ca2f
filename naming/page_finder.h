// Which code page a tree's names are written in, judged from the names
// alone: a record says nothing of its page, so the replacement must read
// the names with the one they were written in, or it splits double-byte
// characters and takes a trail byte 0x5C for a separator.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "naming/codepage.h"

namespace rnmap {

// Takes the names one at a time (so a walk need not keep them) and tells
// the first page, in the order below, in which every one of them decodes
// whole: the preferred page (the locale's), then 932, EUC-JP, UTF-8, 936,
// 949 and 950. Names of plain ASCII fit every page.
class PageFinder {
 public:
  // How many names that do not fit are kept per page, to be shown.
  static constexpr size_t kKeptMisfits = 100;

  // With `preferredOnly`, only the preferred page is tried: enough to learn
  // whether it holds every name, at a seventh of the cost; Found() is then
  // the preferred page or nothing, and Closest() says nothing of the others.
  explicit PageFinder(const CodePage& preferred, bool preferredOnly = false);
  ~PageFinder();
  PageFinder(const PageFinder&) = delete;
  PageFinder& operator=(const PageFinder&) = delete;

  // One name (a path component) of directory `dir`: its path is what is
  // kept to name it when it fits no page along with the others. Returns
  // false when the name is not valid in the preferred page.
  bool Add(std::string_view name, std::string_view dir = {});

  // The first page every name added is valid in; nullopt when none is.
  std::optional<CodePage> Found() const;

  // When no page fits every name: the page the most names are valid in
  // (the first such), the paths of the names that are not valid in it (the
  // first kKeptMisfits) and how many they are in all.
  struct Misfits {
    CodePage closest;
    std::vector<std::string> shown;
    uint64_t total = 0;
  };
  Misfits Closest() const;

 private:
  struct Candidate;
  std::vector<Candidate> candidates_;
};

// The same decision over a list of names.
std::optional<CodePage> FindCodePage(const std::vector<std::string_view>& names,
                                     const CodePage& preferred);

}  // namespace rnmap
