// Tests of the real file system on temporary trees: listing, the rename that
// never replaces (with and without the kernel's flag), writing, reading, and
// the Beneath calls that must never leave their base.
#include "platform/posix_file_system.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "record/record_name.h"
#include "testing/test_tree.h"

namespace rnmap {
namespace {

std::vector<std::string> Sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

std::map<std::string, bool> ListAll(DirHandle* dir) {
  std::map<std::string, bool> entries;
  FindData data;
  Status error;
  while (dir->Next(&data, &error)) entries[data.name] = data.is_dir;
  EXPECT_TRUE(error.ok()) << error.ToString();
  FindData after;
  EXPECT_FALSE(dir->Next(&after, &error)) << "a finished listing stays finished";
  return entries;
}

TEST(StatusTest, TextNamesOperationPathsAndReason) {
  EXPECT_EQ(Status::FromErrno("rename", "a", EEXIST, "b").ToString(),
            "rename 'a' -> 'b': File exists");
  // Paths stay the bytes they are (a Shift-JIS name here), never converted.
  EXPECT_EQ(Status::FromErrno("remove", "/t/\x83\x5c.txt", ENOENT).ToString(),
            "remove '/t/\x83\x5c.txt': No such file or directory");
  Status unknown = Status::FromErrno("read", "f", 0);
  EXPECT_EQ(unknown.code(), EIO) << "an errno of 0 must not read as success";
  EXPECT_FALSE(unknown.ok());
  EXPECT_EQ(Status::OK().ToString(), "OK");
}

TEST(PosixListTest, EveryEntryHiddenOnesToLinksNeverDirectories) {
  TestTree tree;
  tree.Add({"a.txt", ".hidden", "sub/", "sub/inner", "dirlink@sub", "dangling@nowhere"});
  const std::map<std::string, bool> expected = {
      {".", true},   {"..", true},       {"a.txt", false},   {".hidden", false},
      {"sub", true}, {"dirlink", false}, {"dangling", false}};
  auto fs = NewPosixFileSystem();

  std::unique_ptr<DirHandle> dir;
  ASSERT_TRUE(fs->OpenDir(tree.root(), &dir).ok());
  EXPECT_EQ(ListAll(dir.get()), expected);

  ASSERT_TRUE(fs->OpenDirBeneath(tree.root(), "", &dir).ok());
  EXPECT_EQ(ListAll(dir.get()), expected);

  ASSERT_TRUE(fs->OpenDirBeneath(tree.root(), "sub", &dir).ok());
  EXPECT_EQ(ListAll(dir.get()),
            (std::map<std::string, bool>{{".", true}, {"..", true}, {"inner", false}}));
}

// A directory whose listing takes several reads of the kernel's: every
// name comes once, from the top and from below it.
TEST(PosixListTest, ALargeDirectoryIsListedWhole) {
  TestTree tree;
  tree.Add({"d/", "d/e/"});
  std::map<std::string, bool> expected = {{".", true}, {"..", true}};
  for (int i = 0; i < 1500; ++i) {
    const std::string name = "a name long enough to fill the buffer sooner " + std::to_string(i);
    tree.Add({"d/e/" + name + (i % 100 == 0 ? "/" : "")});
    expected[name] = i % 100 == 0;
  }
  auto fs = NewPosixFileSystem();
  auto count = [](DirHandle* dir) {
    size_t n = 0;
    FindData data;
    Status error;
    while (dir->Next(&data, &error)) ++n;
    return n;
  };
  std::unique_ptr<DirHandle> dir;
  ASSERT_TRUE(fs->OpenDir(tree.Path("d/e"), &dir).ok());
  EXPECT_EQ(ListAll(dir.get()), expected);
  ASSERT_TRUE(fs->OpenDirBeneath(tree.root(), "d/e", &dir).ok());
  EXPECT_EQ(ListAll(dir.get()), expected);
  ASSERT_TRUE(fs->OpenDirBeneath(tree.root(), "d/e", &dir).ok());
  EXPECT_EQ(count(dir.get()), expected.size());
}

TEST(PosixListTest, UnlistableDirectoriesFailWithReason) {
  TestTree tree;
  tree.Add({"file", "sub/", "dirlink@sub"});
  auto fs = NewPosixFileSystem();
  struct Case {
    const char* rel;
    int err;
  } cases[] = {{"dirlink", ENOTDIR}, {"missing", ENOENT}, {"file", ENOTDIR}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rel);
    std::unique_ptr<DirHandle> dir;
    Status s = fs->OpenDir(tree.Path(c.rel), &dir);
    EXPECT_EQ(s.code(), c.err) << s.ToString();
    EXPECT_EQ(s.path(), tree.Path(c.rel));
    s = fs->OpenDirBeneath(tree.root(), c.rel, &dir);
    EXPECT_EQ(s.code(), c.err) << s.ToString();
    EXPECT_EQ(s.path(), tree.Path(c.rel));
  }
}

// Every rename case runs through Rename and RenameBeneath, each with the
// kernel's no-replace flag and with the fallback used where it is refused.
struct RenameCase {
  const char* name;
  std::vector<std::string> before;
  const char* from;
  const char* to;
  int err;  // 0: succeeds
  std::vector<std::string> after;
};

const RenameCase kRenameCases[] = {
    {"file to free name",
     {"d/", "d/LONGNAME.TXT=x"},
     "d/LONGNAME.TXT",
     "d/___00001.TXT",
     0,
     {"d/", "d/___00001.TXT=x"}},
    {"directory to free name",
     {"long dir/", "long dir/f=1"},
     "long dir",
     "___00001",
     0,
     {"___00001/", "___00001/f=1"}},
    {"link moves itself, target untouched", {"t=1", "l@t"}, "l", "m", 0, {"t=1", "m@t"}},
    {"into another directory", {"a/", "b/", "a/f=1"}, "a/f", "b/g", 0, {"a/", "b/", "b/g=1"}},
    {"file onto file", {"a=1", "b=2"}, "a", "b", EEXIST, {"a=1", "b=2"}},
    {"directory onto empty directory",
     {"a/", "a/f=1", "b/"},
     "a",
     "b",
     EEXIST,
     {"a/", "a/f=1", "b/"}},
    {"file onto directory", {"a=1", "b/"}, "a", "b", EEXIST, {"a=1", "b/"}},
    {"directory onto file", {"a/", "b=2"}, "a", "b", EEXIST, {"a/", "b=2"}},
    {"file onto link", {"a=1", "b@a"}, "a", "b", EEXIST, {"a=1", "b@a"}},
    {"case-only onto another file", {"x=1", "X=2"}, "x", "X", EEXIST, {"X=2", "x=1"}},
    {"missing source", {"b=2"}, "a", "c", ENOENT, {"b=2"}},
    {"missing target directory", {"a=1"}, "a", "no/b", ENOENT, {"a=1"}},
};

class PosixRenameTest : public ::testing::TestWithParam<bool> {};

TEST_P(PosixRenameTest, NeverReplaces) {
  PosixOptions options;
  options.rename_noreplace = GetParam();
  auto fs = NewPosixFileSystem(options);
  for (bool beneath : {false, true}) {
    for (const RenameCase& c : kRenameCases) {
      SCOPED_TRACE(std::string(c.name) + (beneath ? " (beneath)" : ""));
      TestTree tree;
      tree.Add(c.before);
      Status s = beneath ? fs->RenameBeneath(tree.root(), c.from, c.to)
                         : fs->Rename(tree.Path(c.from), tree.Path(c.to));
      EXPECT_EQ(s.code(), c.err) << s.ToString();
      if (!s.ok()) {
        EXPECT_EQ(s.op(), "rename");
        EXPECT_EQ(s.path(), tree.Path(c.from));
        EXPECT_EQ(s.path2(), tree.Path(c.to));
      }
      EXPECT_EQ(tree.Snapshot(), Sorted(c.after));
    }
  }
}

// Two hard links whose names differ only in case are one object, as on a
// case-insensitive file system; the plain rename would be a silent no-op
// that leaves the old name in place, so it must be refused.
TEST_P(PosixRenameTest, HardLinksDifferingInCaseAreNotACaseOnlyRename) {
  PosixOptions options;
  options.rename_noreplace = GetParam();
  auto fs = NewPosixFileSystem(options);
  TestTree tree;
  tree.Add({"x=1"});
  std::filesystem::create_hard_link(tree.Path("x"), tree.Path("X"));
  EXPECT_EQ(fs->Rename(tree.Path("x"), tree.Path("X")).code(), EEXIST);
  EXPECT_EQ(fs->RenameBeneath(tree.root(), "x", "X").code(), EEXIST);
  EXPECT_EQ(tree.Snapshot(), Sorted({"X=1", "x=1"}));
}

INSTANTIATE_TEST_SUITE_P(Flag, PosixRenameTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "NoReplace" : "Fallback"; });

