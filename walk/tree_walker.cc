// The walk of tree_walker.h.
#include "walk/tree_walker.h"

#include <cerrno>
#include <utility>

namespace rnmap {

std::string JoinRel(std::string_view rel, std::string_view name) {
  std::string out;
  out.reserve(rel.size() + 1 + name.size());
  out.append(rel);
  if (!out.empty()) out.push_back('/');
  out.append(name);
  return out;
}

struct TreeWalker::Level {
  std::string rel;
  std::unique_ptr<DirHandle> handle;
  bool opened = false;  // the open was tried
  Status openStatus;    // and why it failed
  dev_t dev = 0;
  ino_t ino = 0;
  bool known = false;  // dev and ino are the directory's
};

TreeWalker::TreeWalker(ReadOnlyFileSystem& fs, std::string base, int levels)
    : fs_(fs), base_(std::move(base)), maxLevels_(levels < 1 ? 1 : levels) {}

TreeWalker::~TreeWalker() = default;

void TreeWalker::Start(std::string rel, const FileStatus* id) {
  levels_.clear();
  startRel_ = std::move(rel);
  Level top;
  top.rel = startRel_;
  if (id != nullptr) {
    top.dev = id->dev;
    top.ino = id->ino;
    top.known = true;
  }
  levels_.push_back(std::move(top));
  started_ = true;
  depth_ = 0;
  dir_ = startRel_;
  listed_ = false;
  status_ = Status::OK();
  entryRelValid_ = false;
}

void TreeWalker::OpenLevel(Level& level) {
  if (level.opened) return;
  level.opened = true;
  level.openStatus = fs_.OpenDirBeneath(base_, level.rel, &level.handle);
}

Status TreeWalker::Open() {
  if (!started_) Start();
  if (levels_.size() != 1 || levels_.back().opened) {
    return Status::FromErrno("open", base_, EINVAL);
  }
  OpenLevel(levels_.back());
  return levels_.back().openStatus;
}

void TreeWalker::UseListing(std::unique_ptr<DirHandle> listing) {
  if (!started_) Start();
  if (levels_.empty() || levels_.back().opened || listing == nullptr) return;
  Level& level = levels_.back();
  level.opened = true;
  level.openStatus = Status::OK();
  level.handle = std::move(listing);
}

void SavedListing::Add(const FindData& fd) {
  items_.push_back(Item{names_.size(), fd.name.size(), fd.ino, fd.is_dir});
  names_.append(fd.name);
}

bool SavedListing::Next(FindData* data, Status* error) {
  *error = Status::OK();
  if (next_ >= items_.size()) return false;
  const Item& it = items_[next_++];
  data->name.assign(names_, it.off, it.len);
  data->is_dir = it.dir;
  data->ino = it.ino;
  return true;
}

void TreeWalker::Close() {
  levels_.clear();
  started_ = true;
}

TreeWalker::Event TreeWalker::Step() {
  entryRelValid_ = false;
  if (!started_) Start();
  if (levels_.empty()) {
    dir_ = startRel_;
    depth_ = 0;
    return Event::kEnd;
  }
  Level& level = levels_.back();
  OpenLevel(level);
  status_ = level.openStatus;
  listed_ = level.handle != nullptr;
  if (listed_) {
    for (;;) {
      if (!level.handle->Next(&entry_, &status_)) break;
      if (entry_.name == "." || entry_.name == "..") continue;
      dir_ = level.rel;
      depth_ = static_cast<int>(levels_.size()) - 1;
      return Event::kEntry;
    }
  }
  // The end of this listing, whole, broken off or never opened.
  dir_ = std::move(level.rel);
  depth_ = static_cast<int>(levels_.size()) - 1;
  levels_.pop_back();
  return levels_.empty() ? Event::kEnd : Event::kLeft;
}

const std::string& TreeWalker::entryRel() {
  if (!entryRelValid_) {
    entryRel_ = JoinRel(dir_, entry_.name);
    entryRelValid_ = true;
  }
  return entryRel_;
}

TreeWalker::EnterResult TreeWalker::Enter(const FileStatus* id) {
  if (id != nullptr) {
    for (const Level& l : levels_) {
      if (l.known && l.dev == id->dev && l.ino == id->ino) return EnterResult::kOnPath;
    }
  }
  if (static_cast<int>(levels_.size()) >= maxLevels_) return EnterResult::kTooDeep;
  Level next;
  next.rel = entryRel();
  if (id != nullptr) {
    next.dev = id->dev;
    next.ino = id->ino;
    next.known = true;
  }
  levels_.push_back(std::move(next));
  return EnterResult::kEntered;
}

Status ListDirectory(ReadOnlyFileSystem& fs, const std::string& base, const std::string& rel,
                     const std::function<bool(const FindData&)>& each) {
  std::unique_ptr<DirHandle> h;
  Status s = fs.OpenDirBeneath(base, rel, &h);
  if (!s.ok()) return s;
  FindData fd;
  Status err;
  while (h->Next(&fd, &err)) {
    if (fd.name == "." || fd.name == "..") continue;
    if (!each(fd)) return Status::OK();
  }
  return err;
}

}  // namespace rnmap
