// FaultFileSystem: forwards every call to the wrapped file system, logs it,
// and fails the calls its rules pick without forwarding them.
#include "testing/fault_file_system.h"

#include <cstring>
#include <utility>

namespace rnmap {
namespace {

// Builds the tail of a log line, empty for an OK status, so a plain line means the call succeeded
// and a " !" at its end gives the errno.
std::string ErrSuffix(const Status& s) {
  if (s.ok()) return "";
  // strerrorname_np is a glibc extension that returns null for a code it doesn't know. Building a
  // std::string from null is undefined, so such a code is written as a number: 9999 gives "
  // !9999", while EEXIST gives " !EEXIST".
  const char* name = strerrorname_np(s.code());
  return std::string(" !") + (name != nullptr ? name : std::to_string(s.code()));
}

// Gives most calls the same log shape. Line("rename", "a", s, "b") yields "rename a -> b" when s
// is OK and "rename a -> b !EEXIST" when it carries that errno. The suffix goes last, so callers
// that add text of their own must keep it out until the end.
std::string Line(std::string_view op, std::string_view path, const Status& s,
                 std::string_view path2 = {}) {
  std::string line(op);
  line += ' ';
  line += path;
  // An empty second path counts as absent, so no arrow is written for it.
  if (!path2.empty()) {
    line += " -> ";
    line += path2;
  }
  return line + ErrSuffix(s);
}

// Asks the owning file system's rules on each Next, not just at opening, so rules added or cleared
// in the middle of a listing take effect. It keeps a raw pointer to that file system, which
// therefore has to outlive the handle.
class FaultDirHandle : public DirHandle {
 public:
  FaultDirHandle(FaultFileSystem* fs, std::unique_ptr<DirHandle> base, std::string path)
      : fs_(fs), base_(std::move(base)), path_(std::move(path)) {}

  // False means there is no entry, and *error tells why: OK for the normal end, otherwise the real
  // or injected failure.
  bool Next(FindData* data, Status* error) override {
    *error = Status::OK();
    bool more = false;
    int err = 0;
    // Tested before the rules, so calls past the end don't advance any rule's count and don't
    // reach the wrapped handle. They return false with an OK status, even after a failure, and
    // still log a line.
    if (ended_) {
      // A listing ended by an injected failure stays ended, like a real one.
    } else if (fs_->ShouldFail(FsOp::kListNext, path_, &err)) {
      *error = Status::FromErrno("readdir", path_, err);
      ended_ = true;
    } else {
      more = base_->Next(data, error);
      // Covers both ways the wrapped handle can stop, a normal end and an error of its own.
      ended_ = !more;
    }
    std::string line = "next " + path_;
    // The name is read only when an entry was delivered, because an injected failure never fills
    // data. A listing of "/d" holding one file may log "next /d: a.txt" and then "next /d", or
    // "next /d !EIO" if the second call fails.
    if (more) line += ": " + data->name;
    fs_->Log(line + ErrSuffix(*error));
    return more;
  }

 private:
  FaultFileSystem* fs_;
  std::unique_ptr<DirHandle> base_;
  std::string path_;
  bool ended_ = false;
};

// path_ is fixed when the file is opened. If the file is renamed while open, rules and log lines
// for its later calls still use the old path.
class FaultWritableFile : public WritableFile {
 public:
  FaultWritableFile(FaultFileSystem* fs, std::unique_ptr<WritableFile> base, std::string path)
      : fs_(fs), base_(std::move(base)), path_(std::move(path)) {}

  Status Append(std::string_view data) override {
    int err = 0;
    // The conditional evaluates just one branch, so an injected failure writes none of the data; a
    // partial write is not simulated. The status names the operation "write", while the log line
    // says "append".
    Status s = fs_->ShouldFail(FsOp::kAppend, path_, &err) ? Status::FromErrno("write", path_, err)
                                                           : base_->Append(data);
    std::string line = "append " + path_ + ": ";
    // The data is logged even when the append fails, so a log entry shows what was attempted.
    // Newlines in it stay inside the one entry.
    line += data;
    fs_->Log(line + ErrSuffix(s));
    return s;
  }

  Status Truncate(uint64_t length) override {
    int err = 0;
    Status s = fs_->ShouldFail(FsOp::kTruncate, path_, &err)
                   ? Status::FromErrno("truncate", path_, err)
                   : base_->Truncate(length);
    // Line gets an OK status here so that it adds no suffix before the length. A failure then
    // reads "truncate f 10 !EIO", with the error last as in other lines.
    fs_->Log(Line("truncate", path_, Status::OK()) + " " + std::to_string(length) + ErrSuffix(s));
    return s;
  }

