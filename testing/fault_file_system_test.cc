// Tests of the fault-injecting file system: injected errors arrive with their
// errno, operation and path, the wrapped file system is not touched by an
// injected call, and the log keeps the order of calls.
#include "testing/fault_file_system.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "record/record_name.h"
#include "testing/test_tree.h"

namespace rnmap {
namespace {

using Lines = std::vector<std::string>;

// Builds a rule field by field on a value-initialized FaultRule, so a field not set here starts at
// zero or empty. By default the first matching call fails: nth 2 picks the second, and nth 0 fails
// each matching call until the rules are cleared. An empty path_contains leaves the path out of
// the match.
FaultRule Rule(FsOp op, int err, int nth = 1, std::string path_contains = "") {
  FaultRule rule{};
  rule.op = op;
  rule.err = err;
  rule.nth = nth;
  rule.path_contains = std::move(path_contains);
  return rule;
}

class FaultFileSystemTest : public ::testing::Test {
 protected:
  FaultFileSystemTest() : real_(NewPosixFileSystem()), fs_(real_.get()) {}
  std::string P(const std::string& rel) const { return tree_.Path(rel); }

  TestTree tree_;
  // Declared before fs_, which gets its raw pointer: members are built in this order and destroyed
  // in reverse, so the real file system exists for as long as its wrapper. Swapping the two would
  // hand the constructor an unset pointer.
  std::unique_ptr<FileSystem> real_;
  FaultFileSystem fs_;
};

TEST_F(FaultFileSystemTest, SecondRenameFailsWithItsErrnoAndPaths) {
  tree_.Add({"a", "c", "e", "x", "y"});
  // The count covers renames only: a to b is call 1, c to d is call 2 and fails, e to f is call 3
  // and goes through again.
  fs_.AddRule(Rule(FsOp::kRename, EACCES, 2));

  EXPECT_TRUE(fs_.Rename(P("a"), P("b")).ok());
  Status s = fs_.Rename(P("c"), P("d"));
  EXPECT_EQ(s.code(), EACCES);
  EXPECT_EQ(s.op(), "rename");
  EXPECT_EQ(s.path(), P("c"));
  EXPECT_EQ(s.path2(), P("d"));
  EXPECT_EQ(s.ToString(), "rename '" + P("c") + "' -> '" + P("d") + "': Permission denied");
  EXPECT_TRUE(fs_.Rename(P("e"), P("f")).ok()) << "only the 2nd call fails";
  // A real failure is logged the same way.
  EXPECT_TRUE(fs_.Rename(P("x"), P("y")).IsExists());

  // Add gives each file its own name as data, so the data tells where a file came from: b=a is the
  // moved a, and c=c never moved. x=x and y=y show that a rename onto a taken name replaces
  // nothing.
  EXPECT_EQ(tree_.Snapshot(), (Lines{"b=a", "c=c", "f=e", "x=x", "y=y"}))
      << "the injected call never reached the file system";
  EXPECT_EQ(fs_.log(), (Lines{"rename " + P("a") + " -> " + P("b"),
                              "rename " + P("c") + " -> " + P("d") + " !EACCES",
                              "rename " + P("e") + " -> " + P("f"),
                              "rename " + P("x") + " -> " + P("y") + " !EEXIST"}));
}

TEST_F(FaultFileSystemTest, FullDiskOnAppendWritesNothing) {
  fs_.AddRule(Rule(FsOp::kAppend, ENOSPC, 2));
  fs_.AddRule(Rule(FsOp::kTruncate, EIO, 1));
  std::unique_ptr<WritableFile> file;
  // An ASSERT, because file is dereferenced right after and would be null if the create had
  // failed.
  ASSERT_TRUE(fs_.CreateNewFileBeneath(tree_.root(), "info", &file).ok());
  EXPECT_TRUE(file->Append("A\tB\r\n").ok());
  Status s = file->Append("C\tD\r\n");
  EXPECT_EQ(s.code(), ENOSPC);
  EXPECT_EQ(s.path(), P("info"));
  // The first line is 5 bytes (A, TAB, B, CR, LF); the refused second one adds nothing to the
  // size.
  EXPECT_EQ(file->Size(), 5u);
  EXPECT_EQ(file->Truncate(0).code(), EIO);
  // Append call 3, past the rule's count of 2. As the truncate was refused too, this line lands
  // straight after the first one.
  EXPECT_TRUE(file->Append("E\tF\r\n").ok());
  EXPECT_TRUE(file->Close().ok());

  EXPECT_EQ(tree_.Read("info"), "A\tB\r\nE\tF\r\n");
  EXPECT_EQ(fs_.log(), (Lines{"create " + P("info"), "append " + P("info") + ": A\tB\r\n",
                              "append " + P("info") + ": C\tD\r\n !ENOSPC",
                              "truncate " + P("info") + " 0 !EIO",
                              "append " + P("info") + ": E\tF\r\n", "close " + P("info")}));
  // Failed calls are logged as well, so the refused append counts among the three.
  EXPECT_EQ(fs_.LogOf("append").size(), 3u);
}

TEST_F(FaultFileSystemTest, RulesMatchByPathAndEveryCall) {
  tree_.Add({"keep1", "other", "keep2"});
  fs_.AddRule(Rule(FsOp::kRemove, EROFS, 0, "keep"));
  EXPECT_EQ(fs_.Remove(P("keep1")).code(), EROFS);
  EXPECT_TRUE(fs_.Remove(P("other")).ok());
  EXPECT_EQ(fs_.Remove(P("keep2")).code(), EROFS);
  EXPECT_EQ(tree_.Snapshot(), (Lines{"keep1=keep1", "keep2=keep2"}));

  // Drops the rules but keeps the log, so the list below still starts with the calls made under
  // the rule.
  fs_.ClearRules();
  EXPECT_TRUE(fs_.Remove(P("keep1")).ok());
  EXPECT_EQ(fs_.LogOf("remove"),
            (Lines{"remove " + P("keep1") + " !EROFS", "remove " + P("other"),
                   "remove " + P("keep2") + " !EROFS", "remove " + P("keep1")}));
}

TEST_F(FaultFileSystemTest, ListingEndsWithInjectedError) {
  tree_.Add({"only"});
  fs_.AddRule(Rule(FsOp::kListNext, EIO, 2));
  std::unique_ptr<DirHandle> dir;
  ASSERT_TRUE(fs_.OpenDir(tree_.root(), &dir).ok());
  FindData data;
  Status error;
  ASSERT_TRUE(dir->Next(&data, &error));
  EXPECT_TRUE(error.ok());
  // Next returns false both at the end of a listing and on an error; only the status tells them
  // apart, so a caller has to check it after the loop.
  EXPECT_FALSE(dir->Next(&data, &error));
  EXPECT_EQ(error.code(), EIO);
  EXPECT_EQ(error.path(), tree_.root());
  EXPECT_FALSE(dir->Next(&data, &error)) << "the listing stays ended";
  // The third call is past the rule's count, so it ends normally and has to overwrite the EIO left
  // in error by the call before.
  EXPECT_TRUE(error.ok());
  EXPECT_EQ(fs_.LogOf("next")[1], "next " + tree_.root() + " !EIO");
}

// Each operation can be made to fail; the error names the real operation and
// path (base + "/" + rel for Beneath calls) and nothing reaches the disk.
TEST_F(FaultFileSystemTest, EveryOperationCanFail) {
  tree_.Add({"d/", "d/f=1"});
  const std::string base = tree_.root();
  struct Case {
    const char* name;
    FsOp op;
    // The operation as the Status names it: a Beneath call reports the same word as its plain
    // form, such as "rename".
    const char* status_op;
    std::string path;
    std::function<Status(FileSystem*)> call;
  };
  // Output arguments for the lambdas below, which capture them by reference; they must be declared
  // before the table and outlive the loop. Their contents are not checked, since the calls are
  // meant to fail.
  std::string text;
  FileStatus st;
  std::unique_ptr<DirHandle> dir;
  std::unique_ptr<WritableFile> file;
  const Case cases[] = {
      {"opendir", FsOp::kOpenDir, "opendir", P("d"),
       [&](FileSystem* fs) { return fs->OpenDir(P("d"), &dir); }},
      {"opendir beneath", FsOp::kOpenDir, "opendir", P("d"),
       [&](FileSystem* fs) { return fs->OpenDirBeneath(base, "d", &dir); }},
      {"rename beneath", FsOp::kRename, "rename", P("d/f"),
       [&](FileSystem* fs) { return fs->RenameBeneath(base, "d/f", "d/g"); }},
      {"remove beneath", FsOp::kRemove, "remove", P("d/f"),
       [&](FileSystem* fs) { return fs->RemoveBeneath(base, "d/f"); }},
      {"stat", FsOp::kGetStatus, "stat", P("d/f"),
       [&](FileSystem* fs) { return fs->GetStatus(P("d/f"), &st); }},
      {"stat beneath", FsOp::kGetStatus, "stat", P("d/f"),
       [&](FileSystem* fs) { return fs->GetStatusBeneath(base, "d/f", &st); }},
      {"chmod", FsOp::kSetMode, "chmod", P("d/f"),
       [&](FileSystem* fs) { return fs->SetMode(P("d/f"), 0); }},
      {"chmod beneath", FsOp::kSetMode, "chmod", P("d/f"),
       [&](FileSystem* fs) { return fs->SetModeBeneath(base, "d/f", 0, nullptr); }},
      {"create", FsOp::kCreateFile, "create", P("d/new"),
       [&](FileSystem* fs) { return fs->NewWritableFile(P("d/new"), &file); }},
      {"create beneath", FsOp::kCreateFile, "create", P("d/new"),
       [&](FileSystem* fs) { return fs->CreateNewFileBeneath(base, "d/new", &file); }},
      {"read", FsOp::kReadFile, "read", P("d/f"),
       [&](FileSystem* fs) { return fs->ReadFile(P("d/f"), kMaxRecordSize, &text); }},
      {"read beneath", FsOp::kReadFile, "read", P("d/f"),
       [&](FileSystem* fs) { return fs->ReadFileBeneath(base, "d/f", kMaxRecordSize, &text, nullptr); }},
  };
  // One snapshot serves all the cases, because none of them may change the tree.
  const Lines before = tree_.Snapshot();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cases can share an operation, as the two opendir ones do, and each expects its first call to
    // fail. The old rule and log must go first, or the count and the log size would carry over.
    fs_.ClearRules();
    fs_.ClearLog();
    fs_.AddRule(Rule(c.op, EACCES));
    Status s = c.call(&fs_);
    EXPECT_EQ(s.code(), EACCES);
    EXPECT_EQ(s.op(), c.status_op);
    EXPECT_EQ(s.path(), c.path);
    // Exactly one entry also shows that a Beneath call is not logged a second time as a plain one.
    // It is an ASSERT because entry 0 is read next.
    ASSERT_EQ(fs_.log().size(), 1u);
    // " !EACCES" is 8 characters long, so finding it at size - 8 means the entry ends with it.
    EXPECT_EQ(fs_.log()[0].rfind(" !EACCES"), fs_.log()[0].size() - 8) << fs_.log()[0];
    EXPECT_NE(fs_.log()[0].find(c.path), std::string::npos) << fs_.log()[0];
    EXPECT_EQ(tree_.Snapshot(), before);
    // The snapshot holds names and data but no modes, so a chmod that got through would go
    // unnoticed there. Both chmod cases ask for mode 0, which would clear this bit.
    EXPECT_EQ(std::filesystem::status(P("d/f")).permissions() & std::filesystem::perms::owner_read,
              std::filesystem::perms::owner_read);
  }
}

}  // namespace
}  // namespace rnmap
