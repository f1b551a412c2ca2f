// Test helper: one listing read through a file system, every name with
// whether it is a directory, so that a test can state the whole listing
// ("." and ".." left out, as the tool never sees them).
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "platform/file_system.h"

namespace rnmap {

inline std::map<std::string, bool> List(ReadOnlyFileSystem& fs, const std::string& base,
                                        const std::string& rel) {
  std::map<std::string, bool> out;
  std::unique_ptr<DirHandle> h;
  Status s = fs.OpenDirBeneath(base, rel, &h);
  EXPECT_TRUE(s.ok()) << s.ToString();
  if (!s.ok()) return out;
  FindData fd;
  Status err;
  while (h->Next(&fd, &err)) {
    if (fd.name != "." && fd.name != "..") out[fd.name] = fd.is_dir;
  }
  EXPECT_TRUE(err.ok()) << err.ToString();
  return out;
}

}  // namespace rnmap
