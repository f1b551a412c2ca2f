// Write permission granted for one rename in a directory that lacks it, and
// the journal that lets a later run take back a grant a killed run left.
#pragma once

#include <sys/types.h>

#include <cerrno>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "report/report.h"

namespace rnmap {

// Where journals may be kept, best first: `option` alone when given (a
// directory of a test's own), else the user's state directory
// ($XDG_STATE_HOME/rnmap or ~/.local/state/rnmap), $XDG_RUNTIME_DIR/rnmap,
// and a directory of the user's own in /var/tmp. A state directory that
// cannot be written does not leave grants unrecorded: the next place takes
// them, and every run looks in all of them.
std::vector<std::string> JournalPlaces(const std::string& option);

class ModeJournal {
 public:
  // `warn` receives every warning the grants and the journal give (a journal
  // that cannot be kept or is not the user's own, a mode that could not be
  // set back); `fs` must outlive the journal.
  ModeJournal(FileSystem& fs, std::function<void(const Report&)> warn);

  // Starts the grants of a run over `target` (as given): finds the tree's
  // journals in `places` (see JournalPlaces) and takes back the write
  // permission a killed run left granted.
  void Open(const std::string& target, std::vector<std::string> places);

  // Runs `op` (a rename or delete inside `dirRel`, beneath the target); when
  // the directory's lack of write permission is what refuses it, gives the
  // owner write permission for the one operation and takes it back.
  // *liftRefused: the grant itself failed, and its failure is returned. The
  // object renamed keeps its own mode: a rename does not touch it.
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
    // Held from before the grant until its journal is cleared: another run
    // over the tree neither grants nor takes back meanwhile.
    std::unique_ptr<HeldLock> lock;
  };
  // Makes `dirRel` writable when it is read-only; grant->lifted says whether
  // it was. A failure to change the mode is returned.
  Status Lift(const std::string& dirRel, Grant* grant);
  void TakeBack(const std::string& dirRel, Grant& grant);

  void Undo(const std::string& dir);
  bool PrivateDir(const std::string& dir, bool make);
  bool Write(const std::string& dirRel, const FileStatus& st);
  void Clear();
  void Failed(const Status& why);
  std::string Full(const std::string& dirRel) const;

  FileSystem& fs_;
  std::function<void(const Report&)> warn_;
  std::string target_;
  std::vector<std::string> places_;
  std::string key_;                   // the tree's journal's name; empty: no tree to key it by
  std::string path_;                  // the journal grants are written to, once one is chosen
  bool chosen_ = false;               // a place was looked for (path_ may still be empty)
  bool warned_ = false;               // it could not be written, and that was said
  std::vector<std::string> refused_;  // places not the user's own, said once
};

}  // namespace rnmap
