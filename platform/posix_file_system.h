// Construction of the real file system with its kernel fallbacks forced on,
// so that tests can run the code paths taken on kernels and file systems
// that lack renameat2's RENAME_NOREPLACE or openat2. Programs use
// NewPosixFileSystem() from file_system.h.
#pragma once

#include <memory>

#include "platform/file_system.h"

namespace rnmap {

struct PosixOptions {
  // false: behave as if the file system refused RENAME_NOREPLACE (files move
  // by link + unlink, everything else by a check that the new name is free
  // followed by a plain rename).
  bool rename_noreplace = true;
  // false: behave as if openat2 were missing (Beneath paths are walked one
  // component at a time with O_NOFOLLOW).
  bool openat2 = true;
};

std::unique_ptr<FileSystem> NewPosixFileSystem(const PosixOptions& options);

}  // namespace rnmap
