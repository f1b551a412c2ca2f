#include "walk/tree_walker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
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

// The bound is the walk's user's: each bound stops one level short of
// itself, and a loop met at the last level is said as a loop.
TEST(TreeWalkerTest, TheBoundIsTheCallersAndALoopIsSaidBeforeTheDepth) {
  TestTree t;
  std::string chain;
  for (int i = 0; i < kWalkLevels + 5; ++i) chain += "d/";
  std::filesystem::create_directories(t.Path(chain));
  auto fs = NewPosixFileSystem();
  for (int levels : {1, 3, kWalkLevels + 4}) {
    SCOPED_TRACE(levels);
    TreeWalker w(*fs, t.root(), levels);
    EXPECT_EQ(w.levels(), levels);
    int tooDeep = 0;
    const std::vector<std::string> ev = WalkAll(w, &tooDeep);
    EXPECT_EQ(tooDeep, 1);
    // One directory in each level listed, the last one's not entered.
    EXPECT_EQ(std::count_if(ev.begin(), ev.end(), [](const std::string& e) { return e[0] == '+'; }),
              levels);
    EXPECT_EQ(ev[levels - 1], "+" + chain.substr(0, 2 * levels - 1));
  }

  // Three levels: the base, d, d/d. The directory met in d/d is the last
  // level's; as the base again it is a loop, as anything else too deep.
  FileStatus top, other;
  ASSERT_TRUE(fs->GetStatusBeneath(t.root(), "", &top).ok());
  ASSERT_TRUE(fs->GetStatusBeneath(t.root(), "d/d/d", &other).ok());
  TreeWalker w(*fs, t.root(), 3);
  w.Start("", &top);
  for (int level = 0; level < 2; ++level) {
    ASSERT_EQ(w.Step(), TreeWalker::Event::kEntry);
    FileStatus st;
    ASSERT_TRUE(fs->GetStatusBeneath(t.root(), w.entryRel(), &st).ok());
    ASSERT_EQ(w.Enter(&st), TreeWalker::EnterResult::kEntered);
  }
  ASSERT_EQ(w.Step(), TreeWalker::Event::kEntry);
  EXPECT_EQ(w.entryRel(), "d/d/d");
  EXPECT_EQ(w.Enter(&top), TreeWalker::EnterResult::kOnPath);
  EXPECT_EQ(w.Enter(&other), TreeWalker::EnterResult::kTooDeep);
}

