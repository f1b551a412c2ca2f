// Tests of the ISO 9660 image: images written by genisoimage from small
// trees, looked at through the read-only file system and read entry by entry.
#include "platform/iso_image.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "record/record_name.h"
#include "testing/listing.h"
#include "testing/test_image.h"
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

// Every entry the reader gives: "/" a directory, "@target" a link, "=data" a
// file with its contents, "->rel" a hard link.
std::map<std::string, std::string> ReadAll(IsoImage& image) {
  std::map<std::string, std::string> seen;
  std::unique_ptr<IsoImage::Reader> reader;
  std::string why;
  Status s = image.OpenReader(&reader, &why);
  EXPECT_TRUE(s.ok()) << why;
  if (!s.ok()) return seen;
  TreeEntry e;
  ReadableFile* contents;
  while (reader->Next(&e, &contents, &s)) {
    std::string got = e.type == TreeEntry::Type::kDir       ? "/"
                      : e.type == TreeEntry::Type::kSymlink ? "@" + e.link
                      : !e.hardlink.empty()                 ? "->" + e.hardlink
                                                            : "=";
    char buf[4096];
    size_t n = 0;
    while (contents != nullptr && contents->Read(buf, sizeof buf, &n).ok() && n > 0) {
      got.append(buf, n);
    }
    EXPECT_TRUE(seen.emplace(e.rel, got).second) << e.rel << " given twice";
  }
  EXPECT_TRUE(s.ok()) << reader->why();
  return seen;
}

// Runs `body` in a child process whose address space may grow by `bytes`
// past what it holds at the start: beyond that every allocation fails, and
// the child ends. The child's exit code (99: it ran out of memory), or
// 128 and the signal that ended it.
int InBoundedMemory(size_t bytes, const std::function<int()>& body) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    long pages = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
      if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
      std::fclose(f);
    }
    const rlim_t limit = static_cast<rlim_t>(pages) * sysconf(_SC_PAGESIZE) + bytes;
    const struct rlimit lim = {limit, limit};
    if (pages == 0 || setrlimit(RLIMIT_AS, &lim) != 0) _exit(97);
    int code;
    try {
      code = body();
    } catch (...) {
      code = 99;
    }
    _exit(code);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// An address sanitizer reserves far more address space than any bound.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kBoundsAddressSpace = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kBoundsAddressSpace = false;
#else
constexpr bool kBoundsAddressSpace = true;
#endif
#else
constexpr bool kBoundsAddressSpace = true;
#endif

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
  ASSERT_TRUE(fs.ReadFileBeneath(img, "D/___RNMAP.INF", kMaxRecordSize, &data, nullptr).ok());
  EXPECT_EQ(data, "a\tb\r\n");
  ASSERT_TRUE(fs.ReadFileBeneath(img, "D/f.txt", kMaxRecordSize, &data, nullptr).ok())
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
  EXPECT_EQ(fs.ReadFileBeneath(img, "link/f.txt", kMaxRecordSize, &data, nullptr).code(), ELOOP);
  EXPECT_EQ(fs.ReadFileBeneath(img, "../img.iso", kMaxRecordSize, &data, nullptr).code(), EXDEV);
  EXPECT_EQ(fs.ReadFileBeneath(img, "D/missing", kMaxRecordSize, &data, nullptr).code(), ENOENT);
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

