#include "walk/tree_walker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "testing/fault_file_system.h"
#include "testing/test_tree.h"

namespace rnmap {
namespace {

// Walks to the end, entering every directory, and returns one line per
// event: "+rel" an entry, "-dir" a listing left (with " !" when it could not
// be opened, " broke" when it broke off), "end". Bounded, so a walk that
// never ends fails instead of hanging.
std::vector<std::string> WalkAll(TreeWalker& w, int* tooDeep = nullptr) {
  std::vector<std::string> out;
  for (int i = 0; i < 10000; ++i) {
    TreeWalker::Event e = w.Step();
    if (e == TreeWalker::Event::kEntry) {
      out.push_back("+" + w.entryRel());
      if (w.entry().is_dir && w.Enter() == TreeWalker::EnterResult::kTooDeep && tooDeep) {
        ++*tooDeep;
      }
      continue;
    }
    std::string line = "-" + w.dir();
    if (!w.status().ok()) {
      line += std::string(w.listed() ? " broke " : " unlisted ") + strerrorname_np(w.status().code());
    }
    out.push_back(line);
    if (e == TreeWalker::Event::kEnd) {
      out.push_back("end");
      return out;
    }
  }
  ADD_FAILURE() << "the walk did not end";
  return out;
}

size_t IndexOf(const std::vector<std::string>& v, const std::string& s) {
  return static_cast<size_t>(std::find(v.begin(), v.end(), s) - v.begin());
}

TEST(TreeWalkerTest, DepthFirstEveryDirectoryBeforeItsContentsLinksNotFollowed) {
  TestTree t;
  t.Add({"a/", "a/x", "a/b/", "a/b/y", "c", "d/", "link@a"});
  auto fs = NewPosixFileSystem();
  TreeWalker w(*fs, t.root());
  std::vector<std::string> ev = WalkAll(w);

  std::vector<std::string> entries;
  for (const std::string& e : ev) {
    if (e[0] == '+') entries.push_back(e.substr(1));
  }
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries, (std::vector<std::string>{"a", "a/b", "a/b/y", "a/x", "c", "d", "link"}));
  ASSERT_EQ(ev.back(), "end");
  EXPECT_EQ(ev[ev.size() - 2], "-");
  // A directory's contents come after its own entry and before it is left;
  // its parent's listing resumes only then.
  for (const char* dir : {"a", "a/b", "d"}) {
    SCOPED_TRACE(dir);
    const size_t at = IndexOf(ev, std::string("+") + dir);
    const size_t left = IndexOf(ev, std::string("-") + dir);
    ASSERT_LT(at, left);
    ASSERT_LT(left, ev.size());
    for (size_t i = at + 1; i < left; ++i) {
      EXPECT_EQ(ev[i].compare(1, std::string(dir).size() + 1, std::string(dir) + "/"), 0) << ev[i];
    }
  }
  // One listing entry or one end of a listing per step: nothing more.
  EXPECT_EQ(ev.size(), 7u + 4u + 1u);
  EXPECT_EQ(w.Step(), TreeWalker::Event::kEnd);
}

TEST(TreeWalkerTest, StopsOneLevelShortOfTheBoundAndSaysSo) {
  TestTree t;
  std::string rel;
  for (int i = 0; i < kWalkLevels + 3; ++i) {
    rel += (i ? "/d" : "d");
    t.Add({rel + "/"});
  }
  auto fs = NewPosixFileSystem();
  TreeWalker w(*fs, t.root());
  int tooDeep = 0;
  std::vector<std::string> ev = WalkAll(w, &tooDeep);
  EXPECT_EQ(tooDeep, 1);
  size_t deepest = 0;
  for (const std::string& e : ev) {
    if (e[0] == '+') deepest = std::max<size_t>(deepest, std::count(e.begin(), e.end(), '/') + 1);
  }
  // Entries of level kWalkLevels - 1 are listed; the directory found there
  // is not entered.
  EXPECT_EQ(deepest, static_cast<size_t>(kWalkLevels));
}

TEST(TreeWalkerTest, ListingOpensAtTheStepAfterEnterSoItSeesTheCallersRenames) {
  TestTree t;
  t.Add({"sub/", "sub/old"});
  auto fs = NewPosixFileSystem();
  TreeWalker w(*fs, t.root());
  ASSERT_EQ(w.Step(), TreeWalker::Event::kEntry);
  ASSERT_EQ(w.entry().name, "sub");
  ASSERT_EQ(w.Enter(), TreeWalker::EnterResult::kEntered);
  ASSERT_EQ(std::rename(t.Path("sub/old").c_str(), t.Path("sub/new").c_str()), 0);
  ASSERT_EQ(w.Step(), TreeWalker::Event::kEntry);
  EXPECT_EQ(w.entryRel(), "sub/new");
  EXPECT_EQ(w.depth(), 1);
  EXPECT_EQ(w.Step(), TreeWalker::Event::kLeft);
  EXPECT_EQ(w.dir(), "sub");
  EXPECT_EQ(w.depth(), 1);
  EXPECT_TRUE(w.listed());
  EXPECT_EQ(w.Step(), TreeWalker::Event::kEnd);
}

// What could not be listed and what broke off are told apart, and the walk
// goes on in the parent either way.
TEST(TreeWalkerTest, ListingsThatFailAreSaidAndTheParentContinues) {
  struct Case {
    const char* name;
    FaultRule rule;
    std::string badLeft;  // the event that leaves "bad"; empty: the base fails
  };
  const Case kCases[] = {
      {"subdirectory not opened", {FsOp::kOpenDir, EACCES, 1, "/bad"}, "-bad unlisted EACCES"},
      {"subdirectory broke off", {FsOp::kListNext, EIO, 1, "/bad"}, "-bad broke EIO"},
      {"base not opened", {FsOp::kOpenDir, ENOENT, 1, ""}, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TestTree t;
    t.Add({"bad/", "bad/x", "good/"});
    auto posix = NewPosixFileSystem();
    FaultFileSystem fs(posix.get());
    fs.AddRule(c.rule);
    TreeWalker w(fs, t.root());
    std::vector<std::string> ev = WalkAll(w);
    if (c.badLeft.empty()) {
      EXPECT_EQ(ev, (std::vector<std::string>{"- unlisted ENOENT", "end"}));
      continue;
    }
    // The system decides whether "bad" or "good" comes first.
    const size_t bad = IndexOf(ev, "+bad");
    const size_t good = IndexOf(ev, "+good");
    ASSERT_LT(bad + 1, ev.size());
    ASSERT_LT(good + 1, ev.size());
    EXPECT_EQ(ev[bad + 1], c.badLeft);
    EXPECT_EQ(ev[good + 1], "-good");
    EXPECT_EQ(ev.size(), 6u);
    EXPECT_EQ(ev[4], "-");
  }
}

TEST(TreeWalkerTest, RefusesADirectoryAlreadyOnThePath) {
  TestTree t;
  t.Add({"sub/"});
  auto fs = NewPosixFileSystem();
  FileStatus top, sub;
  ASSERT_TRUE(fs->GetStatusBeneath(t.root(), "", &top).ok());
  ASSERT_TRUE(fs->GetStatusBeneath(t.root(), "sub", &sub).ok());
  TreeWalker w(*fs, t.root());
  w.Start("", &top);
  ASSERT_EQ(w.Step(), TreeWalker::Event::kEntry);
  // As a bind mount of the base below itself would show it.
  EXPECT_EQ(w.Enter(&top), TreeWalker::EnterResult::kOnPath);
  EXPECT_EQ(w.Enter(&sub), TreeWalker::EnterResult::kEntered);
  EXPECT_EQ(w.Step(), TreeWalker::Event::kLeft);
  EXPECT_EQ(w.Step(), TreeWalker::Event::kEnd);
}

TEST(TreeWalkerTest, CloseEndsTheWalk) {
  TestTree t;
  t.Add({"a/", "a/b", "c"});
  auto fs = NewPosixFileSystem();
  TreeWalker w(*fs, t.root());
  ASSERT_EQ(w.Step(), TreeWalker::Event::kEntry);
  w.Close();
  EXPECT_EQ(w.Step(), TreeWalker::Event::kEnd);
  w.Start();
  EXPECT_EQ(WalkAll(w).back(), "end");
}

TEST(ListDirectoryTest, GivesEachNameOnceStopsEarlyAndSaysWhyItFailed) {
  TestTree t;
  t.Add({"a", "b", "c/"});
  auto posix = NewPosixFileSystem();
  FaultFileSystem fs(posix.get());
  std::vector<std::string> names;
  ASSERT_TRUE(ListDirectory(fs, t.root(), "", [&](const FindData& fd) {
                names.push_back(fd.name + (fd.is_dir ? "/" : ""));
                return true;
              }).ok());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "c/"}));

  int seen = 0;
  EXPECT_TRUE(ListDirectory(fs, t.root(), "", [&](const FindData&) { return ++seen < 2; }).ok());
  EXPECT_EQ(seen, 2);

  EXPECT_EQ(ListDirectory(fs, t.root(), "missing", [](const FindData&) { return true; }).code(),
            ENOENT);
  fs.AddRule({FsOp::kListNext, EIO, 2, ""});
  EXPECT_EQ(ListDirectory(fs, t.root(), "", [](const FindData&) { return true; }).code(), EIO);
}

}  // namespace
}  // namespace rnmap
