// The walk of tree_walker.h.
#include "walk/tree_walker.h"

#include <cerrno>
#include <utility>

namespace rnmap {
namespace {

// A listing's names for the directory itself and its parent: never an
// entry of a walk.
bool SelfOrParent(const std::string& name) { return name == "." || name == ".."; }

}  // namespace

std::string JoinRel(std::string_view rel, std::string_view name) {
  std::string out;
  out.reserve(rel.size() + 1 + name.size());
  out.append(rel);
  // The slash goes in only after a non-empty `rel`: "" and "a" give "a", while "a" and "b" give
  // "a/b".
  if (!out.empty()) out.push_back('/');
  out.append(name);
  return out;
}

struct TreeWalker::Level {
  std::string rel;
  std::unique_ptr<DirHandle> handle;
  bool opened = false;  // the open was tried
  Status openStatus;    // and why it failed
  // Whole listings: the listing is read to its end (the handle closed), and
  // how it ended.
  bool read = false;
  bool listed = false;
  Status listStatus;
  dev_t dev = 0;
  ino_t ino = 0;
  bool known = false;  // dev and ino are the directory's
};

class TreeWalker::OwnListings : public TreeWalker::Listings {
 public:
  explicit OwnListings(std::vector<OwnListing>& own) : own_(own) {}
  void Clear(int depth) override {
    const size_t d = static_cast<size_t>(depth);
    // Only grows, so the listings of other depths stay as they are; depth 2 needs three slots.
    if (own_.size() <= d) own_.resize(d + 1);
    own_[d].entries.clear();
    own_[d].next = 0;
  }
  void Add(int depth, const FindData& entry) override {
    own_[static_cast<size_t>(depth)].entries.push_back(entry);
  }
  bool Next(int depth, FindData* entry) override {
    OwnListing& l = own_[static_cast<size_t>(depth)];
    // `next` counts positions, so entries sorted or erased at kListed are handed out as they then
    // stand.
    if (l.next >= l.entries.size()) return false;
    *entry = l.entries[l.next++];
    return true;
  }