TEST(PosixFileSystemTest, RemoveTakesFilesAndLinksOnly) {
  TestTree tree;
  tree.Add({"f", "d/", "t=1", "l@t"});
  auto fs = NewPosixFileSystem();
  EXPECT_TRUE(fs->Remove(tree.Path("f")).ok());
  EXPECT_TRUE(fs->RemoveBeneath(tree.root(), "l").ok());
  Status s = fs->Remove(tree.Path("d"));
  EXPECT_FALSE(s.ok()) << "a directory is never removed";
  EXPECT_EQ(s.path(), tree.Path("d"));
  EXPECT_FALSE(fs->RemoveBeneath(tree.root(), "d").ok());
  s = fs->Remove(tree.Path("f"));
  EXPECT_TRUE(s.IsNotFound()) << s.ToString();
  EXPECT_EQ(tree.Snapshot(), Sorted({"d/", "t=1"}));
}

TEST(PosixFileSystemTest, StatusAndModeRoundTrip) {
  TestTree tree;
  tree.Add({"f=12345", "d/", "l@f"});
  auto fs = NewPosixFileSystem();
  std::filesystem::permissions(tree.Path("f"), std::filesystem::perms(0644));

  FileStatus st;
  ASSERT_TRUE(fs->GetStatus(tree.Path("f"), &st).ok());
  EXPECT_FALSE(st.is_dir);
  EXPECT_FALSE(st.is_link);
  EXPECT_FALSE(st.read_only);
  EXPECT_EQ(st.mode, 0644u);
  EXPECT_EQ(st.size, 5);

  ASSERT_TRUE(fs->SetMode(tree.Path("f"), 0444).ok());
  ASSERT_TRUE(fs->GetStatusBeneath(tree.root(), "f", &st).ok());
  EXPECT_TRUE(st.read_only);
  EXPECT_EQ(st.mode, 0444u);
  ASSERT_TRUE(fs->SetModeBeneath(tree.root(), "f", 0640, nullptr).ok());
  ASSERT_TRUE(fs->GetStatus(tree.Path("f"), &st).ok());
  EXPECT_FALSE(st.read_only);
  EXPECT_EQ(st.mode, 0640u);

  ASSERT_TRUE(fs->GetStatus(tree.Path("d"), &st).ok());
  EXPECT_TRUE(st.is_dir);
  ASSERT_TRUE(fs->GetStatusBeneath(tree.root(), "", &st).ok());
  EXPECT_TRUE(st.is_dir);

  // A link is reported, not followed, and its mode is never set (the target's
  // would change).
  ASSERT_TRUE(fs->GetStatus(tree.Path("l"), &st).ok());
  EXPECT_TRUE(st.is_link);
  EXPECT_FALSE(st.is_dir);
  EXPECT_EQ(fs->SetMode(tree.Path("l"), 0400).code(), ELOOP);
  EXPECT_EQ(fs->SetModeBeneath(tree.root(), "l", 0400, nullptr).code(), ELOOP);
  EXPECT_EQ(std::filesystem::status(tree.Path("f")).permissions(), std::filesystem::perms(0640));

  Status s = fs->GetStatus(tree.Path("missing"), &st);
  EXPECT_TRUE(s.IsNotFound());
  EXPECT_EQ(s.path(), tree.Path("missing"));
  EXPECT_TRUE(fs->GetStatusBeneath(tree.root(), "d/missing", &st).IsNotFound());
}