// A directory that libarchive reads round and round (a file at extent 0
// makes it start over from the volume descriptors; a directory that is its
// own parent): the index ends with a reason, in bounded memory and a
// bounded number of steps, instead of growing until the machine gives out.
TEST(IsoImageTest, DirectoryThatComesRoundEndsTheIndexWithAReason) {
  if (!HaveGenisoimage()) GTEST_SKIP() << "genisoimage not installed";
  if (!kBoundsAddressSpace) GTEST_SKIP() << "the address space is not bounded under a sanitizer";
  TestTree tree;
  tree.Add({"src/", "src/a.txt=one", "src/D/", "src/D/b.txt=two"});
  struct Case {
    const char* name;
    const char* record;
    size_t field;
    bool atRoot;  // the field set to the root's extent, or else to 0
  } cases[] = {
      {"a file at extent 0", "A.TXT", ImageBytes::kExtent, false},
      {"a directory that is its own parent", "D", ImageBytes::kExtent, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MakeImage(tree, "-R", "img.iso");
    ImageBytes bytes(tree.Path("img.iso"));
    const size_t record = bytes.Record(c.record);
    ASSERT_NE(record, std::string::npos);
    bytes.Set(record + c.field, c.atRoot ? bytes.Get(bytes.Record("") + ImageBytes::kExtent) : 0);
    bytes.Save();
    const int code = InBoundedMemory(64 << 20, [&] {
      std::unique_ptr<IsoImage> image;
      std::string why;
      if (!IsoImage::Start(tree.Path("img.iso"), &image, &why).ok()) return 1;
      Status s;
      for (int steps = 0; image->Index(&s, &why); ++steps) {
        if (steps > 1000) return 2;
      }
      return s.ok() ? 3 : why.empty() ? 4 : 0;
    });
    EXPECT_EQ(code, 0) << "1: refused at the start, 2: endless steps, 3: indexed as whole, "
                          "4: no reason, 99: out of memory";
  }
}

// What the index passes over is said once each, with its reason: a second
// entry of one name (the first one is the entry, and the only one read),
// and a directory libarchive passes over (out of order) with libarchive's
// words, which do not make the image's names Unicode ones.
TEST(IsoImageTest, EntriesPassedOverAreSaidOnceWithTheirReason) {
  if (!HaveGenisoimage()) GTEST_SKIP() << "genisoimage not installed";
  TestTree tree;
  tree.Add({"src/", "src/a.txt=first", "src/b.txt=second", "src/D/", "src/D/x=x", "src/E/",
            "src/E/y=y"});
  MakeImage(tree, "", "img.iso");
  ImageBytes bytes(tree.Path("img.iso"));
  const size_t b = bytes.Record("B.TXT");
  const size_t d = bytes.Record("D");
  ASSERT_NE(b, std::string::npos);
  ASSERT_NE(d, std::string::npos);
  bytes.SetName(b, "A.TXT;1");
  bytes.Set(d + ImageBytes::kExtent, 20);  // before the root: already passed
  bytes.Save();

  std::unique_ptr<IsoImage> image;
  std::string why;
  ASSERT_TRUE(IsoImage::Open(tree.Path("img.iso"), &image, &why).ok()) << why;
  EXPECT_FALSE(image->UnicodeNames());
  std::vector<std::tuple<std::string, IsoImage::Refusal::Why, bool>> refused;
  for (const IsoImage::Refusal& r : image->Refused()) {
    refused.emplace_back(r.name, r.why, r.words.find("(D)") != std::string::npos);
  }
  std::sort(refused.begin(), refused.end());
  using Why = IsoImage::Refusal::Why;
  EXPECT_EQ(refused, (std::vector<std::tuple<std::string, Why, bool>>{
                         {"", Why::kUnreadable, true}, {"A.TXT", Why::kSecondEntry, false}}));
  EXPECT_EQ(ReadAll(*image),
            (std::map<std::string, std::string>{{"A.TXT", "=first"}, {"E", "/"}, {"E/Y", "=y"}}));
  std::string data;
  ASSERT_TRUE(image->fs().ReadFileBeneath(tree.Path("img.iso"), "A.TXT", kMaxRecordSize, &data, nullptr).ok());
  EXPECT_EQ(data, "first");
}

// Records are outside input of any size (a compressed one, or an extent
// claimed by several entries, can be far larger than the image): one
// larger than the cap is refused without a byte read, and the others are
// read when asked and held one at a time, never all of them together.
TEST(IsoImageTest, LargeRecordsAreReadOneAtATimeAndNeverPastTheCap) {
  if (!HaveGenisoimage()) GTEST_SKIP() << "genisoimage not installed";
  if (!kBoundsAddressSpace) GTEST_SKIP() << "the address space is not bounded under a sanitizer";
  TestTree tree;
  tree.Add({"src/"});
  for (const char* dir : {"A", "B", "C", "D"}) {
    tree.Add(
        {std::string("src/") + dir + "/", std::string("src/") + dir + "/___RNMAP.INF=a\tb\r\n"});
  }
  MakeImage(tree, "-R", "img.iso");
  ImageBytes bytes(tree.Path("img.iso"));
  constexpr uint32_t kHuge = uint32_t{3} << 29;  // 1.5 GiB
  constexpr uint32_t kLarge = uint32_t{48} << 20;
  uint32_t extent = bytes.Blocks();
  for (const auto& [dir, size] : std::vector<std::pair<std::string, uint32_t>>{
           {"A", kHuge}, {"B", kLarge}, {"C", kLarge}, {"D", kLarge}}) {
    const size_t record = bytes.Record(dir + "/___RNMAP.INF");
    ASSERT_NE(record, std::string::npos) << dir;
    bytes.Set(record + ImageBytes::kExtent, extent);
    bytes.Set(record + ImageBytes::kSize, size);
    extent += size / ImageBytes::kBlock;
  }
  bytes.SetBlocks(extent);
  bytes.Save();

  const std::string img = tree.Path("img.iso");
  const int code = InBoundedMemory(size_t{kLarge} + (32 << 20), [&] {
    std::unique_ptr<IsoImage> image;
    std::string why;
    if (!IsoImage::Open(img, &image, &why).ok()) return 1;
    std::string data;
    if (image->fs().ReadFileBeneath(img, "A/___RNMAP.INF", kMaxRecordSize, &data, nullptr).code() != EFBIG) {
      return 2;
    }
    for (const char* record : {"B/___RNMAP.INF", "C/___RNMAP.INF", "D/___RNMAP.INF"}) {
      if (!image->fs().ReadFileBeneath(img, record, kMaxRecordSize, &data, nullptr).ok()) return 3;
      if (data.size() != kLarge || data.find_first_not_of('\0') != std::string::npos) return 4;
    }
    return 0;
  });
  EXPECT_EQ(code, 0) << "1: not opened, 2: the record past the cap read, 3: a record not read, "
                        "4: wrong contents, 99: out of memory";
}

// One file under three names: the first the reader gives holds the
// contents, the others name it as a hard link; the bytes are counted once,
// and every name has the file's size and contents.
TEST(IsoImageTest, HardLinksComeAsLinksToTheFirstName) {
  if (!HaveGenisoimage()) GTEST_SKIP() << "genisoimage not installed";
  TestTree tree;
  const std::string contents(100000, 'h');
  tree.Add({"src/", "src/A/", "src/B/", "src/A/f=" + contents, "src/small=s"});
  ASSERT_EQ(link(tree.Path("src/A/f").c_str(), tree.Path("src/B/g").c_str()), 0);
  ASSERT_EQ(link(tree.Path("src/A/f").c_str(), tree.Path("src/h").c_str()), 0);
  MakeImage(tree, "-R", "img.iso");
  const std::string img = tree.Path("img.iso");
  std::unique_ptr<IsoImage> image;
  std::string why;
  ASSERT_TRUE(IsoImage::Open(img, &image, &why).ok()) << why;
  EXPECT_EQ(image->TotalBytes(), contents.size() + 1);

  std::map<std::string, std::string> seen = ReadAll(*image);
  std::string holder;
  for (const char* name : {"A/f", "B/g", "h"}) {
    if (seen[name] == "=" + contents) holder = name;
  }
  ASSERT_FALSE(holder.empty()) << "no name holds the contents";
  for (const char* name : {"A/f", "B/g", "h"}) {
    SCOPED_TRACE(name);
    if (name != holder) {
      EXPECT_EQ(seen[name], "->" + holder);
    }
    FileStatus st;
    ASSERT_TRUE(image->fs().GetStatusBeneath(img, name, &st).ok());
    EXPECT_EQ(st.size, static_cast<off_t>(contents.size()));
    std::string data;
    ASSERT_TRUE(image->fs().ReadFileBeneath(img, name, kMaxRecordSize, &data, nullptr).ok());
    EXPECT_EQ(data, contents);
  }
  EXPECT_EQ(seen["small"], "=s");
}

}  // namespace
}  // namespace rnmap