 private:
  std::vector<OwnListing>& own_;
};

// A bound below 1 becomes 1: the base is still listed, and every Enter that finds no loop gives
// kTooDeep.
TreeWalker::TreeWalker(ReadOnlyFileSystem& fs, std::string base, int levels)
    : fs_(fs), base_(std::move(base)), maxLevels_(levels < 1 ? 1 : levels) {}

TreeWalker::~TreeWalker() = default;

void TreeWalker::ListWhole(Listings* listings) {
  if (listings == nullptr) {
    ownListings_ = std::make_unique<OwnListings>(own_);
    listings = ownListings_.get();
  }
  whole_ = listings;
}

void TreeWalker::Start(std::string rel, const FileStatus* id) {
  // Dropping the levels closes their handles. whole_ is left alone, so a walk of whole listings
  // stays one when started over.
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
  // Set before the attempt, so a failed open is not tried again by later steps; openStatus keeps
  // its reason.
  level.opened = true;
  level.openStatus = fs_.OpenDirBeneath(base_, level.rel, &level.handle);
  if (whole_ != nullptr) whole_->Clear(static_cast<int>(levels_.size()) - 1);
}

Status TreeWalker::Open() {
  if (!started_) Start();
  // Refuses with EINVAL after the first Step, after a second Open, or after Close, which leaves no
  // level.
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
  // With this set, OpenLevel returns at once and leaves the given handle in place.
  level.opened = true;
  level.openStatus = Status::OK();
  level.handle = std::move(listing);
}

void SavedListing::Add(const FindData& fd) {
  // The item must be recorded before the append, while names_.size() is still where this name
  // begins: "ab" then "c" give offsets 0 and 2. Offsets stay good when names_ reallocates.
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
  // Keeps a Step after Close from starting the walk by itself, even if it had never started.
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
  if (whole_ != nullptr) return StepWhole(level);
  // Set afresh on each step, since the last one may have reported on another directory; Next then
  // overwrites it.
  status_ = level.openStatus;
  listed_ = level.handle != nullptr;
  if (listed_) {
    for (;;) {
      if (!level.handle->Next(&entry_, &status_)) break;
      if (SelfOrParent(entry_.name)) continue;
      dir_ = level.rel;
      depth_ = static_cast<int>(levels_.size()) - 1;
      return Event::kEntry;
    }
  }
  // The end of this listing, whole, broken off or never opened.
  dir_ = std::move(level.rel);
  // Taken before the pop, so depth() and dir() both describe the directory just left, not its
  // parent.
  depth_ = static_cast<int>(levels_.size()) - 1;
  levels_.pop_back();
  return levels_.empty() ? Event::kEnd : Event::kLeft;
}

// A level passes through three phases over many calls: one kRead per name, a single kListed, then
// one kEntry per kept entry until none is left and the level is popped.
TreeWalker::Event TreeWalker::StepWhole(Level& level) {
  const int depth = static_cast<int>(levels_.size()) - 1;
  depth_ = depth;
  if (!level.read) {
    dir_ = level.rel;
    if (level.handle != nullptr) {
      while (level.handle->Next(&entry_, &level.listStatus)) {
        if (SelfOrParent(entry_.name)) continue;
        whole_->Add(depth, entry_);
        return Event::kRead;
      }
      // Read to its end, whole or broken off: nothing more is asked of it.
      level.handle.reset();
      // Remembered apart because the handle is gone by now and can no longer show that the open
      // succeeded.
      level.listed = true;
    } else {
      level.listStatus = level.openStatus;
    }
    level.read = true;
    listed_ = level.listed;
    status_ = level.listStatus;
    return Event::kListed;
  }
  // Restored on each step, because a subdirectory walked in between left its own result here.
  listed_ = level.listed;
  status_ = level.listStatus;
  if (whole_->Next(depth, &entry_)) {
    dir_ = level.rel;
    return Event::kEntry;
  }
  dir_ = std::move(level.rel);
  levels_.pop_back();
  return levels_.empty() ? Event::kEnd : Event::kLeft;
}

const std::string& TreeWalker::entryRel() {
  // Joined on first request and kept until the next Step, so callers that need only the name pay
  // for no path.
  if (!entryRelValid_) {
    entryRel_ = JoinRel(dir_, entry_.name);
    entryRelValid_ = true;
  }
  return entryRel_;
}

TreeWalker::EnterResult TreeWalker::Enter(const FileStatus* id) {
  if (id != nullptr) {
    for (const Level& l : levels_) {
      // Inode numbers are unique only within a device, so both must match. Levels entered without
      // an identity cannot be recognised here.
      if (l.known && l.dev == id->dev && l.ino == id->ino) return EnterResult::kOnPath;
    }
  }
  // With a bound of 3, the base, d and d/d fill the stack, so d/d/d is refused. A refusal changes
  // nothing, and the next Step goes on in the same listing.
  if (static_cast<int>(levels_.size()) >= maxLevels_) return EnterResult::kTooDeep;
  Level next;
  next.rel = entryRel();
  if (id != nullptr) {
    next.dev = id->dev;
    next.ino = id->ino;
    next.known = true;
  }
  // May reallocate levels_, so no reference to a Level may be kept across Enter.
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
    if (SelfOrParent(fd.name)) continue;
    // Stopping early is a success: what the rest of the listing would have given is not known.
    if (!each(fd)) return Status::OK();
  }
  return err;
}

Status AnyEntry(ReadOnlyFileSystem& fs, const std::string& base, const std::string& rel,
                bool* any) {
  *any = false;
  return ListDirectory(fs, base, rel, [any](const FindData&) {
    *any = true;
    // One name is enough, so the listing stops there and ListDirectory returns OK.
    return false;
  });
}

}  // namespace rnmap