TEST(PosixFileSystemTest, WritableFileAppendsTruncatesAndCloses) {
  TestTree tree;
  auto fs = NewPosixFileSystem();
  std::unique_ptr<WritableFile> file;
  ASSERT_TRUE(fs->CreateNewFileBeneath(tree.root(), "info", &file).ok());
  EXPECT_EQ(file->Size(), 0u);
  EXPECT_EQ(tree.Read("info"), "");

  const std::string line1("LONG\x83\x5c.TXT\t___00001.TXT\r\n");
  const std::string line2("a\0b\tc\r\n", 7);
  ASSERT_TRUE(file->Append(line1).ok());
  EXPECT_EQ(tree.Read("info"), line1) << "no user-space buffer: on disk at once";
  ASSERT_TRUE(file->Append(line2).ok());
  EXPECT_EQ(file->Size(), line1.size() + line2.size());

  // Cut back to the first line; the next append follows it, not the old end.
  ASSERT_TRUE(file->Truncate(line1.size()).ok());
  EXPECT_EQ(file->Size(), line1.size());
  ASSERT_TRUE(file->Append("z\r\n").ok());
  EXPECT_EQ(tree.Read("info"), line1 + "z\r\n");
  EXPECT_EQ(file->Size(), line1.size() + 3);

  ASSERT_TRUE(file->Truncate(0).ok());
  ASSERT_TRUE(file->Append("q").ok());
  EXPECT_EQ(tree.Read("info"), "q");

  EXPECT_TRUE(file->Close().ok());
  EXPECT_TRUE(file->Close().ok()) << "closing twice does nothing";
  Status s = file->Append("late");
  EXPECT_EQ(s.code(), EBADF);
  EXPECT_EQ(s.path(), tree.Path("info"));
  EXPECT_EQ(tree.Read("info"), "q");
}

// A copy between two files of the system is the kernel's; a source of
// another kind goes through the buffer. Either way the bytes arrive whole,
// in pieces of at most the size asked, after what was appended before, and
// a failing read is told from a failing write.
TEST(PosixFileSystemTest, AppendFromCopiesWholeFromAnySource) {
  class StringSource : public ReadableFile {
   public:
    explicit StringSource(std::string s, bool fail = false) : s_(std::move(s)), fail_(fail) {}
    Status Read(char* buf, size_t size, size_t* got) override {
      if (fail_) return Status::FromErrno("read", "src", EIO);
      *got = std::min(size, s_.size() - pos_);
      std::copy_n(s_.data() + pos_, *got, buf);
      pos_ += *got;
      return Status::OK();
    }
   private:
    std::string s_;
    size_t pos_ = 0;
    bool fail_;
  };
  TestTree tree;
  std::string big(300 * 1024 + 7, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 131 + i / 977);
  tree.Write("src", big);
  tree.Write("empty", "");
  auto fs = NewPosixFileSystem();
  auto copy = [&](ReadableFile& src, const std::string& to, const std::string& head) {
    std::unique_ptr<WritableFile> out;
    EXPECT_TRUE(fs->NewFileBeneath(tree.root(), to, false, &out).ok());
    EXPECT_TRUE(out->Append(head).ok());
    std::string buf;
    size_t got = 0;
    bool readFailed = true;
    int pieces = 0;
    do {
      Status s = out->AppendFrom(src, 64 * 1024, &buf, &got, &readFailed);
      EXPECT_TRUE(s.ok()) << s.ToString();
      EXPECT_FALSE(readFailed);
      EXPECT_LE(got, 64u * 1024);
      ++pieces;
    } while (got > 0 && pieces < 100);
    EXPECT_EQ(out->Size(), tree.Read(to).size()) << "its size is what is on disk";
    EXPECT_TRUE(out->Close().ok());
  };
  std::unique_ptr<ReadableFile> in;
  ASSERT_TRUE(fs->OpenFileBeneath(tree.root(), "src", &in).ok());
  copy(*in, "kernel", "head:");
  EXPECT_EQ(tree.Read("kernel"), "head:" + big);
  ASSERT_TRUE(fs->OpenFileBeneath(tree.root(), "empty", &in).ok());
  copy(*in, "nothing", "");
  EXPECT_EQ(tree.Read("nothing"), "");
  StringSource other(big);
  copy(other, "buffered", "h");
  EXPECT_EQ(tree.Read("buffered"), "h" + big);

  StringSource broken("x", /*fail=*/true);
  std::unique_ptr<WritableFile> out;
  ASSERT_TRUE(fs->NewFileBeneath(tree.root(), "broken", false, &out).ok());
  std::string buf;
  size_t got = 0;
  bool readFailed = false;
  EXPECT_EQ(out->AppendFrom(broken, 10, &buf, &got, &readFailed).code(), EIO);
  EXPECT_TRUE(readFailed) << "the source's failure, not the destination's";
  ASSERT_TRUE(fs->OpenFileBeneath(tree.root(), "src", &in).ok());
  ASSERT_TRUE(out->Close().ok());
  Status s = out->AppendFrom(*in, 10, &buf, &got, &readFailed);
  EXPECT_EQ(s.code(), EBADF);
  EXPECT_FALSE(readFailed) << "a closed destination is the destination's failure";
}

