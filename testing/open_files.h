// Test helper: what this process holds open at or below a directory, so a
// test can show that a run let go of a medium it worked on.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace rnmap {

inline std::vector<std::string> OpenUnder(const std::string& dir) {
  std::vector<std::string> open;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    const std::string to = std::filesystem::read_symlink(fd.path(), ec).native();
    if (!ec && (to == dir || to.rfind(dir + "/", 0) == 0)) open.push_back(to);
  }
  return open;
}

}  // namespace rnmap
