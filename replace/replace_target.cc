#include "replace/replace_target.h"

namespace rnmap {

bool CheckReplaceTarget(FileSystem& fs, const std::string& dir, bool allowRoot, Report* why) {
  FileStatus st;
  Status s = fs.GetStatus(dir, &st);
  if (!s.ok()) {
    *why = report::TargetUnseen{.target = dir, .status = s};
    return false;
  }
  if (st.is_link) {
    *why = report::TargetIsLink{.target = dir};
    return false;
  }
  if (!st.is_dir) {
    *why = report::TargetNotADirectory{.target = dir};
    return false;
  }
  // The whole system's names are never replaced by a slip: "/", "/tmp/..",
  // or any other way of naming it, judged by what it is.
  FileStatus root;
  if (!allowRoot && fs.GetStatus("/", &root).ok() && root.dev == st.dev && root.ino == st.ino) {
    *why = report::TargetIsRoot{.target = dir};
    return false;
  }
  return true;
}

}  // namespace rnmap
