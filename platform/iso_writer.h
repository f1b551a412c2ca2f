// An ISO 9660 image written with libisofs: Level 1 names only, no Joliet and
// no Rock Ridge, every name exactly as given. The tree is built node by node,
// then the image is produced a piece at a time, so that an engine can write
// it in steps. File contents are read through the FileSystem, beneath a
// base, when libisofs asks for them (on its own writing thread, while the
// caller waits in Read()).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"

namespace rnmap {

class IsoWriter {
 public:
  // A directory of the image being built: 0 is the root.
  using DirId = uint32_t;

  // Something libisofs said at WARNING or above: what it left out, changed or
  // could not read.
  struct Message {
    std::string severity;  // "WARNING", "SORRY", "FAILURE", "FATAL", ...
    int code = 0;
    std::string text;
  };

  // `volume` must be a valid volume identifier (IsValidVolume). Fails only
  // when libisofs cannot start (*why says why).
  static Status Create(const std::string& volume, std::unique_ptr<IsoWriter>* out,
                       std::string* why);
  ~IsoWriter();
  IsoWriter(const IsoWriter&) = delete;
  IsoWriter& operator=(const IsoWriter&) = delete;

  // Whether `volume` can be a volume identifier: 1-32 of A-Z, 0-9, '_'.
  static bool IsValidVolume(std::string_view volume);

  // The identifier the image will carry for `name`, as libisofs makes it
  // (";1" and a lone '.' for a file without extension included); empty
  // when libisofs cannot convert it.
  std::string Identifier(std::string_view name, bool dir) const;

  // Add one node under `parent`. `name` is handed over exactly; the caller
  // has checked that Identifier() gives what it wants. Fails with EEXIST
  // when the name is in `parent` already, EINVAL on anything else libisofs
  // refuses (*why in its words).
  Status AddDir(DirId parent, const std::string& name, FileTime mtime, DirId* out,
                std::string* why);
  // A file whose `size` bytes are read from `rel` beneath `base` through
  // `fs` when the image is written. `fs` must outlive the writer.
  Status AddFile(DirId parent, const std::string& name, FileTime mtime, uint64_t size,
                 ReadOnlyFileSystem& fs, const std::string& base, const std::string& rel,
                 std::string* why);
  // A file whose contents are `bytes`.
  Status AddBytes(DirId parent, const std::string& name, FileTime mtime, std::string bytes,
                  std::string* why);

  // Starts producing the image; no node can be added afterwards.
  Status Start(std::string* why);
  // Up to `max` bytes of the image (a multiple of 2048) into *out; *out
  // empty at the end. A failure of libisofs ends the image early: then
  // the messages say why. So does a file of the tree that cannot be read
  // whole: the failure is that read's.
  Status Read(size_t max, std::string* out);
  // Stops a writing under way (its thread ends).
  void Cancel();
  // What libisofs has said since the last call, WARNING and above.
  std::vector<Message> TakeMessages();
  // Bytes the image will have (known once started).
  uint64_t Size() const;

  struct Impl;

 private:
  explicit IsoWriter(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace rnmap
