// The staging view of staging_file_system.h.
#include "replace/staging_file_system.h"

#include <cerrno>
#include <utility>

namespace rnmap {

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
  // Nothing of the view is on a medium: the copy it becomes is written later.
  Status Sync() override { return Status::OK(); }
  Status Close() override { return Status::OK(); }

 private:
  std::string* bytes_;
};

StagingFileSystem::StagingFileSystem(ReadOnlyFileSystem& source, std::string top)
    : OverlayFileSystem(source, std::move(top)) {}

Status StagingFileSystem::GetStatusBeneath(const std::string& base, const std::string& rel,
                                           FileStatus* st) {
  if (Overlaid(base) && recordPaths_.count(rel) > 0) {
    *st = FileStatus();
    st->kind = 'f';
    st->is_file = true;
    st->nlink = 1;
    return Status::OK();
  }
  return OverlayFileSystem::GetStatusBeneath(base, rel, st);
}

Status StagingFileSystem::CreateNewFileBeneath(const std::string& base, const std::string& rel,
                                               std::unique_ptr<WritableFile>* out) {
  if (!Overlaid(base)) return Status::FromErrno("create", BeneathPath(base, rel), EROFS);
  FileStatus st;
  Status there = GetStatusBeneath(base, rel, &st);
  if (there.ok()) return Status::FromErrno("create", BeneathPath(base, rel), EEXIST);
  if (!there.IsNotFound()) return there;
  // Kept by the directory's name in the source, whatever the view calls it.
  std::string realRel;
  Status s = RealPath(rel, &realRel);
  if (!s.ok()) return s;
  const size_t slash = realRel.rfind('/');
  std::string dir = slash == std::string::npos ? std::string() : realRel.substr(0, slash);
  std::string& bytes = records_[dir];
  recordPaths_.insert(rel);
  *out = std::make_unique<RecordFile>(&bytes);
  return Status::OK();
}

// A record the run made and left empty goes as it would in place; nothing
// of the source is ever removed.
Status StagingFileSystem::RemoveBeneathIfUnchanged(const std::string& base, const std::string& rel,
                                                   const FileStatus& identity) {
  if (!Overlaid(base) || recordPaths_.count(rel) == 0) {
    return OverlayFileSystem::RemoveBeneathIfUnchanged(base, rel, identity);
  }
  std::string realRel;
  Status s = RealPath(rel, &realRel);
  if (!s.ok()) return s;
  const size_t slash = realRel.rfind('/');
  const std::string dir = slash == std::string::npos ? std::string() : realRel.substr(0, slash);
  auto it = records_.find(dir);
  if (it != records_.end() && !it->second.empty()) {
    return Status::FromErrno("remove", BeneathPath(base, rel), ESTALE);
  }
  if (it != records_.end()) records_.erase(it);
  recordPaths_.erase(rel);
  return Status::OK();
}

}  // namespace rnmap
