// The name of a record, "___RNMAP.INF", and the one test of whether a name
// found in a directory is a record: every command asks it, so that what one
// takes for a record the others do too. Free of any other module, so that
// the lowest layer (the image reader) can ask it as well.
#pragma once

#include <sys/types.h>

#include <string_view>

namespace rnmap {

// The name every record is written under.
inline constexpr std::string_view kInfoFileName = "___RNMAP.INF";

// The largest record read: far more than any a replacement writes, and a
// bound on the memory a file that only claims to be one can take.
inline constexpr off_t kMaxRecordSize = off_t{1} << 30;

// Whether `name` is a record's name as any medium may leave it: ASCII
// letters in either case, an ISO 9660 version ";1", a trailing '.' (readers
// of a disc keep the dot the writer added, or add one to a name without
// extension), or both (".;1").
constexpr bool IsRecordName(std::string_view name) {
  if (name.size() >= 2 && name.substr(name.size() - 2) == ";1") name.remove_suffix(2);
  if (!name.empty() && name.back() == '.') name.remove_suffix(1);
  if (name.size() != kInfoFileName.size()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != kInfoFileName[i]) return false;
  }
  return true;
}

}  // namespace rnmap
