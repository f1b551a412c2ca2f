// The restore gives a directory without write permission that permission for
// one rename and takes it back at once. A run killed in between would leave
// the directory writable for good, so each grant is written down first, in a
// small file of the user's own named after the tree (its device and inode),
// and the file goes once the mode is back. Each run starts by taking back
// what such a file names, on directories that are still the ones granted.
// One line per grant: "<mode, octal> <device> <inode> <length>", LF, then the
// directory's path beneath the target, that many bytes, and LF.
//
// A journal is outside input like a record: someone who can put one where
// it is read could otherwise have a run give modes of their choosing. So it
// is read only from a directory of the user's own that no one else may
// write, only when it is itself the user's own file with no other name, and
// an entry can do no more than take back the one bit a grant gave.
#include "restore/mode_journal.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "naming/names.h"

namespace rnmap {
namespace {

constexpr mode_t kOwnerWrite = 0200;
constexpr mode_t kOthersWrite = 0022;

std::string FromEnv(const char* name, const char* tail) {
  const char* value = std::getenv(name);
  if (value == nullptr || value[0] != '/') return "";
  return JoinPath(value, tail);
}

}  // namespace

std::vector<std::string> JournalPlaces(const std::string& option) {
  if (!option.empty()) return {option};
  std::vector<std::string> places;
  std::string state = FromEnv("XDG_STATE_HOME", "rnmap");
  if (state.empty()) state = FromEnv("HOME", ".local/state/rnmap");
  if (!state.empty()) places.push_back(state);
  std::string runtime = FromEnv("XDG_RUNTIME_DIR", "rnmap");
  if (!runtime.empty()) places.push_back(runtime);
  // Persistent across a reboot, unlike /tmp and the runtime directory: a
  // grant left by a power cut is still found.
  places.push_back("/var/tmp/rnmap-" + std::to_string(CurrentUser()));
  return places;
}

ModeJournal::ModeJournal(FileSystem& fs, std::function<void(const Report&)> warn)
    : fs_(fs), warn_(std::move(warn)) {}

std::string ModeJournal::Full(const std::string& dirRel) const {
  return dirRel.empty() ? target_ : JoinPath(target_, dirRel);
}

Status ModeJournal::Lift(const std::string& dirRel, Grant* grant) {
  // A grant in progress in another run would make this one's look at the
  // mode, and its own take-back, wrong: one at a time per tree.
  if (!fs_.LockDir(target_, /*wait=*/true, &grant->lock).ok()) grant->lock.reset();
  FileStatus& st = grant->st;
  if (!fs_.GetStatusBeneath(target_, dirRel, &st).ok() || !st.is_dir || !st.read_only) {
    return Status::OK();
  }
  // Written down before the grant, so that a run killed before the mode is
  // back leaves what the next one needs to put it back.
  grant->journaled = Write(dirRel, st);
  Status lift = fs_.SetModeBeneath(target_, dirRel, st.mode | kOwnerWrite, &st);
  if (!lift.ok()) {
    if (grant->journaled) Clear();
    return lift;
  }
  grant->lifted = true;
  return Status::OK();
}

void ModeJournal::TakeBack(const std::string& dirRel, Grant& grant) {
  FileStatus granted = grant.st;
  granted.mode |= kOwnerWrite;
  Status back = fs_.SetModeBeneath(target_, dirRel, grant.st.mode, &granted);
  if (back.ok() && grant.journaled) Clear();
  if (!back.ok()) {
    warn_(report::ModeNotSetBack{.directory = Full(dirRel),
                                 .status = back,
                                 .mode = static_cast<uint64_t>(grant.st.mode & 07777)});
  }
  grant.lock.reset();
}

void ModeJournal::Open(const std::string& target, std::vector<std::string> places) {
  target_ = target;
  places_ = std::move(places);
  key_.clear();
  path_.clear();
  chosen_ = false;
  warned_ = false;
  refused_.clear();
  FileStatus st;
  if (!fs_.GetStatusBeneath(target_, "", &st).ok()) return;
  char key[64];
  std::snprintf(key, sizeof key, "%llx-%llx", static_cast<unsigned long long>(st.dev),
                static_cast<unsigned long long>(st.ino));
  key_ = key;
  // Under the lock no other run is between a grant and its take-back: what
  // a journal holds now was left by a run that did not finish. While
  // another run holds it, that cannot be known: the journals wait for a run
  // that gets it.
  std::unique_ptr<HeldLock> lock;
  if (!fs_.LockDir(target_, /*wait=*/false, &lock).ok()) return;
  for (const std::string& place : places_) Undo(JoinPath(place, "modes"));
}

// Whether `dir` (a place's "modes") and the place holding it are
// directories of the user's own that no one else may write to; with `make`,
// made first as far as they are missing. One that is there but not private
// is said, and not used.
bool ModeJournal::PrivateDir(const std::string& dir, bool make) {
  if (make) {
    for (size_t slash = dir.find('/', 1);; slash = dir.find('/', slash + 1)) {
      const std::string path = dir.substr(0, slash);
      Status s = fs_.MakeDir(path, 0700);
      if (!s.ok() && !s.IsExists()) return false;
      if (slash == std::string::npos) break;
    }
  }
  const size_t cut = dir.rfind('/');
  for (const std::string& d : {dir.substr(0, cut), dir}) {
    FileStatus st;
    if (!fs_.GetStatus(d, &st).ok()) return false;
    if (!st.is_dir || st.uid != CurrentUser() || (st.mode & kOthersWrite) != 0) {
      if (std::find(refused_.begin(), refused_.end(), d) == refused_.end()) {
        refused_.push_back(d);
        warn_(report::JournalNotOwn{.journal = d});
      }
      return false;
    }
  }
  return true;
}

// Takes back the grants a killed run left in the journal in `dir`.
void ModeJournal::Undo(const std::string& dir) {
  const std::string path = JoinPath(dir, key_);
  FileStatus st;
  if (!fs_.GetStatus(path, &st).ok() || !PrivateDir(dir, false)) return;
  std::string data;
  FileStatus file;
  // A line per grant still open: a run holds few at once.
  constexpr off_t kMaxJournalSize = off_t{16} << 20;
  if (!fs_.ReadFileBeneath(dir, key_, kMaxJournalSize, &data, &file).ok()) return;
  // A second name would let whoever made it put the user's own file here.
  if (file.uid != CurrentUser() || file.nlink != 1) {
    warn_(report::JournalNotOwn{.journal = path});
    return;
  }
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
    // A grant is only ever made to a directory without the bit, and only
    // the bit is taken back, on the very directory granted while it still
    // has exactly the mode the grant left: one the user changed since, or a
    // path now naming another object, is left alone.
    if ((mode & ~07777u) != 0 || (mode & kOwnerWrite) != 0) continue;
    FileStatus granted;
    granted.dev = static_cast<dev_t>(dev);
    granted.ino = static_cast<ino_t>(ino);
    granted.mode = static_cast<mode_t>(mode) | kOwnerWrite;
    Status s = fs_.SetModeBeneath(target_, dirRel, static_cast<mode_t>(mode), &granted);
    if (s.ok() || s.IsNotFound()) continue;
    switch (s.code()) {
      case ESTALE: case ENOTDIR: case ELOOP: case EXDEV: case EINVAL:
        continue;
      default:
        break;
    }
    all = false;
    warn_(report::JournalModeNotSetBack{
        .directory = Full(dirRel), .status = s, .mode = mode & 07777u});
  }
  if (all) (void)fs_.Remove(path);
}

bool ModeJournal::Write(const std::string& dirRel, const FileStatus& st) {
  if (!chosen_) {
    chosen_ = true;
    for (const std::string& place : places_) {
      const std::string dir = JoinPath(place, "modes");
      if (!key_.empty() && PrivateDir(dir, true)) {
        path_ = JoinPath(dir, key_);
        break;
      }
    }
  }
  if (path_.empty()) {
    Failed(Status::FromErrno("find a state directory",
                             places_.empty() ? std::string("$XDG_STATE_HOME") : places_.front(),
                             EACCES));
    return false;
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
  warn_(report::JournalFailed{.status = why});
}

}  // namespace rnmap
