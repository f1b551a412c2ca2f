// The overlay view of overlay_file_system.h.
#include "platform/overlay_file_system.h"

#include <cerrno>
#include <utility>

namespace rnmap {
namespace {

Status ReadOnly(std::string_view op, std::string_view path) {
  return Status::FromErrno(op, path, EROFS);
}

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

void SplitLastOf(const std::string& rel, std::string* dir, std::string* last) {
  const size_t slash = rel.rfind('/');
  *dir = slash == std::string::npos ? std::string() : rel.substr(0, slash);
  *last = slash == std::string::npos ? rel : rel.substr(slash + 1);
}

}  // namespace

// A real listing with the names the view gives its entries.
class OverlayFileSystem::Listing : public DirHandle {
 public:
  Listing(std::unique_ptr<DirHandle> real, const Dir* dir) : real_(std::move(real)), dir_(dir) {}
  bool Next(FindData* data, Status* error) override {
    if (!real_->Next(data, error)) return false;
    if (dir_ != nullptr) {
      auto it = dir_->realToView.find(data->name);
      if (it != dir_->realToView.end()) data->name = it->second;
    }
    return true;
  }

 private:
  std::unique_ptr<DirHandle> real_;
  // Renames cannot be dropped while the view lives, so this stays valid;
  // one held after the listing began shows from the next entry on.
  const Dir* dir_;
};

OverlayFileSystem::OverlayFileSystem(ReadOnlyFileSystem& real, std::string top)
    : real_(real), top_(std::move(top)) {}

const std::string* OverlayFileSystem::NewNameOf(const std::string& realRel) const {
  std::string dir, last;
  SplitLastOf(realRel, &dir, &last);
  auto d = dirs_.find(dir);
  if (d == dirs_.end()) return nullptr;
  auto it = d->second.realToView.find(last);
  return it == d->second.realToView.end() ? nullptr : &it->second;
}

Status OverlayFileSystem::RealPath(const std::string& rel, std::string* realRel) const {
  return ToReal(rel, realRel);
}

Status OverlayFileSystem::ToReal(const std::string& rel, std::string* realRel) const {
  if (dirs_.empty()) {
    *realRel = rel;
    return Status::OK();
  }
  std::string out;
  out.reserve(rel.size());
  size_t at = 0;
  while (at <= rel.size() && !rel.empty()) {
    size_t slash = rel.find('/', at);
    if (slash == std::string::npos) slash = rel.size();
    const std::string comp = rel.substr(at, slash - at);
    std::string_view name = comp;
    auto d = dirs_.find(out);
    if (d != dirs_.end()) {
      auto renamed = d->second.viewToReal.find(comp);
      if (renamed != d->second.viewToReal.end()) {
        name = renamed->second;
      } else if (d->second.realToView.count(comp) > 0) {
        // Renamed away: the view has nothing under this name.
        return Status::FromErrno("stat", BeneathPath(top_, rel), ENOENT);
      }
    }
    if (!out.empty()) out.push_back('/');
    out.append(name);
    at = slash + 1;
  }
  *realRel = std::move(out);
  return Status::OK();
}

Status OverlayFileSystem::OpenDir(const std::string& dir, std::unique_ptr<DirHandle>* out) {
  return real_.OpenDir(dir, out);
}
Status OverlayFileSystem::GetStatus(const std::string& path, FileStatus* st) {
  return real_.GetStatus(path, st);
}
Status OverlayFileSystem::ReadFile(const std::string& path, off_t limit, std::string* contents) {
  return real_.ReadFile(path, limit, contents);
}

Status OverlayFileSystem::OpenDirBeneath(const std::string& base, const std::string& rel,
                                         std::unique_ptr<DirHandle>* out) {
  if (!Overlaid(base)) return real_.OpenDirBeneath(base, rel, out);
  std::string r;
  Status s = ToReal(rel, &r);
  if (!s.ok()) return s;
  std::unique_ptr<DirHandle> h;
  s = real_.OpenDirBeneath(base, r, &h);
  if (!s.ok()) return s;
  auto d = dirs_.find(r);
  *out = std::make_unique<Listing>(std::move(h), d == dirs_.end() ? nullptr : &d->second);
  return Status::OK();
}

Status OverlayFileSystem::GetStatusBeneath(const std::string& base, const std::string& rel,
                                           FileStatus* st) {
  if (!Overlaid(base)) return real_.GetStatusBeneath(base, rel, st);
  std::string r;
  Status s = ToReal(rel, &r);
  return s.ok() ? real_.GetStatusBeneath(base, r, st) : s;
}

Status OverlayFileSystem::ReadFileBeneath(const std::string& base, const std::string& rel,
                                          off_t limit, std::string* contents,
                                          FileStatus* identity) {
  if (!Overlaid(base)) return real_.ReadFileBeneath(base, rel, limit, contents, identity);
  std::string r;
  Status s = ToReal(rel, &r);
  return s.ok() ? real_.ReadFileBeneath(base, r, limit, contents, identity) : s;
}

Status OverlayFileSystem::ReadLinkBeneath(const std::string& base, const std::string& rel,
                                          std::string* target) {
  if (!Overlaid(base)) return real_.ReadLinkBeneath(base, rel, target);
  std::string r;
  Status s = ToReal(rel, &r);
  return s.ok() ? real_.ReadLinkBeneath(base, r, target) : s;
}

Status OverlayFileSystem::OpenFileBeneath(const std::string& base, const std::string& rel,
                                          std::unique_ptr<ReadableFile>* out) {
  if (!Overlaid(base)) return real_.OpenFileBeneath(base, rel, out);
  std::string r;
  Status s = ToReal(rel, &r);
  return s.ok() ? real_.OpenFileBeneath(base, r, out) : s;
}

Status OverlayFileSystem::HoldBase(const std::string& base, std::unique_ptr<BaseHold>* out) {
  return real_.HoldBase(base, out);
}

Status OverlayFileSystem::SyncDirBeneath(const std::string&, const std::string&) {
  return Status::OK();
}


// A rename stays within its directory (nothing here moves an object), so
// the new path is the old one's directory and a new last component.
Status OverlayFileSystem::RenameBeneath(const std::string& base, const std::string& from_rel,
                                        const std::string& to_rel) {
  const std::string path = BeneathPath(base, from_rel);
  if (!Overlaid(base)) return ReadOnly("rename", path);
  std::string fromDir, fromLast, toDir, toLast;
  SplitLastOf(from_rel, &fromDir, &fromLast);
  SplitLastOf(to_rel, &toDir, &toLast);
  if (fromDir != toDir) return Status::FromErrno("rename", path, EXDEV, BeneathPath(base, to_rel));
  FileStatus from, to;
  Status there = GetStatusBeneath(base, from_rel, &from);
  if (!there.ok()) {
    return Status::FromErrno("rename", path, there.code(), BeneathPath(base, to_rel));
  }
  Status taken = GetStatusBeneath(base, to_rel, &to);
  // Onto itself as the real one lets it through: a case-only rename that a
  // case-insensitive file system finds as the object itself, never one of
  // several hard links.
  const bool self = taken.ok() && to.dev == from.dev && to.ino == from.ino &&
                    (from.is_dir || from.nlink == 1) && EqualIgnoringCase(fromLast, toLast);
  if (taken.ok() && !self) {
    return Status::FromErrno("rename", path, EEXIST, BeneathPath(base, to_rel));
  }
  if (!taken.ok() && !taken.IsNotFound()) {
    return Status::FromErrno("rename", path, taken.code(), BeneathPath(base, to_rel));
  }
  std::string realDir;
  Status s = ToReal(fromDir, &realDir);
  if (!s.ok()) return s;
  Dir& d = dirs_[realDir];
  std::string realName = fromLast;
  if (auto it = d.viewToReal.find(fromLast); it != d.viewToReal.end()) {
    realName = it->second;
    d.viewToReal.erase(it);
  }
  if (toLast == realName) {
    d.realToView.erase(realName);
  } else {
    d.viewToReal[toLast] = realName;
    d.realToView[realName] = toLast;
  }
  return Status::OK();
}

Status OverlayFileSystem::Rename(const std::string& from, const std::string&) {
  return ReadOnly("rename", from);
}
Status OverlayFileSystem::Remove(const std::string& path) { return ReadOnly("remove", path); }
Status OverlayFileSystem::SetMode(const std::string& path, mode_t) {
  return ReadOnly("chmod", path);
}
Status OverlayFileSystem::NewWritableFile(const std::string& path,
                                          std::unique_ptr<WritableFile>*) {
  return ReadOnly("create", path);
}
Status OverlayFileSystem::MakeDir(const std::string& path, mode_t) {
  return ReadOnly("mkdir", path);
}
Status OverlayFileSystem::RemoveBeneath(const std::string& base, const std::string& rel) {
  return ReadOnly("remove", BeneathPath(base, rel));
}
Status OverlayFileSystem::CreateNewFileBeneath(const std::string& base, const std::string& rel,
                                               std::unique_ptr<WritableFile>*) {
  return ReadOnly("create", BeneathPath(base, rel));
}
Status OverlayFileSystem::SetModeBeneath(const std::string& base, const std::string& rel, mode_t,
                                         const FileStatus*) {
  return ReadOnly("chmod", BeneathPath(base, rel));
}
Status OverlayFileSystem::RemoveBeneathIfUnchanged(const std::string& base, const std::string& rel,
                                                   const FileStatus&) {
  return ReadOnly("remove", BeneathPath(base, rel));
}
Status OverlayFileSystem::MakeDirBeneath(const std::string& base, const std::string& rel) {
  return ReadOnly("mkdir", BeneathPath(base, rel));
}
Status OverlayFileSystem::NewFileBeneath(const std::string& base, const std::string& rel, bool,
                                         std::unique_ptr<WritableFile>*) {
  return ReadOnly("create", BeneathPath(base, rel));
}
Status OverlayFileSystem::SymlinkBeneath(const std::string& base, const std::string& rel,
                                         const std::string&) {
  return ReadOnly("symlink", BeneathPath(base, rel));
}
Status OverlayFileSystem::SetTimeBeneath(const std::string& base, const std::string& rel,
                                         FileTime) {
  return ReadOnly("utimens", BeneathPath(base, rel));
}
Status OverlayFileSystem::LinkBeneath(const std::string& base, const std::string&,
                                      const std::string& new_rel) {
  return ReadOnly("link", BeneathPath(base, new_rel));
}

}  // namespace rnmap
