// Copying a tree into a new, empty destination for a restore that must not
// touch its source (a disc, an image): the source is a directory read
// through the FileSystem or an ISO image read entry by entry, and everything
// is written beneath the destination with calls that only ever make new
// objects. After the restore has given the copy its names, the last pass
// converts the names no record covered (when asked) and gives the
// directories their times. Every part goes a bounded piece at a time, so
// that an engine can run it in steps.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "naming/codepage.h"
#include "platform/file_system.h"
#include "platform/iso_image.h"
#include "platform/tree_entry.h"
#include "report/report.h"
#include "walk/tree_walker.h"

namespace rnmap {

// Where the copy says what it could not do: a failure (an object not
// copied, or not given its name or time), or a warning (a name left as it
// is that may not be what the user asked for).
class CopyReporter {
 public:
  virtual ~CopyReporter() = default;
  virtual void OnCopyFailure(const Report& report) = 0;
  virtual void OnCopyWarning(const Report& report) = 0;
};

// The name of the log a copy keeps at the top of its destination while it
// is not finished: what it copies from, and the phases it has ended. It
// lets the same command continue a stopped copy, and goes once the copy is
// finished.
inline constexpr char kCopyLogName[] = "___RNMAP.CPY";

// The bytes of a file copied in one piece.
inline constexpr size_t kCopyChunk = size_t{1} << 18;

// Walks the directory `src` through `fs`, depth first, one listing entry
// per step, and gives every object beneath it (`src` itself excepted) with,
// when `contents` is set, a reader of each file's contents. Links are
// given, never followed. A file met before under another name of the walk
// is given with that name in `hardlink`. A directory that cannot be listed
// or an object that cannot be looked at is reported to `reporter` (when
// there is one) and passed over.
//
// A directory is judged by what it is, not by its path: one that is the
// destination of the copy, or one the walk is already inside (a bind mount
// can show a directory within itself), is reported and passed over, and so
// is one past kCopyWalkLevels levels. The walk itself is the tool's one
// walker's; this adds what the copy asks of each entry.
class DirectoryWalker {
 public:
  enum class Step { kEntry, kPassed, kEnd };

  DirectoryWalker(ReadOnlyFileSystem& fs, const std::string& src, bool contents,
                  CopyReporter* reporter);
  // The destination's device and inode: never entered.
  void Avoid(dev_t dev, ino_t ino) { avoid_ = {dev, ino}; }
  // Opens the listing of `src`.
  Status Open();
  // kEntry with *entry and, for a file with contents asked for, *contents
  // (null otherwise), valid until the next call; kPassed for a step that
  // gave nothing (the end of a listing, what could not be looked at or
  // entered); kEnd once the walk is over.
  Step Next(TreeEntry* entry, ReadableFile** contents);

 private:
  struct Identity {
    dev_t dev = 0;
    ino_t ino = 0;
    bool operator==(const Identity&) const = default;
  };
  struct IdentityHash {
    size_t operator()(const Identity& i) const { return std::hash<ino_t>()(i.ino) ^ i.dev; }
  };
  void Say(const Report& r);
  std::string Source(const std::string& rel) const { return BeneathPath(src_, rel); }

  ReadOnlyFileSystem& fs_;
  std::string src_;
  bool contents_;
  CopyReporter* reporter_;
  std::optional<Identity> avoid_;
  TreeWalker walk_;
  bool ended_ = false;
  std::unique_ptr<ReadableFile> file_;
  // Files with more than one name, by what they are: the first name met.
  std::unordered_map<Identity, std::string, IdentityHash> linked_;
};

class TreeCopy {
 public:
  struct Counts {
    uint64_t dirs = 0, files = 0, links = 0;
    // Of the files, names made as hard links to a file copied before: its
    // bytes are counted once.
    uint64_t hardlinks = 0;
    uint64_t bytes = 0;   // of files copied whole
    uint64_t failed = 0;  // objects of the source not copied, or copied without their time
    // Continuing a copy: objects found whole from the run before, and the
    // bytes of their files.
    uint64_t present = 0, presentBytes = 0;
    // Lines of the records copied: about the entries the restore will take.
    uint64_t recordLines = 0;
  };

  // `dest` must exist and be empty. `fs` and `reporter` must outlive this.
  TreeCopy(FileSystem& fs, const std::string& dest, CopyReporter& reporter);
  ~TreeCopy();

  // Continues a copy an earlier run began in the destination: an object
  // already there as the entry would make it is taken as copied, a file of
  // another size or time (the part a killed run left) is made again; the
  // copy's log is never touched.
  void Continue(bool on) { continuing_ = on; }