TEST(PosixFileSystemTest, NewWritableFileRefusesLinkAndMissingDirectory) {
  TestTree tree;
  tree.Add({"target=keep", "info@target"});
  auto fs = NewPosixFileSystem();
  std::unique_ptr<WritableFile> file;
  Status s = fs->NewWritableFile(tree.Path("info"), &file);
  EXPECT_EQ(s.code(), ELOOP) << s.ToString();
  EXPECT_EQ(s.path(), tree.Path("info"));
  s = fs->NewWritableFile(tree.Path("no/info"), &file);
  EXPECT_TRUE(s.IsNotFound()) << s.ToString();
  EXPECT_EQ(tree.Snapshot(), Sorted({"info@target", "target=keep"}));
}

// Whatever lies at the place of a new file stays as it was: nothing is
// opened, emptied or followed, and a fifo does not block.
TEST(PosixFileSystemTest, CreateNewFileNeverOpensWhatIsThere) {
  TestTree tree;
  tree.Add({"outside=keep", "d/", "d/file=mine", "d/dir/", "d/link@../outside", "d/dangling@gone",
            "d/linkdir@../d"});
  ASSERT_EQ(link(tree.Path("outside").c_str(), tree.Path("d/hard").c_str()), 0);
  // Taken before the fifo is made: reading a fifo would block.
  const std::vector<std::string> before = tree.Snapshot();
  ASSERT_EQ(mkfifo(tree.Path("d/fifo").c_str(), 0644), 0);
  auto fs = NewPosixFileSystem();
  struct Case {
    const char* rel;
    int err;
  } const kCases[] = {
      {"d/file", EEXIST},       {"d/hard", EEXIST},      {"d/link", EEXIST},
      {"d/dangling", EEXIST},   {"d/dir", EEXIST},       {"d/fifo", EEXIST},
      {"d/linkdir/new", ELOOP}, {"missing/new", ENOENT}, {"../new", EXDEV},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.rel);
    std::unique_ptr<WritableFile> file;
    Status s = fs->CreateNewFileBeneath(tree.root(), c.rel, &file);
    EXPECT_EQ(s.code(), c.err) << s.ToString();
    EXPECT_EQ(file, nullptr);
  }
  struct stat fifo;
  ASSERT_EQ(lstat(tree.Path("d/fifo").c_str(), &fifo), 0);
  EXPECT_TRUE(S_ISFIFO(fifo.st_mode));
  ASSERT_EQ(unlink(tree.Path("d/fifo").c_str()), 0);
  EXPECT_EQ(tree.Snapshot(), before);
  EXPECT_EQ(tree.Read("outside"), "keep");
}

// The new file is locked while it is open: a reader that asks for a shared
// lock without waiting is refused until it is closed.
TEST(PosixFileSystemTest, CreatedFileIsLockedUntilClosed) {
  TestTree tree;
  auto fs = NewPosixFileSystem();
  std::unique_ptr<WritableFile> file;
  ASSERT_TRUE(fs->CreateNewFileBeneath(tree.root(), "info", &file).ok());
  auto sharedLockRefused = [&] {
    int fd = open(tree.Path("info").c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    bool refused = flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    close(fd);
    return refused;
  };
  EXPECT_TRUE(sharedLockRefused());
  ASSERT_TRUE(file->Append("a\tb\r\n").ok());
  EXPECT_TRUE(sharedLockRefused());
  ASSERT_TRUE(file->Close().ok());
  EXPECT_FALSE(sharedLockRefused());
  // A second creation of the same file is refused, locked or not.
  std::unique_ptr<WritableFile> again;
  EXPECT_TRUE(fs->CreateNewFileBeneath(tree.root(), "info", &again).IsExists());
}

TEST(PosixFileSystemTest, ReadFileWholeAndExact) {
  TestTree tree;
  // Bigger than one read, and than a buffer faulted in at once, with every
  // byte value.
  std::string big;
  for (int i = 0; i < 1300000; ++i) big += static_cast<char>(i * 7 % 256);
  tree.Add({"d/"});
  tree.Write("big", big);
  tree.Write("d/empty", "");
  tree.Add({"link@big"});
  auto fs = NewPosixFileSystem();

  std::string got;
  ASSERT_TRUE(fs->ReadFile(tree.Path("big"), kMaxRecordSize, &got).ok());
  EXPECT_TRUE(got == big);
  got = "stale";
  ASSERT_TRUE(fs->ReadFileBeneath(tree.root(), "d/empty", kMaxRecordSize, &got, nullptr).ok());
  EXPECT_EQ(got, "");

  struct Case {
    const char* rel;
    int err;
  } cases[] = {{"missing", ENOENT}, {"link", ELOOP}, {"d", EISDIR}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rel);
    Status s = fs->ReadFile(tree.Path(c.rel), kMaxRecordSize, &got);
    EXPECT_EQ(s.code(), c.err) << s.ToString();
    EXPECT_EQ(s.path(), tree.Path(c.rel));
    s = fs->ReadFileBeneath(tree.root(), c.rel, kMaxRecordSize, &got, nullptr);
    EXPECT_EQ(s.code(), c.err) << s.ToString();
  }
}

