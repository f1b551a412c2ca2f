// Copying a tree into a new, empty destination for a restore that must not
// touch its source (a disc, an image): the source is a directory read
// through the FileSystem or an ISO image streamed, and everything is written
// beneath the destination with calls that only ever make new objects. After
// the restore has given the copy its names, FinishCopy converts the names no
// record covered (when asked) and gives the directories their times.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "naming/codepage.h"
#include "platform/file_system.h"
#include "platform/iso_image.h"

namespace rnmap {

class CopyReporter {
 public:
  virtual ~CopyReporter() = default;
  // Something not copied, or not as it was: one line naming the path.
  virtual void OnCopyFailure(std::string_view message) = 0;
  // Bytes of contents written so far (called often; rate it yourself).
  virtual void OnCopyProgress(uint64_t bytes) = 0;
};

// Walks the directory `src` through `fs`, depth first, and gives `visit`
// every object beneath it (`src` itself excepted) with, when `contents` is
// set, a reader of each file's contents. Links are reported, never
// followed. A directory that cannot be listed or an object that cannot be
// looked at is reported to `reporter` and passed over. Stops at the first
// failure `visit` returns.
Status WalkDirectory(FileSystem& fs, const std::string& src, bool contents, CopyReporter& reporter,
                     const IsoImage::Visitor& visit);

class TreeCopy {
 public:
  struct Counts {
    uint64_t dirs = 0, files = 0, links = 0;
    uint64_t bytes = 0;
    uint64_t failed = 0;  // objects of the source not copied
  };

  // `dest` must exist and be empty. `fs` and `reporter` must outlive this.
  TreeCopy(FileSystem& fs, const std::string& dest, CopyReporter& reporter);

  // Writes one entry beneath the destination. A failure that concerns the
  // one entry is reported and counted, and OK is returned so that the copy
  // goes on; a failure that every later write would meet too (no space
  // left, a read-only or failing destination) is returned, and the copy
  // should stop there.
  Status Add(const TreeEntry& entry, ReadableFile* contents);

  const Counts& counts() const { return counts_; }

  // What FinishCopy needs: the times of the directories by inode number
  // (their names may change in the restore).
  struct DirTime {
    ino_t ino;
    FileTime mtime;
  };
  const std::vector<DirTime>& dirTimes() const { return dirTimes_; }

 private:
  Status MakeParents(const std::string& rel);
  Status CopyFile(const TreeEntry& entry, ReadableFile* contents);
  // Counts a failure of `entry`; returns it when the copy must stop.
  Status Failed(const std::string& rel, const Status& s, const char* what);

  FileSystem& fs_;
  std::string dest_;
  CopyReporter& reporter_;
  Counts counts_;
  std::vector<DirTime> dirTimes_;
  std::string buf_;
};

// Whether a failure of a write means that every later write would fail too.
bool StopsTheCopy(const Status& s);

struct FinishOptions {
  // Convert the names the restore did not give (those of objects whose
  // inode is not in `restored`) from `namesFrom` to this page.
  std::optional<CodePage> recodeTo;
  CodePage namesFrom;
  const std::unordered_set<ino_t>* restored = nullptr;
};

struct FinishCounts {
  uint64_t uncovered = 0;   // names the restore did not give (records excepted)
  uint64_t recoded = 0;     // of them, converted
  uint64_t notRecoded = 0;  // of them, left as they were and reported
  uint64_t failed = 0;      // renames or times that failed
};

// The last pass over the copy at `dest`: converts the names of FinishOptions,
// then sets every directory's time from `dirTimes`, deepest first, once
// nothing more changes inside it. Reports go to `reporter`.
FinishCounts FinishCopy(FileSystem& fs, const std::string& dest,
                        const std::vector<TreeCopy::DirTime>& dirTimes,
                        const FinishOptions& options, CopyReporter& reporter);

}  // namespace rnmap
