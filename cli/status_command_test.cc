// Tests of `rnmap status`: the built program run on real trees at each point
// of their life (fresh, replaced, half restored, with records below), what it
// says of them, and that it never changes them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli/run_rnmap.h"
#include "testing/test_tree.h"

namespace rnmap {
namespace {

using cli::Result;

// Runs rnmap with `args` (already quoted for the shell), stdin closed, the
// code page given unless `detect`: then in a UTF-8 locale, the page found.
Result Rnmap(const TestTree& scratch, const std::string& args, bool detect = false) {
  return detect ? cli::Shelled(args, scratch, "LC_ALL=C.UTF-8")
                : cli::Shelled("--codepage utf-8 " + args, scratch);
}

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class StatusCommandTest : public ::testing::Test {
 protected:
  std::string Dir() const { return "'" + tree_.root() + "'"; }
  std::string R() const { return tree_.root() + "/"; }

  // `rnmap status` on the tree: exit 0, the tree as it was, and its verdict
  // on a replacement the one `replace -r -n` gives.
  Result Status(bool detect = false) {
    const std::vector<std::string> before = tree_.Snapshot();
    Result r = Rnmap(scratch_, "status " + Dir(), detect);
    EXPECT_EQ(tree_.Snapshot(), before);
    const bool refused = Has(r.out, "replace -r: refused");
    EXPECT_NE(refused, Has(r.out, "replace -r: would rename")) << r.out;
    Result dry = Rnmap(scratch_, "replace -r -n " + Dir(), detect);
    EXPECT_EQ(refused, dry.status == 2) << r.out << dry.err;
    return r;
  }

  // The name the top record gives `oldName` (a name in the target).
  std::string NewNameOf(const std::string& oldName) const {
    const std::string record = tree_.Read("___RNMAP.INF");
    const size_t at = record.find(oldName + "\t");
    if (at == std::string::npos || (at > 0 && record[at - 1] != '\n')) return "";
    const size_t from = at + oldName.size() + 1;
    return record.substr(from, record.find('\r', from) - from);
  }

  TestTree tree_;
  TestTree scratch_;  // the captured output, outside the tree
};

// The life of one tree: nothing recorded, replaced, half restored, with a
// record in a subdirectory, then restored whole.
TEST_F(StatusCommandTest, ATreeThroughItsLife) {
  tree_.Add({"LONGNAME1.TXT", "ok.txt", "SUBDIRECTORY/", "SUBDIRECTORY/a b.txt"});
  Result fresh = Status();
  EXPECT_EQ(fresh.status, 0) << fresh.err;
  EXPECT_EQ(fresh.out, "no record in '" + tree_.root() +
                           "' or below\nreplace -r: would rename 3 names (code page utf-8)\n");

  ASSERT_EQ(Rnmap(scratch_, "replace -r " + Dir()).status, 0);
  Result replaced = Status();
  EXPECT_EQ(replaced.status, 0) << replaced.err;
  EXPECT_TRUE(Has(replaced.out, "'" + R() +
                                    "___RNMAP.INF': 3 to restore, 0 back, "
                                    "names read as code page utf-8\n"))
      << replaced.out;
  EXPECT_TRUE(Has(replaced.out, "replace -r: refused: '" + R() + "___RNMAP.INF' is in the way"))
      << replaced.out;

  // One name given back by hand: the restore would pass it over.
  const std::string file = NewNameOf("LONGNAME1.TXT");
  ASSERT_TRUE(std::filesystem::exists(tree_.Path(file))) << file;
  std::filesystem::rename(tree_.Path(file), tree_.Path("LONGNAME1.TXT"));
  Result half = Status();
  EXPECT_EQ(half.status, 0) << half.err;
  EXPECT_TRUE(Has(half.out, "___RNMAP.INF': 2 to restore, 1 back, names read as code page utf-8\n"))
      << half.out;

  // A record below, of the subdirectory's own: listed after the top one.
  const std::string dir = NewNameOf("SUBDIRECTORY");
  ASSERT_FALSE(dir.empty());
  tree_.Add({dir + "/more/", dir + "/more/c d.txt"});
  ASSERT_EQ(Rnmap(scratch_, "replace '" + tree_.Path(dir + "/more") + "'").status, 0);
  Result below = Status();
  EXPECT_EQ(below.status, 0) << below.err;
  const size_t top = below.out.find("'" + R() + "___RNMAP.INF': 2 to restore, 1 back");
  const size_t sub = below.out.find("'" + R() + dir + "/more/___RNMAP.INF': 1 to restore, 0 back");
  EXPECT_NE(top, std::string::npos) << below.out;
  EXPECT_NE(sub, std::string::npos) << below.out;
  EXPECT_LT(top, sub) << below.out;

  ASSERT_EQ(Rnmap(scratch_, "restore -r " + Dir()).status, 0);
  Result restored = Status();
  EXPECT_EQ(restored.status, 0) << restored.err;
  EXPECT_TRUE(Has(restored.out, "___RNMAP.INF': 0 to restore, 3 back")) << restored.out;
  EXPECT_TRUE(Has(restored.out, "more/___RNMAP.INF': 0 to restore, 1 back")) << restored.out;
}

// A record in another page than the locale's is read with the page its
// names are found in, as the restore reads it.
TEST_F(StatusCommandTest, TheRecordsPageIsTheOneTheRestoreFinds) {
  tree_.Add({"___00001.TXT=x"});
  // "表示.txt" in Shift-JIS: 0x955C 0x8EA6, the second byte of the first a '\'.
  tree_.Write("___RNMAP.INF", std::string("\x95\x5C\x8E\xA6.txt\t___00001.TXT\r\n"));
  Result r = Status(/*detect=*/true);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Has(r.out, "___RNMAP.INF': 1 to restore, 0 back, names read as code page 932\n"))
      << r.out;
}

// A link to the tree is looked through for the records; a replacement
// never follows one, and refuses it.
TEST_F(StatusCommandTest, ALinkGivenIsLookedThroughButNotReplaced) {
  tree_.Add({"real/", "real/a b.txt", "link@real"});
  Result r = Rnmap(scratch_, "status '" + tree_.Path("link") + "'");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "no record in '" + tree_.Path("link") + "' or below\nreplace -r: refused: '" +
                       tree_.Path("link") +
                       "' is a symbolic link (replace takes the directory itself, or the path "
                       "ending in '/')\n");
  EXPECT_EQ(Rnmap(scratch_, "replace -r -n '" + tree_.Path("link") + "'").status, 2);
  Result slash = Rnmap(scratch_, "status '" + tree_.Path("link") + "/'");
  EXPECT_TRUE(Has(slash.out, "replace -r: would rename 1 name")) << slash.out;
}

