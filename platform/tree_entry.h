// An object of a tree read in order, as an image's directory gives it and
// as a walk of a directory does: what a copy needs to make it again.
#pragma once

#include <cstdint>
#include <string>

#include "platform/file_system.h"

namespace rnmap {

struct TreeEntry {
  enum class Type { kDir, kFile, kSymlink, kOther };
  std::string rel;  // beneath the tree's top, '/' between names
  Type type = Type::kOther;
  bool executable = false;  // a file some execute bit is set on
  FileTime mtime;
  uint64_t size = 0;  // of a file
  std::string link;   // of a link: its target as written
  // Of a file: an earlier entry whose contents it shares (the image gives
  // them one extent). Its bytes are that entry's, counted there; `size` is
  // theirs too.
  std::string hardlink;
};

}  // namespace rnmap
