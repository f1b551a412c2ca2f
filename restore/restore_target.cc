#include "restore/restore_target.h"

#include "naming/names.h"

namespace rnmap {

bool CheckRestoreTarget(FileSystem& fs, const std::string& dir, Report* why) {
  FileStatus st;
  Status s = fs.GetStatus(dir, &st);
  // A link given as the target is the user's choice: look at what it names.
  if (s.ok() && st.is_link) s = fs.GetStatus(JoinPath(dir, "."), &st);
  if (!s.ok()) {
    *why = report::TargetUnseen{.target = dir, .status = s};
    return false;
  }
  if (!st.is_dir) {
    *why = report::TargetNotADirectory{.target = dir};
    return false;
  }
  return true;
}

}  // namespace rnmap