// A record is outside input: whatever stands at its name, reading it neither
// blocks nor takes unbounded memory.
TEST(PosixFileSystem, ReadRefusesWhatCannotBeARecord) {
  TestTree tree;
  ASSERT_EQ(mkfifo(tree.Path("fifo").c_str(), 0644), 0);
  tree.Write("sparse", "");
  ASSERT_EQ(truncate(tree.Path("sparse").c_str(), kMaxRecordSize + 1), 0);
  std::vector<std::pair<std::string, int>> cases = {{"fifo", ENODEV}, {"sparse", EFBIG}};
  // A character device (/dev/zero's numbers) can be made by root only.
  if (mknod(tree.Path("zero").c_str(), S_IFCHR | 0644, makedev(1, 5)) == 0) {
    cases.emplace_back("zero", ENODEV);
  }
  auto fs = NewPosixFileSystem();
  for (const auto& [rel, err] : cases) {
    SCOPED_TRACE(rel);
    std::string got;
    EXPECT_EQ(fs->ReadFile(tree.Path(rel), kMaxRecordSize, &got).code(), err);
    EXPECT_EQ(fs->ReadFileBeneath(tree.root(), rel, kMaxRecordSize, &got, nullptr).code(), err);
  }
}

// A record held by a writer (a replacement holds its records exclusively
// while it runs) is not read; one read is removed only while it is the very
// file that was read.
TEST(PosixFileSystem, RecordLockAndIdentity) {
  TestTree tree;
  tree.Write("rec", "a\tb\r\n");
  auto fs = NewPosixFileSystem();
  std::string got;
  FileStatus id;
  ASSERT_TRUE(fs->ReadFileBeneath(tree.root(), "rec", kMaxRecordSize, &got, &id).ok());
  EXPECT_EQ(id.size, 5);

  {
    int fd = open(tree.Path("rec").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX), 0);
    EXPECT_EQ(fs->ReadFileBeneath(tree.root(), "rec", kMaxRecordSize, &got, nullptr).code(), EWOULDBLOCK);
    EXPECT_EQ(fs->ReadFile(tree.Path("rec"), kMaxRecordSize, &got).code(), EWOULDBLOCK);
    EXPECT_EQ(fs->RemoveBeneathIfUnchanged(tree.root(), "rec", id).code(), EWOULDBLOCK);
    close(fd);
  }
  // A shared lock (another restore reading) lets a reader in.
  {
    int fd = open(tree.Path("rec").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(flock(fd, LOCK_SH), 0);
    EXPECT_TRUE(fs->ReadFileBeneath(tree.root(), "rec", kMaxRecordSize, &got, nullptr).ok());
    close(fd);
  }

  tree.Write("grown", "x");
  FileStatus grownId;
  ASSERT_TRUE(fs->ReadFileBeneath(tree.root(), "grown", kMaxRecordSize, &got, &grownId).ok());
  tree.Write("grown", "xy");
  EXPECT_EQ(fs->RemoveBeneathIfUnchanged(tree.root(), "grown", grownId).code(), ESTALE);
  // Another file put in its place, of the same size.
  tree.Write("other", "a\tb\r\n");
  ASSERT_EQ(rename(tree.Path("other").c_str(), tree.Path("grown").c_str()), 0);
  FileStatus recId = id;
  EXPECT_EQ(fs->RemoveBeneathIfUnchanged(tree.root(), "grown", recId).code(), ESTALE);
  EXPECT_TRUE(std::filesystem::exists(tree.Path("grown")));

  EXPECT_TRUE(fs->RemoveBeneathIfUnchanged(tree.root(), "rec", id).ok());
  EXPECT_FALSE(std::filesystem::exists(tree.Path("rec")));
}

// The Beneath calls, with openat2 and with the component walk used where it
// is missing.
class PosixBeneathTest : public ::testing::TestWithParam<bool> {
 protected:
  std::unique_ptr<FileSystem> MakeFs() {
    PosixOptions options;
    options.openat2 = GetParam();
    return NewPosixFileSystem(options);
  }
};

TEST_P(PosixBeneathTest, NestedPathsWork) {
  TestTree tree;
  tree.Add({"base/", "base/d1/", "base/d1/d2/", "base/d1/d2/f=data"});
  const std::string base = tree.Path("base");
  auto fs = MakeFs();

  std::string got;
  ASSERT_TRUE(fs->ReadFileBeneath(base, "d1/d2/f", kMaxRecordSize, &got, nullptr).ok());
  EXPECT_EQ(got, "data");
  FileStatus st;
  ASSERT_TRUE(fs->GetStatusBeneath(base, "d1/d2", &st).ok());
  EXPECT_TRUE(st.is_dir);
  ASSERT_TRUE(fs->SetModeBeneath(base, "d1/d2/f", 0400, nullptr).ok());
  EXPECT_EQ(std::filesystem::status(tree.Path("base/d1/d2/f")).permissions(),
            std::filesystem::perms(0400));
  std::unique_ptr<DirHandle> dir;
  ASSERT_TRUE(fs->OpenDirBeneath(base, "d1/d2", &dir).ok());
  EXPECT_EQ(ListAll(dir.get()).count("f"), 1u);

  ASSERT_TRUE(fs->RenameBeneath(base, "d1/d2/f", "d1/g").ok());
  ASSERT_TRUE(fs->RenameBeneath(base, "d1/d2", "d1/___00001").ok());
  EXPECT_EQ(tree.Snapshot(), Sorted({"base/", "base/d1/", "base/d1/___00001/", "base/d1/g=data"}));
  ASSERT_TRUE(fs->RemoveBeneath(base, "d1/g").ok());
  EXPECT_EQ(tree.Snapshot(), Sorted({"base/", "base/d1/", "base/d1/___00001/"}));
}

