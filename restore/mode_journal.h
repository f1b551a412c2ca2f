// Write permission granted for one rename in a directory that lacks it, and
// the journal that lets a later run take back a grant a killed run left.
#pragma once

#include <sys/types.h>

#include <cerrno>
#include <functional>
#include <string>

#include "platform/file_system.h"
#include "platform/report.h"

namespace rnmap {

class ModeJournal {
 public:
  // `warn` receives every warning the grants and the journal give (a journal
  // that cannot be kept, a mode that could not be set back); `fs` must
  // outlive the journal.
  ModeJournal(FileSystem& fs, std::function<void(const Report&)> warn);

  // Starts the grants of a run over `target` (as given): finds the tree's
  // journal in `stateDir` (empty: the user's state directory) and puts back
  // the modes a killed run left granted.
  void Open(const std::string& target, const std::string& stateDir);

  // Runs `op` (a rename or delete inside `dirRel`, beneath the target); when
  // the directory's lack of write permission is what refuses it, gives the
  // owner write permission for the one operation and sets the mode back
  // exactly. *liftRefused: the grant itself failed, and its failure is
  // returned. The object renamed keeps its own mode: a rename does not
  // touch it.
  template <typename Op>
  Status WithWritableDir(const std::string& dirRel, bool* liftRefused, Op op) {
    *liftRefused = false;
    Status s = op();
    if (s.code() != EACCES && s.code() != EPERM) return s;
    Grant grant;
    Status lift = Lift(dirRel, &grant);
    if (!lift.ok()) {
      *liftRefused = true;
      return lift;
    }
    if (!grant.lifted) return s;
    s = op();
    TakeBack(dirRel, grant);
    return s;
  }

 private:
  struct Grant {
    bool lifted = false;     // the directory was made writable
    bool journaled = false;  // and that is written down
    FileStatus st;           // as it was before
  };
  // Makes `dirRel` writable when it is read-only; grant->lifted says whether
  // it was. A failure to change the mode is returned.
  Status Lift(const std::string& dirRel, Grant* grant);
  void TakeBack(const std::string& dirRel, const Grant& grant);

  std::string StateDir(const std::string& option) const;
  void Undo();
  bool Write(const std::string& dirRel, const FileStatus& st);
  void Clear();
  void Failed(const Status& why);
  Status SetDirMode(const std::string& dirRel, mode_t mode);
  std::string Full(const std::string& dirRel) const;

  FileSystem& fs_;
  std::function<void(const Report&)> warn_;
  std::string target_;
  // The journal of the tree; empty: none can be kept.
  std::string path_;
  bool ready_ = false;   // its directory exists
  bool warned_ = false;  // it could not be written, and that was said
};

}  // namespace rnmap
