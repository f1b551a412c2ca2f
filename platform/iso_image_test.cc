// Tests of the ISO 9660 image: images written by genisoimage from small
// trees, looked at through the read-only file system and read entry by entry.
#include "platform/iso_image.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "testing/test_tree.h"

namespace rnmap {
namespace {

bool HaveGenisoimage() { return std::system("genisoimage -version >/dev/null 2>&1") == 0; }

// Writes `tree`'s directory `src` to `image` with genisoimage and `flags`.
void MakeImage(const TestTree& tree, const std::string& flags, const std::string& image) {
  std::string cmd = "genisoimage -quiet " + flags + " -o '" + tree.Path(image) + "' '" +
                    tree.Path("src") + "' 2>/dev/null";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

std::map<std::string, bool> List(FileSystem& fs, const std::string& base, const std::string& rel) {
  std::map<std::string, bool> out;
  std::unique_ptr<DirHandle> h;
  Status s = fs.OpenDirBeneath(base, rel, &h);
  EXPECT_TRUE(s.ok()) << s.ToString();
  if (!s.ok()) return out;
  FindData fd;
  Status err;
  while (h->Next(&fd, &err)) out[fd.name] = fd.is_dir;
  return out;
}

TEST(IsoImageTest, RockRidgeImageAsAReadOnlyFileSystem) {
  if (!HaveGenisoimage()) GTEST_SKIP() << "genisoimage not installed";
  TestTree tree;
  tree.Add({"src/", "src/___00001.TXT=one", "src/D/", "src/D/___RNMAP.INF=a\tb\r\n",
            "src/D/f.txt=two", "src/link@D"});
  MakeImage(tree, "-R", "img.iso");
  const std::string img = tree.Path("img.iso");
  struct stat before;
  ASSERT_EQ(stat(img.c_str(), &before), 0);

  std::unique_ptr<IsoImage> image;
  std::string why;
  Status s = IsoImage::Open(img, &image, &why);
  ASSERT_TRUE(s.ok()) << s.ToString() << " " << why;
  EXPECT_FALSE(image->UnicodeNames());
  EXPECT_EQ(image->TotalBytes(), 3u + 5u + 3u);
  FileSystem& fs = image->fs();

  EXPECT_EQ(List(fs, img, ""),
            (std::map<std::string, bool>{{"___00001.TXT", false}, {"D", true}, {"link", false}}));
  EXPECT_EQ(List(fs, img, "D"),
            (std::map<std::string, bool>{{"___RNMAP.INF", false}, {"f.txt", false}}));
  std::string data;
  ASSERT_TRUE(fs.ReadFileBeneath(img, "D/___RNMAP.INF", &data, nullptr).ok());
  EXPECT_EQ(data, "a\tb\r\n");
  ASSERT_TRUE(fs.ReadFileBeneath(img, "D/f.txt", &data, nullptr).ok())
      << "a file read by a second pass";
  EXPECT_EQ(data, "two");
  FileStatus st;
  ASSERT_TRUE(fs.GetStatus(img, &st).ok());
  EXPECT_TRUE(st.is_dir);
  ASSERT_TRUE(fs.GetStatusBeneath(img, "link", &st).ok());
  EXPECT_TRUE(st.is_link);
  std::string target;
  ASSERT_TRUE(fs.ReadLinkBeneath(img, "link", &target).ok());
  EXPECT_EQ(target, "D");

  // The rules of the Beneath calls, and no change of any kind.
  EXPECT_EQ(fs.ReadFileBeneath(img, "link/f.txt", &data, nullptr).code(), ELOOP);
  EXPECT_EQ(fs.ReadFileBeneath(img, "../img.iso", &data, nullptr).code(), EXDEV);
  EXPECT_EQ(fs.ReadFileBeneath(img, "D/missing", &data, nullptr).code(), ENOENT);
  EXPECT_EQ(fs.RenameBeneath(img, "D/f.txt", "D/g.txt").code(), EROFS);
  EXPECT_EQ(fs.RemoveBeneath(img, "D/f.txt").code(), EROFS);
  EXPECT_EQ(fs.SetModeBeneath(img, "D", 0755, nullptr).code(), EROFS);
  EXPECT_EQ(fs.MakeDirBeneath(img, "new").code(), EROFS);
  std::unique_ptr<WritableFile> w;
  EXPECT_EQ(fs.NewWritableFile(img + "/new", &w).code(), EROFS);

  // Read again entry by entry: every entry once, contents as written.
  std::map<std::string, std::string> seen;
  std::unique_ptr<IsoImage::Reader> reader;
  ASSERT_TRUE(image->OpenReader(&reader, &why).ok()) << why;
  TreeEntry e;
  ReadableFile* contents;
  while (reader->Next(&e, &contents, &s)) {
    std::string got = e.type == TreeEntry::Type::kDir       ? "/"
                      : e.type == TreeEntry::Type::kSymlink ? "@" + e.link
                                                            : "=";
    char buf[2];
    size_t n = 0;
    while (contents != nullptr && contents->Read(buf, sizeof buf, &n).ok() && n > 0) {
      got.append(buf, n);
    }
    seen[e.rel] = got;
  }
  ASSERT_TRUE(s.ok()) << reader->why();
  EXPECT_EQ(seen, (std::map<std::string, std::string>{{"___00001.TXT", "=one"},
                                                      {"D", "/"},
                                                      {"D/___RNMAP.INF", "=a\tb\r\n"},
                                                      {"D/f.txt", "=two"},
                                                      {"link", "@D"}}));
  struct stat after;
  ASSERT_EQ(stat(img.c_str(), &after), 0);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_size, before.st_size);
}

// Joliet names are UTF-16 in the image: they come as UTF-8 whatever the
// locale, and are said to be Unicode.
TEST(IsoImageTest, JolietNamesComeAsUtf8) {
  if (!HaveGenisoimage()) GTEST_SKIP() << "genisoimage not installed";
  TestTree tree;
  tree.Add({"src/", "src/日本語.txt=x"});
  MakeImage(tree, "-J -input-charset utf-8", "img.iso");
  std::unique_ptr<IsoImage> image;
  std::string why;
  ASSERT_TRUE(IsoImage::Open(tree.Path("img.iso"), &image, &why).ok()) << why;
  EXPECT_TRUE(image->UnicodeNames());
  EXPECT_EQ(List(image->fs(), tree.Path("img.iso"), ""),
            (std::map<std::string, bool>{{"日本語.txt", false}}));
}

TEST(IsoImageTest, WhatIsNotAWholeImageIsRefusedWithAReason) {
  if (!HaveGenisoimage()) GTEST_SKIP() << "genisoimage not installed";
  TestTree tree;
  tree.Add({"src/", "src/a.txt=x", "notiso=just some text, not an image"});
  MakeImage(tree, "-R", "img.iso");
  // The directory lies in the first blocks after the volume descriptors:
  // cut there, the image has no directory left to read.
  std::filesystem::resize_file(tree.Path("img.iso"), 16 * 2048 + 100);
  for (const char* name : {"notiso", "img.iso", "missing"}) {
    SCOPED_TRACE(name);
    std::unique_ptr<IsoImage> image;
    std::string why;
    EXPECT_FALSE(IsoImage::Open(tree.Path(name), &image, &why).ok());
    EXPECT_FALSE(why.empty());
  }
}

}  // namespace
}  // namespace rnmap