TEST_P(PosixBeneathTest, NeverLeavesTheBase) {
  const std::vector<std::string> kTree = {"outside/",
                                          "outside/secret=keep",
                                          "base/",
                                          "base/d/",
                                          "base/d/f=1",
                                          "base/up@../outside",
                                          "base/d/abs@" /* filled below */,
                                          "base/flink@../outside/secret"};
  struct Case {
    const char* rel;
    int err;
  } cases[] = {
      {"../outside/secret", EXDEV},
      {"d/../../outside/secret", EXDEV},
      {"<absolute>", EXDEV},    // the absolute path of outside/secret
      {"up/secret", ELOOP},     // a linked directory on the way
      {"d/abs/secret", ELOOP},  // an absolute link on the way
      {"flink", 0},             // the last component a link: see last_link_err
      {"d//f", EINVAL},
      {"./d/f", EINVAL},
      {"d/./f", EINVAL},
      {"d/f/", EINVAL},
  };
  using Op = std::function<Status(FileSystem*, const std::string&, const std::string&)>;
  struct Named {
    const char* name;
    Op op;
    // Would act on the link's target if it followed a link as the last
    // component: the error it gives instead (0: acting on the link is right).
    int last_link_err;
  } ops[] = {
      {"read",
       [](FileSystem* fs, const std::string& b, const std::string& r) {
         std::string s;
         return fs->ReadFileBeneath(b, r, kMaxRecordSize, &s, nullptr);
       },
       ELOOP},
      {"chmod",
       [](FileSystem* fs, const std::string& b, const std::string& r) {
         return fs->SetModeBeneath(b, r, 0, nullptr);
       },
       ELOOP},
      {"opendir",
       [](FileSystem* fs, const std::string& b, const std::string& r) {
         std::unique_ptr<DirHandle> d;
         return fs->OpenDirBeneath(b, r, &d);
       },
       ENOTDIR},
      {"syncdir",
       [](FileSystem* fs, const std::string& b, const std::string& r) {
         return fs->SyncDirBeneath(b, r);
       },
       ENOTDIR},
      {"stat",
       [](FileSystem* fs, const std::string& b, const std::string& r) {
         FileStatus st;
         return fs->GetStatusBeneath(b, r, &st);
       },
       0},
      {"remove",
       [](FileSystem* fs, const std::string& b, const std::string& r) {
         return fs->RemoveBeneath(b, r);
       },
       0},
      {"rename from",
       [](FileSystem* fs, const std::string& b, const std::string& r) {
         return fs->RenameBeneath(b, r, "moved");
       },
       0},
      {"rename to",
       [](FileSystem* fs, const std::string& b, const std::string& r) {
         return fs->RenameBeneath(b, "d/f", r);
       },
       0},
  };
  auto fs = MakeFs();
  for (const Named& op : ops) {
    for (const Case& c : cases) {
      const bool last_link = std::string(c.rel) == "flink";
      if (last_link && op.last_link_err == 0) continue;
      SCOPED_TRACE(std::string(op.name) + " " + c.rel);
      TestTree tree;
      std::vector<std::string> entries = kTree;
      entries[6] = "base/d/abs@" + tree.Path("outside");
      tree.Add(entries);
      const std::vector<std::string> before = tree.Snapshot();
      std::filesystem::permissions(tree.Path("outside/secret"), std::filesystem::perms(0644));

      const std::string rel =
          std::string(c.rel) == "<absolute>" ? tree.Path("outside/secret") : c.rel;
      Status s = op.op(fs.get(), tree.Path("base"), rel);
      EXPECT_EQ(s.code(), last_link ? op.last_link_err : c.err) << s.ToString();
      EXPECT_NE((s.path() + " " + s.path2()).find(rel), std::string::npos) << s.ToString();
      EXPECT_EQ(tree.Snapshot(), before);
      EXPECT_EQ(std::filesystem::status(tree.Path("outside/secret")).permissions(),
                std::filesystem::perms(0644));
    }
  }
  // Only a directory may be named by an empty path.
  TestTree tree;
  tree.Add({"f"});
  EXPECT_EQ(fs->RemoveBeneath(tree.root(), "").code(), EINVAL);
  EXPECT_EQ(fs->RenameBeneath(tree.root(), "", "x").code(), EINVAL);
  EXPECT_TRUE(fs->SyncDirBeneath(tree.root(), "").ok());
  EXPECT_EQ(fs->SyncDirBeneath(tree.root(), "f").code(), ENOTDIR);
  EXPECT_EQ(tree.Snapshot(), Sorted({"f=f"}));
}

