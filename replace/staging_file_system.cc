// The staging view of staging_file_system.h.
#include "replace/staging_file_system.h"

#include <cerrno>
#include <utility>

namespace rnmap {

namespace {

Status ReadOnly(std::string_view op, std::string_view path) {
  return Status::FromErrno(op, path, EROFS);
}

}  // namespace

// A record kept in memory. Each Append is whole at once, as a line written
// with one system call is: the engine's take-back of a line works the same.
class StagingFileSystem::RecordFile : public WritableFile {
 public:
  explicit RecordFile(std::string* bytes) : bytes_(bytes) {}
  Status Append(std::string_view data) override {
    bytes_->append(data);
    return Status::OK();
  }
  Status Truncate(uint64_t length) override {
    if (length < bytes_->size()) bytes_->resize(length);
    return Status::OK();
  }
  uint64_t Size() const override { return bytes_->size(); }
  // Held in memory until the copy is written: nothing to put on a medium.
  Status Sync() override { return Status::OK(); }
  Status Close() override { return Status::OK(); }

 private:
  std::string* bytes_;
};

StagingFileSystem::StagingFileSystem(FileSystem& source, std::string top)
    : source_(source), top_(std::move(top)) {}

const std::string* StagingFileSystem::NewNameOf(const std::string& rel) const {
  auto it = renamed_.find(rel);
  return it == renamed_.end() ? nullptr : &it->second;
}

Status StagingFileSystem::OpenDir(const std::string& dir, std::unique_ptr<DirHandle>* out) {
  return source_.OpenDir(dir, out);
}
Status StagingFileSystem::GetStatus(const std::string& path, FileStatus* st) {
  return source_.GetStatus(path, st);
}
Status StagingFileSystem::ReadFile(const std::string& path, std::string* contents) {
  return source_.ReadFile(path, contents);
}
Status StagingFileSystem::OpenDirBeneath(const std::string& base, const std::string& rel,
                                         std::unique_ptr<DirHandle>* out) {
  return source_.OpenDirBeneath(base, rel, out);
}

// What the engine asks before a rename and about a record's place: the
// source as the staged renames and records have changed it.
Status StagingFileSystem::GetStatusBeneath(const std::string& base, const std::string& rel,
                                           FileStatus* st) {
  if (Staged(base)) {
    if (recordPaths_.count(rel) > 0) {
      *st = FileStatus();
      st->kind = 'f';
      st->is_file = true;
      st->nlink = 1;
      return Status::OK();
    }
    if (taken_.count(rel) > 0) {
      *st = FileStatus();
      st->kind = '?';
      return Status::OK();
    }
    if (renamed_.count(rel) > 0) {
      return Status::FromErrno("stat", BeneathPath(base, rel), ENOENT);
    }
  }
  return source_.GetStatusBeneath(base, rel, st);
}

Status StagingFileSystem::ReadFileBeneath(const std::string& base, const std::string& rel,
                                          std::string* contents, FileStatus* identity) {
  return source_.ReadFileBeneath(base, rel, contents, identity);
}
Status StagingFileSystem::ReadLinkBeneath(const std::string& base, const std::string& rel,
                                          std::string* target) {
  return source_.ReadLinkBeneath(base, rel, target);
}
Status StagingFileSystem::OpenFileBeneath(const std::string& base, const std::string& rel,
                                          std::unique_ptr<ReadableFile>* out) {
  return source_.OpenFileBeneath(base, rel, out);
}

// A rename stays within its directory (the engine never moves anything), so
// the new path is the old one's directory and the new last component.
Status StagingFileSystem::RenameBeneath(const std::string& base, const std::string& from_rel,
                                        const std::string& to_rel) {
  const std::string path = BeneathPath(base, from_rel);
  if (!Staged(base)) return ReadOnly("rename", path);
  const size_t slash = from_rel.rfind('/');
  const size_t dirLen = slash == std::string::npos ? 0 : slash + 1;
  if (to_rel.compare(0, dirLen, from_rel, 0, dirLen) != 0 ||
      to_rel.find('/', dirLen) != std::string::npos) {
    return Status::FromErrno("rename", path, EXDEV, BeneathPath(base, to_rel));
  }
  FileStatus st;
  Status there = GetStatusBeneath(base, from_rel, &st);
  if (!there.ok()) return Status::FromErrno("rename", path, there.code(), BeneathPath(base, to_rel));
  Status target = GetStatusBeneath(base, to_rel, &st);
  if (target.ok()) return Status::FromErrno("rename", path, EEXIST, BeneathPath(base, to_rel));
  if (!target.IsNotFound()) return target;
  renamed_[from_rel] = to_rel.substr(dirLen);
  taken_.insert(to_rel);
  return Status::OK();
}

Status StagingFileSystem::CreateNewFileBeneath(const std::string& base, const std::string& rel,
                                               std::unique_ptr<WritableFile>* out) {
  if (!Staged(base)) return ReadOnly("create", BeneathPath(base, rel));
  FileStatus st;
  Status there = GetStatusBeneath(base, rel, &st);
  if (there.ok()) return Status::FromErrno("create", BeneathPath(base, rel), EEXIST);
  if (!there.IsNotFound()) return there;
  const size_t slash = rel.rfind('/');
  std::string dir = slash == std::string::npos ? std::string() : rel.substr(0, slash);
  std::string& bytes = records_[dir];
  recordPaths_.insert(rel);
  *out = std::make_unique<RecordFile>(&bytes);
  return Status::OK();
}

Status StagingFileSystem::Rename(const std::string& from, const std::string&) {
  return ReadOnly("rename", from);
}
Status StagingFileSystem::Remove(const std::string& path) { return ReadOnly("remove", path); }
Status StagingFileSystem::SetMode(const std::string& path, mode_t) {
  return ReadOnly("chmod", path);
}
Status StagingFileSystem::NewWritableFile(const std::string& path, std::unique_ptr<WritableFile>*) {
  return ReadOnly("create", path);
}
Status StagingFileSystem::MakeDir(const std::string& path, mode_t) {
  return ReadOnly("mkdir", path);
}
Status StagingFileSystem::RemoveBeneath(const std::string& base, const std::string& rel) {
  return ReadOnly("remove", BeneathPath(base, rel));
}
Status StagingFileSystem::SetModeBeneath(const std::string& base, const std::string& rel, mode_t,
                                         const FileStatus*) {
  return ReadOnly("chmod", BeneathPath(base, rel));
}
// Nothing of the view is on a medium: the copy it becomes is written later.
Status StagingFileSystem::SyncDirBeneath(const std::string&, const std::string&) {
  return Status::OK();
}

// A record the run made and left empty goes as it would in place; nothing
// of the source is ever removed.
Status StagingFileSystem::RemoveBeneathIfUnchanged(const std::string& base, const std::string& rel,
                                                   const FileStatus&) {
  if (!Staged(base) || recordPaths_.count(rel) == 0) {
    return ReadOnly("remove", BeneathPath(base, rel));
  }
  const size_t slash = rel.rfind('/');
  const std::string dir = slash == std::string::npos ? std::string() : rel.substr(0, slash);
  auto it = records_.find(dir);
  if (it != records_.end() && !it->second.empty()) {
    return Status::FromErrno("remove", BeneathPath(base, rel), ESTALE);
  }
  if (it != records_.end()) records_.erase(it);
  recordPaths_.erase(rel);
  return Status::OK();
}
Status StagingFileSystem::MakeDirBeneath(const std::string& base, const std::string& rel) {
  return ReadOnly("mkdir", BeneathPath(base, rel));
}
Status StagingFileSystem::NewFileBeneath(const std::string& base, const std::string& rel, bool,
                                         std::unique_ptr<WritableFile>*) {
  return ReadOnly("create", BeneathPath(base, rel));
}
Status StagingFileSystem::SymlinkBeneath(const std::string& base, const std::string& rel,
                                         const std::string&) {
  return ReadOnly("symlink", BeneathPath(base, rel));
}
Status StagingFileSystem::SetTimeBeneath(const std::string& base, const std::string& rel, FileTime) {
  return ReadOnly("utimens", BeneathPath(base, rel));
}

}  // namespace rnmap
