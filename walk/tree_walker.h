// The one walk of a directory tree: depth first on an explicit stack of open
// listings, one listing entry per step, so that a run can stop or yield to
// its dialog between any two entries. It knows nothing of replacing or
// restoring: the caller looks at each entry and says whether to enter a
// directory. Every listing is opened beneath the base without following
// links.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"
#include "platform/status.h"

namespace rnmap {

// How many levels a walk holds, the base being level 0. A directory met at
// the last level would need one more; the walker refuses to enter it and
// the caller reports it. Every walk of a tree the tool renames or restores
// shares this bound, so that what one command reaches, the other reaches
// too; a walk with another purpose (a copy's, bounded only against a tree
// that contains itself) gives its own.
inline constexpr int kWalkLevels = 20;

// `rel` joined with `name`; `rel` empty stands for the base itself.
std::string JoinRel(std::string_view rel, std::string_view name);

class TreeWalker {
 public:
  enum class Event {
    // entry() is a name listed in dir() at depth() ("." and ".." never
    // come). Call Enter() now to walk into it.
    kEntry,
    // The listing of dir() (at depth()) is over and the walk is back in its
    // parent. listed() false: it could not be opened at all, with the
    // reason in status(); listed() with a status not OK: it broke off.
    kLeft,
    // As kLeft, for the base: the walk is complete. Every later Step gives
    // kEnd again.
    kEnd,
  };
  enum class EnterResult {
    kEntered,
    kTooDeep,  // it would be the level past levels() - 1
    // The same directory (device and inode) is already on the path. Said
    // before kTooDeep: at the last level, a loop is still the reason.
    kOnPath,
  };

  // `fs` must outlive the walker. `base` is taken as given (it may be a
  // link); everything below it is reached beneath it. `levels`: the bound
  // of kWalkLevels, for a walk that needs another (at least 1).
  TreeWalker(ReadOnlyFileSystem& fs, std::string base, int levels = kWalkLevels);
  ~TreeWalker();
  TreeWalker(const TreeWalker&) = delete;
  TreeWalker& operator=(const TreeWalker&) = delete;

  // Starts (again) at `rel` beneath the base, at depth 0. Its listing is
  // opened by the first Step, so work the caller does first (renaming in
  // it) is seen by the listing. `id`: its identity, as for Enter.
  void Start(std::string rel = {}, const FileStatus* id = nullptr);
  // Opens the listing Start named now instead of at the first Step, for a
  // caller that must know it readable before it does anything else; its
  // failure is returned, and the first Step then ends the walk with it.
  // Only between Start (or construction) and the first Step.
  Status Open();
  // One listing entry, or the end of one listing.
  Event Step();
  // Walks into the directory entry() names: its listing is opened by the
  // next Step. `id`, when given, is the directory's identity, checked
  // against those on the path (a bind mount can show a directory inside
  // itself).
  EnterResult Enter(const FileStatus* id = nullptr);
  // Closes every listing still open: Step gives kEnd from now on.
  void Close();
  // Hands the walk the listing of the directory it is to open next (the
  // one Start named or Enter entered, not opened yet), read whole by the
  // caller just now with nothing in it changed since: the next Step reads
  // it instead of opening the directory again. Ignored at any other time.
  void UseListing(std::unique_ptr<DirHandle> listing);

  const FindData& entry() const { return entry_; }
  // The path beneath the base of the entry (kEntry).
  const std::string& entryRel();
  // The directory the last event is about, beneath the base ("" the base).
  const std::string& dir() const { return dir_; }
  int depth() const { return depth_; }
  int levels() const { return maxLevels_; }
  bool listed() const { return listed_; }
  const Status& status() const { return status_; }
  const std::string& base() const { return base_; }

 private:
  struct Level;
  ReadOnlyFileSystem& fs_;
  std::string base_;
  int maxLevels_;
  std::vector<Level> levels_;
  bool started_ = false;  // the base's level is pushed
  std::string startRel_;
  FindData entry_;
  std::string entryRel_;
  bool entryRelValid_ = false;
  std::string dir_;
  int depth_ = 0;
  bool listed_ = false;
  Status status_;

  // Opens the listing of `level` once.
  void OpenLevel(Level& level);
};

// A listing read once and handed out again, in its order: a directory the
// caller has just read whole need not be read a second time by the walk.
class SavedListing : public DirHandle {
 public:
  void Add(const FindData& fd);
  bool Next(FindData* data, Status* error) override;

 private:
  struct Item {
    size_t off;
    size_t len;
    ino_t ino;
    bool dir;
  };
  std::string names_;  // every name, one after another
  std::vector<Item> items_;
  size_t next_ = 0;
};

// The listing of `rel` beneath `base` read to its end in one go, "." and
// ".." left out: `each` gets every entry and returns false to stop early.
// The result is why it could not be opened or why it broke off.
Status ListDirectory(ReadOnlyFileSystem& fs, const std::string& base, const std::string& rel,
                     const std::function<bool(const FindData&)>& each);

}  // namespace rnmap