  // Starts one entry beneath the destination: a directory or a link is made
  // at once, a file is created and its contents follow with Continue() (the
  // reader must stay valid until then). A failure that concerns the one
  // entry is reported and counted, and OK is returned so that the copy goes
  // on; a failure that every later write would meet too (no space left, a
  // read-only or failing destination) is returned, and the copy should stop
  // there.
  Status Start(const TreeEntry& entry, ReadableFile* contents);
  // Whether a file is being copied: Continue() until it is not.
  bool busy() const { return out_ != nullptr; }
  // One piece of the file being copied (kCopyChunk bytes at most); after
  // the last, the file is closed and given its time. Returns as Start.
  Status Continue();
  // A stop in the middle of a file: the part copied goes.
  void Abandon();
  // Start and Continue to the end of the entry.
  Status Add(const TreeEntry& entry, ReadableFile* contents);

  const Counts& counts() const { return counts_; }

  // What the last pass needs: the times of the directories by inode number
  // (their names may change in the restore).
  struct DirTime {
    ino_t ino;
    FileTime mtime;
  };
  const std::vector<DirTime>& dirTimes() const { return dirTimes_; }

 private:
  Status MakeParents(const std::string& rel);
  Status OpenFile(const TreeEntry& entry, ReadableFile* contents);
  Status EndFile(Status failure);
  // Gives `rel` its time; a failure is reported and counted like one of
  // the copy.
  Status SetTime(const std::string& rel, const FileTime& mtime);
  // Removes what was written of the file under way.
  void RemovePart();
  // Continuing: whether what stands at entry.rel is the entry copied
  // before (then counted as present). A file that is not is removed when
  // `removePart`, so that it can be made again.
  bool Present(const TreeEntry& entry, bool removePart);
  // Counts a failure of `rel`; returns it when the copy must stop.
  // Says that `rel` was not made as it should be, as a report of kind Kind.
  template <typename Kind>
  Status Failed(const std::string& rel, const Status& s);

  FileSystem& fs_;
  std::string dest_;
  CopyReporter& reporter_;
  Counts counts_;
  std::vector<DirTime> dirTimes_;
  std::string buf_;
  // The file being copied, and its bytes written so far.
  uint64_t fileBytes_ = 0;
  bool linked_ = false;  // the last OpenFile made a hard link: nothing to write
  bool continuing_ = false;
  bool record_ = false;  // the file being copied is a record
  std::string rel_;
  FileTime mtime_;
  ReadableFile* contents_ = nullptr;
  std::unique_ptr<ReadableFile> earlier_;
  std::unique_ptr<WritableFile> out_;
};

// Whether a failure of a write means that every later write would fail too.
bool StopsTheCopy(const Status& s);

struct FinishOptions {
  // Convert the names the restore did not give (those of objects whose
  // inode is not in `restored`) from `namesFrom` to this page.
  std::optional<CodePage> recodeTo;
  CodePage namesFrom;
  const std::unordered_set<ino_t>* restored = nullptr;
  // Objects the copy made under a name of the source already valid in
  // `recodeTo`. Such a name that reads as `namesFrom` too is left and said:
  // it may be of either page. Only these: a name this pass gave in an
  // earlier run (continued) is valid in both as well, and is no question.
  const std::unordered_set<ino_t>* keptFromSource = nullptr;
};

struct FinishCounts {
  uint64_t uncovered = 0;   // names the restore did not give (records excepted)
  uint64_t recoded = 0;     // of them, converted (a name valid in the page asked for is left)
  uint64_t notRecoded = 0;  // of them, left as they were and reported
  uint64_t ambiguous = 0;   // of them, valid in both pages: left, and reported
  uint64_t failed = 0;      // listings, renames or times that failed
};

// The last pass over the copy at `dest`: converts the names of
// FinishOptions, then sets every directory's time from `dirTimes`, deepest
// first, once nothing more changes inside it. A directory's names are
// decided once its subdirectories are done (their names are still the ones
// listed then, since only this level renames them), in the order of its
// listing.
class CopyFinisher {
 public:
  // All must outlive the finisher.
  CopyFinisher(FileSystem& fs, const std::string& dest,
               const std::vector<TreeCopy::DirTime>& dirTimes, const FinishOptions& options,
               CopyReporter& reporter);
  ~CopyFinisher();
  // One listing entry read or passed, one directory entered, one name
  // looked at, or one directory given its time: nonzero while work remains.
  int Step();
  const FinishCounts& counts() const { return counts_; }

 private:
  void Name(const std::string& rel, const FindData& e);
  // The directory the walk just left has had its names: its time.
  void SetTime();

  FileSystem& fs_;
  std::string dest_;
  FinishOptions options_;
  CopyReporter& reporter_;
  std::unordered_map<ino_t, FileTime> times_;
  TreeWalker walk_;
  // Per level: the inode of the directory walked there, as its parent's
  // listing gave it (its time is found by it; its name may have changed).
  std::vector<ino_t> inos_;
  // The names of the directory just left are being looked at, the next
  // one at `nextName_` of its listing.
  bool naming_ = false;
  size_t nextName_ = 0;
  bool ended_ = false;
  FinishCounts counts_;
};

// The last pass to its end.
FinishCounts FinishCopy(FileSystem& fs, const std::string& dest,
                        const std::vector<TreeCopy::DirTime>& dirTimes,
                        const FinishOptions& options, CopyReporter& reporter);

}  // namespace rnmap
