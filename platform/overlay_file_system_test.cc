// Tests of the overlay view on a real temporary tree: renames held in memory
// are seen by listings, statuses, reads and further renames beneath the top,
// every other write is refused, and the disk never changes.
#include "platform/overlay_file_system.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <string>
#include <vector>

#include "record/record_name.h"
#include "testing/listing.h"
#include "testing/test_tree.h"

namespace rnmap {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;

class OverlayTest : public ::testing::Test {
 protected:
  OverlayTest() : real_(NewPosixFileSystem()) {
    tree_.Add({"A/", "A/f.txt=f", "A/g.txt=g", "B.txt=b", "C.txt=c"});
    before_ = tree_.Snapshot();
  }
  TestTree tree_;
  std::unique_ptr<FileSystem> real_;
  std::vector<std::string> before_;
};

TEST_F(OverlayTest, RenamesAreSeenBeneathTheTopAndNeverReachTheDisk) {
  OverlayFileSystem view(*real_, tree_.root());
  const std::string& top = tree_.root();
  ASSERT_TRUE(view.RenameBeneath(top, "A/f.txt", "A/first.txt").ok());
  ASSERT_TRUE(view.RenameBeneath(top, "A", "Renamed").ok());
  // Through the renamed directory, under the names it now holds.
  EXPECT_THAT(List(view, top, ""),
              ElementsAre(Pair("B.txt", false), Pair("C.txt", false), Pair("Renamed", true)));
  EXPECT_THAT(List(view, top, "Renamed"), ElementsAre(Pair("first.txt", false), Pair("g.txt", false)));
  std::string data;
  EXPECT_TRUE(view.ReadFileBeneath(top, "Renamed/first.txt", kMaxRecordSize, &data, nullptr).ok());
  EXPECT_EQ(data, "f");
  FileStatus st;
  EXPECT_TRUE(view.GetStatusBeneath(top, "Renamed", &st).ok());
  EXPECT_TRUE(st.is_dir);
  // The old names are gone from the view.
  EXPECT_TRUE(view.GetStatusBeneath(top, "A", &st).IsNotFound());
  EXPECT_TRUE(view.GetStatusBeneath(top, "Renamed/f.txt", &st).IsNotFound());
  EXPECT_EQ(view.RenameBeneath(top, "A/g.txt", "A/h.txt").code(), ENOENT);
  // Named back and forth, and into a name another renamed away.
  ASSERT_TRUE(view.RenameBeneath(top, "B.txt", "tmp").ok());
  ASSERT_TRUE(view.RenameBeneath(top, "C.txt", "B.txt").ok());
  ASSERT_TRUE(view.RenameBeneath(top, "tmp", "C.txt").ok());
  EXPECT_TRUE(view.ReadFileBeneath(top, "B.txt", kMaxRecordSize, &data, nullptr).ok());
  EXPECT_EQ(data, "c");
  EXPECT_TRUE(view.ReadFileBeneath(top, "C.txt", kMaxRecordSize, &data, nullptr).ok());
  EXPECT_EQ(data, "b");
  // The real names each object got.
  ASSERT_NE(view.NewNameOf("A"), nullptr);
  EXPECT_EQ(*view.NewNameOf("A"), "Renamed");
  EXPECT_EQ(*view.NewNameOf("A/f.txt"), "first.txt");
  EXPECT_EQ(view.NewNameOf("A/g.txt"), nullptr);
  EXPECT_EQ(tree_.Snapshot(), before_);
}

TEST_F(OverlayTest, ARenameNeverReplacesAndEveryOtherWriteIsRefused) {
  OverlayFileSystem view(*real_, tree_.root());
  const std::string& top = tree_.root();
  EXPECT_EQ(view.RenameBeneath(top, "B.txt", "C.txt").code(), EEXIST);
  ASSERT_TRUE(view.RenameBeneath(top, "B.txt", "D.txt").ok());
  EXPECT_EQ(view.RenameBeneath(top, "C.txt", "D.txt").code(), EEXIST);
  EXPECT_EQ(view.RenameBeneath(top, "C.txt", "A/C.txt").code(), EXDEV);
  // Outside the top nothing is held.
  EXPECT_EQ(view.RenameBeneath(tree_.Path("A"), "f.txt", "x.txt").code(), EROFS);

  std::unique_ptr<WritableFile> file;
  const struct {
    const char* name;
    Status status;
  } kWrites[] = {
      {"remove", view.RemoveBeneath(top, "D.txt")},
      {"remove if unchanged", view.RemoveBeneathIfUnchanged(top, "D.txt", FileStatus())},
      {"create", view.CreateNewFileBeneath(top, "new", &file)},
      {"new file", view.NewFileBeneath(top, "new", false, &file)},
      {"chmod", view.SetModeBeneath(top, "A", 0500, nullptr)},
      {"mkdir", view.MakeDirBeneath(top, "dir")},
      {"symlink", view.SymlinkBeneath(top, "link", "B.txt")},
      {"time", view.SetTimeBeneath(top, "D.txt", FileTime{1, 0})},
      {"link", view.LinkBeneath(top, "D.txt", "E.txt")},
      {"rename by path", view.Rename(tree_.Path("C.txt"), tree_.Path("Z.txt"))},
      {"remove by path", view.Remove(tree_.Path("C.txt"))},
      {"chmod by path", view.SetMode(tree_.Path("C.txt"), 0400)},
      {"writable file", view.NewWritableFile(tree_.Path("w"), &file)},
      {"mkdir by path", view.MakeDir(tree_.Path("m"), 0755)},
  };
  for (const auto& w : kWrites) EXPECT_EQ(w.status.code(), EROFS) << w.name;
  EXPECT_EQ(tree_.Snapshot(), before_);
}

}  // namespace
}  // namespace rnmap
