// The paths a front end names as the source and the destination of a
// copy, looked at the way both copies (restore --to, replace --to) judge them.
#pragma once

#include <string>

#include "naming/names.h"
#include "platform/file_system.h"

namespace rnmap {

// The status of what `path` names, a link to a directory taken as the
// directory (the user chose it).
inline Status StatusOfGiven(FileSystem& fs, const std::string& path, FileStatus* st) {
  Status s = fs.GetStatus(path, st);
  if (s.ok() && st->is_link) s = fs.GetStatus(JoinPath(path, "."), st);
  return s;
}

// `path` without trailing slashes, split into the directory it lies in and
// its last name.
inline void SplitLast(const std::string& path, std::string* dir, std::string* name) {
  std::string_view p = path;
  while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
  const size_t slash = p.rfind('/');
  if (slash == std::string_view::npos) {
    dir->assign(".");
    name->assign(p);
  } else {
    dir->assign(p.substr(0, slash == 0 ? 1 : slash));
    name->assign(p.substr(slash + 1));
  }
}

// Whether the directory `dir` is `ancestor` or lies anywhere beneath it,
// going up through "..": what the kernel takes for the parent, whatever
// links the path passed through.
inline bool LiesWithin(FileSystem& fs, const std::string& dir, const FileStatus& ancestor) {
  std::string cur = dir;
  FileStatus st, up;
  for (int i = 0; i < 4096; ++i) {
    if (!fs.GetStatus(JoinPath(cur, "."), &st).ok()) return false;
    if (st.dev == ancestor.dev && st.ino == ancestor.ino) return true;
    const std::string parent = JoinPath(cur, "..");
    if (!fs.GetStatus(JoinPath(parent, "."), &up).ok()) return false;
    if (up.dev == st.dev && up.ino == st.ino) return false;  // the root
    cur = parent;
  }
  return false;
}

}  // namespace rnmap
