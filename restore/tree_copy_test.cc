// Tests of the copy a restore into a copy makes: a directory copied whole
// with its times and the umask's modes, entries met before their directory,
// a full destination stopping the copy without half a file, and the last
// pass that converts the names no record covered.
#include "restore/tree_copy.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "testing/fault_file_system.h"
#include "testing/report_matchers.h"
#include "testing/test_tree.h"

namespace rnmap {
namespace {

using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;
using ::testing::IsEmpty;

class Reporter : public CopyReporter {
 public:
  void OnCopyFailure(const Report& report) override { failures.push_back(report); }
  void OnCopyWarning(const Report& report) override { warnings.push_back(report); }
  std::vector<Report> failures, warnings;
};

TreeEntry Entry(const std::string& rel, TreeEntry::Type type, const std::string& hardlink = "") {
  TreeEntry e;
  e.rel = rel;
  e.type = type;
  e.hardlink = hardlink;
  return e;
}

struct stat StatOf(const std::string& path) {
  struct stat st = {};
  lstat(path.c_str(), &st);
  return st;
}

class TreeCopyTest : public ::testing::Test {
 protected:
  TreeCopyTest() : posix_(NewPosixFileSystem()), fs_(posix_.get()) {
    oldMask_ = umask(022);
    tree_.Add({"src/", "dest/"});
  }
  ~TreeCopyTest() override { umask(oldMask_); }

  // The walk and the copy to the end, or to the failure that stops it.
  Status CopyAll(TreeCopy* copy) {
    DirectoryWalker walk(fs_, src(), true, &reporter_);
    Status s = walk.Open();
    TreeEntry e;
    ReadableFile* f;
    DirectoryWalker::Step step;
    while (s.ok() && (step = walk.Next(&e, &f)) != DirectoryWalker::Step::kEnd) {
      if (step == DirectoryWalker::Step::kEntry) s = copy->Add(e, f);
    }
    return s;
  }
  std::string src() const { return tree_.Path("src"); }
  std::string dest() const { return tree_.Path("dest"); }

