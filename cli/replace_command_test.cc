// Tests of `rnmap replace`: the built program run on temporary trees, its
// stdout, stderr and exit status.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cli/run_rnmap.h"
#include "testing/test_tree.h"

namespace rnmap {
namespace {

using cli::Result;

// Runs rnmap with `args` (already quoted for the shell), stdin closed.
Result Rnmap(const TestTree& scratch, const std::string& args) {
  return cli::Shelled("--codepage utf-8 " + args, scratch);
}

class ReplaceCommandTest : public ::testing::Test {
 protected:
  std::string Dir() const { return "'" + tree_.root() + "'"; }
  TestTree tree_;
  TestTree scratch_;  // the captured output, outside the tree
};

// Without -r the subdirectories are left as they are; those where the rule
// would have work (their own name, or anything in them) are counted once.
TEST_F(ReplaceCommandTest, SubdirectoriesLeftOutAreSaid) {
  tree_.Add({"LONGNAME1.TXT", "LONG DIRECTORY NAME/", "SUB/", "SUB/a b.txt", "EMPTY/"});
  for (const char* args : {"replace -n ", "replace "}) {
    SCOPED_TRACE(args);
    Result r = Rnmap(scratch_, std::string(args) + Dir());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("\nrnmap: 2 subdirectories not processed; use -r\n"), std::string::npos)
        << r.err;
  }
  TestTree flat;
  flat.Add({"LONGNAME1.TXT", "EMPTY/"});
  Result none = Rnmap(scratch_, "replace '" + flat.root() + "'");
  EXPECT_EQ(none.status, 0) << none.err;
  EXPECT_EQ(none.err.find("not processed"), std::string::npos) << none.err;
}

TEST_F(ReplaceCommandTest, DryRunThenRun) {
  tree_.Add({"LONGNAME1.TXT", "ok.txt", "SUBDIRECTORY/", "SUBDIRECTORY/a b.txt"});
  const std::vector<std::string> before = tree_.Snapshot();
  const std::string r = tree_.root() + "/";

  Result dry = Rnmap(scratch_, "replace -n --mode long " + Dir());
  EXPECT_EQ(dry.status, 0) << dry.err;
  EXPECT_EQ(dry.out, r + "LONGNAME1.TXT -> " + r + "___00001.TXT\n");
  EXPECT_NE(dry.err.find("dry run"), std::string::npos) << dry.err;
  EXPECT_EQ(tree_.Snapshot(), before);  // not even an info file

  Result run = Rnmap(scratch_, "replace -r " + Dir());
  EXPECT_EQ(run.status, 0) << run.err;
  // The default rule is ISO 9660; the preview comes in plan order, whatever
  // the listing order, so only the set of lines is fixed.
  EXPECT_NE(run.out.find(r + "SUBDIRECTORY/a b.txt -> " + r + "SUBDIRECTORY/___0000"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.err.find("3 renamed, 0 case records, 0 failed"), std::string::npos) << run.err;
  EXPECT_EQ(tree_.Read("ok.txt"), "ok.txt");
  EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 3);
  std::string info = tree_.Read("___RNMAP.INF");
  EXPECT_EQ(std::count(info.begin(), info.end(), '\n'), 3) << info;

  // A record is never written over: a second run refuses, -n too, in two
  // short lines, the second the command that clears the record.
  const std::vector<std::string> replaced = tree_.Snapshot();
  for (const char* args : {"replace -r ", "replace -n -r "}) {
    Result again = Rnmap(scratch_, args + Dir());
    EXPECT_EQ(again.status, 2);
    EXPECT_EQ(again.err, "rnmap: '" + r +
                             "___RNMAP.INF' is in the way: it is a file, an earlier "
                             "replacement's record or someone else's; nothing renamed\n"
                             "rnmap: to clear it, run: rnmap --codepage utf-8 restore --delete-info " +
                             tree_.root() + "\n");
  }
  EXPECT_EQ(tree_.Snapshot(), replaced);
}

// The command the refusal advises, run as printed (the program's path for
// its name).
Result RunAdvice(const TestTree& scratch, const std::string& err) {
  const std::string mark = "to clear it, run: rnmap ";
  const size_t at = err.find(mark);
  if (at == std::string::npos) return Result{};
  const size_t from = at + mark.size();
  return cli::Shelled(err.substr(from, err.find('\n', from) - from), scratch);
}

// A run that renamed nothing leaves no record, so the same command runs
// again; a record that is in the way is cleared by the command the refusal
// advises, with -r when it lies below the target.
TEST_F(ReplaceCommandTest, NothingRecordedLeavesNoRecordAndTheAdviceClearsTheWay) {
  tree_.Add({"clean/", "clean/OK.TXT", "clean/SUB/", "clean/SUB/FINE.TXT"});
  const std::string clean = "'" + tree_.Path("clean") + "'";
  for (int i = 0; i < 2; ++i) {
    Result r = Rnmap(scratch_, "replace -r " + clean);
    EXPECT_EQ(r.status, 0) << r.err;
  }
  EXPECT_EQ(tree_.Snapshot(), (std::vector<std::string>{"clean/", "clean/OK.TXT=clean/OK.TXT",
                                                         "clean/SUB/",
                                                         "clean/SUB/FINE.TXT=clean/SUB/FINE.TXT"}));

  struct Case {
    const char* name;
    const char* replaced;  // replaced, then restored with the record kept
    const char* flag;      // in the advice
    const char* what;
  } const kCases[] = {
      {"at the top", "P", "", "an earlier replacement's record or someone else's"},
      {"below", "P/C", "-r ", "a record below the target"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TestTree tree;
    tree.Add({"P/", "P/ALPHA LONG.txt=alpha", "P/C/", "P/C/beta long.txt=beta"});
    const std::string there = "'" + tree.Path(c.replaced) + "'";
    ASSERT_EQ(Rnmap(scratch_, "replace -r " + there).status, 0);
    ASSERT_EQ(Rnmap(scratch_, "restore -r " + there).status, 0);
    Result refused = Rnmap(scratch_, "replace -r '" + tree.Path("P") + "'");
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.err, "rnmap: '" + tree.Path(c.replaced) +
                               "/___RNMAP.INF' is in the way: it is a file, " + c.what +
                               "; nothing renamed\n"
                               "rnmap: to clear it, run: rnmap --codepage utf-8 restore " +
                               c.flag + "--delete-info " + tree.Path("P") + "\n");
    Result advice = RunAdvice(scratch_, refused.err);
    EXPECT_EQ(advice.status, 0) << advice.err;
    Result again = Rnmap(scratch_, "replace -r '" + tree.Path("P") + "'");
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(tree.Read("P/___00001.txt"), "alpha");
  }
}

// `replace P/C; restore P/C` keeps C's record; a replacement of P with -r
// must not number P's names over it: it refuses before renaming anything,
// and says where the record is.
TEST_F(ReplaceCommandTest, AStaleRecordBelowStopsAReplacementWithSubdirectories) {
  tree_.Add({"P/", "P/ALPHA LONG.txt=alpha", "P/C/", "P/C/beta long.txt=beta"});
  const std::string p = "'" + tree_.Path("P") + "'";
  ASSERT_EQ(Rnmap(scratch_, "replace '" + tree_.Path("P/C") + "'").status, 0);
  ASSERT_EQ(Rnmap(scratch_, "restore '" + tree_.Path("P/C") + "'").status, 0);
  const std::vector<std::string> before = tree_.Snapshot();
  for (const char* args : {"replace -r ", "replace -n -r "}) {
    SCOPED_TRACE(args);
    Result r = Rnmap(scratch_, args + p);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find(tree_.Path("P/C/___RNMAP.INF")), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
  EXPECT_EQ(tree_.Snapshot(), before);
}

TEST_F(ReplaceCommandTest, ExitStatus) {
  tree_.Add({"LONGNAME1.TXT", "___00001.TXT=mine", "file", "LONG\tNAME2.TXT"});
  struct Case {
    const char* name;
    std::string args;
    int status;
    const char* err;  // part of stderr
  } const kCases[] = {
      {"missing target", "replace '" + tree_.Path("nothing") + "'", 2, "No such file"},
      {"not a directory", "replace '" + tree_.Path("file") + "'", 2, "not a directory"},
      {"unknown rule", "replace --mode short " + Dir(), 2, "short"},
      {"no target", "replace", 2, "DIR"},
      // Everything else is done, but a name a record cannot hold is left:
      // the tree is not all handled. The dry run says so too.
      {"left as it was, dry run", "replace -n --mode long " + Dir(), 1,
       "1 would be left as they are"},
      {"left as it was", "replace --mode long " + Dir(), 1, "1 left as they were"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Result r = Rnmap(scratch_, c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
  }
  // ___00001.TXT is a sound name and stays; LONGNAME1.TXT passes over it.
  EXPECT_EQ(tree_.Read("___00001.TXT"), "mine");
  EXPECT_EQ(tree_.Read("___00002.TXT"), "LONGNAME1.TXT");
}

// `--to`: the command's answers where the engine's refusals and results
// reach the user: exit 2 with the reason before anything is written, exit 1
// with each object an image leaves out, exit 0 and the source as it was
// for a complete run.
TEST_F(ReplaceCommandTest, ToDestinationExitsAsTheRunEnds) {
  tree_.Add({"src/", "src/Long Name.txt=1", "src/lower.txt=2", "src/link@lower.txt", "taken.iso=x"});
  const std::vector<std::string> before = tree_.Snapshot();
  struct Case {
    const char* name;
    std::string args;
    int status;
    std::string said;
  };
  const std::string src = "'" + tree_.Path("src") + "'";
  const Case kCases[] = {
      {"another rule for an image", "replace --mode long --to '" + tree_.Path("new.iso") + "' " + src,
       2, "an image takes only --mode iso9660"},
      {"an existing image", "replace --to '" + tree_.Path("taken.iso") + "' " + src, 2,
       "taken.iso: exists"},
      {"a volume name without an image", "replace --volume X --to '" + tree_.Path("d") + "' " + src,
       2, "--volume names an image"},
      {"a dry run", "replace -n --to '" + tree_.Path("new.iso") + "' " + src, 0,
       "nothing written to"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Result r = Rnmap(scratch_, c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    EXPECT_EQ(tree_.Snapshot(), before);
  }
  Result image = Rnmap(scratch_, "replace --to '" + tree_.Path("new.iso") + "' " + src);
  EXPECT_EQ(image.status, 1) << image.err;
  EXPECT_NE(image.err.find("src/link: a symbolic link: ISO 9660 cannot hold it; left out of the image"),
            std::string::npos)
      << image.err;
  EXPECT_NE(image.out.find("src/___00001.txt"), std::string::npos) << image.out;
  Result copy = Rnmap(scratch_, "replace --to '" + tree_.Path("copy") + "' " + src);
  EXPECT_EQ(copy.status, 0) << copy.err;
  EXPECT_EQ(tree_.Read("copy/___00001.txt"), "1");
  EXPECT_EQ(tree_.Read("src/Long Name.txt"), "1");
}

}  // namespace
}  // namespace rnmap
