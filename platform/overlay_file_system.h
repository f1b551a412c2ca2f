// A view of a real tree in which renames beneath its top are held in memory:
// listings, statuses, reads and further renames beneath the top all see them,
// and nothing reaches the disk. Every other write is refused (EROFS). A dry
// run resolves against it exactly as the run resolves against the disk, and
// a replacement into a copy stages its renames in it.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>

#include "platform/file_system.h"

namespace rnmap {

class OverlayFileSystem : public FileSystem {
 public:
  // `real` must outlive this: it is only read. Only paths beneath `top`
  // (given exactly so) are overlaid; beneath other bases reads go to `real`
  // as they are.
  OverlayFileSystem(ReadOnlyFileSystem& real, std::string top);

  // The new last component of an object of the real tree, by its path below
  // the top in the real tree's names ('/' between them); null when it keeps
  // its name.
  const std::string* NewNameOf(const std::string& realRel) const;
  // The path below the top in the real tree's names of what the view calls
  // `rel`; NotFound when the view holds nothing there.
  Status RealPath(const std::string& rel, std::string* realRel) const;

  // Reads: through the renames held.
  Status OpenDir(const std::string& dir, std::unique_ptr<DirHandle>* out) override;
  Status GetStatus(const std::string& path, FileStatus* st) override;
  Status ReadFile(const std::string& path, off_t limit, std::string* contents) override;
  Status OpenDirBeneath(const std::string& base, const std::string& rel,
                        std::unique_ptr<DirHandle>* out) override;
  Status GetStatusBeneath(const std::string& base, const std::string& rel,
                          FileStatus* st) override;
  Status ReadFileBeneath(const std::string& base, const std::string& rel, off_t limit,
                         std::string* contents, FileStatus* identity) override;
  Status ReadLinkBeneath(const std::string& base, const std::string& rel,
                         std::string* target) override;
  Status OpenFileBeneath(const std::string& base, const std::string& rel,
                         std::unique_ptr<ReadableFile>* out) override;
  Status HoldBase(const std::string& base, std::unique_ptr<BaseHold>* out) override;
  void LetGo() override { real_.LetGo(); }
  // Nothing of the view is on a medium: there is nothing to sync.
  Status SyncDirBeneath(const std::string& base, const std::string& rel) override;

  // Held: a rename within one directory beneath the top, under the rules of
  // the real one (EEXIST when the new name is taken by another object).
  Status RenameBeneath(const std::string& base, const std::string& from_rel,
                       const std::string& to_rel) override;

  // Refused: the real tree is never written.
  Status Rename(const std::string& from, const std::string& to) override;
  Status Remove(const std::string& path) override;
  Status SetMode(const std::string& path, mode_t mode) override;
  Status NewWritableFile(const std::string& path, std::unique_ptr<WritableFile>* out) override;
  Status MakeDir(const std::string& path, mode_t mode) override;
  Status RemoveBeneath(const std::string& base, const std::string& rel) override;
  Status CreateNewFileBeneath(const std::string& base, const std::string& rel,
                              std::unique_ptr<WritableFile>* out) override;
  Status SetModeBeneath(const std::string& base, const std::string& rel, mode_t mode,
                        const FileStatus* expect) override;
  Status RemoveBeneathIfUnchanged(const std::string& base, const std::string& rel,
                                  const FileStatus& identity) override;
  Status MakeDirBeneath(const std::string& base, const std::string& rel) override;
  Status NewFileBeneath(const std::string& base, const std::string& rel, bool executable,
                        std::unique_ptr<WritableFile>* out) override;
  Status SymlinkBeneath(const std::string& base, const std::string& rel,
                        const std::string& target) override;
  Status SetTimeBeneath(const std::string& base, const std::string& rel, FileTime mtime) override;
  Status LinkBeneath(const std::string& base, const std::string& existing_rel,
                     const std::string& new_rel) override;

 protected:
  bool Overlaid(const std::string& base) const { return base == top_; }
  ReadOnlyFileSystem& real() const { return real_; }
  const std::string& top() const { return top_; }

 private:
  class Listing;
  // The renames held in one real directory, both ways.
  struct Dir {
    std::unordered_map<std::string, std::string> viewToReal, realToView;
  };
  // `rel` of the view as a real path, or the status of a name the view no
  // longer holds (ENOENT, naming the path as the view spells it).
  Status ToReal(const std::string& rel, std::string* realRel) const;

  ReadOnlyFileSystem& real_;
  std::string top_;
  // By the real path of the directory below the top ("" for the top).
  std::unordered_map<std::string, Dir> dirs_;
};

}  // namespace rnmap