  // Neither logged nor open to injection. As an injected Append or Truncate never reaches the
  // wrapped file, the size doesn't change with it.
  uint64_t Size() const override { return base_->Size(); }

  // Shares kSync with SyncDirBeneath, so a rule whose path matches both counts both. The log tells
  // them apart as "sync" and "syncdir".
  Status Sync() override {
    int err = 0;
    Status s = fs_->ShouldFail(FsOp::kSync, path_, &err) ? Status::FromErrno("sync", path_, err)
                                                         : base_->Sync();
    fs_->Log(Line("sync", path_, s));
    return s;
  }

  // No rule is consulted, so the wrapped file is closed even while rules are active, and an error
  // here is a real one. Destroying the wrapper without calling Close logs nothing.
  Status Close() override {
    Status s = base_->Close();
    fs_->Log(Line("close", path_, s));
    return s;
  }

 private:
  FaultFileSystem* fs_;
  std::unique_ptr<WritableFile> base_;
  std::string path_;
};

// Reads count under kReadFile, as does the OpenFileBeneath call that made this object. For a rule
// that has seen no other matching call, nth = 1 fails the open, nth = 2 the first Read and nth = 3
// the second.
class FaultReadableFile : public ReadableFile {
 public:
  FaultReadableFile(FaultFileSystem* fs, std::unique_ptr<ReadableFile> base, std::string path)
      : fs_(fs), base_(std::move(base)), path_(std::move(path)) {}

  Status Read(char* buf, size_t size, size_t* got) override {
    // The byte count is cleared before the rules are asked, so an injected failure reports zero
    // bytes and leaves buf untouched.
    int err = 0;
    *got = 0;
    Status s = fs_->ShouldFail(FsOp::kReadFile, path_, &err) ? Status::FromErrno("read", path_, err)
                                                             : base_->Read(buf, size, got);
    fs_->Log(Line("read", path_, s));
    return s;
  }

