// Old discs: trees with names in Shift-JIS, EUC-JP and UTF-8, replaced with
// their own code page, written to ISO 9660 images by genisoimage and by
// xorriso (plain, Joliet, Rock Ridge), and restored into a copy with today's
// names (`rnmap restore --to DEST image --recode utf-8`); the same from a
// read-only copy of the image as a directory; and what must stop such a
// restore, or be said by it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "naming/codepage.h"
#include "tests/run_process.h"
#include "tests/tree_fixture.h"

namespace rnmap::robust {
namespace {

namespace fs = std::filesystem;
using Kind = CodePage::Kind;

// The tree as its user knows it, in UTF-8: Japanese names of files and
// directories, a character whose Shift-JIS trail byte is '\' (表), spaces,
// lower case, and five levels of directories.
const std::vector<std::pair<std::string, std::string>> kTree = {
    {"日本語のファイル.txt", "one"},
    {"写真/", ""},
    {"写真/2024年 夏.jpg", std::string("\x89PNG\r\n\x1A\n\0binary", 16)},
    {"写真/表計算.xls", "three"},
    {"README.txt", "four"},
    {"long name with spaces.text", "five"},
    {"深い/", ""},
    {"深い/階層/", ""},
    {"深い/階層/の/", ""},
    {"深い/階層/の/中/", ""},
    {"深い/階層/の/中/ファイル.txt", "six"},
};

std::string Convert(const std::string& utf8Path, Kind to) {
  std::string out, name;
  size_t start = 0;
  for (;;) {
    size_t slash = utf8Path.find('/', start);
    std::string c = utf8Path.substr(start, slash == std::string::npos ? slash : slash - start);
    EXPECT_TRUE(RecodeName(c, CodePage(Kind::kUtf8), CodePage(to), &name) || c.empty()) << c;
    out += c.empty() ? c : name;
    if (slash == std::string::npos) return out;
    out += '/';
    start = slash + 1;
  }
}

// Writes kTree under `root` with its names in `cp`.
void WriteTree(const std::string& root, Kind cp) {
  fs::create_directory(root);
  for (const auto& [path, data] : kTree) {
    const std::string p = root + "/" + Convert(path, cp);
    if (path.back() == '/') {
      fs::create_directory(p);
    } else {
      std::ofstream(p, std::ios::binary) << data;
    }
  }
}

// What DEST must hold: kTree as it is, every file and directory the user's
// to write.
Snapshot Expected() {
  Snapshot want;
  for (const auto& [path, data] : kTree) {
    Node n;
    if (path.back() == '/') {
      n.type = 'd';
      n.mode = 0755;
      want.emplace(path.substr(0, path.size() - 1), n);
    } else {
      n.mode = 0644;
      n.data = data;
      want.emplace(path, n);
    }
  }
  return want;
}

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> Listing(const std::string& dir) {
  std::vector<std::string> names;
  for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
    names.push_back(e.path().filename());
  }
  std::sort(names.begin(), names.end());
  return names;
}

struct Writer {
  const char* name;
  std::vector<std::string> argv;  // the image path and the tree are appended
};

const Writer kWriters[] = {
    {"genisoimage plain", {"genisoimage", "-quiet", "-iso-level", "1", "-o"}},
    {"genisoimage Joliet", {"genisoimage", "-quiet", "-iso-level", "1", "-J", "-o"}},
    {"genisoimage Rock Ridge", {"genisoimage", "-quiet", "-iso-level", "1", "-R", "-o"}},
    {"xorriso plain", {"xorriso", "-as", "mkisofs", "-quiet", "-iso-level", "1", "-o"}},
    {"xorriso Joliet", {"xorriso", "-as", "mkisofs", "-quiet", "-iso-level", "1", "-J", "-o"}},
    {"xorriso Rock Ridge", {"xorriso", "-as", "mkisofs", "-quiet", "-iso-level", "1", "-R", "-o"}},
};

const struct Page {
  Kind kind;
  const char* name;
} kPages[] = {{Kind::kShiftJis, "932"}, {Kind::kEucJp, "euc-jp"}, {Kind::kUtf8, "utf-8"}};

bool HaveTools() { return HaveProgram("genisoimage") && HaveProgram("xorriso"); }

// Replaces the tree at `t` with its own code page, keeping every name's
// case, as a user making a disc would.
void Replace(const std::string& t, const char* cp) {
  std::vector<std::string> argv = {
      RnmapPath(), "--codepage", cp, "replace", "--mode", "iso9660", "-r", "--keep-full-name", t};
  RunResult r = RunProgram(argv);
  ASSERT_EQ(r.exitCode, 0) << Describe(argv, r);
}

// No --codepage: each record is read with the code page its names are found
// with, or else the one its old names are valid in.
std::vector<std::string> RestoreTo(const std::string& dest, const std::string& source) {
  return {RnmapPath(), "restore", "--to", dest, source, "--recode", "utf-8"};
}

TEST(OldDiscs, ImagesRestoredIntoACopyWithTodaysNames) {
  if (!HaveTools()) GTEST_SKIP() << "genisoimage or xorriso not installed";
  const mode_t oldMask = umask(022);
  for (const Page& page : kPages) {
    for (const Writer& w : kWriters) {
      SCOPED_TRACE(std::string(w.name) + ", names in " + page.name);
      TempDir dir;
      const std::string t = dir.Sub("T"), img = dir.Sub("image.iso"), dest = dir.Sub("DEST");
      WriteTree(t, page.kind);
      Replace(t, page.name);
      std::vector<std::string> make = w.argv;
      make.push_back(img);
      make.push_back(t);
      RunResult made = RunProgram(make);
      ASSERT_EQ(made.exitCode, 0) << Describe(make, made);
      const std::string imageBefore = ReadBytes(img);

      std::vector<std::string> restore = RestoreTo(dest, img);
      RunResult r = RunProgram(restore);
      EXPECT_EQ(r.exitCode, 0) << Describe(restore, r);
      EXPECT_EQ(DiffSnapshots(Expected(), TakeSnapshot(dest, /*withInfoFiles=*/true)), "")
          << Describe(restore, r);
      EXPECT_TRUE(ReadBytes(img) == imageBefore) << "the image was changed";
      EXPECT_EQ(Listing(dir.path()), (std::vector<std::string>{"DEST", "T", "image.iso"}));
    }
  }
  umask(oldMask);
}

// The image extracted as a user copies a disc (everything read-only), then
// restored from that directory by the user: the source stays as it was, and
// the copy is the user's to write.
TEST(OldDiscs, ReadOnlyDirectoryRestoredIntoACopy) {
  if (!HaveTools()) GTEST_SKIP() << "genisoimage or xorriso not installed";
  const mode_t oldMask = umask(022);
  for (const Page& page : kPages) {
    SCOPED_TRACE(page.name);
    TempDir dir;
    const std::string t = dir.Sub("T"), img = dir.Sub("image.iso"), x = dir.Sub("X");
    const std::string dest = dir.Sub("DEST");
    WriteTree(t, page.kind);
    Replace(t, page.name);
    std::vector<std::string> make = {"genisoimage", "-quiet", "-iso-level", "1", "-o", img, t};
    ASSERT_EQ(RunProgram(make).exitCode, 0);
    std::vector<std::string> extract = {"xorriso", "-osirrox", "on", "-indev",
                                        img,       "-extract", "/",  x};
    ASSERT_EQ(RunProgram(extract).exitCode, 0);
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(x)) {
      fs::permissions(e.path(), e.is_directory() ? fs::perms(0555) : fs::perms(0444));
    }
    fs::permissions(x, fs::perms(0555));
    fs::create_directory(dest);
    ChownTree(dest, kNobody, kNobody);
    const Snapshot sourceBefore = TakeSnapshot(x, true);

    std::vector<std::string> restore = RestoreTo(dest, x);
    RunOptions nobody;
    nobody.unprivileged = true;
    RunResult r = RunProgram(restore, nobody);
    EXPECT_EQ(r.exitCode, 0) << Describe(restore, r);
    EXPECT_EQ(DiffSnapshots(Expected(), TakeSnapshot(dest, true)), "") << Describe(restore, r);
    EXPECT_EQ(DiffSnapshots(sourceBefore, TakeSnapshot(x, true)), "");
    struct stat st;
    ASSERT_EQ(stat((dest + "/写真/表計算.xls").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, kNobody) << "the copy belongs to the user who made it";
  }
  umask(oldMask);
}

// Rock Ridge images carry directories deeper than the 8 levels of ISO 9660
// by moving them aside ("rr_moved"); the copy has them where they were.
TEST(OldDiscs, DirectoriesDeeperThanEightLevels) {
  if (!HaveTools()) GTEST_SKIP() << "genisoimage or xorriso not installed";
  for (const Writer& w : {kWriters[2], kWriters[5]}) {
    SCOPED_TRACE(w.name);
    TempDir dir;
    const std::string t = dir.Sub("T"), img = dir.Sub("image.iso"), dest = dir.Sub("DEST");
    std::string deep = t;
    for (int i = 1; i <= 11; ++i) deep += "/level " + std::to_string(i);
    fs::create_directories(deep);
    std::ofstream(deep + "/deepest file.txt") << "deep";
    const Snapshot before = TakeSnapshot(t);
    Replace(t, "utf-8");
    std::vector<std::string> make = w.argv;
    make.push_back(img);
    make.push_back(t);
    ASSERT_EQ(RunProgram(make).exitCode, 0);
    std::vector<std::string> restore = RestoreTo(dest, img);
    RunResult r = RunProgram(restore);
    EXPECT_EQ(r.exitCode, 0) << Describe(restore, r);
    EXPECT_EQ(DiffSnapshots(before, TakeSnapshot(dest, true), {.modes = false}), "")
        << Describe(restore, r);
  }
}

// What stops a restore into a copy before it writes anything, and what it
// must say when it cannot finish: each with its exit status, and nothing
// written anywhere but in DEST.
// With --recode a failure's paths hold names of both pages: each is shown
// from the page it is written in, the converted old name as today's.
TEST(OldDiscs, ConvertedNamesInReportsAreShownAsWritten) {
  TempDir dir;
  const std::string t = dir.Sub("T"), d = dir.Sub("D");
  WriteTree(t, Kind::kShiftJis);
  Replace(t, "932");
  const std::string record = ReadBytes(t + "/___RNMAP.INF");
  const std::string missing = Convert("日本語のファイル.txt", Kind::kShiftJis) + "\t";
  const size_t from = record.find(missing);
  ASSERT_NE(from, std::string::npos) << record;
  const size_t at = from + missing.size();
  ASSERT_TRUE(fs::remove(t + "/" + record.substr(at, record.find('\r', at) - at)));
  const std::vector<std::string> argv = {RnmapPath(), "--codepage", "932", "restore", "--to",
                                         d,           t,            "--recode", "utf-8"};
  RunResult r = RunProgram(argv);
  EXPECT_EQ(r.exitCode, 1) << Describe(argv, r);
  EXPECT_NE(r.err.find("old name '日本語のファイル.txt'"), std::string::npos) << Describe(argv, r);
}

// A destination on a file system too small for the disc: the copy stops at
// the file that does not fit, leaves nothing of it, is not restored, and
// says so with exit 1. The disc stays as it was.
TEST(OldDiscs, FullDestinationStopsTheCopy) {
  const mode_t oldMask = umask(022);
  TempDir dir;
  const std::string t = dir.Sub("T"), small = dir.Sub("small");
  WriteTree(t, Kind::kUtf8);
  std::ofstream(t + "/zz big file.bin") << std::string(2 << 20, 'z');
  Replace(t, "utf-8");
  const Snapshot before = TakeSnapshot(t, true);
  fs::create_directory(small);
  if (RunProgram({"mount", "-t", "tmpfs", "-o", "size=1m", "tmpfs", small}).exitCode != 0) {
    GTEST_SKIP() << "no small file system can be mounted here";
  }
  struct Unmount {
    std::string path;
    ~Unmount() { RunProgram({"umount", path}); }
  } unmount{small};
  const std::string d = small + "/D";
  const std::vector<std::string> argv = RestoreTo(d, t);
  RunResult r = RunProgram(argv);
  EXPECT_EQ(r.exitCode, 1) << Describe(argv, r);
  EXPECT_NE(r.err.find("the copy stopped: "), std::string::npos) << Describe(argv, r);
  EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << Describe(argv, r);
  // Whatever is in the copy is whole, under the name it has on the disc,
  // beside the copy's log.
  size_t files = 0;
  for (const auto& e : fs::recursive_directory_iterator(d)) {
    if (!e.is_regular_file() || e.path().filename() == "___RNMAP.CPY") continue;
    ++files;
    const std::string rel = fs::relative(e.path(), d).string();
    EXPECT_EQ(ReadBytes(e.path().string()), ReadBytes(t + "/" + rel)) << rel;
  }
  EXPECT_GT(files, 0u);
  EXPECT_EQ(DiffSnapshots(before, TakeSnapshot(t, true)), "");

  // With room made, the command the run advised finishes the copy, names
  // converted as first asked.
  const std::string lead = "The same command continues it:\n  ";
  const size_t at = r.err.find(lead);
  ASSERT_NE(at, std::string::npos) << Describe(argv, r);
  const std::string advised = r.err.substr(at + lead.size(), r.err.find('\n', at + lead.size()) -
                                                                 at - lead.size());
  EXPECT_NE(advised.find("--recode utf-8"), std::string::npos) << advised;
  ASSERT_EQ(RunProgram({"mount", "-o", "remount,size=16m", small}).exitCode, 0);
  const std::vector<std::string> again = {
      "bash", "-c", "PATH=" + fs::path(RnmapPath()).parent_path().string() + ":$PATH; " + advised};
  RunResult finished = RunProgram(again);
  EXPECT_EQ(finished.exitCode, 0) << Describe(again, finished);
  Snapshot want = Expected();
  want.emplace("zz big file.bin", Node{.type = 'f', .mode = 0644, .data = std::string(2 << 20, 'z')});
  EXPECT_EQ(DiffSnapshots(want, TakeSnapshot(d, /*withInfoFiles=*/true)), "")
      << Describe(again, finished);
  EXPECT_EQ(DiffSnapshots(before, TakeSnapshot(t, true)), "");
  umask(oldMask);
}

TEST(OldDiscs, RefusalsAndFailuresAreSaidAndKeptInDest) {
  if (!HaveTools()) GTEST_SKIP() << "genisoimage or xorriso not installed";
  TempDir dir;
  const std::string t = dir.Sub("T"), img = dir.Sub("image.iso");
  WriteTree(t, Kind::kUtf8);
  // A big file last in the image, so that a cut image loses its contents.
  std::ofstream(t + "/zz big file.bin") << std::string(1 << 20, 'z');
  Replace(t, "utf-8");
  // A name no record covers.
  std::ofstream(t + "/EXTRA.TXT") << "extra";
  ASSERT_EQ(RunProgram({"genisoimage", "-quiet", "-R", "-o", img, t}).exitCode, 0);
  // The same disc without one entry its record names.
  const std::string record = ReadBytes(t + "/___RNMAP.INF");
  const std::string missing = "日本語のファイル.txt\t";
  const size_t from = record.find(missing) + missing.size();
  ASSERT_NE(from, std::string::npos + missing.size()) << record;
  const std::string gone = record.substr(from, record.find('\r', from) - from);
  const std::string lacking = dir.Sub("lacking.iso"), t2 = dir.Sub("T2");
  fs::copy(t, t2, fs::copy_options::recursive);
  ASSERT_TRUE(fs::remove(t2 + "/" + gone)) << gone;
  ASSERT_EQ(RunProgram({"genisoimage", "-quiet", "-R", "-o", lacking, t2}).exitCode, 0);
  fs::remove_all(t2);
  const std::string cut = dir.Sub("cut.iso"), notIso = dir.Sub("notes.txt");
  fs::copy_file(img, cut);
  fs::resize_file(cut, fs::file_size(img) - (1 << 19));
  std::ofstream(notIso) << "not an image at all\n";
  fs::create_directory(dir.Sub("full"));
  std::ofstream(dir.Sub("full/mine.txt")) << "mine";

  struct Case {
    const char* name;
    std::string source, dest;
    int exitCode;
    std::string says;
    bool destMade;
  } cases[] = {
      {"an image that is not ISO 9660", notIso, dir.Sub("d1"), 2, "not a readable ISO 9660 image",
       false},
      {"DEST not empty", img, dir.Sub("full"), 2, "not empty", true},
      {"DEST inside SOURCE", t, t + "/inside", 2, "lies within the source", false},
      {"a name no record covers", img, dir.Sub("d2"), 0,
       // and README.txt, which its case record finds as it was
       "2 names that no record changed", true},
      // libarchive meets the end while it reads the directory and passes
      // over the contents: the restore cannot start.
      {"a truncated image", cut, dir.Sub("d3"), 2, "Truncated input file", false},
      {"an entry the record names that the disc lacks", lacking, dir.Sub("d4"), 1, gone, true},
  };
  const Snapshot treeBefore = TakeSnapshot(t, true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> argv = RestoreTo(c.dest, c.source);
    RunResult r = RunProgram(argv);
    EXPECT_EQ(r.exitCode, c.exitCode) << Describe(argv, r);
    EXPECT_NE(r.err.find(c.says), std::string::npos) << Describe(argv, r);
    EXPECT_EQ(fs::exists(c.dest), c.destMade);
  }
  EXPECT_EQ(ReadBytes(dir.Sub("full/mine.txt")), "mine");
  EXPECT_EQ(Listing(dir.Sub("full")), std::vector<std::string>{"mine.txt"});
  EXPECT_EQ(DiffSnapshots(treeBefore, TakeSnapshot(t, true)), "");
  EXPECT_EQ(Listing(dir.path()),
            (std::vector<std::string>{"T", "cut.iso", "d2", "d4", "full", "image.iso",
                                      "lacking.iso", "notes.txt"}));
  // The uncovered name is copied as it is, the record left out.
  EXPECT_EQ(ReadBytes(dir.Sub("d2/EXTRA.TXT")), "extra");
  EXPECT_FALSE(fs::exists(dir.Sub("d2/___RNMAP.INF")));
  // The record whose entry is missing stays in the copy, the only way back
  // there; everything else is restored.
  EXPECT_TRUE(fs::exists(dir.Sub("d4/___RNMAP.INF")));
  EXPECT_EQ(ReadBytes(dir.Sub("d4/写真/表計算.xls")), "three");
  EXPECT_EQ(ReadBytes(dir.Sub("d2/写真/表計算.xls")), "three");
}

}  // namespace
}  // namespace rnmap::robust
