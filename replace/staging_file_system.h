// A view of a source tree in which a replacement can run without writing
// anything: the overlay view, which holds renames beneath the source in
// memory and refuses every other write (EROFS), plus the records the run
// creates there, kept in memory too. The replacement engine runs against it
// exactly as it runs in place, so that what a copy or an image receives is
// what an in-place run would have left: the same names, the same record
// lines in the same files.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <unordered_set>

#include "platform/overlay_file_system.h"

namespace rnmap {

class StagingFileSystem : public OverlayFileSystem {
 public:
  // `source` must outlive this. Only paths beneath `top` are staged; the
  // engine must be given `top` as its target.
  StagingFileSystem(ReadOnlyFileSystem& source, std::string top);

  // NewNameOf (the overlay's): the new last component of an object of the
  // source, by its path below the top in the source's names.

  // The records the run made, by the path below the top of the directory
  // that holds each (in the source's names, "" for the top), with their
  // bytes.
  const std::map<std::string, std::string>& records() const { return records_; }

  // A record made is there for the engine's own checks.
  Status GetStatusBeneath(const std::string& base, const std::string& rel,
                          FileStatus* st) override;
  // Staged: a record created beneath the top.
  Status CreateNewFileBeneath(const std::string& base, const std::string& rel,
                              std::unique_ptr<WritableFile>* out) override;
  // A record the run made and left empty goes, as it would in place.
  Status RemoveBeneathIfUnchanged(const std::string& base, const std::string& rel,
                                  const FileStatus& identity) override;

 private:
  class RecordFile;

  std::map<std::string, std::string> records_;
  std::unordered_set<std::string> recordPaths_;
};

}  // namespace rnmap