 private:
  FaultFileSystem* fs_;
  std::unique_ptr<ReadableFile> base_;
  std::string path_;
};

}  // namespace

FaultFileSystem::FaultFileSystem(FileSystem* base) : base_(base) {}
FaultFileSystem::~FaultFileSystem() = default;

// A new rule starts with seen at 0, so calls made before it was added don't count towards its nth.
// The order of adding matters when several rules pick the same call.
void FaultFileSystem::AddRule(FaultRule rule) { rules_.push_back(RuleState{std::move(rule)}); }
// Drops the counts along with the rules; the log is kept. A rule added again afterwards starts
// counting from zero.
void FaultFileSystem::ClearRules() { rules_.clear(); }

std::vector<std::string> FaultFileSystem::LogOf(const std::string& op) const {
  std::vector<std::string> lines;
  // The trailing space makes the whole word match: "sync" doesn't pick up "syncdir" lines, nor
  // "read" the "readlink" ones.
  const std::string prefix = op + " ";
  for (const std::string& line : log_) {
    if (line.compare(0, prefix.size(), prefix) == 0) lines.push_back(line);
  }
  return lines;
}

// Has a side effect: each call advances the counts, so an operation must ask exactly once. *err is
// written only when the result is true.
bool FaultFileSystem::ShouldFail(FsOp op, const std::string& path, int* err) {
  bool fail = false;
  for (RuleState& r : rules_) {
    if (r.rule.op != op) continue;
    // A plain substring test, not a path-component match: "a" also matches "/tmp/data". find
    // returns 0 for an empty string, which is how an empty path_contains matches any path.
    if (path.find(r.rule.path_contains) == std::string::npos) continue;
    // Counted even if an earlier rule already failed this call, which is why the loop has no early
    // exit. With two rules matching the same calls, nth = 1 and nth = 2, the first call fails by
    // one and the second by the other.
    ++r.seen;
    // The first rule added wins and supplies the errno. A nonzero nth fires for one call only:
    // with nth = 3, calls 1, 2 and 4 pass. If an earlier rule takes that call, this rule's turn is
    // used up.
    if (!fail && (r.rule.nth == 0 || r.seen == r.rule.nth)) {
      fail = true;
      *err = r.rule.err;
    }
  }
  return fail;
}

Status FaultFileSystem::OpenDir(const std::string& dir, std::unique_ptr<DirHandle>* out) {
  int err = 0;
  // The wrapped handle lands in a local first, so *out is assigned only on success and keeps its
  // old value on failure.
  std::unique_ptr<DirHandle> handle;
  Status s = ShouldFail(FsOp::kOpenDir, dir, &err) ? Status::FromErrno("opendir", dir, err)
                                                   : base_->OpenDir(dir, &handle);
  Log(Line("opendir", dir, s));
  if (s.ok()) *out = std::make_unique<FaultDirHandle>(this, std::move(handle), dir);
  return s;
}

// Only the source path is matched against the rules. A path_contains found just in the destination
// doesn't trigger, though both paths appear in the log and in the injected status.
Status FaultFileSystem::Rename(const std::string& from, const std::string& to) {
  int err = 0;
  Status s = ShouldFail(FsOp::kRename, from, &err) ? Status::FromErrno("rename", from, err, to)
                                                   : base_->Rename(from, to);
  Log(Line("rename", from, s, to));
  return s;
}

Status FaultFileSystem::Remove(const std::string& path) {
  int err = 0;
  Status s = ShouldFail(FsOp::kRemove, path, &err) ? Status::FromErrno("remove", path, err)
                                                   : base_->Remove(path);
  Log(Line("remove", path, s));
  return s;
}

// An injected failure leaves *st unwritten. Injecting ENOENT makes a file look absent while it
// still exists in the wrapped file system.
Status FaultFileSystem::GetStatus(const std::string& path, FileStatus* st) {
  int err = 0;
  Status s = ShouldFail(FsOp::kGetStatus, path, &err) ? Status::FromErrno("stat", path, err)
                                                      : base_->GetStatus(path, st);
  Log(Line("stat", path, s));
  return s;
}

// The mode isn't logged, so a test that cares about its value has to check the file itself.
Status FaultFileSystem::SetMode(const std::string& path, mode_t mode) {
  int err = 0;
  Status s = ShouldFail(FsOp::kSetMode, path, &err) ? Status::FromErrno("chmod", path, err)
                                                    : base_->SetMode(path, mode);
  Log(Line("chmod", path, s));
  return s;
}

Status FaultFileSystem::ReadFile(const std::string& path, off_t limit, std::string* contents) {
  int err = 0;
  Status s = ShouldFail(FsOp::kReadFile, path, &err) ? Status::FromErrno("read", path, err)
                                                     : base_->ReadFile(path, limit, contents);
  Log(Line("read", path, s));
  return s;
}

Status FaultFileSystem::OpenDirBeneath(const std::string& base, const std::string& rel,
                                       std::unique_ptr<DirHandle>* out) {
  // The joined path serves the rules, the log and the handle's later lines. The wrapped call still
  // gets base and rel separately, so it does its own resolution beneath base.
  const std::string path = BeneathPath(base, rel);
  int err = 0;
  std::unique_ptr<DirHandle> handle;
  Status s = ShouldFail(FsOp::kOpenDir, path, &err) ? Status::FromErrno("opendir", path, err)
                                                    : base_->OpenDirBeneath(base, rel, &handle);
  Log(Line("opendir", path, s));
  if (s.ok()) *out = std::make_unique<FaultDirHandle>(this, std::move(handle), path);
  return s;
}

Status FaultFileSystem::RenameBeneath(const std::string& base, const std::string& from_rel,
                                      const std::string& to_rel) {
  const std::string from = BeneathPath(base, from_rel), to = BeneathPath(base, to_rel);
  int err = 0;
  Status s = ShouldFail(FsOp::kRename, from, &err) ? Status::FromErrno("rename", from, err, to)
                                                   : base_->RenameBeneath(base, from_rel, to_rel);
  Log(Line("rename", from, s, to));
  return s;
}

// Counted and logged just like Remove, so a rule or a LogOf("remove") check covers both.
Status FaultFileSystem::RemoveBeneath(const std::string& base, const std::string& rel) {
  const std::string path = BeneathPath(base, rel);
  int err = 0;
  Status s = ShouldFail(FsOp::kRemove, path, &err) ? Status::FromErrno("remove", path, err)
                                                   : base_->RemoveBeneath(base, rel);
  Log(Line("remove", path, s));
  return s;
}

Status FaultFileSystem::NewWritableFile(const std::string& path,
                                        std::unique_ptr<WritableFile>* out) {
  int err = 0;
  std::unique_ptr<WritableFile> file;
  Status s = ShouldFail(FsOp::kCreateFile, path, &err) ? Status::FromErrno("create", path, err)
                                                       : base_->NewWritableFile(path, &file);
  Log(Line("create", path, s));
  // Wrapping the new file is what brings its later appends, truncates and syncs under the rules
  // and into the log.
  if (s.ok()) *out = std::make_unique<FaultWritableFile>(this, std::move(file), path);
  return s;
}

Status FaultFileSystem::CreateNewFileBeneath(const std::string& base, const std::string& rel,
                                             std::unique_ptr<WritableFile>* out) {
  const std::string path = BeneathPath(base, rel);
  int err = 0;
  std::unique_ptr<WritableFile> file;
  Status s = ShouldFail(FsOp::kCreateFile, path, &err)
                 ? Status::FromErrno("create", path, err)
                 : base_->CreateNewFileBeneath(base, rel, &file);
  Log(Line("create", path, s));
  if (s.ok()) *out = std::make_unique<FaultWritableFile>(this, std::move(file), path);
  return s;
}

Status FaultFileSystem::GetStatusBeneath(const std::string& base, const std::string& rel,
                                         FileStatus* st) {
  const std::string path = BeneathPath(base, rel);
  int err = 0;
  Status s = ShouldFail(FsOp::kGetStatus, path, &err) ? Status::FromErrno("stat", path, err)
                                                      : base_->GetStatusBeneath(base, rel, st);
  Log(Line("stat", path, s));
  return s;
}

Status FaultFileSystem::SetModeBeneath(const std::string& base, const std::string& rel,
                                       mode_t mode, const FileStatus* expect) {
  const std::string path = BeneathPath(base, rel);
  int err = 0;
  Status s = ShouldFail(FsOp::kSetMode, path, &err) ? Status::FromErrno("chmod", path, err)
                                                    : base_->SetModeBeneath(base, rel, mode, expect);
  Log(Line("chmod", path, s));
  return s;
}

// On an injected failure neither contents nor identity is written, so callers must look at the
// status before using them.
Status FaultFileSystem::ReadFileBeneath(const std::string& base, const std::string& rel,
                                        off_t limit, std::string* contents, FileStatus* identity) {
  const std::string path = BeneathPath(base, rel);
  int err = 0;
  Status s = ShouldFail(FsOp::kReadFile, path, &err)
                 ? Status::FromErrno("read", path, err)
                 : base_->ReadFileBeneath(base, rel, limit, contents, identity);
  Log(Line("read", path, s));
  return s;
}

Status FaultFileSystem::RemoveBeneathIfUnchanged(const std::string& base, const std::string& rel,
                                                 const FileStatus& identity) {
  const std::string path = BeneathPath(base, rel);
  int err = 0;
  Status s = ShouldFail(FsOp::kRemove, path, &err)
                 ? Status::FromErrno("remove", path, err)
                 : base_->RemoveBeneathIfUnchanged(base, rel, identity);
  Log(Line("remove", path, s));
  return s;
}

// Counted as kCreateFile, whereas MakeDirBeneath counts as kMakeDir. Both log "mkdir", so the log
// word doesn't tell which rule kind applies.
Status FaultFileSystem::MakeDir(const std::string& path, mode_t mode) {
  int err = 0;
  Status s = ShouldFail(FsOp::kCreateFile, path, &err) ? Status::FromErrno("mkdir", path, err)
                                                       : base_->MakeDir(path, mode);
  Log(Line("mkdir", path, s));
  return s;
}

Status FaultFileSystem::SyncDirBeneath(const std::string& base, const std::string& rel) {
  const std::string path = BeneathPath(base, rel);
  int err = 0;
  Status s = ShouldFail(FsOp::kSync, path, &err) ? Status::FromErrno("sync", path, err)
                                                 : base_->SyncDirBeneath(base, rel);
  Log(Line("syncdir", path, s));
  return s;
}

// Follows kReadFile rules, so reading a link advances the same counts as reading a file with a
// matching path.
Status FaultFileSystem::ReadLinkBeneath(const std::string& base, const std::string& rel,
                                        std::string* target) {
  const std::string path = BeneathPath(base, rel);
  int err = 0;
  Status s = ShouldFail(FsOp::kReadFile, path, &err) ? Status::FromErrno("readlink", path, err)
                                                     : base_->ReadLinkBeneath(base, rel, target);
  Log(Line("readlink", path, s));
  return s;
}

Status FaultFileSystem::OpenFileBeneath(const std::string& base, const std::string& rel,
                                        std::unique_ptr<ReadableFile>* out) {
  const std::string path = BeneathPath(base, rel);
  int err = 0;
  std::unique_ptr<ReadableFile> file;
  Status s = ShouldFail(FsOp::kReadFile, path, &err) ? Status::FromErrno("open", path, err)
                                                     : base_->OpenFileBeneath(base, rel, &file);
  Log(Line("open", path, s));
  if (s.ok()) *out = std::make_unique<FaultReadableFile>(this, std::move(file), path);
  return s;
}

Status FaultFileSystem::MakeDirBeneath(const std::string& base, const std::string& rel) {
  const std::string path = BeneathPath(base, rel);
  int err = 0;
  Status s = ShouldFail(FsOp::kMakeDir, path, &err) ? Status::FromErrno("mkdir", path, err)
                                                    : base_->MakeDirBeneath(base, rel);
  Log(Line("mkdir", path, s));
  return s;
}

// The executable flag is forwarded but not logged; the line is the same "create path" as for the
// other file-creating calls.
Status FaultFileSystem::NewFileBeneath(const std::string& base, const std::string& rel,
                                       bool executable, std::unique_ptr<WritableFile>* out) {
  const std::string path = BeneathPath(base, rel);
  int err = 0;
  std::unique_ptr<WritableFile> file;
  Status s = ShouldFail(FsOp::kCreateFile, path, &err)
                 ? Status::FromErrno("create", path, err)
                 : base_->NewFileBeneath(base, rel, executable, &file);
  Log(Line("create", path, s));
  if (s.ok()) *out = std::make_unique<FaultWritableFile>(this, std::move(file), path);
  return s;
}

// Rules and log see only the path of the new link. The target is passed on but appears in neither.
Status FaultFileSystem::SymlinkBeneath(const std::string& base, const std::string& rel,
                                       const std::string& target) {
  const std::string path = BeneathPath(base, rel);
  int err = 0;
  Status s = ShouldFail(FsOp::kSymlink, path, &err) ? Status::FromErrno("symlink", path, err)
                                                    : base_->SymlinkBeneath(base, rel, target);
  Log(Line("symlink", path, s));
  return s;
}

Status FaultFileSystem::SetTimeBeneath(const std::string& base, const std::string& rel,
                                       FileTime mtime) {
  const std::string path = BeneathPath(base, rel);
  int err = 0;
  Status s = ShouldFail(FsOp::kSetTime, path, &err) ? Status::FromErrno("utime", path, err)
                                                    : base_->SetTimeBeneath(base, rel, mtime);
  Log(Line("utime", path, s));
  return s;
}

Status FaultFileSystem::LinkBeneath(const std::string& base, const std::string& existing_rel,
                                    const std::string& new_rel) {
  // Rules match the new name, unlike renames, where they match the source. The log line still
  // lists the existing path first, then the new one.
  const std::string path = BeneathPath(base, new_rel);
  int err = 0;
  Status s = ShouldFail(FsOp::kLink, path, &err) ? Status::FromErrno("link", path, err)
                                                 : base_->LinkBeneath(base, existing_rel, new_rel);
  Log(Line("link", BeneathPath(base, existing_rel), s, path));
  return s;
}

// Returns no status to replace, so it goes straight through, without a rule check or a log line.
void FaultFileSystem::LetGo() { base_->LetGo(); }

// The hold is handed out unwrapped, so its release isn't logged. The injected status names the
// operation "open", while the log says "hold".
Status FaultFileSystem::HoldBase(const std::string& base, std::unique_ptr<BaseHold>* out) {
  int err = 0;
  Status s = ShouldFail(FsOp::kHoldBase, base, &err) ? Status::FromErrno("open", base, err)
                                                     : base_->HoldBase(base, out);
  Log(Line("hold", base, s));
  return s;
}

Status FaultFileSystem::LockDir(const std::string& dir, bool wait,
                                std::unique_ptr<HeldLock>* out) {
  int err = 0;
  // An injected failure returns at once even when wait is true, since the wrapped lock is never
  // tried. On success the caller gets the wrapped system's own lock object, so letting it go
  // leaves no log line.
  Status s = ShouldFail(FsOp::kLock, dir, &err) ? Status::FromErrno("lock", dir, err)
                                                : base_->LockDir(dir, wait, out);
  Log(Line("lock", dir, s));
  return s;
}

}  // namespace rnmap
