// A forwarding FileSystem that kills its own process with SIGKILL just before
// the Kth call of a chosen operation, so that crash tests can stop a real run
// at an exact point and look at what it left on disk. Nothing else changes:
// every call is passed through untouched.
#pragma once

#include <memory>
#include <string_view>

#include "platform/file_system.h"

namespace rnmap {

// `killPoint` is "OP:K" with OP one of "rename" (Rename and RenameBeneath),
// "append" (a line write, WritableFile::Append), "remove" (Remove,
// RemoveBeneath and RemoveBeneathIfUnchanged), "create" (NewWritableFile and
// CreateNewFileBeneath and NewFileBeneath) or "chmod" (SetMode and
// SetModeBeneath), and K >= 1. Returns `base`
// wrapped, or nullptr when `killPoint` cannot be read (then `base` is dropped).
std::unique_ptr<FileSystem> WrapWithKillPoint(std::unique_ptr<FileSystem> base,
                                              std::string_view killPoint);

}  // namespace rnmap