// Renames in one directory after another, the directory itself renamed in
// between by the other kind of call, then a new directory under the old
// name: every rename acts on what its path names at that moment.
TEST_P(PosixBeneathTest, SuccessiveRenamesActOnWhatThePathNamesNow) {
  for (bool beneath : {false, true}) {
    SCOPED_TRACE(beneath ? "beneath" : "plain");
    TestTree tree;
    tree.Add({"a/", "a/x=1", "a/y=2"});
    auto fs = MakeFs();
    auto rename = [&](bool b, const char* from, const char* to) {
      return b ? fs->RenameBeneath(tree.root(), from, to)
               : fs->Rename(tree.Path(from), tree.Path(to));
    };
    EXPECT_TRUE(rename(beneath, "a/x", "a/x2").ok());
    EXPECT_TRUE(rename(!beneath, "a", "b").ok());
    EXPECT_EQ(rename(beneath, "a/y", "a/y2").code(), ENOENT);
    EXPECT_TRUE(rename(beneath, "b/y", "b/y2").ok());
    tree.Add({"a/", "a/y=3"});
    EXPECT_TRUE(rename(beneath, "a/y", "a/w").ok());
    EXPECT_TRUE(rename(beneath, "b/y2", "b/z").ok());
    EXPECT_EQ(rename(beneath, "a/y", "a/v").code(), ENOENT);
    EXPECT_EQ(tree.Snapshot(), Sorted({"a/", "a/w=3", "b/", "b/x2=1", "b/z=2"}));
  }
  // Both by the Beneath calls: the directory renamed in its parent is not
  // reached under its old path, by a rename or a status, after its entries
  // and then its parent's were.
  TestTree tree;
  tree.Add({"a/", "a/x=1", "a/y=2"});
  auto fs = MakeFs();
  FileStatus st;
  EXPECT_TRUE(fs->RenameBeneath(tree.root(), "a/x", "a/x2").ok());
  EXPECT_TRUE(fs->GetStatusBeneath(tree.root(), "a/x2", &st).ok());
  EXPECT_TRUE(fs->RenameBeneath(tree.root(), "a", "b").ok());
  EXPECT_TRUE(fs->GetStatusBeneath(tree.root(), "a/x2", &st).IsNotFound());
  EXPECT_EQ(fs->RenameBeneath(tree.root(), "a/y", "a/y2").code(), ENOENT);
  EXPECT_TRUE(fs->RenameBeneath(tree.root(), "b/y", "b/y2").ok());
  EXPECT_EQ(tree.Snapshot(), Sorted({"b/", "b/x2=1", "b/y2=2"}));
}

// Someone replaces a directory by a link to the outside between two renames
// in it: the second rename never reaches the outside.
TEST_P(PosixBeneathTest, ADirectorySwappedForALinkBetweenRenamesIsNotFollowed) {
  TestTree tree;
  tree.Add({"outside/", "outside/b=keep", "base/", "base/d/", "base/d/a=1", "base/d/b=2"});
  const std::string base = tree.Path("base");
  auto fs = MakeFs();
  ASSERT_TRUE(fs->RenameBeneath(base, "d/a", "d/a2").ok());
  std::filesystem::rename(tree.Path("base/d"), tree.Path("base/moved"));
  std::filesystem::create_directory_symlink("../outside", tree.Path("base/d"));
  // Refused (the link), or carried out in the directory that was resolved.
  Status s = fs->RenameBeneath(base, "d/b", "d/c");
  FileStatus st;
  if (s.ok()) {
    EXPECT_TRUE(fs->GetStatus(tree.Path("base/moved/c"), &st).ok());
  } else {
    EXPECT_EQ(s.code(), ELOOP) << s.ToString();
  }
  std::string got;
  EXPECT_TRUE(fs->ReadFile(tree.Path("outside/b"), kMaxRecordSize, &got).ok());
  EXPECT_EQ(got, "keep");
  EXPECT_TRUE(fs->GetStatus(tree.Path("outside/c"), &st).IsNotFound());
}

