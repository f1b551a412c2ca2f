// Test helper: a real temporary directory tree, built from a short list of
// entries and read back as one sorted list, so that a test can state the
// whole expected tree after an operation (and see that nothing else moved).
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace rnmap {

class TestTree {
 public:
  TestTree() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "rnmap-test-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    root_ = tmpl;
  }
  ~TestTree() {
    std::error_code ec;
    // A test may leave a directory without write permission; root ignores
    // that, but make sure the clean-up works for anyone.
    for (auto it = std::filesystem::recursive_directory_iterator(root_, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      if (it->is_directory(ec) && !it->is_symlink(ec)) {
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
      }
    }
    std::filesystem::remove_all(root_, ec);
  }
  TestTree(const TestTree&) = delete;
  TestTree& operator=(const TestTree&) = delete;

  const std::string& root() const { return root_; }
  std::string Path(const std::string& rel) const { return root_ + "/" + rel; }

  // Entries: "dir/" a directory, "link@target" a symbolic link, "file=data"
  // a file holding data, "file" a file holding its own name. Parents first.
  void Add(const std::vector<std::string>& entries) const {
    for (const std::string& e : entries) {
      if (!e.empty() && e.back() == '/') {
        std::filesystem::create_directory(Path(e.substr(0, e.size() - 1)));
      } else if (size_t at = e.find('@'); at != std::string::npos) {
        std::filesystem::create_symlink(e.substr(at + 1), Path(e.substr(0, at)));
      } else if (size_t eq = e.find('='); eq != std::string::npos) {
        Write(e.substr(0, eq), e.substr(eq + 1));
      } else {
        Write(e, e);
      }
    }
  }

  void Write(const std::string& rel, const std::string& data) const {
    std::ofstream out(Path(rel), std::ios::binary | std::ios::trunc);
    out << data;
  }

  std::string Read(const std::string& rel) const {
    std::ifstream in(Path(rel), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // The whole tree in the notation of Add ("file=data" always), sorted;
  // links are listed, never followed.
  std::vector<std::string> Snapshot() const {
    std::vector<std::string> out;
    for (auto it = std::filesystem::recursive_directory_iterator(root_);
         it != std::filesystem::recursive_directory_iterator(); ++it) {
      std::string rel = it->path().lexically_relative(root_).string();
      if (it->is_symlink()) {
        out.push_back(rel + "@" + std::filesystem::read_symlink(it->path()).string());
      } else if (it->is_directory()) {
        out.push_back(rel + "/");
      } else {
        out.push_back(rel + "=" + Read(rel));
      }
    }
    std::sort(out.begin(), out.end());
    return out;
  }

 private:
  std::string root_;
};

}  // namespace rnmap
