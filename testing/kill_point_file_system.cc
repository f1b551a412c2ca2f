// The kill point of kill_point_file_system.h. SIGKILL cannot be caught, so
// nothing the process would do on exit (flushing, destructors, closing files)
// happens: what an OOM kill or a crash leaves. It is not what a power cut
// leaves: the kernel still holds every write and rename made before the
// kill and puts them on the medium later, in its own order. Only a sync
// orders them on the medium; the fault file system's sync failures and the
// call order the replacement tests check cover that.
#include "testing/kill_point_file_system.h"

#include <csignal>
#include <cstdint>
#include <string>
#include <utility>

namespace rnmap {
namespace {

enum class KillOp { kRename, kAppend, kRemove, kCreate, kChmod };

class KillPoint {
 public:
  KillPoint(KillOp op, uint64_t k) : op_(op), k_(k) {}
  // Counts a call of `op`; the Kth one never returns.
  void Before(KillOp op) {
    if (op == op_ && ++seen_ == k_) std::raise(SIGKILL);
  }

 private:
  KillOp op_;
  uint64_t k_;
  uint64_t seen_ = 0;
};

class KillPointFile : public WritableFile {
 public:
  KillPointFile(KillPoint* point, std::unique_ptr<WritableFile> base)
      : point_(point), base_(std::move(base)) {}
  Status Append(std::string_view data) override {
    point_->Before(KillOp::kAppend);
    return base_->Append(data);
  }
  Status Truncate(uint64_t length) override { return base_->Truncate(length); }
  uint64_t Size() const override { return base_->Size(); }
  Status Sync() override { return base_->Sync(); }
  Status Close() override { return base_->Close(); }

 private:
  KillPoint* point_;
  std::unique_ptr<WritableFile> base_;
};

class KillPointFileSystem : public FileSystemWrapper {
 public:
  KillPointFileSystem(std::unique_ptr<FileSystem> base, KillOp op, uint64_t k)
      : FileSystemWrapper(base.get()), base_(std::move(base)), point_(op, k) {}

  Status Rename(const std::string& from, const std::string& to) override {
    point_.Before(KillOp::kRename);
    return FileSystemWrapper::Rename(from, to);
  }
  Status Remove(const std::string& path) override {
    point_.Before(KillOp::kRemove);
    return FileSystemWrapper::Remove(path);
  }
  Status NewWritableFile(const std::string& path, std::unique_ptr<WritableFile>* out) override {
    point_.Before(KillOp::kCreate);
    std::unique_ptr<WritableFile> file;
    Status s = FileSystemWrapper::NewWritableFile(path, &file);
    if (s.ok()) *out = std::make_unique<KillPointFile>(&point_, std::move(file));
    return s;
  }
  Status CreateNewFileBeneath(const std::string& base, const std::string& rel,
                              std::unique_ptr<WritableFile>* out) override {
    point_.Before(KillOp::kCreate);
    std::unique_ptr<WritableFile> file;
    Status s = FileSystemWrapper::CreateNewFileBeneath(base, rel, &file);
    if (s.ok()) *out = std::make_unique<KillPointFile>(&point_, std::move(file));
    return s;
  }
  Status NewFileBeneath(const std::string& base, const std::string& rel, bool executable,
                        std::unique_ptr<WritableFile>* out) override {
    point_.Before(KillOp::kCreate);
    std::unique_ptr<WritableFile> file;
    Status s = FileSystemWrapper::NewFileBeneath(base, rel, executable, &file);
    if (s.ok()) *out = std::make_unique<KillPointFile>(&point_, std::move(file));
    return s;
  }
  Status RenameBeneath(const std::string& base, const std::string& from_rel,
                       const std::string& to_rel) override {
    point_.Before(KillOp::kRename);
    return FileSystemWrapper::RenameBeneath(base, from_rel, to_rel);
  }
  Status RemoveBeneath(const std::string& base, const std::string& rel) override {
    point_.Before(KillOp::kRemove);
    return FileSystemWrapper::RemoveBeneath(base, rel);
  }
  Status RemoveBeneathIfUnchanged(const std::string& base, const std::string& rel,
                                  const FileStatus& identity) override {
    point_.Before(KillOp::kRemove);
    return FileSystemWrapper::RemoveBeneathIfUnchanged(base, rel, identity);
  }
  Status SetMode(const std::string& path, mode_t mode) override {
    point_.Before(KillOp::kChmod);
    return FileSystemWrapper::SetMode(path, mode);
  }
  Status SetModeBeneath(const std::string& base, const std::string& rel, mode_t mode,
                        const FileStatus* expect) override {
    point_.Before(KillOp::kChmod);
    return FileSystemWrapper::SetModeBeneath(base, rel, mode, expect);
  }

 private:
  std::unique_ptr<FileSystem> base_;  // what the wrapper hands the calls to
  KillPoint point_;
};

}  // namespace

std::unique_ptr<FileSystem> WrapWithKillPoint(std::unique_ptr<FileSystem> base,
                                              std::string_view killPoint) {
  size_t colon = killPoint.find(':');
  if (colon == std::string_view::npos) return nullptr;
  std::string_view op = killPoint.substr(0, colon);
  std::string_view num = killPoint.substr(colon + 1);
  KillOp kind;
  if (op == "rename") {
    kind = KillOp::kRename;
  } else if (op == "append") {
    kind = KillOp::kAppend;
  } else if (op == "remove") {
    kind = KillOp::kRemove;
  } else if (op == "create") {
    kind = KillOp::kCreate;
  } else if (op == "chmod") {
    kind = KillOp::kChmod;
  } else {
    return nullptr;
  }
  uint64_t k = 0;
  if (num.empty() || num.size() > 18) return nullptr;
  for (char c : num) {
    if (c < '0' || c > '9') return nullptr;
    k = k * 10 + static_cast<uint64_t>(c - '0');
  }
  if (k == 0) return nullptr;
  return std::make_unique<KillPointFileSystem>(std::move(base), kind, k);
}

}  // namespace rnmap
