// FaultFileSystem: a forwarding FileSystem for tests. It logs every call, so a
// test can check the order of renames and writes, and makes chosen calls fail
// with a chosen errno without touching the wrapped file system.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace rnmap {

enum class FsOp {
  kOpenDir,     // OpenDir and OpenDirBeneath
  kListNext,    // DirHandle::Next (a failing Next ends the listing with the error)
  kRename,      // Rename and RenameBeneath
  kRemove,      // Remove, RemoveBeneath and RemoveBeneathIfUnchanged
  kGetStatus,   // GetStatus and GetStatusBeneath
  kSetMode,     // SetMode and SetModeBeneath
  kCreateFile,  // NewWritableFile, CreateNewFileBeneath and MakeDir
  kAppend,      // WritableFile::Append
  kTruncate,    // WritableFile::Truncate
  kReadFile,    // ReadFile, ReadFileBeneath, ReadLinkBeneath, OpenFileBeneath and
                // ReadableFile::Read
  kMakeDir,     // MakeDirBeneath
  kSymlink,     // SymlinkBeneath
  kSetTime,     // SetTimeBeneath
  kLink,        // LinkBeneath
  kHoldBase,    // HoldBase
  kLock,        // LockDir
  kSync,        // WritableFile::Sync and SyncDirBeneath
};

struct FaultRule {
  FsOp op;
  int err;                    // the errno the call fails with
  int nth = 1;                // the Nth matching call fails (1-based); 0: every matching call
  std::string path_contains;  // only calls whose (first) path contains this; empty: any
};

class FaultFileSystem : public FileSystem {
 public:
  // `base` must outlive this object.
  explicit FaultFileSystem(FileSystem* base);
  ~FaultFileSystem() override;

  void AddRule(FaultRule rule);
  void ClearRules();

  // One line per call, "op path" or "op path -> path2", with " !NAME" (the
  // errno's symbolic name, "!EEXIST"; a number if it has none) added when the
  // call failed, injected or real. For Beneath calls the path is
  // BeneathPath(base, rel). The ops are opendir, next, rename, remove, stat,
  // chmod, create (NewWritableFile and NewFileBeneath), mkdir, append,
  // truncate, close, read (whole files, and each piece of an opened one),
  // readlink, open, symlink, utime, link ("link path -> path2"), hold, lock,
  // sync (WritableFile::Sync) and syncdir (SyncDirBeneath). Special forms: "next dir:
  // name" for an entry ("next dir" at the end), "append path: data" with the
  // data as written, "truncate path N".
  const std::vector<std::string>& log() const { return log_; }
  void ClearLog() { log_.clear(); }
  // Log lines of one kind only ("rename", "append", ...), in order.
  std::vector<std::string> LogOf(const std::string& op) const;

  Status OpenDir(const std::string& dir, std::unique_ptr<DirHandle>* out) override;
  Status Rename(const std::string& from, const std::string& to) override;
  Status Remove(const std::string& path) override;
  Status GetStatus(const std::string& path, FileStatus* st) override;
  Status SetMode(const std::string& path, mode_t mode) override;
  Status ReadFile(const std::string& path, off_t limit, std::string* contents) override;
  Status OpenDirBeneath(const std::string& base, const std::string& rel,
                        std::unique_ptr<DirHandle>* out) override;
  Status RenameBeneath(const std::string& base, const std::string& from_rel,
                       const std::string& to_rel) override;
  Status RemoveBeneath(const std::string& base, const std::string& rel) override;
  Status NewWritableFile(const std::string& path, std::unique_ptr<WritableFile>* out) override;
  Status CreateNewFileBeneath(const std::string& base, const std::string& rel,
                              std::unique_ptr<WritableFile>* out) override;
  Status GetStatusBeneath(const std::string& base, const std::string& rel, FileStatus* st) override;
  Status SetModeBeneath(const std::string& base, const std::string& rel, mode_t mode,
                        const FileStatus* expect) override;
  Status MakeDir(const std::string& path, mode_t mode) override;
  Status ReadFileBeneath(const std::string& base, const std::string& rel, off_t limit,
                         std::string* contents, FileStatus* identity) override;
  Status RemoveBeneathIfUnchanged(const std::string& base, const std::string& rel,
                                  const FileStatus& identity) override;
  Status SyncDirBeneath(const std::string& base, const std::string& rel) override;
  Status ReadLinkBeneath(const std::string& base, const std::string& rel,
                         std::string* target) override;
  Status OpenFileBeneath(const std::string& base, const std::string& rel,
                         std::unique_ptr<ReadableFile>* out) override;
  Status MakeDirBeneath(const std::string& base, const std::string& rel) override;
  Status NewFileBeneath(const std::string& base, const std::string& rel, bool executable,
                        std::unique_ptr<WritableFile>* out) override;
  Status SymlinkBeneath(const std::string& base, const std::string& rel,
                        const std::string& target) override;
  Status SetTimeBeneath(const std::string& base, const std::string& rel, FileTime mtime) override;
  Status LinkBeneath(const std::string& base, const std::string& existing_rel,
                     const std::string& new_rel) override;
  Status HoldBase(const std::string& base, std::unique_ptr<BaseHold>* out) override;
  void LetGo() override;
  Status LockDir(const std::string& dir, bool wait, std::unique_ptr<HeldLock>* out) override;

  // Used by the wrapped handles; not for tests. Counts the call against
  // every rule it matches; true (with *err) when one of them fails it.
  bool ShouldFail(FsOp op, const std::string& path, int* err);
  void Log(std::string line) { log_.push_back(std::move(line)); }

 private:
  struct RuleState {
    FaultRule rule;
    int seen = 0;
  };
  FileSystem* base_;
  std::vector<RuleState> rules_;
  std::vector<std::string> log_;
};

}  // namespace rnmap
