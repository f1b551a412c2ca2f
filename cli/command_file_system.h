// The file system a run of `rnmap` works on. The shipped program has the real
// one as it is; the build the crash tests use (testing/) links another
// definition that can stop a run at an exact point.
#pragma once

#include <memory>

#include "platform/file_system.h"

namespace rnmap::cli {

// nullptr after saying on stderr why the environment asks for something that
// cannot be done (a usage error).
std::unique_ptr<FileSystem> CommandFileSystem();

}  // namespace rnmap::cli
