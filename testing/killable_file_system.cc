// The file system of `rnmap_killable`, the command as the crash tests run it:
// RNMAP_FAULT_KILL="OP:K" kills the run just before the Kth call of OP (see
// kill_point_file_system.h). Never part of a shipped program.
#include <cstdio>
#include <cstdlib>

#include "cli/command_file_system.h"
#include "testing/kill_point_file_system.h"

namespace rnmap::cli {

std::unique_ptr<FileSystem> CommandFileSystem() {
  std::unique_ptr<FileSystem> fs = NewPosixFileSystem();
  const char* kill = std::getenv("RNMAP_FAULT_KILL");
  if (kill == nullptr) return fs;
  fs = WrapWithKillPoint(std::move(fs), kill);
  if (!fs) std::fprintf(stderr, "rnmap: RNMAP_FAULT_KILL '%s' is not OP:K\n", kill);
  return fs;
}

}  // namespace rnmap::cli
