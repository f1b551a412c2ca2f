// A view of a source tree in which a replacement can run without writing
// anything: renames and new records beneath the source are kept in memory,
// every other change is refused (EROFS), and reads go to the source. The
// replacement engine runs against it exactly as it runs in place, so that
// what a copy or an image receives is what an in-place run would have left:
// the same names, the same record lines in the same files.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "platform/file_system.h"

namespace rnmap {

class StagingFileSystem : public FileSystem {
 public:
  // `source` must outlive this. Only paths beneath `top` are staged; the
  // engine must be given `top` as its target.
  StagingFileSystem(FileSystem& source, std::string top);

  // The new last component of an object of the source, by its path below
  // the top in the source's names ('/' between them); null when it keeps
  // its name. Paths are always in the source's names: a replacement
  // renames a directory only after everything in it.
  const std::string* NewNameOf(const std::string& rel) const;
  // The records the run made, by the path below the top of the directory
  // that holds each (in the source's names, "" for the top), with their
  // bytes.
  const std::map<std::string, std::string>& records() const { return records_; }

  // Reads: from the source, as they are.
  Status OpenDir(const std::string& dir, std::unique_ptr<DirHandle>* out) override;
  Status GetStatus(const std::string& path, FileStatus* st) override;
  Status ReadFile(const std::string& path, std::string* contents) override;
  Status OpenDirBeneath(const std::string& base, const std::string& rel,
                        std::unique_ptr<DirHandle>* out) override;
  Status GetStatusBeneath(const std::string& base, const std::string& rel,
                          FileStatus* st) override;
  Status ReadFileBeneath(const std::string& base, const std::string& rel, std::string* contents,
                         FileStatus* identity) override;
  Status ReadLinkBeneath(const std::string& base, const std::string& rel,
                         std::string* target) override;
  Status OpenFileBeneath(const std::string& base, const std::string& rel,
                         std::unique_ptr<ReadableFile>* out) override;

  // Staged: a rename within the top, and a record created there.
  Status RenameBeneath(const std::string& base, const std::string& from_rel,
                       const std::string& to_rel) override;
  Status CreateNewFileBeneath(const std::string& base, const std::string& rel,
                              std::unique_ptr<WritableFile>* out) override;
  Status SyncDirBeneath(const std::string& base, const std::string& rel) override;

  // Refused: the source is never written.
  Status Rename(const std::string& from, const std::string& to) override;
  Status Remove(const std::string& path) override;
  Status SetMode(const std::string& path, mode_t mode) override;
  Status NewWritableFile(const std::string& path, std::unique_ptr<WritableFile>* out) override;
  Status MakeDir(const std::string& path, mode_t mode) override;
  Status RemoveBeneath(const std::string& base, const std::string& rel) override;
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

 private:
  class RecordFile;
  bool Staged(const std::string& base) const { return base == top_; }

  FileSystem& source_;
  std::string top_;
  // Source path -> new last component, and the new paths now taken.
  std::unordered_map<std::string, std::string> renamed_;
  std::unordered_set<std::string> taken_;
  std::map<std::string, std::string> records_;
  std::unordered_set<std::string> recordPaths_;
};

}  // namespace rnmap