TEST_F(StatusCommandTest, ExitStatus) {
  // A record that cannot be read, and one below it that can.
  tree_.Add({"file", "___RNMAP.INF/", "SUB/", "SUB/___00001.TXT",
             "SUB/___RNMAP.INF=a b.txt\t___00001.TXT\r\n"});
  struct Case {
    const char* name;
    std::string args;
    int status;
    std::string said;  // part of stdout or stderr
  } const kCases[] = {
      {"missing target", "status '" + tree_.Path("nothing") + "'", 2, "No such file"},
      {"not a directory", "status '" + tree_.Path("file") + "'", 2, "not a directory"},
      {"no target", "status", 2, "DIR"},
      {"two targets", "status " + Dir() + " " + Dir(), 2, ""},
      // A record that cannot be read: said, and the status is not complete.
      {"a record not read", "status " + Dir(), 1,
       "not read: " + tree_.Path("___RNMAP.INF") + ": a directory"},
      // Typed as replace -r and restore -r are: status looks below anyway.
      {"-r", "status -r " + Dir(), 1, "not read: " + tree_.Path("___RNMAP.INF") + ": a directory"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Result r = Rnmap(scratch_, c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_TRUE(Has(r.out + r.err, c.said)) << r.out << r.err;
  }
  // The record read is counted as if the other were not there.
  Result r = Rnmap(scratch_, "status " + Dir());
  EXPECT_TRUE(Has(r.out, "\n'" + tree_.Path("SUB/___RNMAP.INF") +
                             "': 1 to restore, 0 back, names read as code page utf-8\n"))
      << r.out;
}

}  // namespace
}  // namespace rnmap
