// Real media: a replaced tree written to an ISO 9660 Level 1 image (no Rock
// Ridge, no Joliet) with genisoimage and read back with xorriso, and to a FAT
// image with mtools; then restored and compared with the original. What the
// medium cannot carry, the replacement must have warned about beforehand.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/run_process.h"
#include "tests/tree_fixture.h"

namespace rnmap::robust {
namespace {

namespace fs = std::filesystem;

struct Medium {
  const char* name;
  std::vector<const char*> tools;
  // Writes `tree` to an image in `work` and extracts it into `out`.
  bool (*copy)(const std::string& tree, const std::string& work, const std::string& out,
               std::string* log);
};

bool Run(const std::vector<std::string>& argv, std::string* log) {
  RunResult r = RunProgram(argv);
  if (r.exitCode != 0) *log += Describe(argv, r);
  return r.exitCode == 0;
}

bool ThroughIso(const std::string& tree, const std::string& work, const std::string& out,
                std::string* log) {
  std::string img = work + "/image.iso";
  return Run({"genisoimage", "-quiet", "-iso-level", "1", "-o", img, tree}, log) &&
         Run({"xorriso", "-osirrox", "on", "-indev", img, "-extract", "/", out}, log);
}

bool ThroughFat(const std::string& tree, const std::string& work, const std::string& out,
                std::string* log) {
  std::string img = work + "/image.fat";
  if (!Run({"mformat", "-C", "-f", "2880", "-i", img, "::"}, log)) return false;
  std::vector<std::string> in = {"mcopy", "-s", "-i", img};
  for (const fs::directory_entry& e : fs::directory_iterator(tree)) in.push_back(e.path());
  in.push_back("::/");
  fs::create_directory(out);
  if (!Run(in, log) || !Run({"mcopy", "-s", "-n", "-i", img, "::/*", out}, log)) return false;
  // 8.3 names only: a name the medium had to store as a long name would show
  // its generated short alias.
  RunResult dir = RunProgram({"mdir", "-/", "-a", "-i", img, "::"});
  if (dir.out.find("~1") != std::string::npos) {
    *log += "names that are not 8.3 reached the medium:\n" + dir.out;
    return false;
  }
  return true;
}

// Media change modes (read-only copies, defaults): give the owner write
// permission back, as a user would before restoring a copy.
void MakeWritable(const std::string& root) {
  fs::permissions(root, fs::perms::owner_write, fs::perm_options::add);
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(root)) {
    if (!e.is_symlink()) fs::permissions(e.path(), fs::perms::owner_write, fs::perm_options::add);
  }
}

// A name as any medium may show it: letters folded, a version and a
// trailing dot dropped.
std::string MediumKey(const std::string& rel) {
  std::string out;
  size_t start = 0;
  for (;;) {
    size_t slash = rel.find('/', start);
    std::string c = rel.substr(start, slash == std::string::npos ? slash : slash - start);
    if (c.size() > 2 && c.compare(c.size() - 2, 2, ";1") == 0) c.resize(c.size() - 2);
    if (c.size() > 1 && c.back() == '.') c.pop_back();
    for (char& ch : c) {
      if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    }
    out += (out.empty() ? "" : "/") + c;
    if (slash == std::string::npos) return out;
    start = slash + 1;
  }
}

// The objects of `before` that a warning names by their full path (as the
// CLI quotes it), or names a directory above: the medium may lose them.
std::vector<std::string> WarnedAbout(const Snapshot& before, const std::string& target,
                                     const std::string& err) {
  std::vector<std::string> keys;
  for (const auto& [rel, n] : before) {
    if (err.find("'" + target + "/" + rel + "'") != std::string::npos) {
      keys.push_back(MediumKey(rel));
    }
  }
  return keys;
}

// `snap` without the objects under any of `keys` (compared as a medium shows
// names), so that both sides of a comparison leave out the same part.
Snapshot Without(const Snapshot& snap, const std::vector<std::string>& keys) {
  Snapshot out;
  for (const auto& [rel, n] : snap) {
    std::string k = MediumKey(rel);
    bool under = false;
    for (const std::string& w : keys) {
      under |=
          k == w || (k.size() > w.size() && k.compare(0, w.size(), w) == 0 && k[w.size()] == '/');
    }
    if (!under) out.emplace(rel, n);
  }
  return out;
}

void RoundTripThrough(const Medium& m, const TreeOptions& treeOptions) {
  for (const char* tool : m.tools) {
    if (!HaveProgram(tool)) GTEST_SKIP() << tool << " not installed";
  }
  int trees = 0;
  for (bool perDir : {false, true}) {
    for (bool keep : {true, false}) {
      TreeOptions to = treeOptions;
      to.seed += trees++;
      SCOPED_TRACE(std::string(m.name) + ", seed " + std::to_string(to.seed) +
                   (perDir ? " per-dir-info" : " one-file") + (keep ? " keep-full-name" : ""));
      TempDir dir;
      std::string t = dir.Sub("T"), out = dir.Sub("out");
      fs::create_directory(t);
      // Without keep full name the medium's case cannot be undone, and names that
      // differ only in case cannot both come back.
      to.caseTwins = keep;
      GenerateTree(t, to);
      Snapshot before = TakeSnapshot(t);

      std::vector<std::string> replace = {RnmapPath(), "--codepage", "932", "replace",
                                          "--mode",    "iso9660",    "-r"};
      if (perDir) replace.push_back("--per-dir-info");
      if (keep) replace.push_back("--keep-full-name");
      replace.push_back(t);
      RunResult r = RunProgram(replace);
      ASSERT_EQ(r.exitCode, 0) << Describe(replace, r);

      std::string log;
      ASSERT_TRUE(m.copy(t, dir.path(), out, &log)) << log;
      MakeWritable(out);
      std::vector<std::string> restore = {RnmapPath(), "--codepage", "932", "restore", "-r", out};
      RunResult back = RunProgram(restore);
      std::vector<std::string> warned = WarnedAbout(before, t, r.err);
      // What was warned about may fail to come back, and is reported then.
      if (warned.empty()) {
        EXPECT_EQ(back.exitCode, 0) << Describe(restore, back);
      } else {
        EXPECT_LE(back.exitCode, 1) << Describe(restore, back);
      }
      // Media keep no modes; without keep full name the medium's case stays.
      ASSERT_EQ(DiffSnapshots(Without(before, warned), Without(TakeSnapshot(out), warned),
                              {.foldCase = !keep, .allowVersion = true, .modes = false}),
                "")
          << Describe(replace, r) << Describe(restore, back);
    }
  }
}

const Medium kIso = {"ISO 9660 Level 1", {"genisoimage", "xorriso"}, ThroughIso};
const Medium kFat = {"FAT through mtools", {"mformat", "mcopy", "mdir"}, ThroughFat};

// Trees the media can carry whole once replaced: ISO 9660 as genisoimage
// writes it holds directories down to 6 levels below the root.
TEST(RealMedia, Iso9660) {
  RoundTripThrough(kIso, {.seed = 9000,
                          .deepLevels = 5,
                          .symlinks = false,
                          .caseTwins = true,
                          .backslashes = false,
                          .dotEdges = false});
}

TEST(RealMedia, Fat) {
  RoundTripThrough(kFat, {.seed = 9100,
                          .deepLevels = 12,
                          .symlinks = false,
                          .caseTwins = true,
                          .backslashes = false,
                          .dotEdges = false});
}

// What genisoimage cannot carry and our replacement leaves without a word:
// directories 7 levels below the root (it keeps 6), and names beginning or
// ending with a dot (".c1" becomes "_C1", "trail2." becomes "TRAIL2"), which
// the ISO 9660 rule leaves as valid 8.3 names. The restore then finds nothing
// under the recorded names and those names are lost. Kept as a reproducer.
TEST(RealMedia, IsoLossesAreReplacedOrWarnedAbout) {
  if (!HaveProgram("genisoimage") || !HaveProgram("xorriso")) GTEST_SKIP();
  TempDir dir;
  std::string t = dir.Sub("T"), out = dir.Sub("out");
  fs::create_directories(t + "/D1/D2/D3/D4/D5/D6/D7");
  for (const char* f : {".c1", "trail2.", "D1/D2/D3/D4/D5/D6/D7/deep.txt"}) {
    std::ofstream(t + "/" + f) << f;
  }
  Snapshot before = TakeSnapshot(t);
  std::vector<std::string> replace = {RnmapPath(), "replace", "-r", "--keep-full-name", t};
  RunResult r = RunProgram(replace);
  ASSERT_EQ(r.exitCode, 0) << Describe(replace, r);
  // The tools change a leading or trailing dot, so such names are replaced;
  // what lies in a directory seven levels down is left out of the image,
  // which the replacement must have said.
  for (const char* name : {".c1 ", "trail2. "}) {
    EXPECT_NE(r.out.find(std::string("/") + name), std::string::npos) << name << " not replaced\n"
                                                                      << Describe(replace, r);
  }
  EXPECT_NE(r.err.find("D7' lies 7"), std::string::npos) << Describe(replace, r);
  std::string log;
  ASSERT_TRUE(ThroughIso(t, dir.path(), out, &log)) << log;
  MakeWritable(out);
  RunProgram({RnmapPath(), "restore", "-r", out});
  EXPECT_EQ(DiffSnapshots(before, TakeSnapshot(out), {.allowVersion = true, .modes = false}),
            "missing: D1/D2/D3/D4/D5/D6/D7/deep.txt\n");
}

}  // namespace
}  // namespace rnmap::robust
