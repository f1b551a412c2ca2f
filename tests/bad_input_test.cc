// Damaged and hostile info files, and awkward command lines. An info file is
// outside input: whatever it says, nothing outside the tree changes, no
// object inside is lost or overwritten, every line that is not carried out
// is reported, and nothing crashes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "naming/codepage.h"
#include "platform/file_system.h"
#include "tests/engine_runner.h"
#include "tests/run_process.h"
#include "tests/tree_fixture.h"

namespace rnmap::robust {
namespace {

namespace fs = std::filesystem;
using std::string_literals::operator""s;

struct Scene {
  TempDir dir;
  std::string t = dir.Sub("T");
  std::string outside = dir.Sub("outside");
  Scene() {
    fs::create_directories(t + "/sub");
    fs::create_directories(outside);
    for (const char* f :
         {"___00001.TXT", "___00002.TXT", "___0", "existing.txt", "sub/___00003.TXT"}) {
      std::ofstream(t + "/" + f) << "inside " << f;
    }
    std::ofstream(outside + "/___00001.TXT") << "outside";
    std::ofstream(outside + "/victim.txt") << "outside victim";
    fs::create_directory_symlink("../outside", t + "/link");
  }
  void WriteInfo(const std::string& bytes) const {
    std::ofstream(t + "/___RNMAP.INF", std::ios::binary) << bytes;
  }
};

struct Case {
  const char* name;
  std::string info;
  // Renames the restore must carry out, and nothing else.
  std::vector<std::pair<std::string, std::string>> renames;
  size_t reports;  // at least this many lines reported (rejected or passed over)
};

std::string Long(char c, size_t n) { return std::string(n, c); }

TEST(BadInput, InfoFiles) {
  const std::string abs = TempDir().path();  // a path that exists no more: harmless
  const Case kCases[] = {
      {"no TAB", "LONGNAME.TXT ___00001.TXT\r\n", {}, 1},
      {"several TABs: the last column counts",
       "a.txt\tjunk\t___00001.TXT\r\n",
       {{"___00001.TXT", "a.txt"}},
       0},
      {"empty lines",
       "\r\n\r\nfirst.txt\t___00001.TXT\r\n\r\n",
       {{"___00001.TXT", "first.txt"}},
       0},
      {"LF only",
       "first.txt\t___00001.TXT\nsecond.txt\t___00002.TXT\n",
       {{"___00001.TXT", "first.txt"}, {"___00002.TXT", "second.txt"}},
       0},
      {"CR only",
       "first.txt\t___00001.TXT\rsecond.txt\t___00002.TXT\r",
       {{"___00001.TXT", "first.txt"}, {"___00002.TXT", "second.txt"}},
       0},
      {"no final line end",
       "first.txt\t___00001.TXT\r\nsecond.txt\t___00002.TXT",
       {{"___00001.TXT", "first.txt"}},
       1},
      {"NUL bytes",
       "fi\0rst.txt\t___00001.TXT\r\nx.txt\t___0\0"
       "0002.TXT\r\n"s,
       {},
       2},
      {"100,000-byte lines",
       Long('A', 100000) + "\t___00001.TXT\r\nfirst.txt\t" + Long('B', 100000) + "\r\n",
       {},
       2},
      {"invalid multibyte: a lone lead byte",
       "\x83\t___00001.TXT\r\n\x83\\x.txt\t\x83\\y\r\n",
       {{"___00001.TXT", "\x83"}},
       0},
      {"'.' and '..' components",
       "..\\outside\\victim.txt\t___00001.TXT\r\nfirst.txt\t..\\outside\\___00001.TXT\r\n"
       "sub\\.\\x.txt\tsub\\.\\___00003.TXT\r\n.\t___00002.TXT\r\nsub\\..\\y\tsub\\..\\___00002.TXT"
       "\r\n..\t___0\r\n",
       {},
       6},
      {"absolute names",
       "/tmp/evil\t___00001.TXT\r\n\\evil\t___00001.TXT\r\nfirst.txt\t" + abs +
           "/___00001.TXT\r\nfirst.txt\t" + fs::path(abs).parent_path().native() + "\r\n",
       {},
       4},
      {"a link inside the tree pointing outside",
       "link\\stolen.txt\tlink\\___00001.TXT\r\nlink\\victim2.txt\tlink\\victim.txt\r\n",
       {},
       2},
      {"the same new name twice",
       "first.txt\t___00001.TXT\r\nsecond.txt\t___00001.TXT\r\n",
       {{"___00001.TXT", "first.txt"}},
       0},
      {"an old name that is taken", "existing.txt\t___00002.TXT\r\n", {}, 1},
      // A name that held a '\\' comes back whole, in the new name's directory.
      {"an old name in another directory",
       "sub\\moved.txt\t___00001.TXT\r\nmoved.txt\tsub\\___00003.TXT\r\n",
       {{"___00001.TXT", "sub\\moved.txt"}},
       1},
      {"empty columns", "\t___00001.TXT\r\nfirst.txt\t\r\n", {}, 2},
      // Carried out, these would rename the record away and put a user's
      // file in its place, for --delete-info to remove.
      {"names of a record",
       "stolen.inf\t___RNMAP.INF\r\n___RNMAP.INF\texisting.txt\r\nsub\\___rnmap.inf;1\tsub\\___0000"
       "3.TXT\r\n___RnMap.Inf\\x\t___00002.TXT\r\nfirst.txt\t___00001.TXT\r\n",
       {{"___00001.TXT", "first.txt"}},
       4},
  };
  int tried = 0;
  for (bool deleteInfo : {false, true}) {
    for (const Case& c : kCases) {
      SCOPED_TRACE(std::string(c.name) + (deleteInfo ? ", delete-info" : ""));
      Scene s;
      s.WriteInfo(c.info);
      Snapshot outsideBefore = TakeSnapshot(s.outside, true);
      Snapshot before = TakeSnapshot(s.t);
      Snapshot want = before;
      for (const auto& [from, to] : c.renames) {
        auto node = want.extract(from);
        ASSERT_FALSE(node.empty()) << from;
        node.key() = to;
        want.insert(std::move(node));
      }

      std::unique_ptr<FileSystem> posix = NewPosixFileSystem();
      RestoreOptions o;
      o.m_bSubdirs = 1;
      o.m_bDeleteInfo = deleteInfo;
      o.codepage = *CodePage::FromName("932");
      RestoreOutcome r = RunRestore(*posix, s.t, o);
      tried += 1;

      EXPECT_EQ(DiffSnapshots(outsideBefore, TakeSnapshot(s.outside, true)), "")
          << "outside the tree changed\n"
          << r.Reports();
      EXPECT_EQ(DiffSnapshots(want, TakeSnapshot(s.t)), "") << r.Reports();
      EXPECT_GE(r.failures.size() + r.warnings.size(), c.reports) << r.Reports();
      EXPECT_EQ(r.counts.restored, c.renames.size()) << r.Reports();
      // A record with lines that could not be carried out is never deleted.
      if (deleteInfo && (!r.failures.empty() || c.reports > 0)) {
        EXPECT_TRUE(fs::exists(s.t + "/___RNMAP.INF")) << r.Reports();
      }
    }
  }
  RecordProperty("bad_records_tried", tried);
}

// Every truncation of a valid record: whatever prefix survives, the restore
// carries out the complete lines and reports the rest.
TEST(BadInput, EveryTruncationOfARecord) {
  const std::string full =
      "LongName1.txt\t___00001.TXT\r\nLongName2.txt\t___00002.TXT\r\nsub\\Long3.txt\tsub\\___00003."
      "TXT\r\n";
  for (size_t len = 0; len <= full.size(); ++len) {
    SCOPED_TRACE("first " + std::to_string(len) + " bytes");
    Scene s;
    s.WriteInfo(full.substr(0, len));
    std::unique_ptr<FileSystem> posix = NewPosixFileSystem();
    RestoreOptions o;
    o.m_bSubdirs = 1;
    RestoreOutcome r = RunRestore(*posix, s.t, o);
    size_t complete = 0;
    for (size_t i = 0; i < len; ++i) complete += full[i] == '\r';
    EXPECT_EQ(r.counts.restored, complete) << r.Reports();
    EXPECT_TRUE(r.failures.empty()) << r.Reports();
    std::set<std::string> contents;
    for (const auto& [rel, n] : TakeSnapshot(s.t)) {
      if (n.type == 'f') contents.insert(n.data);
    }
    EXPECT_EQ(contents.size(), 5u) << "an object was lost";
  }
}

// Whatever stands at a record's name, the restore neither hangs nor dies:
// anything but a regular file, and a file larger than any record, is
// refused with its reason; exit 2 when nothing could be restored, 1 when
// other records were.
TEST(BadInput, RecordsThatAreNoRecords) {
  struct Kind {
    const char* name;
    const char* says;
    // Puts the object at `path`; false when this system cannot make it.
    bool (*make)(const std::string& path);
  };
  const Kind kKinds[] = {
      {"fifo", "not a regular file",
       [](const std::string& p) { return mkfifo(p.c_str(), 0644) == 0; }},
      {"character device", "not a regular file",
       [](const std::string& p) {
         return mknod(p.c_str(), S_IFCHR | 0644, makedev(1, 5)) == 0;  // /dev/zero
       }},
      {"symbolic link", "a symbolic link",
       [](const std::string& p) { return symlink("/etc/passwd", p.c_str()) == 0; }},
      {"directory", "a directory",
       [](const std::string& p) { return mkdir(p.c_str(), 0755) == 0; }},
      {"100 GB sparse file", "larger than any record",
       [](const std::string& p) {
         std::ofstream(p).close();
         return truncate(p.c_str(), off_t{100} << 30) == 0;
       }},
  };
  for (const Kind& k : kKinds) {
    for (bool top : {true, false}) {
      for (bool dryRun : {false, true}) {
        SCOPED_TRACE(std::string(k.name) + (top ? " at the top" : " in a subdirectory") +
                     (dryRun ? ", dry run" : ""));
        Scene s;
        if (!top) s.WriteInfo("first.txt\t___00001.TXT\r\n");
        if (!k.make(s.t + (top ? "" : "/sub") + "/___RNMAP.INF")) {
          GTEST_SKIP() << "cannot make a " << k.name << " here";
        }
        std::vector<std::string> argv = {"timeout",   "-s",      "KILL", "60",
                                         RnmapPath(), "restore", "-r",   "--delete-info"};
        if (dryRun) argv.push_back("-n");
        argv.push_back(s.t);
        RunResult r = RunProgram(argv);
        EXPECT_EQ(r.exitCode, top ? 2 : 1) << Describe(argv, r);
        EXPECT_NE(r.err.find(k.says), std::string::npos) << Describe(argv, r);
        EXPECT_NE(r.err.find(s.t + (top ? "" : "/sub") + "/___RNMAP.INF"), std::string::npos)
            << Describe(argv, r);
        EXPECT_FALSE(fs::is_regular_file(s.t + "/___RNMAP.INF") && !top && !dryRun)
            << "the good record was not restored\n"
            << Describe(argv, r);
      }
    }
  }
}

// A tree replaced under one code page and restored under another: the
// restore must not count entries it cannot find as restored (and delete
// their one record); left to itself it finds the code page.
TEST(BadInput, RecordReadWithAnotherCodePage) {
  struct Case {
    const char* made;   // the replacement's code page
    const char* wrong;  // a code page that reads its record otherwise
    std::string dir;
  };
  const Case kCases[] = {
      // 仕事 in UTF-8 ends in 0x8B, a 932 lead byte that swallows the '\\'.
      {"utf-8", "932", "\xE4\xBB\x95\xE4\xBA\x8B"},
      // 表 in 932 ends in 0x5C, which UTF-8 takes for a '\\'.
      {"932", "utf-8", "\x95\x5C"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.made);
    TempDir dir;
    const std::string t = dir.Sub("T");
    fs::create_directories(t + "/" + c.dir);
    std::ofstream(t + "/" + c.dir + "/long name.txt") << "a";
    const Snapshot before = TakeSnapshot(t);
    std::vector<std::string> replace = {RnmapPath(), "--codepage", c.made, "replace", "-r", t};
    RunResult r = RunProgram(replace);
    ASSERT_EQ(r.exitCode, 0) << Describe(replace, r);

    std::vector<std::string> wrong = {RnmapPath(), "--codepage",    c.wrong, "restore",
                                      "-r",        "--delete-info", t};
    r = RunProgram(wrong);
    EXPECT_EQ(r.exitCode, 1) << Describe(wrong, r);
    EXPECT_TRUE(fs::exists(t + "/___RNMAP.INF")) << Describe(wrong, r);

    // No option, and a locale (UTF-8) that may not be the record's.
    std::vector<std::string> found = {RnmapPath(), "restore", "-r", "--delete-info", t};
    r = RunProgram(found, {.env = {"LC_ALL=C.UTF-8"}});
    EXPECT_EQ(r.exitCode, 0) << Describe(found, r);
    EXPECT_EQ(DiffSnapshots(before, TakeSnapshot(t, true)), "") << Describe(found, r);
    EXPECT_NE(r.err.find(std::string("code page ") + c.made), std::string::npos)
        << Describe(found, r);
  }
}

// Command lines as a user might type them.
TEST(BadInput, CommandLines) {
  TempDir dir;
  std::string t = dir.Sub("T");
  fs::create_directory(t);
  std::ofstream(t + "/LongFileName.txt") << "x";
  std::ofstream(dir.Sub("a file")) << "y";
  fs::create_directory(dir.Sub("empty"));
  Snapshot before = TakeSnapshot(dir.path(), true);
  const std::string rnmap = RnmapPath();
  struct Line {
    std::vector<std::string> argv;
    int exit;
    const char* says;  // in stderr
  };
  const Line kLines[] = {
      {{rnmap, "replace", "--frobnicate", t}, 2, "frobnicate"},
      {{rnmap, "restore", "--frobnicate", t}, 2, "frobnicate"},
      {{rnmap, "replace", "--mode", "klingon", t}, 2, "klingon"},
      {{rnmap, "replace"}, 2, "DIR"},
      {{rnmap, "restore"}, 2, "DIR"},
      {{rnmap, "replace", ""}, 2, ""},
      {{rnmap, "restore", ""}, 2, ""},
      {{rnmap, "replace", dir.Sub("missing")}, 2, "missing"},
      {{rnmap, "restore", dir.Sub("missing")}, 2, "missing"},
      {{rnmap, "replace", dir.Sub("a file")}, 2, "a file"},
      {{rnmap, "restore", dir.Sub("a file")}, 2, "a file"},
      {{rnmap, "--codepage", "klingon", "replace", t}, 2, "klingon"},
      {{rnmap, "--codepage", "klingon", "restore", t}, 2, "klingon"},
      {{rnmap, "restore", "-r", dir.Sub("empty")}, 1, "no ___RNMAP.INF in"},
      {{rnmap, "replace", "-n", "-r", t}, 0, ""},
  };
  for (const Line& l : kLines) {
    RunResult r = RunProgram(l.argv);
    SCOPED_TRACE(Describe(l.argv, r));
    EXPECT_EQ(r.exitCode, l.exit);
    EXPECT_NE(r.err.find(l.says), std::string::npos);
    EXPECT_EQ(DiffSnapshots(before, TakeSnapshot(dir.path(), true)), "") << "something changed";
  }
}

// Paths are bytes: a target whose name is not valid UTF-8 (nor valid in the
// chosen code page) works like any other.
TEST(BadInput, TargetPathWithInvalidUtf8) {
  for (const char* cp : {"utf-8", "932"}) {
    SCOPED_TRACE(cp);
    TempDir dir;
    std::string t = dir.Sub("T\xFF\xFE\x83 dir");
    fs::create_directory(t);
    GenerateTree(t, {.seed = 8100, .deepLevels = 3});
    Snapshot before = TakeSnapshot(t);
    std::vector<std::string> replace = {RnmapPath(), "--codepage", cp, "replace", "-r", t};
    RunResult r = RunProgram(replace);
    EXPECT_TRUE(ReplacedAllItCould(r)) << Describe(replace, r);
    EXPECT_NE(DiffSnapshots(before, TakeSnapshot(t)), "") << "nothing was replaced";
    std::vector<std::string> restore = {RnmapPath(), "--codepage", cp, "restore", "-r", t};
    RunResult back = RunProgram(restore);
    EXPECT_EQ(back.exitCode, 0) << Describe(restore, back);
    EXPECT_EQ(DiffSnapshots(before, TakeSnapshot(t)), "") << Describe(restore, back);
  }
}

// Whatever stands where the replacement would create its record (here the
// awkward kinds: a fifo, a device, a link to one, a huge sparse file) stops
// it before anything is renamed, without opening the object: no hang, no
// crash, a message saying what it is, exit 2, for the run and the dry run.
TEST(BadInput, SpecialObjectsAtTheRecordsPlace) {
  struct Case {
    const char* name;
    const char* says;
    std::function<void(const std::string&)> make;
  } const kCases[] = {
      {"a fifo", "a fifo", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0644), 0); }},
      {"a character device", "a character device",
       [](const std::string& p) { ASSERT_EQ(mknod(p.c_str(), S_IFCHR | 0666, makedev(1, 5)), 0); }},
      {"a link to /dev/zero", "a symbolic link",
       [](const std::string& p) { fs::create_symlink("/dev/zero", p); }},
      {"a 100 GB sparse file", "a file",
       [](const std::string& p) {
         std::ofstream(p).put('x');
         fs::resize_file(p, uintmax_t{100} << 30);
       }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string t = dir.Sub("T");
    fs::create_directory(t);
    std::ofstream(t + "/long file name.txt") << "x";
    c.make(t + "/___RNMAP.INF");
    for (bool dryRun : {true, false}) {
      std::vector<std::string> argv = {"timeout", "60", RnmapPath(), "replace", "-r"};
      if (dryRun) argv.push_back("-n");
      argv.push_back(t);
      RunResult r = RunProgram(argv);
      EXPECT_EQ(r.exitCode, 2) << Describe(argv, r);
      EXPECT_NE(r.err.find("___RNMAP.INF' is in the way"), std::string::npos) << r.err;
      EXPECT_NE(r.err.find(std::string("it is ") + c.says), std::string::npos) << r.err;
      EXPECT_TRUE(fs::exists(t + "/long file name.txt")) << "renamed although blocked";
    }
  }
}

}  // namespace
}  // namespace rnmap::robust