  TestTree tree_;
  std::unique_ptr<FileSystem> posix_;
  FaultFileSystem fs_;
  Reporter reporter_;
  mode_t oldMask_;
};

TEST_F(TreeCopyTest, DirectoryCopiedWholeWithTimesAndTheUsersModes) {
  tree_.Add({"src/d/", "src/d/e/", "src/d/e/f=data", "src/d/link@e/f", "src/run=#!", "src/empty/"});
  chmod(tree_.Path("src/run").c_str(), 0555);
  chmod(tree_.Path("src/d/e/f").c_str(), 0444);
  chmod(tree_.Path("src/d/e").c_str(), 0555);
  const struct timespec old[2] = {{1000000000, 5}, {1000000000, 5}};
  for (const char* p : {"src/d/e/f", "src/d/e", "src/empty"}) {
    utimensat(AT_FDCWD, tree_.Path(p).c_str(), old, AT_SYMLINK_NOFOLLOW);
  }

  TreeCopy copy(fs_, dest(), reporter_);
  ASSERT_TRUE(CopyAll(&copy).ok());
  // The restore would rename here; then the last pass sets the times.
  FinishCounts f = FinishCopy(fs_, dest(), copy.dirTimes(), {}, reporter_);
  EXPECT_EQ(f.failed, 0u);
  EXPECT_THAT(reporter_.failures, IsEmpty());
  chmod(tree_.Path("src/d/e").c_str(), 0755);

  std::vector<std::string> want;
  for (const std::string& e : tree_.Snapshot()) {
    if (e.rfind("src/", 0) == 0) want.push_back("dest/" + e.substr(4));
  }
  std::vector<std::string> got;
  for (const std::string& e : tree_.Snapshot()) {
    if (e.rfind("dest/", 0) == 0) got.push_back(e);
  }
  EXPECT_EQ(got, want);
  EXPECT_EQ(copy.counts().files, 2u);
  EXPECT_EQ(copy.counts().dirs, 3u);
  EXPECT_EQ(copy.counts().links, 1u);
  EXPECT_EQ(copy.counts().bytes, 6u);
  // Writable as the umask says, executable where the source was.
  EXPECT_EQ(StatOf(tree_.Path("dest/d/e/f")).st_mode & 07777, 0644u);
  EXPECT_EQ(StatOf(tree_.Path("dest/d/e")).st_mode & 07777, 0755u);
  EXPECT_EQ(StatOf(tree_.Path("dest/run")).st_mode & 07777, 0755u);
  for (const char* p : {"dest/d/e/f", "dest/d/e", "dest/empty"}) {
    SCOPED_TRACE(p);
    EXPECT_EQ(StatOf(tree_.Path(p)).st_mtim.tv_sec, 1000000000);
    EXPECT_EQ(StatOf(tree_.Path(p)).st_mtim.tv_nsec, 5);
  }
}

// An image may list a file before its directory, and a second name of a
// file before nothing else: both come out right, every directory made is
// counted once, and the second name is the same file again, its bytes
// counted once.
TEST_F(TreeCopyTest, EntriesBeforeTheirDirectoryAndHardLinks) {
  TreeCopy copy(fs_, dest(), reporter_);
  TreeEntry file = Entry("a/b/f", TreeEntry::Type::kFile);
  TestTree data;
  data.Add({"f=four"});
  std::unique_ptr<ReadableFile> r;
  ASSERT_TRUE(fs_.OpenFileBeneath(data.root(), "f", &r).ok());
  ASSERT_TRUE(copy.Add(file, r.get()).ok());
  ASSERT_TRUE(copy.Add(Entry("a", TreeEntry::Type::kDir), nullptr).ok());
  ASSERT_TRUE(copy.Add(Entry("a/g", TreeEntry::Type::kFile, "a/b/f"), nullptr).ok());
  EXPECT_THAT(reporter_.failures, IsEmpty());
  EXPECT_EQ(tree_.Read("dest/a/b/f"), "four");
  EXPECT_EQ(StatOf(tree_.Path("dest/a/g")).st_ino, StatOf(tree_.Path("dest/a/b/f")).st_ino);
  EXPECT_EQ(copy.counts().dirs, 2u);
  EXPECT_EQ(copy.counts().files, 2u);
  EXPECT_EQ(copy.counts().hardlinks, 1u);
  EXPECT_EQ(copy.counts().bytes, 4u);
  // Something already there is never written over, and is said.
  ASSERT_TRUE(fs_.OpenFileBeneath(data.root(), "f", &r).ok());
  ASSERT_TRUE(copy.Add(Entry("a/g", TreeEntry::Type::kFile), r.get()).ok());
  ASSERT_EQ(reporter_.failures.size(), 1u);
  EXPECT_EQ(reporter_.failures[0].id(), ReportId::kCopyEntryNotCopied);
  EXPECT_EQ(ReportPlace(reporter_.failures[0]), tree_.Path("dest/a/g"));
  EXPECT_EQ(ErrnoOf(reporter_.failures[0]), EEXIST);
  EXPECT_EQ(copy.counts().failed, 1u);
}

// A full destination: the file being written goes (half a file is not a
// copy), the copy stops there and says why.
TEST_F(TreeCopyTest, FullDestinationStopsTheCopyWithoutHalfAFile) {
  tree_.Add({"src/a=" + std::string(300000, 'a'), "src/b=b"});
  fs_.AddRule({.op = FsOp::kAppend, .err = ENOSPC, .nth = 2, .path_contains = "/dest/"});
  TreeCopy copy(fs_, dest(), reporter_);
  Status s = CopyAll(&copy);
  EXPECT_EQ(s.code(), ENOSPC);
  ASSERT_EQ(reporter_.failures.size(), 1u);
  EXPECT_EQ(reporter_.failures[0].id(), ReportId::kCopyEntryNotCopied);
  EXPECT_EQ(ErrnoOf(reporter_.failures[0]), ENOSPC);
  EXPECT_EQ(copy.counts().failed, 1u);
  // The file listed first may be either one; what is left is never half,
  // and the bytes of the file that went are not counted as copied.
  bool bCopied = false;
  for (const std::string& e : tree_.Snapshot()) {
    if (e.rfind("dest/", 0) == 0) {
      EXPECT_TRUE(e == "dest/" || e == "dest/b=b") << e;
      bCopied = bCopied || e == "dest/b=b";
    }
  }
  EXPECT_EQ(copy.counts().files, bCopied ? 1u : 0u);
  EXPECT_EQ(copy.counts().bytes, bCopied ? 1u : 0u);
}

// A file with several names in a directory is copied once, and its other
// names are links to that copy, also where the file system cannot make
// them and the bytes have to be copied again.
TEST_F(TreeCopyTest, HardLinksOfADirectoryStayOneFile) {
  tree_.Add({"src/a=shared", "src/D/"});
  ASSERT_EQ(link(tree_.Path("src/a").c_str(), tree_.Path("src/b").c_str()), 0);
  ASSERT_EQ(link(tree_.Path("src/a").c_str(), tree_.Path("src/D/c").c_str()), 0);
  {
    TreeCopy copy(fs_, dest(), reporter_);
    ASSERT_TRUE(CopyAll(&copy).ok());
    EXPECT_THAT(reporter_.failures, IsEmpty());
    EXPECT_EQ(StatOf(tree_.Path("dest/a")).st_nlink, 3u);
    EXPECT_EQ(StatOf(tree_.Path("dest/b")).st_ino, StatOf(tree_.Path("dest/D/c")).st_ino);
    EXPECT_EQ(copy.counts().files, 3u);
    EXPECT_EQ(copy.counts().hardlinks, 2u);
    EXPECT_EQ(copy.counts().bytes, 6u);
  }
  // No hard links where the copy goes: three files, each whole.
  TestTree other;
  other.Add({"dest/"});
  fs_.AddRule({.op = FsOp::kLink, .err = EPERM, .nth = 0});
  TreeCopy copy(fs_, other.Path("dest"), reporter_);
  ASSERT_TRUE(CopyAll(&copy).ok());
  EXPECT_THAT(reporter_.failures, IsEmpty());
  for (const char* p : {"dest/a", "dest/b", "dest/D/c"}) {
    SCOPED_TRACE(p);
    EXPECT_EQ(other.Read(p), "shared");
    EXPECT_EQ(StatOf(other.Path(p)).st_nlink, 1u);
  }
  EXPECT_EQ(copy.counts().hardlinks, 0u);
  EXPECT_EQ(copy.counts().bytes, 18u);
}

// What the copy cannot do as it should is said with its path: a time not
// set, and what was written of a file that cannot be removed again.
TEST_F(TreeCopyTest, FailuresAfterTheWriteAreSaid) {
  struct Case {
    const char* name;
    std::vector<FaultRule> rules;
    std::vector<ReportId> said;
    std::string leftInDest;  // the file's entry in the destination, or empty
  };
  const Case cases[] = {
      {"time of a file", {{FsOp::kSetTime, EPERM, 0, "/dest/"}},
       {ReportId::kFinishTimeNotSet}, "dest/f=data"},
      {"part that stays",
       {{FsOp::kAppend, EIO, 1, "/dest/"}, {FsOp::kRemove, EBUSY, 1, "/dest/"}},
       {ReportId::kCopyPartLeft, ReportId::kCopyEntryNotCopied}, "dest/f="},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestTree tree;
    tree.Add({"src/", "dest/", "src/f=data"});
    FaultFileSystem fs(posix_.get());
    for (const FaultRule& r : c.rules) fs.AddRule(r);
    Reporter reporter;
    TreeCopy copy(fs, tree.Path("dest"), reporter);
    std::unique_ptr<ReadableFile> r;
    ASSERT_TRUE(fs.OpenFileBeneath(tree.Path("src"), "f", &r).ok());
    copy.Add(Entry("f", TreeEntry::Type::kFile), r.get()).ok();
    EXPECT_EQ(Ids(reporter.failures), c.said);
    for (const Report& report : reporter.failures) {
      EXPECT_EQ(ReportPlace(report), tree.Path("dest/f"));
    }
    EXPECT_EQ(copy.counts().failed, 1u);
    std::vector<std::string> dest;
    for (const std::string& e : tree.Snapshot()) {
      if (e.rfind("dest/", 0) == 0) dest.push_back(e);
    }
    EXPECT_EQ(dest, (std::vector<std::string>{"dest/", c.leftInDest}));
  }
}

// The copy's walk is bounded only against a tree that contains itself: far
// deeper than a renamed tree may go, and said where it stops.
TEST_F(TreeCopyTest, TheWalkGoesAsDeepAsACopyMayAndSaysWhereItStops) {
  std::string rel;
  for (int i = 0; i <= kCopyWalkLevels; ++i) {
    rel += i ? "/d" : "d";
    tree_.Add({"src/" + rel + "/"});
  }
  DirectoryWalker walk(fs_, src(), false, &reporter_);
  ASSERT_TRUE(walk.Open().ok());
  TreeEntry e;
  ReadableFile* f;
  int dirs = 0;
  DirectoryWalker::Step step;
  for (int i = 0; (step = walk.Next(&e, &f)) != DirectoryWalker::Step::kEnd; ++i) {
    ASSERT_LT(i, 10 * kCopyWalkLevels) << "the walk does not end";
    if (step == DirectoryWalker::Step::kEntry && e.type == TreeEntry::Type::kDir) ++dirs;
  }
  // The top and kCopyWalkLevels - 1 directories below it are listed; the one
  // met at the last level is not entered.
  EXPECT_EQ(dirs, kCopyWalkLevels - 1);
  ASSERT_EQ(Ids(reporter_.failures), std::vector<ReportId>{ReportId::kCopyTooDeep});
  EXPECT_EQ(ReportPlace(reporter_.failures[0]), src() + "/" + rel.substr(0, 2 * kCopyWalkLevels - 1));
  EXPECT_EQ(reporter_.failures[0].As<report::CopyTooDeep>().levels,
            static_cast<uint64_t>(kCopyWalkLevels));
}

// The last pass: names the restore did not give are converted to today's
// page when they read cleanly in the records' page; a name that does not,
// or whose converted form is taken, stays as it is and is said; what the
// restore named, and records, are left alone.
TEST_F(TreeCopyTest, FinishConvertsTheNamesNoRecordCovered) {
  const std::string nikki = "\x93\xFA\x8B\x4C";  // 日記 in Shift-JIS
  tree_.Add({"dest/" + nikki + "/", "dest/" + nikki + "/\x83\x81\x83\x82.txt=memo",
             "dest/\x93\xFA\x96\x7B.txt=restored", "dest/bad\xA0=bad", "dest/taken\x93\xFA=x",
             "dest/taken日=y", "dest/___RNMAP.INF=r", "dest/plain.txt=p"});
  std::unordered_set<ino_t> restored = {StatOf(tree_.Path("dest/\x93\xFA\x96\x7B.txt")).st_ino,
                                        StatOf(tree_.Path("dest/taken日")).st_ino};
  FinishOptions o;
  o.recodeTo = CodePage(CodePage::Kind::kUtf8);
  o.namesFrom = CodePage(CodePage::Kind::kShiftJis);
  o.restored = &restored;
  FinishCounts f = FinishCopy(fs_, dest(), {}, o, reporter_);
  EXPECT_EQ(f.uncovered, 5u);
  EXPECT_EQ(f.recoded, 2u);
  EXPECT_EQ(f.notRecoded, 2u);
  std::vector<std::string> dest;
  for (const std::string& e : tree_.Snapshot()) {
    if (e.rfind("dest/", 0) == 0) dest.push_back(e);
  }
  EXPECT_THAT(dest, ElementsAre("dest/", "dest/___RNMAP.INF=r", "dest/bad\xA0=bad",
                                "dest/plain.txt=p", "dest/taken\x93\xFA=x", "dest/taken日=y",
                                "dest/\x93\xFA\x96\x7B.txt=restored", "dest/日記/",
                                "dest/日記/メモ.txt=memo"));
  EXPECT_THAT(Ids(reporter_.failures),
              UnorderedElementsAre(ReportId::kFinishNameNotOfPage,
                                   ReportId::kFinishConvertedNameTaken));
}

// A directory of the copy whose listing fails keeps the names and the time
// the listing did not reach, and is said; one that broke off after its
// names gets both; the rest of the copy goes on either way.
TEST_F(TreeCopyTest, FinishGoesOnPastListingsThatFail) {
  const std::string memo = "\x83\x81\x83\x82.txt";  // メモ.txt in Shift-JIS
  struct Case {
    const char* name;
    FaultRule rule;
    bool reached;  // the name inside converted, the time set
  } cases[] = {
      {"not opened", {FsOp::kOpenDir, EACCES, 1, "/sub"}, false},
      {"broke off at once", {FsOp::kListNext, EIO, 1, "/sub"}, false},
      // ".", ".." and the name come first.
      {"broke off after its names", {FsOp::kListNext, EIO, 4, "/sub"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string d = std::string("dest ") + c.name;
    tree_.Add(
        {d + "/", d + "/sub/", d + "/sub/" + memo + "=m", d + "/ok/", d + "/ok/" + memo + "=m"});
    const FileTime old{1000000000, 0};
    std::vector<TreeCopy::DirTime> times;
    for (const char* dir : {"/sub", "/ok"}) {
      times.push_back({StatOf(tree_.Path(d + dir)).st_ino, old});
    }
    FinishOptions o;
    o.recodeTo = CodePage(CodePage::Kind::kUtf8);
    o.namesFrom = CodePage(CodePage::Kind::kShiftJis);
    fs_.ClearRules();
    fs_.AddRule(c.rule);
    reporter_.failures.clear();
    FinishCounts f = FinishCopy(fs_, tree_.Path(d), times, o, reporter_);
    EXPECT_EQ(f.failed, 1u);
    EXPECT_EQ(f.recoded, c.reached ? 2u : 1u);
    ASSERT_THAT(reporter_.failures,
                ElementsAre(IsReport(ReportId::kFinishCannotList, tree_.Path(d + "/sub"))));
    EXPECT_EQ(StatusOf(reporter_.failures[0]).code(), c.rule.err);
    EXPECT_TRUE(std::filesystem::exists(tree_.Path(d + "/ok/メモ.txt")));
    EXPECT_EQ(StatOf(tree_.Path(d + "/ok")).st_mtime, old.sec);
    EXPECT_EQ(std::filesystem::exists(tree_.Path(d + "/sub/メモ.txt")), c.reached);
    EXPECT_EQ(StatOf(tree_.Path(d + "/sub")).st_mtime == old.sec, c.reached);
  }
}

// A name already of the page asked for is never converted again, though it
// also reads whole in the records' page (UTF-8 "日本" reads as Shift-JIS).
TEST_F(TreeCopyTest, FinishLeavesNamesAlreadyOfThePageAskedFor) {
  tree_.Add({"dest/日本.txt=both", "dest/→.txt=utf8"});
  FinishOptions o;
  o.recodeTo = CodePage(CodePage::Kind::kUtf8);
  o.namesFrom = CodePage(CodePage::Kind::kShiftJis);
  FinishCounts f = FinishCopy(fs_, dest(), {}, o, reporter_);
  EXPECT_EQ(f.recoded, 0u);
  EXPECT_EQ(f.notRecoded, 0u);
  std::vector<std::string> dest;
  for (const std::string& e : tree_.Snapshot()) {
    if (e.rfind("dest/", 0) == 0) dest.push_back(e);
  }
  EXPECT_THAT(dest, ElementsAre("dest/", "dest/→.txt=utf8", "dest/日本.txt=both"));
  EXPECT_THAT(reporter_.failures, IsEmpty());
}

}  // namespace
}  // namespace rnmap