// Open says at once whether the start can be listed; the walk then goes on
// from that listing, or ends with its failure.
TEST(TreeWalkerTest, OpenListsTheStartAtOnce) {
  TestTree t;
  t.Add({"a"});
  auto posix = NewPosixFileSystem();
  FaultFileSystem fs(posix.get());
  TreeWalker w(fs, t.root());
  ASSERT_TRUE(w.Open().ok());
  // Gone after the open: the listing holds it still.
  ASSERT_EQ(std::rename(t.root().c_str(), (t.root() + ".moved").c_str()), 0);
  std::vector<std::string> ev = WalkAll(w);
  ASSERT_EQ(std::rename((t.root() + ".moved").c_str(), t.root().c_str()), 0);
  EXPECT_EQ(ev, (std::vector<std::string>{"+a", "-", "end"}));

  TreeWalker missing(fs, t.Path("none"));
  EXPECT_EQ(missing.Open().code(), ENOENT);
  EXPECT_EQ(WalkAll(missing), (std::vector<std::string>{"- unlisted ENOENT", "end"}));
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

// A listing handed over for the directory about to be opened is read in its
// place, entries and kinds as saved; one handed over once a listing is open
// changes nothing.
TEST(TreeWalkerTest, AHandedOverListingIsReadInsteadOfTheDirectory) {
  TestTree t;
  t.Add({"sub/", "sub/on disk", "sub/d/"});
  auto fs = NewPosixFileSystem();
  auto saved = [](std::vector<FindData> entries) {
    auto l = std::make_unique<SavedListing>();
    for (const FindData& e : entries) l->Add(e);
    return l;
  };
  TreeWalker w(*fs, t.root());
  ASSERT_EQ(w.Step(), TreeWalker::Event::kEntry);
  ASSERT_EQ(w.Enter(), TreeWalker::EnterResult::kEntered);
  w.UseListing(saved({{"saved file", false, 0}, {"saved dir", true, 0}}));
  ASSERT_EQ(w.Step(), TreeWalker::Event::kEntry);
  EXPECT_EQ(w.entryRel(), "sub/saved file");
  EXPECT_FALSE(w.entry().is_dir);
  w.UseListing(saved({{"too late", false, 0}}));
  ASSERT_EQ(w.Step(), TreeWalker::Event::kEntry);
  EXPECT_EQ(w.entryRel(), "sub/saved dir");
  EXPECT_TRUE(w.entry().is_dir);
  EXPECT_EQ(w.Step(), TreeWalker::Event::kLeft);
  EXPECT_TRUE(w.listed());
  EXPECT_TRUE(w.status().ok());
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

// How a listing ended, for the lines below: "" whole, " unlisted ERR",
// " broke ERR".
std::string Ending(const TreeWalker& w) {
  if (w.status().ok()) return "";
  return std::string(w.listed() ? " broke " : " unlisted ") + strerrorname_np(w.status().code());
}

std::string Names(const std::vector<FindData>& listing) {
  std::string out;
  for (const FindData& fd : listing) out += " " + fd.name;
  return out;
}

// Walks with whole listings to the end, entering every directory. With the
// walker's own listings each is put in reverse byte order at kListed (the
// system's order is its own). One line per event but kRead (counted in
// *reads): "listed DIR[ending]: names", "+rel", "-DIR[ending]: names still
// held", "end".
std::vector<std::string> WalkWhole(TreeWalker& w, bool ownListings = true, int* reads = nullptr,
                                   int* tooDeep = nullptr) {
  std::vector<std::string> out;
  auto held = [&] { return ownListings ? ":" + Names(w.listing()) : std::string(); };
  for (int i = 0; i < 10000; ++i) {
    switch (w.Step()) {
      case TreeWalker::Event::kRead:
        EXPECT_NE(w.entry().name, ".");
        EXPECT_NE(w.entry().name, "..");
        if (reads) ++*reads;
        continue;
      case TreeWalker::Event::kListed:
        if (ownListings) {
          std::sort(w.listing().begin(), w.listing().end(),
                    [](const FindData& a, const FindData& b) { return a.name > b.name; });
        }
        out.push_back("listed " + w.dir() + Ending(w) + held());
        continue;
      case TreeWalker::Event::kEntry:
        out.push_back("+" + w.entryRel());
        if (w.entry().is_dir && w.Enter() == TreeWalker::EnterResult::kTooDeep && tooDeep) {
          ++*tooDeep;
        }
        continue;
      case TreeWalker::Event::kLeft:
        out.push_back("-" + w.dir() + Ending(w) + held());
        continue;
      case TreeWalker::Event::kEnd:
        out.push_back("-" + w.dir() + Ending(w) + held());
        out.push_back("end");
        return out;
    }
  }
  ADD_FAILURE() << "the walk did not end";
  return out;
}

// A caller's own listings: kept per level as added, handed out sorted.
class SortedListings : public TreeWalker::Listings {
 public:
  void Clear(int depth) override {
    if (levels_.size() <= static_cast<size_t>(depth)) levels_.resize(depth + 1);
    levels_[depth].clear();
    sorted_.resize(levels_.size());
    sorted_[depth] = false;
  }
  void Add(int depth, const FindData& e) override { levels_.at(depth).push_back(e); }
  bool Next(int depth, FindData* e) override {
    std::vector<FindData>& l = levels_.at(depth);
    if (!sorted_[depth]) {
      std::sort(l.begin(), l.end(),
                [](const FindData& a, const FindData& b) { return a.name > b.name; });
      sorted_[depth] = true;
    }
    if (l.empty()) return false;
    *e = l.back();
    l.pop_back();
    return true;
  }

 private:
  std::vector<std::vector<FindData>> levels_;
  std::vector<bool> sorted_;
};

// A directory's listing comes whole, in the order its caller gives it,
// before any of its entries; a subdirectory entered is listed and walked
// before its parent's next entry; the listing left is still there at its
// kLeft.
TEST(TreeWalkerWholeTest, EachListingWholeInTheCallersOrderThenItsEntries) {
  TestTree t;
  t.Add({"b", "a/", "a/y", "a/x", "c/", "c/z", "empty/"});
  auto fs = NewPosixFileSystem();
  TreeWalker w(*fs, t.root());
  w.ListWhole();
  int reads = 0;
  EXPECT_EQ(
      WalkWhole(w, true, &reads),
      (std::vector<std::string>{"listed : empty c b a", "+empty", "listed empty:", "-empty:", "+c",
                                "listed c: z", "+c/z", "-c: z", "+b", "+a", "listed a: y x", "+a/y",
                                "+a/x", "-a: y x", "-: empty c b a", "end"}));
  // Every name read once, "." and ".." never.
  EXPECT_EQ(reads, 7);
  EXPECT_EQ(w.Step(), TreeWalker::Event::kEnd);

  // The caller's own listings, asked for each level's entries.
  SortedListings mine;
  TreeWalker sorted(*fs, t.root());
  sorted.ListWhole(&mine);
  EXPECT_EQ(WalkWhole(sorted, false),
            (std::vector<std::string>{"listed ", "+a", "listed a", "+a/x", "+a/y", "-a", "+b", "+c",
                                      "listed c", "+c/z", "-c", "+empty", "listed empty", "-empty",
                                      "-", "end"}));
}

// A listing that could not be opened is handed over empty, one that broke
// off with what it gave; either way it is said at kListed and at kLeft, and
// the walk goes on in the parent.
TEST(TreeWalkerWholeTest, ListingsThatFailAreHandedOverAsFarAsTheyWent) {
  struct Case {
    const char* name;
    FaultRule rule;
    const char* ending;  // of the lines about "bad"
  };
  const Case kCases[] = {
      {"not opened", {FsOp::kOpenDir, EACCES, 1, "/bad"}, " unlisted EACCES"},
      // Five calls give names or "." and "..": three names at least.
      {"broke off mid-way", {FsOp::kListNext, EIO, 6, "/bad"}, " broke EIO"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TestTree t;
    t.Add({"bad/", "bad/1", "bad/2", "bad/3", "bad/4", "bad/5", "bad/6", "good/", "good/g"});
    auto posix = NewPosixFileSystem();
    FaultFileSystem fs(posix.get());
    fs.AddRule(c.rule);
    TreeWalker w(fs, t.root());
    w.ListWhole();
    const std::vector<std::string> ev = WalkWhole(w);
    ASSERT_GE(ev.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(ev.begin(), ev.begin() + 2),
              (std::vector<std::string>{"listed : good bad", "+good"}));
    const size_t listed = IndexOf(ev, "+bad") + 1;
    ASSERT_LT(listed, ev.size());
    const std::string head = "listed bad" + std::string(c.ending) + ":";
    ASSERT_EQ(ev[listed].substr(0, head.size()), head) << ev[listed];
    // What was read, and only that, is handed out.
    std::vector<std::string> names;
    for (size_t at = head.size(); at < ev[listed].size();) {
      const size_t end = std::min(ev[listed].find(' ', at + 1), ev[listed].size());
      names.push_back(ev[listed].substr(at + 1, end - at - 1));
      at = end;
    }
    if (c.rule.op == FsOp::kOpenDir) {
      EXPECT_TRUE(names.empty());
    } else {
      EXPECT_GE(names.size(), 3u);
      EXPECT_LT(names.size(), 6u);
    }
    for (size_t i = 0; i < names.size(); ++i) {
      ASSERT_LT(listed + 1 + i, ev.size());
      EXPECT_EQ(ev[listed + 1 + i], "+bad/" + names[i]);
    }
    EXPECT_EQ(ev[listed + 1 + names.size()],
              "-bad" + std::string(c.ending) + ev[listed].substr(head.size() - 1));
    EXPECT_EQ(ev.back(), "end");
  }

  // The base: nothing to hand over, and the walk is over.
  TestTree t;
  auto fs = NewPosixFileSystem();
  TreeWalker missing(*fs, t.Path("none"));
  missing.ListWhole();
  EXPECT_EQ(WalkWhole(missing),
            (std::vector<std::string>{"listed  unlisted ENOENT:", "- unlisted ENOENT:", "end"}));
}

// Whole listings keep the bound, and a walk started over in the middle of a
// listing (as a search that must look again does) gives what a new walk
// gives.
TEST(TreeWalkerWholeTest, TheBoundHoldsAndAWalkStartsOverAnywhere) {
  TestTree t;
  std::string chain;
  for (int i = 0; i < kWalkLevels + 2; ++i) chain += "d/";
  std::filesystem::create_directories(t.Path(chain));
  t.Add({"d/f1", "d/f2", "d/f3", "top"});
  auto fs = NewPosixFileSystem();
  TreeWalker w(*fs, t.root());
  w.ListWhole();
  int tooDeep = 0;
  const std::vector<std::string> whole = WalkWhole(w, true, nullptr, &tooDeep);
  EXPECT_EQ(tooDeep, 1);
  size_t deepest = 0;
  for (const std::string& e : whole) {
    if (e[0] == '+') deepest = std::max<size_t>(deepest, std::count(e.begin(), e.end(), '/') + 1);
  }
  EXPECT_EQ(deepest, static_cast<size_t>(kWalkLevels));

  for (int stopAt : {1, 4, 6, 30}) {
    SCOPED_TRACE(stopAt);
    TreeWalker again(*fs, t.root());
    again.ListWhole();
    for (int i = 0; i < stopAt; ++i) {
      TreeWalker::Event e = again.Step();
      if (e == TreeWalker::Event::kEntry && again.entry().is_dir) {
        ASSERT_EQ(again.Enter(), TreeWalker::EnterResult::kEntered);
      }
    }
    again.Start();
    EXPECT_EQ(WalkWhole(again), whole);
  }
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
  fs.ClearRules();

  // Whether a directory holds anything: "." and ".." are nothing.
  bool any = false;
  ASSERT_TRUE(AnyEntry(fs, t.root(), "c", &any).ok());
  EXPECT_FALSE(any);
  ASSERT_TRUE(AnyEntry(fs, t.root(), "", &any).ok());
  EXPECT_TRUE(any);
  EXPECT_EQ(AnyEntry(fs, t.root(), "missing", &any).code(), ENOENT);
  EXPECT_FALSE(any);
}

}  // namespace
}  // namespace rnmap
