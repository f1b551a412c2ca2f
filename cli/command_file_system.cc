// The shipped program's file system: the real one, obeying nothing in the
// environment.
#include "cli/command_file_system.h"

namespace rnmap::cli {

std::unique_ptr<FileSystem> CommandFileSystem() { return NewPosixFileSystem(); }

}  // namespace rnmap::cli
