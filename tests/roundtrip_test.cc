// Replacement followed by restore on generated trees, under every rule and
// option and three code pages, directly and through simulated media: the
// tree must come back exactly, and every name the rule covers must have been
// acceptable in between.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "naming/codepage.h"
#include "naming/names.h"
#include "platform/file_system.h"
#include "tests/engine_runner.h"
#include "tests/tree_fixture.h"

namespace rnmap::robust {
namespace {

const char* const kModeNames[] = {"long", "dbcs-trail", "all-dbcs", "iso9660"};
const char* const kCodePages[] = {"932", "euc-jp", "utf-8"};

struct Combo {
  int mode;
  bool subdirs, reset, perDir, keep;
  const char* cp;
  uint32_t seed;

  std::string Label() const {
    return std::string("seed ") + std::to_string(seed) + " mode " + kModeNames[mode] +
           (subdirs ? " subdirs" : "") + (reset ? " reset-counter" : "") +
           (perDir ? " per-dir-info" : " one-file") + (keep ? " keep-full-name" : "") + " cp " + cp;
  }
  ReplaceOptions Options() const {
    ReplaceOptions o;
    o.m_nMode = mode;
    o.m_bSubdirs = subdirs;
    o.m_bResetCounter = reset;
    o.m_bPerDirInfo = perDir;
    o.m_bKeepFullName = keep;
    o.codepage = *CodePage::FromName(cp);
    return o;
  }
};

// A target directory "T" with a file beside it that nothing may touch.
struct Arena {
  TempDir dir;
  std::string target = dir.Sub("T");
  Arena(uint32_t seed, const TreeOptions& base = {}) {
    std::filesystem::create_directory(target);
    TreeOptions o = base;
    o.seed = seed;
    GenerateTree(target, o);
    std::ofstream(dir.Sub("beside.txt")) << "outside the tree";
  }
  bool BesideIntact() const {
    Snapshot s = TakeSnapshot(dir.path(), true);
    return s.count("beside.txt") && s["beside.txt"].data == "outside the tree";
  }
};

// What the walk reaches: directories down to level 19 and their entries. A
// directory found at level 19 is not entered (reported), so a medium's change
// below it cannot be undone.
Snapshot WithinReach(const Snapshot& snap) {
  Snapshot out;
  for (const auto& [rel, n] : snap) {
    int depth = Depth(rel);
    if (depth < 20 || (depth == 20 && n.type != 'd')) out.emplace(rel, n);
  }
  return out;
}

RestoreOptions RestoreAll(const char* cp, bool deleteInfo) {
  RestoreOptions o;
  o.m_bSubdirs = 1;
  o.m_bDeleteInfo = deleteInfo;
  o.codepage = *CodePage::FromName(cp);
  return o;
}

// Replaces, checks the covered names, restores and compares. Returns false
// after the first failure so a matrix stops printing at its first fault.
bool RoundTrip(const Combo& c, bool deleteInfo) {
  SCOPED_TRACE(c.Label());
  Arena a(c.seed);
  Snapshot before = TakeSnapshot(a.target);
  std::unique_ptr<FileSystem> fs = NewPosixFileSystem();

  ReplaceOutcome r = RunReplace(*fs, a.target, c.Options());
  EXPECT_TRUE(r.started) << r.Reports();
  EXPECT_TRUE(r.failures.empty()) << r.Reports();
  EXPECT_GT(r.counts.renamed, 0u);
  int leftAsIs = 0;
  EXPECT_EQ(UnacceptableNames(a.target, before, r.dirRenames, c.mode, c.subdirs, c.perDir,
                              c.Options().codepage, &leftAsIs),
            "");
  // The chain of directories goes deeper than the walk can follow, and names
  // that break a record line are left as they are: both are reported.
  if (c.subdirs || leftAsIs > 0) {
    EXPECT_FALSE(r.warnings.empty()) << "no warning about what was left as it is";
  }

  RestoreOutcome back = RunRestore(*fs, a.target, RestoreAll(c.cp, deleteInfo));
  EXPECT_TRUE(back.failures.empty()) << back.Reports();
  EXPECT_EQ(DiffSnapshots(before, TakeSnapshot(a.target)), "") << r.Reports() << back.Reports();
  if (deleteInfo) {
    EXPECT_EQ(TakeSnapshot(a.target, true).size(), TakeSnapshot(a.target).size())
        << "an info file was kept after a complete restore with the delete option";
  }
  EXPECT_TRUE(a.BesideIntact());
  return !::testing::Test::HasFailure();
}

TEST(RoundTrip, EveryRuleOptionAndCodePage) {
  uint32_t seed = 1000;
  for (const char* cp : kCodePages) {
    for (int mode = MODE_LONG; mode <= MODE_ISO9660; ++mode) {
      for (int bits = 0; bits < 16; ++bits) {
        Combo c{mode, (bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0, (bits & 8) != 0,
                cp,   ++seed};
        if (!RoundTrip(c, /*deleteInfo=*/(seed % 3) == 0)) return;
      }
    }
  }
}

enum class Medium { kUpperCase, kIsoLowerCase, kReadOnly };
const char* const kMediumNames[] = {"upper-casing medium", "ISO 9660 read without Rock Ridge",
                                    "copy from a read-only medium"};

TEST(RoundTrip, ThroughSimulatedMedia) {
  uint32_t seed = 2000;
  for (Medium m : {Medium::kUpperCase, Medium::kIsoLowerCase, Medium::kReadOnly}) {
    for (int mode = MODE_LONG; mode <= MODE_ISO9660; ++mode) {
      for (int bits = 0; bits < 4; ++bits) {
        ++seed;
        Combo c{mode,
                true,
                false,
                (bits & 1) != 0,
                (bits & 2) != 0,
                kCodePages[seed % std::size(kCodePages)],
                seed};
        SCOPED_TRACE(std::string(kMediumNames[static_cast<int>(m)]) + ", " + c.Label());
        // Without keep full name a medium's case cannot be undone, so twins differing
        // only in case cannot both come back: CaseTwinsThroughCaseChangingMedia.
        // Names a record cannot carry are left as they are (reported), so a medium's
        // change to them cannot be undone.
        Arena a(c.seed, {.caseTwins = c.keep || m == Medium::kReadOnly, .backslashes = false});
        Snapshot before = TakeSnapshot(a.target);
        std::unique_ptr<FileSystem> fs = NewPosixFileSystem();
        ReplaceOutcome r = RunReplace(*fs, a.target, c.Options());
        ASSERT_TRUE(r.failures.empty()) << r.Reports();

        CompareOptions cmp;
        switch (m) {
          case Medium::kUpperCase:
            ASSERT_EQ(SimulateUpperCase(a.target, c.Options().codepage), "");
            cmp.foldCase = !c.keep;
            break;
          case Medium::kIsoLowerCase:
            ASSERT_EQ(SimulateIsoLowerCase(a.target), "");
            cmp.foldCase = !c.keep;
            cmp.allowVersion = true;
            break;
          case Medium::kReadOnly:
            RemoveWritePermissions(a.target);
            before = WithoutWritePermissions(before);
            break;
        }
        RestoreOutcome back = RunRestore(*fs, a.target, RestoreAll(c.cp, (seed % 2) == 0));
        EXPECT_TRUE(back.failures.empty()) << back.Reports();
        ASSERT_EQ(DiffSnapshots(WithinReach(before), WithinReach(TakeSnapshot(a.target)), cmp), "")
            << r.Reports() << back.Reports();
      }
    }
  }
}

// Names differing only in letter case both survive the medium (the later one
// in name order, "Twin.txt" after "TWIN.TXT", is replaced). With keep full
// name both come back exactly; without it the kept name keeps the medium's
// case, the replaced one comes back by its line, and a name that could not
// come back would be reported with its record kept.
TEST(RoundTrip, CaseTwinsThroughCaseChangingMedia) {
  for (bool keep : {true, false}) {
    for (bool upper : {true, false}) {
      Combo c{MODE_LONG, false, false, false, keep, "932", 4000};
      SCOPED_TRACE(c.Label() + (upper ? " upper-casing medium" : " ISO 9660 without Rock Ridge"));
      TempDir t;
      std::ofstream(t.Sub("Twin.txt")) << "first";
      std::ofstream(t.Sub("TWIN.TXT")) << "second";
      Snapshot before = TakeSnapshot(t.path());
      std::unique_ptr<FileSystem> fs = NewPosixFileSystem();
      ReplaceOutcome r = RunReplace(*fs, t.path(), c.Options());
      ASSERT_EQ(r.counts.renamed, 1u) << r.Reports();
      ASSERT_EQ(upper ? SimulateUpperCase(t.path(), c.Options().codepage)
                      : SimulateIsoLowerCase(t.path()),
                "");
      RestoreOutcome back = RunRestore(*fs, t.path(), RestoreAll(c.cp, true));
      Snapshot after = TakeSnapshot(t.path(), true);
      if (keep) {
        EXPECT_TRUE(back.failures.empty()) << back.Reports();
        EXPECT_EQ(DiffSnapshots(before, after, {.allowVersion = true}), "") << back.Reports();
        continue;
      }
      // Nothing is lost: both contents are there, and a name that could not come
      // back is reported and keeps its record.
      std::multiset<std::string> contents;
      bool recordKept = false;
      for (const auto& [rel, n] : after) {
        if (IsInfoFileName(rel))
          recordKept = true;
        else
          contents.insert(n.data);
      }
      EXPECT_EQ(contents, (std::multiset<std::string>{"first", "second"}));
      EXPECT_EQ(after["Twin.txt"].data, "first") << back.Reports();
      if (!back.failures.empty()) {
        EXPECT_TRUE(recordKept);
      }
    }
  }
}

// A second restore over a restored tree finds nothing to do and changes
// nothing; an aborted replacement restores like a complete one.
TEST(RoundTrip, AbortedReplacementAndRepeatedRestore) {
  for (long stop : {1L, 7L, 40L, 150L}) {
    for (bool perDir : {false, true}) {
      Combo c{MODE_ISO9660, true, false, perDir, true, "932", static_cast<uint32_t>(3000 + stop)};
      SCOPED_TRACE(c.Label() + " aborted after " + std::to_string(stop) + " steps");
      Arena a(c.seed);
      Snapshot before = TakeSnapshot(a.target);
      std::unique_ptr<FileSystem> fs = NewPosixFileSystem();
      ReplaceOutcome r = RunReplace(*fs, a.target, c.Options(), true, stop);
      ASSERT_TRUE(r.failures.empty()) << r.Reports();
      RestoreOutcome back = RunRestore(*fs, a.target, RestoreAll(c.cp, false));
      EXPECT_TRUE(back.failures.empty()) << back.Reports();
      ASSERT_EQ(DiffSnapshots(before, TakeSnapshot(a.target)), "");
      Snapshot withInfo = TakeSnapshot(a.target, true);
      RestoreOutcome again = RunRestore(*fs, a.target, RestoreAll(c.cp, false));
      // A case record of one twin names the other: reported, never renamed.
      EXPECT_EQ(again.counts.restored, 0u) << again.Reports();
      EXPECT_EQ(DiffSnapshots(withInfo, TakeSnapshot(a.target, true)), "");
    }
  }
}

}  // namespace
}  // namespace rnmap::robust
