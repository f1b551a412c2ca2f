// The fixtures judge every other suite, so they are checked first: a
// comparison that cannot see a difference would let any loss through.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "naming/names.h"
#include "tests/tree_fixture.h"

namespace rnmap::robust {
namespace {

namespace fs = std::filesystem;

// Two trees from seed 7 must match and one from seed 8 must differ, which shows the seed decides
// the content. The counts below then prove the seed 7 tree really holds the awkward kinds, since a
// suite run on a tree without them would pass while testing nothing.
TEST(Fixture, GeneratorIsReproducibleAndMixesEveryKind) {
  TempDir a, b, c;
  GenerateTree(a.path(), {.seed = 7});
  GenerateTree(b.path(), {.seed = 7});
  GenerateTree(c.path(), {.seed = 8});
  Snapshot sa = TakeSnapshot(a.path());
  EXPECT_EQ(DiffSnapshots(sa, TakeSnapshot(b.path())), "");
  EXPECT_NE(DiffSnapshots(sa, TakeSnapshot(c.path())), "");

  int deepest = 0, links = 0, readOnlyDirs = 0, readOnlyFiles = 0;
  bool trail5C = false, linkOutside = false;
  for (const auto& [rel, n] : sa) {
    deepest = std::max(deepest, Depth(rel));
    links += n.type == 'l';
    // rfind with position 0 can match only at the start, so this is a prefix test: the link's
    // target climbs at least two levels.
    linkOutside |= n.type == 'l' && n.data.rfind("../../", 0) == 0;
    // 0222 covers the write bits of owner, group and others, so mode 0555 counts as read-only and
    // 0755 does not.
    readOnlyDirs += n.type == 'd' && (n.mode & 0222) == 0;
    readOnlyFiles += n.type == 'f' && (n.mode & 0222) == 0;
    // In code page 932 these bytes are one character whose second byte equals the ASCII backslash.
    trail5C |= rel.find("\x95\x5C") != std::string::npos;
  }
  EXPECT_GT(deepest, 20);
  EXPECT_GE(links, 3);
  EXPECT_TRUE(linkOutside);
  EXPECT_TRUE(trail5C);
  EXPECT_GT(readOnlyFiles, 0);
  EXPECT_GT(readOnlyDirs, 0);
}

TEST(Fixture, DiffNamesEveryKindOfChange) {
  TempDir t;
  GenerateTree(t.path(), {.seed = 3, .deepLevels = 2});
  Snapshot want = TakeSnapshot(t.path());
  // The new file exists only in the second snapshot, so it must show up as unexpected rather than
  // missing.
  std::ofstream(t.Sub("F1x.TXT")) << "new";
  EXPECT_NE(DiffSnapshots(want, TakeSnapshot(t.path())).find("unexpected: F1x.TXT"),
            std::string::npos);
  fs::remove(t.Sub("F1x.TXT"));

  struct Case {
    const char* name;
    void (*change)(const std::string& root, const std::string& rel);
    const char* expect;
  };
  const Case kCases[] = {
      {"rename",
       [](const std::string& r, const std::string& rel) {
         fs::rename(r + "/" + rel, r + "/" + rel + "x");
       },
       "missing: "},
      {"contents",
       [](const std::string& r, const std::string& rel) {
         // The generator also makes read-only files, and appending to one could fail and leave the
         // contents unchanged.
         fs::permissions(r + "/" + rel, fs::perms::owner_write, fs::perm_options::add);
         std::ofstream(r + "/" + rel, std::ios::app) << "!";
       },
       "contents differ: "},
      {"mode",
       [](const std::string& r, const std::string& rel) {
         fs::permissions(r + "/" + rel, fs::perms::others_exec, fs::perm_options::add);
       },
       "mode differs: "},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir u;
    // The same seed and options as for `want` rebuild an equal tree, so each change starts from an
    // unaltered copy and is the only difference.
    GenerateTree(u.path(), {.seed = 3, .deepLevels = 2});
    std::string victim;
    for (const auto& [rel, n] : want) {
      // There is no break, so the last matching file in snapshot order becomes the victim.
      if (n.type == 'f' && Depth(rel) == 1) victim = rel;
    }
    c.change(u.path(), victim);
    std::string diff = DiffSnapshots(want, TakeSnapshot(u.path()));
    // This looks for a substring, so a change may cause further lines, as a rename does for the
    // new name.
    EXPECT_NE(diff.find(std::string(c.expect) + Printable(victim)), std::string::npos) << diff;
  }
}

TEST(Fixture, MediaChangeNamesAsTheyShould) {
  TempDir t;
  fs::create_directory(t.Sub("Sub.Dir"));
  std::ofstream(t.Sub("Sub.Dir/ReadMe.txt")) << "x";
  std::ofstream(t.Sub("noext")) << "y";
  // 0x83 0x61 is one character in code page 932 though its second byte is ASCII 'a'; upper-casing
  // must change only the z.
  std::ofstream(t.Sub("\x83\x61z")) << "z";
  Snapshot orig = TakeSnapshot(t.path());
  EXPECT_EQ(SimulateUpperCase(t.path(), *CodePage::FromName("932")), "");
  Snapshot up = TakeSnapshot(t.path());
  EXPECT_TRUE(up.count("SUB.DIR/README.TXT") && up.count("NOEXT") && up.count("\x83\x61Z"));
  EXPECT_EQ(DiffSnapshots(orig, up, {.foldCase = true}), "");
  EXPECT_NE(DiffSnapshots(orig, up), "");

  // This runs on the already upper-cased tree: NOEXT becomes noext.;1, while the directory SUB.DIR
  // gets no version.
  EXPECT_EQ(SimulateIsoLowerCase(t.path()), "");
  Snapshot low = TakeSnapshot(t.path());
  EXPECT_TRUE(low.count("sub.dir/readme.txt;1") && low.count("noext.;1") &&
              low.count("\x83\x61z.;1"));
  // The version suffix passes only with a name that had no letters to record.
  EXPECT_EQ(DiffSnapshots(orig, low, {.foldCase = true, .allowVersion = true}), "");
  EXPECT_NE(DiffSnapshots(orig, low, {.allowVersion = true}), "");

  // Two names that a medium folds into one are reported, not merged.
  TempDir twins;
  std::ofstream(twins.Sub("a.txt")) << "1";
  std::ofstream(twins.Sub("A.TXT")) << "2";
  EXPECT_NE(SimulateUpperCase(twins.path(), *CodePage::FromName("utf-8")), "");
  EXPECT_EQ(TakeSnapshot(twins.path()).size(), 2u);
}

TEST(Fixture, AcceptableNames) {
  struct Case {
    const char* name;
    int mode;
    bool ok;
  };
  // LONGNAME9 has nine characters before the dot and HTML four after it, both over 8.3. Trail byte
  // 0x61 is a lower-case letter and fails the trail rule, while 0x41 passes it.
  const Case kCases[] = {
      {"___00001.TXT", MODE_ISO9660, true},
      {"abc_1.txt", MODE_ISO9660, true},
      {"ABC-1.TXT", MODE_ISO9660, false},
      {"ONE.TWO.TXT", MODE_LONG, false},
      {"LONGNAME9.TXT", MODE_LONG, false},
      {"A.HTML", MODE_LONG, false},
      {"\x83\x61.TXT", MODE_LONG, true},
      {"\x83\x61.TXT", MODE_DBCS_TRAIL, false},
      {"\x83\x41.TXT", MODE_DBCS_TRAIL, true},
      {"\x83\x41.TXT", MODE_ALL_DBCS, false},
      {"\xB1\xB2", MODE_ALL_DBCS, true},
      {"\xB1\xB2", MODE_ISO9660, false},
      {".ABC", MODE_ISO9660, true},
      {"A B", MODE_LONG, false},
  };
  CodePage sjis = *CodePage::FromName("932");
  for (const Case& c : kCases) {
    std::string why;
    EXPECT_EQ(Acceptable(c.name, c.mode, sjis, &why), c.ok) << Printable(c.name) << " " << why;
  }
}

}  // namespace
}  // namespace rnmap::robust
