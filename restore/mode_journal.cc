// The restore gives a directory without write permission that permission for
// one rename and takes it back at once. A run killed in between would leave
// the directory writable for good, so each grant is written down first, in a
// small file of the user's state directory named after the tree (its device
// and inode), and the file goes once the mode is back. Each run starts by
// putting back what such a file names, on objects that are still the same.
// One line per grant: "<mode, octal> <device> <inode> <length>", LF, then the
// directory's path beneath the target, that many bytes, and LF.
#include "restore/mode_journal.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>

#include "naming/names.h"

namespace rnmap {
namespace {

constexpr mode_t kOwnerWrite = 0200;

}  // namespace

ModeJournal::ModeJournal(FileSystem& fs, std::function<void(const Report&)> warn)
    : fs_(fs), warn_(std::move(warn)) {}

std::string ModeJournal::Full(const std::string& dirRel) const {
  return dirRel.empty() ? target_ : JoinPath(target_, dirRel);
}

Status ModeJournal::Lift(const std::string& dirRel, Grant* grant) {
  FileStatus& st = grant->st;
  if (!fs_.GetStatusBeneath(target_, dirRel, &st).ok() || !st.read_only) return Status::OK();
  // Written down before the grant, so that a run killed before the mode is
  // back leaves what the next one needs to put it back.
  grant->journaled = Write(dirRel, st);
  Status lift = SetDirMode(dirRel, st.mode | kOwnerWrite);
  if (!lift.ok()) {
    if (grant->journaled) Clear();
    return lift;
  }
  grant->lifted = true;
  return Status::OK();
}

void ModeJournal::TakeBack(const std::string& dirRel, const Grant& grant) {
  Status back = SetDirMode(dirRel, grant.st.mode);
  if (back.ok() && grant.journaled) Clear();
  if (!back.ok()) {
    warn_({.id = ReportId::kModeNotSetBack,
           .path = Full(dirRel),
           .status = back,
           .number = static_cast<uint64_t>(grant.st.mode & 07777)});
  }
}

std::string ModeJournal::StateDir(const std::string& option) const {
  if (!option.empty()) return option;
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state != nullptr && state[0] == '/') return JoinPath(state, "rnmap");
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return JoinPath(home, ".local/state/rnmap");
  return "";
}

void ModeJournal::Open(const std::string& target, const std::string& stateDir) {
  target_ = target;
  path_.clear();
  ready_ = false;
  warned_ = false;
  FileStatus st;
  const std::string dir = StateDir(stateDir);
  if (dir.empty() || !fs_.GetStatusBeneath(target_, "", &st).ok()) return;
  char key[64];
  std::snprintf(key, sizeof key, "%llx-%llx", static_cast<unsigned long long>(st.dev),
                static_cast<unsigned long long>(st.ino));
  path_ = JoinPath(JoinPath(dir, "modes"), key);
  Undo();
}

// Puts back the modes a killed run left granted.
void ModeJournal::Undo() {
  std::string data;
  if (!fs_.ReadFile(path_, &data).ok()) return;
  size_t pos = 0;
  bool all = true;
  while (pos < data.size()) {
    const size_t eol = data.find('\n', pos);
    if (eol == std::string::npos) break;
    unsigned mode = 0;
    unsigned long long dev = 0, ino = 0;
    size_t len = 0;
    const std::string head = data.substr(pos, eol - pos);
    if (std::sscanf(head.c_str(), "%o %llu %llu %zu", &mode, &dev, &ino, &len) != 4 ||
        eol + 2 + len > data.size()) {
      break;
    }
    const std::string dirRel = data.substr(eol + 1, len);
    pos = eol + 1 + len + 1;
    FileStatus st;
    // Only the very directory granted: a path now naming another object is
    // left alone.
    if (!fs_.GetStatusBeneath(target_, dirRel, &st).ok() || st.dev != dev || st.ino != ino ||
        st.mode == static_cast<mode_t>(mode)) {
      continue;
    }
    Status s = SetDirMode(dirRel, static_cast<mode_t>(mode));
    if (s.ok()) continue;
    all = false;
    warn_({.id = ReportId::kJournalModeNotSetBack,
           .path = Full(dirRel),
           .status = s,
           .number = mode & 07777u});
  }
  if (all) (void)fs_.Remove(path_);
}

bool ModeJournal::Write(const std::string& dirRel, const FileStatus& st) {
  if (path_.empty()) {
    Failed(Status::FromErrno("find a state directory", "$XDG_STATE_HOME or $HOME", ENOENT));
    return false;
  }
  if (!ready_) {
    // The state directory and its parents, as far as they are missing.
    std::string path;
    size_t start = 1;
    for (;;) {
      const size_t slash = path_.find('/', start);
      if (slash == std::string::npos) break;
      path = path_.substr(0, slash);
      Status s = fs_.MakeDir(path, 0700);
      if (!s.ok() && !s.IsExists()) {
        Failed(s);
        return false;
      }
      start = slash + 1;
    }
    ready_ = true;
  }
  char head[96];
  std::snprintf(head, sizeof head, "%o %llu %llu %zu\n", static_cast<unsigned>(st.mode & 07777),
                static_cast<unsigned long long>(st.dev), static_cast<unsigned long long>(st.ino),
                dirRel.size());
  std::unique_ptr<WritableFile> f;
  Status s = fs_.NewWritableFile(path_, &f);
  if (s.ok()) s = f->Append(head + dirRel + "\n");
  if (f) {
    Status c = f->Close();
    if (s.ok()) s = c;
  }
  if (!s.ok()) {
    Failed(s);
    return false;
  }
  return true;
}

// A journal left behind would set its modes back in a later run, over
// what the user may have changed meanwhile: one that cannot go is said.
void ModeJournal::Clear() {
  Status s = fs_.Remove(path_);
  if (!s.ok() && !s.IsNotFound()) Failed(s);
}

void ModeJournal::Failed(const Status& why) {
  if (warned_) return;
  warned_ = true;
  warn_({.id = ReportId::kJournalFailed, .status = why});
}

Status ModeJournal::SetDirMode(const std::string& dirRel, mode_t mode) {
  // The target itself is the base, taken as given; "/." reaches the
  // directory a link given as the target stands for.
  if (dirRel.empty()) return fs_.SetMode(JoinPath(target_, "."), mode);
  return fs_.SetModeBeneath(target_, dirRel, mode);
}

}  // namespace rnmap
