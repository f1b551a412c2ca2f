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
// too: a replacement records nothing it could not restore.
inline constexpr int kWalkLevels = 20;

// The bound of the walks of a copy (its source, and the copy in its last
// pass). A copy takes whatever its source holds, a disc made elsewhere
// included, so it is not held to the tool's own renaming depth: a tree
// deeper than this is no disc's, and could only be one that contains
// itself.
inline constexpr int kCopyWalkLevels = 1024;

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
    // Whole listings only (ListWhole). entry() was read from the listing
    // of dir() and kept; the listing is not over. Not to be entered yet.
    kRead,
    // Whole listings only. The listing of dir() is over: listed() and
    // status() say, as at kLeft, whether it could be opened or broke off.
    // What was read is the caller's to order or thin out now (listing(),
    // or the caller's Listings); the next steps hand it out as kEntry, in
    // that order, and then leave dir() with kLeft (or kEnd).
    kListed,
  };
  enum class EnterResult {
    kEntered,
    kTooDeep,  // it would be the level past levels() - 1
    // The same directory (device and inode) is already on the path. Said
    // before kTooDeep: at the last level, a loop is still the reason.
    kOnPath,
  };

  // Where a walk of whole listings keeps them, one per level: cleared when
  // the level's listing is opened, filled as it is read, and then asked for
  // the entries to hand out, in whatever order the caller has put them in
  // at kListed. A caller with a structure of its own (sorted, searched
  // while its names are judged) gives one; otherwise the walker keeps
  // FindData in a vector per level (listing()).
  class Listings {
   public:
    virtual ~Listings() = default;
    virtual void Clear(int depth) = 0;
    virtual void Add(int depth, const FindData& entry) = 0;
    // The next entry to hand out at `depth`; false when none is left.
    virtual bool Next(int depth, FindData* entry) = 0;
  };

  // `fs` must outlive the walker. `base` is taken as given (it may be a
  // link); everything below it is reached beneath it. `levels`: the bound
  // of kWalkLevels, for a walk that needs another (at least 1).
  TreeWalker(ReadOnlyFileSystem& fs, std::string base, int levels = kWalkLevels);
  ~TreeWalker();
  TreeWalker(const TreeWalker&) = delete;
  TreeWalker& operator=(const TreeWalker&) = delete;

  // Called before the walk starts: each directory's listing is read to its
  // end first, one entry per step (kRead), then handed over whole (kListed),
  // then its entries come as kEntry: for a caller that must see all of a
  // directory's names before it decides about any. `listings` (it must
  // outlive the walker), or the walker's own when null.
  void ListWhole(Listings* listings = nullptr);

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
  // With the walker's own listings: the listing of dir() at kListed (the
  // caller may reorder or erase entries), and still at kLeft and kEnd, the
  // listing of the directory just left, until the next Step.
  std::vector<FindData>& listing() { return own_[static_cast<size_t>(depth_)].entries; }

 private:
  struct Level;
  struct OwnListing {
    std::vector<FindData> entries;
    size_t next = 0;
  };
  class OwnListings;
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
  Listings* whole_ = nullptr;  // whole listings, kept there
  std::unique_ptr<Listings> ownListings_;
  std::vector<OwnListing> own_;

  // Opens the listing of `level` once.
  void OpenLevel(Level& level);
  // Step with whole listings.
  Event StepWhole(Level& level);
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

// Whether the listing of `rel` beneath `base` holds any name ("." and ".."
// aside): *any, with OK once a name is seen or the listing is over; the
// failure when it could not be opened or broke off before its first name.
Status AnyEntry(ReadOnlyFileSystem& fs, const std::string& base, const std::string& rel, bool* any);

}  // namespace rnmap