// A copy writes a new tree: every call makes one new object, in the place
// named, with the umask's modes, and nothing already there (a file, a link
// to somewhere else) is replaced, followed or written through.
TEST_P(PosixBeneathTest, CopyCallsMakeNewObjectsOnly) {
  TestTree tree;
  tree.Add({"outside/", "outside/secret=keep", "base/", "base/taken=old", "base/away@../outside",
            "base/dangling@../outside/new"});
  const std::string base = tree.Path("base");
  auto fs = MakeFs();
  const mode_t oldMask = umask(022);

  ASSERT_TRUE(fs->MakeDirBeneath(base, "d").ok());
  ASSERT_TRUE(fs->MakeDirBeneath(base, "d/e").ok());
  std::unique_ptr<WritableFile> f;
  ASSERT_TRUE(fs->NewFileBeneath(base, "d/e/f", false, &f).ok());
  ASSERT_TRUE(f->Append("data").ok());
  ASSERT_TRUE(f->Close().ok());
  ASSERT_TRUE(fs->NewFileBeneath(base, "d/x", true, &f).ok());
  ASSERT_TRUE(f->Close().ok());
  ASSERT_TRUE(fs->SymlinkBeneath(base, "d/l", "e/f").ok());
  const FileTime t{1000000000, 123456789};
  for (const char* rel : {"d/e/f", "d/l", "d/e"})
    ASSERT_TRUE(fs->SetTimeBeneath(base, rel, t).ok());
  umask(oldMask);

  FileStatus st;
  ASSERT_TRUE(fs->GetStatusBeneath(base, "d/e/f", &st).ok());
  EXPECT_TRUE(st.is_file);
  EXPECT_EQ(st.mode, 0644u);
  EXPECT_EQ(st.mtime.sec, t.sec);
  EXPECT_EQ(st.mtime.nsec, t.nsec);
  ASSERT_TRUE(fs->GetStatusBeneath(base, "d/x", &st).ok());
  EXPECT_EQ(st.mode, 0755u);
  ASSERT_TRUE(fs->GetStatusBeneath(base, "d/e", &st).ok());
  EXPECT_EQ(st.mode, 0755u);
  EXPECT_EQ(st.mtime.sec, t.sec);
  ASSERT_TRUE(fs->GetStatusBeneath(base, "d/l", &st).ok());
  EXPECT_TRUE(st.is_link);
  EXPECT_EQ(st.mtime.sec, t.sec) << "the link's own time, not its target's";
  std::string target;
  ASSERT_TRUE(fs->ReadLinkBeneath(base, "d/l", &target).ok());
  EXPECT_EQ(target, "e/f");

  std::unique_ptr<ReadableFile> r;
  ASSERT_TRUE(fs->OpenFileBeneath(base, "d/e/f", &r).ok());
  char buf[3];
  size_t got = 0;
  std::string read;
  do {
    ASSERT_TRUE(r->Read(buf, sizeof buf, &got).ok());
    read.append(buf, got);
  } while (got > 0);
  EXPECT_EQ(read, "data");

  // What stands in the way fails the call and stays as it was.
  struct Case {
    const char* rel;
    int err;
  } cases[] = {
      {"taken", EEXIST},   {"away", EEXIST},        {"dangling", EEXIST},     {"d", EEXIST},
      {"away/new", ELOOP}, {"missing/new", ENOENT}, {"../outside/new", EXDEV}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rel);
    EXPECT_EQ(fs->MakeDirBeneath(base, c.rel).code(), c.err);
    EXPECT_EQ(fs->NewFileBeneath(base, c.rel, false, &f).code(), c.err);
    EXPECT_EQ(fs->SymlinkBeneath(base, c.rel, "x").code(), c.err);
    EXPECT_EQ(fs->LinkBeneath(base, "d/e/f", c.rel).code(), c.err);
  }
  // A second name is the same file; a link is never followed to its target.
  ASSERT_TRUE(fs->LinkBeneath(base, "d/e/f", "d/g").ok());
  ASSERT_TRUE(fs->GetStatusBeneath(base, "d/g", &st).ok());
  EXPECT_EQ(st.nlink, 2u);
  EXPECT_EQ(fs->LinkBeneath(base, "away/secret", "d/h").code(), ELOOP);
  EXPECT_EQ(fs->OpenFileBeneath(base, "away", &r).code(), ELOOP);
  EXPECT_EQ(fs->OpenFileBeneath(base, "d", &r).code(), EISDIR);
  EXPECT_EQ(tree.Read("base/taken"), "old");
  EXPECT_EQ(tree.Snapshot(),
            Sorted({"outside/", "outside/secret=keep", "base/", "base/taken=old",
                    "base/away@../outside", "base/dangling@../outside/new", "base/d/", "base/d/e/",
                    "base/d/e/f=data", "base/d/g=data", "base/d/x=", "base/d/l@e/f"}));
}

// A base held open stays the base: moved away and replaced by a link, what
// is made and read beneath it goes on in the directory held, for as long as
// any hold lasts; once all are let go the path counts again.
TEST_P(PosixBeneathTest, AHeldBaseIsNeverResolvedAgain) {
  TestTree tree;
  tree.Add({"outside/", "base/", "base/a=1"});
  const std::string base = tree.Path("base");
  auto fs = MakeFs();
  std::unique_ptr<BaseHold> first, second;
  ASSERT_TRUE(fs->HoldBase(base, &first).ok());
  std::filesystem::rename(base, tree.Path("moved"));
  std::filesystem::create_directory_symlink(tree.Path("outside"), base);

  ASSERT_TRUE(fs->MakeDirBeneath(base, "d").ok());
  FileStatus st;
  EXPECT_TRUE(fs->GetStatusBeneath(base, "a", &st).ok());
  ASSERT_TRUE(fs->RenameBeneath(base, "a", "b").ok());
  ASSERT_TRUE(fs->HoldBase(base, &second).ok());
  first.reset();
  ASSERT_TRUE(fs->MakeDirBeneath(base, "e").ok());
  EXPECT_EQ(tree.Snapshot(), Sorted({"outside/", "base@" + tree.Path("outside"), "moved/",
                                     "moved/b=1", "moved/d/", "moved/e/"}));
  second.reset();
  ASSERT_TRUE(fs->MakeDirBeneath(base, "f").ok());
  EXPECT_TRUE(std::filesystem::is_directory(tree.Path("outside/f")));
}

// A fifo where a file was expected is refused at once, not waited on.
TEST(PosixFileSystemTest, OpenFileBeneathRefusesAFifoWithoutBlocking) {
  TestTree tree;
  ASSERT_EQ(mkfifo(tree.Path("fifo").c_str(), 0644), 0);
  auto fs = NewPosixFileSystem();
  std::unique_ptr<ReadableFile> r;
  EXPECT_EQ(fs->OpenFileBeneath(tree.root(), "fifo", &r).code(), EINVAL);
}

INSTANTIATE_TEST_SUITE_P(Resolve, PosixBeneathTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Openat2" : "Walk"; });

TEST(PosixFileSystemTest, EmbeddedNulIsRefusedNotCut) {
  TestTree tree;
  tree.Add({"a=1"});
  auto fs = NewPosixFileSystem();
  const std::string cut("a\0b", 3);
  EXPECT_EQ(fs->Remove(tree.Path(cut)).code(), EINVAL);
  EXPECT_EQ(fs->Rename(tree.Path(cut), tree.Path("c")).code(), EINVAL);
  EXPECT_EQ(fs->RemoveBeneath(tree.root(), cut).code(), EINVAL);
  EXPECT_EQ(tree.Snapshot(), Sorted({"a=1"}));
}

}  // namespace
}  // namespace rnmap
