// Faults during a replacement or a restore, injected through FaultFileSystem
// and made for real (a directory without write permission, with the CLI run
// as an unprivileged user). Each must be reported naming the path and the
// reason, end with the right result, and leave a tree that a restore returns
// to the original.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "naming/names.h"
#include "testing/fault_file_system.h"
#include "testing/report_matchers.h"
#include "platform/file_system.h"
#include "tests/engine_runner.h"
#include "tests/run_process.h"
#include "tests/tree_fixture.h"

namespace rnmap::robust {
namespace {

namespace fs = std::filesystem;

// A small fixed tree, so that a rule can aim at a known name.
//   T/LongFileName1.txt  T/LongDirName/LongFileName2.txt  T/LongDirName/Deeper/LongFileName3.txt
//   T/short.txt  T/Another Long Name.txt
void MakeTree(const std::string& t) {
  fs::create_directories(t + "/LongDirName/Deeper");
  for (const char* f :
       {"LongFileName1.txt", "LongDirName/LongFileName2.txt",
        "LongDirName/Deeper/LongFileName3.txt", "short.txt", "Another Long Name.txt"}) {
    std::ofstream(t + "/" + f) << "contents of " << f;
  }
}

ReplaceOptions Replace(bool perDir) {
  ReplaceOptions o;
  o.m_nMode = MODE_ISO9660;
  o.m_bSubdirs = 1;
  o.m_bPerDirInfo = perDir;
  o.m_bKeepFullName = 1;
  o.codepage = *CodePage::FromName("932");
  return o;
}

RestoreOptions Restore(bool deleteInfo = false) {
  RestoreOptions o;
  o.m_bSubdirs = 1;
  o.m_bDeleteInfo = deleteInfo;
  o.codepage = *CodePage::FromName("932");
  return o;
}

// Whether a report names `what` (or a path within it): in its own fields or
// in the failed call's.
bool Mentions(const std::vector<Report>& reports, const std::string& what) {
  for (const Report& r : reports) {
    for (const std::string& name : NamesIn(r)) {
      if (name.find(what) != std::string::npos) return true;
    }
  }
  return false;
}

// Whether a report gives `err` as its reason: the errno of the call that
// failed, or of a record line that could not be taken back after it; a name
// that is taken may also be reported as a kind of its own.
bool MentionsReason(const std::vector<Report>& reports, int err) {
  for (const Report& r : reports) {
    if (ErrnoOf(r) == err) return true;
    const uint64_t takeBack =
        r.Is<report::RenameLineStays>()     ? r.As<report::RenameLineStays>().take_back_errno
        : r.Is<report::RecordWriteFailed>() ? r.As<report::RecordWriteFailed>().take_back_errno
                                            : 0;
    if (takeBack == static_cast<uint64_t>(err)) return true;
    if (err == EEXIST &&
        r.IsOneOf<report::OldNameTaken, report::ConvertedNameTaken, report::NewNameTaken>()) {
      return true;
    }
  }
  return false;
}

// True when the rule really made a call fail: a case whose fault never fires
// would prove nothing.
bool Fired(const FaultFileSystem& f, int err) {
  std::string mark = std::string(" !") + strerrorname_np(err);
  for (const std::string& line : f.log()) {
    if (line.find(mark) != std::string::npos) return true;
  }
  return false;
}

struct ReplaceFault {
  const char* name;
  FaultRule rule;
  bool stops;           // the run cannot go on after it
  bool nothingRenamed;  // the replacement must not rename anything at all
};

TEST(Faults, DuringReplacement) {
  const ReplaceFault kCases[] = {
      {"rename refused, exists", {FsOp::kRename, EEXIST, 2, ""}, false, false},
      {"rename refused, no permission", {FsOp::kRename, EACCES, 1, ""}, false, false},
      {"rename across devices", {FsOp::kRename, EXDEV, 3, ""}, false, false},
      {"new name too long", {FsOp::kRename, ENAMETOOLONG, 2, ""}, false, false},
      {"directory rename refused", {FsOp::kRename, EACCES, 1, "LongDirName"}, false, false},
      {"every rename refused", {FsOp::kRename, EROFS, 0, ""}, false, true},
      {"line write, disk full", {FsOp::kAppend, ENOSPC, 3, ""}, true, false},
      {"line write, I/O error", {FsOp::kAppend, EIO, 1, ""}, true, true},
      {"line taken back fails after a refused rename", {FsOp::kTruncate, EIO, 1, ""}, true, false},
      {"top info file cannot be created", {FsOp::kCreateFile, EACCES, 1, ""}, true, true},
      {"listing refused", {FsOp::kOpenDir, EACCES, 1, "Deeper"}, false, false},
      {"listing fails midway", {FsOp::kListNext, EIO, 2, "LongDirName"}, false, false},
  };
  int injected = 0;
  for (bool perDir : {false, true}) {
    for (const ReplaceFault& c : kCases) {
      SCOPED_TRACE(std::string(c.name) + (perDir ? ", per-dir-info" : ", one-file"));
      TempDir dir;
      std::string t = dir.Sub("T");
      MakeTree(t);
      Snapshot before = TakeSnapshot(t);
      std::unique_ptr<FileSystem> posix = NewPosixFileSystem();
      FaultFileSystem faulty(posix.get());
      faulty.AddRule(c.rule);
      // A refused rename whose line then cannot be taken back.
      if (c.rule.op == FsOp::kTruncate) faulty.AddRule({FsOp::kRename, EEXIST, 1, ""});
      ReplaceOutcome r = RunReplace(faulty, t, Replace(perDir));
      ASSERT_TRUE(Fired(faulty, c.rule.err)) << "the fault never fired";
      ++injected;

      std::vector<Report> all = r.failures;
      all.insert(all.end(), r.warnings.begin(), r.warnings.end());
      all.insert(all.end(), r.blocked.begin(), r.blocked.end());
      EXPECT_TRUE(MentionsReason(all, c.rule.err)) << "reason not reported\n" << r.Reports();
      EXPECT_TRUE(Mentions(all, t)) << "no path named\n" << r.Reports();
      if (c.rule.op != FsOp::kOpenDir && c.rule.op != FsOp::kListNext) {
        EXPECT_TRUE(!r.failures.empty() || !r.blocked.empty()) << r.Reports();
      }
      if (c.stops) {
        EXPECT_TRUE(r.stoppedOnError || !r.started) << r.Reports();
      }
      if (c.nothingRenamed) {
        EXPECT_EQ(r.counts.renamed, 0u);
        EXPECT_EQ(DiffSnapshots(before, TakeSnapshot(t)), "");
      }

      // Whatever happened, a restore without the fault gives the original back.
      // (A replacement that could not write its record renamed nothing, and
      // the restore finds nothing to read.)
      RestoreOutcome back = RunRestore(*posix, t, Restore());
      if (r.counts.renamed == 0 && back.counts.infoFilesRead == 0) {
        EXPECT_THAT(back.failures, ::testing::ElementsAre(IsReport(ReportId::kNoRecord, t)));
      } else {
        EXPECT_TRUE(back.failures.empty()) << back.Reports();
      }
      ASSERT_EQ(DiffSnapshots(before, TakeSnapshot(t)), "") << r.Reports() << back.Reports();
    }
  }
  RecordProperty("replace_faults_injected", injected);
}

// A file vanishes between the search and the replacement, and another object
// takes a planned new name: both reported, nothing else disturbed.
TEST(Faults, TreeChangesBetweenSearchAndReplacement) {
  for (bool perDir : {false, true}) {
    SCOPED_TRACE(perDir ? "per-dir-info" : "one-file");
    TempDir dir;
    std::string t = dir.Sub("T");
    MakeTree(t);
    std::unique_ptr<FileSystem> posix = NewPosixFileSystem();
    ReplaceOutcome r;
    CollectReplace sink(&r);
    CReplaceEngine engine(*posix, sink);
    engine.BeginScan(t, Replace(perDir));
    while (engine.ScanStep() != 0) {
    }
    engine.EndScan();
    fs::remove(t + "/LongFileName1.txt");
    // The planned new name of "Another Long Name.txt", whatever its number.
    std::string taken;
    for (POSITION p = engine.plan().GetHeadPosition(); p != kNoPos;) {
      const CRenameEntry& e = engine.plan().GetNext(p);
      if (e.m_strOld.find("Another Long Name") != std::string_view::npos) taken = e.m_strNew;
    }
    ASSERT_FALSE(taken.empty());
    std::ofstream(taken) << "squatter";
    Snapshot changed = TakeSnapshot(t);

    ASSERT_TRUE(engine.BeginExecute());
    while (engine.ExecuteStep() != 0) {
    }
    engine.EndExecute();
    EXPECT_TRUE(Mentions(r.failures, t + "/LongFileName1.txt")) << r.Reports();
    EXPECT_TRUE(Mentions(r.failures, taken)) << r.Reports();
    EXPECT_EQ(engine.counts().failed, 2u);
    EXPECT_EQ(TakeSnapshot(t)[taken.substr(t.size() + 1)].data, "squatter");

    RestoreOutcome back = RunRestore(*posix, t, Restore());
    EXPECT_TRUE(back.failures.empty()) << back.Reports();
    EXPECT_EQ(DiffSnapshots(changed, TakeSnapshot(t)), "") << r.Reports() << back.Reports();
  }
}

// A directory the search entered, swapped during the run for a link to a
// directory outside the tree: nothing out there is renamed or written, the
// failure is reported, and the run ends as not complete.
TEST(Faults, DirectorySwappedForALinkDuringTheRun) {
  for (bool perDir : {false, true}) {
    SCOPED_TRACE(perDir ? "per-dir-info" : "one-file");
    TempDir dir;
    std::string t = dir.Sub("T");
    MakeTree(t);
    // Outside: a directory holding the same names as the one swapped.
    std::string outside = dir.Sub("outside");
    fs::create_directories(outside + "/Deeper");
    for (const char* f : {"LongFileName2.txt", "Deeper/LongFileName3.txt"}) {
      std::ofstream(outside + "/" + f) << "outside " << f;
    }
    Snapshot outsideBefore = TakeSnapshot(outside, true);

    std::unique_ptr<FileSystem> posix = NewPosixFileSystem();
    ReplaceOutcome r;
    CollectReplace sink(&r);
    CReplaceEngine engine(*posix, sink);
    engine.BeginScan(t, Replace(perDir));
    while (engine.ScanStep() != 0) {
    }
    engine.EndScan();
    ASSERT_TRUE(engine.BeginExecute());
    // "Another Long Name.txt" comes first in name order, LongDirName later.
    while (engine.counts().renamed == 0 && engine.ExecuteStep() != 0) {
    }
    ASSERT_EQ(engine.counts().renamed, 1u);
    ASSERT_TRUE(fs::exists(t + "/LongDirName/LongFileName2.txt")) << "already processed";
    fs::rename(t + "/LongDirName", dir.Sub("moved away"));
    fs::create_directory_symlink(outside, t + "/LongDirName");
    while (engine.ExecuteStep() != 0) {
    }
    engine.EndExecute();

    EXPECT_EQ(DiffSnapshots(outsideBefore, TakeSnapshot(outside, true)), "") << r.Reports();
    EXPECT_TRUE(Mentions(r.failures, t + "/LongDirName")) << r.Reports();
    EXPECT_GT(engine.counts().failed, 0u) << "the run would end with exit 0";
    EXPECT_TRUE(fs::is_symlink(t + "/LongDirName")) << "the link itself was renamed";
  }
}

struct RestoreFault {
  const char* name;
  FaultRule rule;
  bool deleteInfo;
};

TEST(Faults, DuringRestore) {
  const RestoreFault kCases[] = {
      {"rename refused", {FsOp::kRename, EACCES, 2, ""}, true},
      {"rename refused, exists", {FsOp::kRename, EEXIST, 1, "___0000"}, false},
      {"directory rename refused", {FsOp::kRename, EPERM, 1, "___0000"}, true},
      {"info file unreadable", {FsOp::kReadFile, EIO, 1, "___RNMAP"}, true},
      {"info file cannot be deleted", {FsOp::kRemove, EACCES, 1, ""}, true},
      {"listing refused", {FsOp::kOpenDir, EACCES, 2, ""}, true},
      {"listing fails midway", {FsOp::kListNext, EIO, 3, ""}, false},
      {"top listing refused", {FsOp::kOpenDir, EIO, 1, ""}, false},
  };
  int injected = 0;
  for (bool perDir : {false, true}) {
    for (const RestoreFault& c : kCases) {
      SCOPED_TRACE(std::string(c.name) + (perDir ? ", per-dir-info" : ", one-file"));
      TempDir dir;
      std::string t = dir.Sub("T");
      MakeTree(t);
      Snapshot before = TakeSnapshot(t);
      std::unique_ptr<FileSystem> posix = NewPosixFileSystem();
      ReplaceOutcome r = RunReplace(*posix, t, Replace(perDir));
      ASSERT_TRUE(r.failures.empty()) << r.Reports();

      FaultFileSystem faulty(posix.get());
      faulty.AddRule(c.rule);
      RestoreOutcome first = RunRestore(faulty, t, Restore(c.deleteInfo));
      ASSERT_TRUE(Fired(faulty, c.rule.err)) << "the fault never fired";
      ++injected;
      std::vector<Report> all = first.failures;
      all.insert(all.end(), first.warnings.begin(), first.warnings.end());
      EXPECT_TRUE(MentionsReason(all, c.rule.err)) << "reason not reported\n" << first.Reports();
      EXPECT_TRUE(Mentions(all, t)) << first.Reports();

      // The record survives what the fault left undone: the next run finishes.
      RestoreOutcome second = RunRestore(*posix, t, Restore(c.deleteInfo));
      EXPECT_TRUE(second.failures.empty()) << second.Reports();
      ASSERT_EQ(DiffSnapshots(before, TakeSnapshot(t)), "") << first.Reports() << second.Reports();
    }
  }
  RecordProperty("restore_faults_injected", injected);
}

// Real refusals: the CLI run as an unprivileged user on a tree it owns, one
// directory of which has no write permission.
TEST(Faults, DirectoryWithoutWritePermission) {
  if (!HaveProgram("setpriv")) GTEST_SKIP() << "setpriv not installed";
  for (bool perDir : {false, true}) {
    SCOPED_TRACE(perDir ? "per-dir-info" : "one-file");
    TempDir dir;
    std::string t = dir.Sub("T");
    MakeTree(t);
    ChownTree(t, kNobody, kNobody);
    fs::permissions(t + "/LongDirName/Deeper", fs::perms(0555), fs::perm_options::replace);
    Snapshot before = TakeSnapshot(t);

    std::vector<std::string> argv = {RnmapPath(), "--codepage", "932",
                                     "replace",   "-r",         "--keep-full-name"};
    if (perDir) argv.push_back("--per-dir-info");
    argv.push_back(t);
    RunResult r = RunProgram(argv, {.env = {}, .unprivileged = true});
    EXPECT_EQ(r.exitCode, 1) << Describe(argv, r);
    EXPECT_NE(r.err.find("Permission denied"), std::string::npos) << Describe(argv, r);
    EXPECT_NE(r.err.find(t + "/LongDirName/Deeper"), std::string::npos) << Describe(argv, r);
    // Everything outside the refusing directory was replaced.
    EXPECT_FALSE(fs::exists(t + "/LongFileName1.txt"));

    std::vector<std::string> restore = {RnmapPath(), "--codepage", "932", "restore", "-r", t};
    RunResult back = RunProgram(restore, {.env = {}, .unprivileged = true});
    EXPECT_EQ(back.exitCode, 0) << Describe(restore, back);
    ASSERT_EQ(DiffSnapshots(before, TakeSnapshot(t)), "")
        << Describe(argv, r) << Describe(restore, back);
  }

  // A target directory in which the info file cannot be made: nothing starts.
  TempDir dir;
  std::string t = dir.Sub("T");
  MakeTree(t);
  ChownTree(t, kNobody, kNobody);
  fs::permissions(t, fs::perms(0555), fs::perm_options::replace);
  Snapshot before = TakeSnapshot(t, true);
  std::vector<std::string> argv = {RnmapPath(), "replace", "-r", t};
  RunResult r = RunProgram(argv, {.env = {}, .unprivileged = true});
  EXPECT_EQ(r.exitCode, 2) << Describe(argv, r);
  EXPECT_NE(r.err.find("Permission denied"), std::string::npos) << Describe(argv, r);
  EXPECT_EQ(DiffSnapshots(before, TakeSnapshot(t, true)), "");
}

// Directories the restoring user cannot look into (no read, or no search
// permission) and paths longer than the system takes. Below a record made
// for the whole tree none of them can hold a record, so a restore that gave
// every name back is complete: exit 0, no failure about an info file. With
// a record per directory one could lie there, and that is said (exit 1).
TEST(Faults, DirectoriesTheRestoreCannotLookInto) {
  if (!HaveProgram("setpriv")) GTEST_SKIP() << "setpriv not installed";
  for (bool perDir : {false, true}) {
    SCOPED_TRACE(perDir ? "per-dir-info" : "one-file");
    TempDir dir;
    std::string t = dir.Sub("T");
    // Names with a 932 character whose second byte is a lower-case letter,
    // replaced under the dbcs-trail rule.
    fs::create_directories(t + "/sub");
    std::ofstream(t +
                  "/\x83"
                  "a top.txt")
        << "top";
    std::ofstream(t +
                  "/sub/\x83"
                  "b.txt")
        << "sub";
    for (const char* closed : {"no-read", "no-search"}) {
      fs::create_directory(t + "/" + closed);
      std::ofstream(t + "/" + closed + "/inside.txt") << closed;
    }
    ChownTree(t, kNobody, kNobody);
    fs::permissions(t + "/no-read", fs::perms(0300), fs::perm_options::replace);
    fs::permissions(t + "/no-search", fs::perms(0600), fs::perm_options::replace);
    Snapshot before = TakeSnapshot(t);

    std::vector<std::string> argv = {RnmapPath(), "--codepage", "932", "replace",
                                     "--mode",    "dbcs-trail", "-r"};
    if (perDir) argv.push_back("--per-dir-info");
    argv.push_back(t);
    RunResult r = RunProgram(argv);
    ASSERT_FALSE(fs::exists(t + "/sub/\x83"
                                "b.txt"))
        << Describe(argv, r);
    // 17 levels of 250-byte names, added after the replacement: deeper than a
    // path the system takes (made one level at a time, removed before the
    // tree is compared).
    int at = open(t.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int i = 0; i < 18 && at >= 0; ++i) {
      const std::string name = i == 0 ? "deep" : std::string(250, static_cast<char>('a' + i));
      ASSERT_EQ(mkdirat(at, name.c_str(), 0755), 0);
      int next = openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      close(at);
      at = next;
    }
    ASSERT_GE(at, 0);
    close(at);

    std::vector<std::string> restore = {RnmapPath(), "--codepage", "932", "restore", "-r", t};
    RunResult back = RunProgram(restore, {.env = {}, .unprivileged = true});
    RunProgram({"rm", "-rf", t + "/deep"});
    EXPECT_EQ(DiffSnapshots(before, TakeSnapshot(t)), "") << Describe(restore, back);
    EXPECT_EQ(back.exitCode, perDir ? 1 : 0) << Describe(restore, back);
    if (!perDir) {
      EXPECT_EQ(back.err.find("cannot read the info file"), std::string::npos)
          << Describe(restore, back);
    }
  }
}

// A tree copied from a read-only medium: no write permission anywhere. The
// restore, run by the owner, gives every name back and every mode as it was.
TEST(Faults, ReadOnlyCopyRestoredByItsOwner) {
  if (!HaveProgram("setpriv")) GTEST_SKIP() << "setpriv not installed";
  for (bool perDir : {false, true}) {
    for (bool deleteInfo : {false, true}) {
      SCOPED_TRACE(std::string(perDir ? "per-dir-info" : "one-file") +
                   (deleteInfo ? " delete-info" : ""));
      TempDir dir;
      std::string t = dir.Sub("T");
      fs::create_directory(t);
      GenerateTree(t, {.seed = 7100, .deepLevels = 4, .symlinks = false});
      std::vector<std::string> argv = {RnmapPath(), "--codepage", "932",
                                       "replace",   "-r",         "--keep-full-name"};
      if (perDir) argv.push_back("--per-dir-info");
      argv.push_back(t);
      Snapshot before = TakeSnapshot(t);
      RunResult r = RunProgram(argv);
      ASSERT_TRUE(ReplacedAllItCould(r)) << Describe(argv, r);
      RemoveWritePermissions(t);
      ChownTree(t, kNobody, kNobody);

      std::vector<std::string> restore = {RnmapPath(), "--codepage", "932", "restore", "-r"};
      if (deleteInfo) restore.push_back("--delete-info");
      restore.push_back(t);
      const std::string state = dir.Sub("state");
      fs::create_directory(state);
      ChownTree(state, kNobody, kNobody);
      RunResult back =
          RunProgram(restore, {.env = {"XDG_STATE_HOME=" + state}, .unprivileged = true});
      EXPECT_EQ(back.exitCode, 0) << Describe(restore, back);
      ASSERT_EQ(DiffSnapshots(WithoutWritePermissions(before), TakeSnapshot(t)), "")
          << Describe(restore, back);
      if (deleteInfo) {
        EXPECT_EQ(TakeSnapshot(t, true).size(), before.size());
      }
    }
  }
}

}  // namespace
}  // namespace rnmap::robust
