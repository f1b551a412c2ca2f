// Tests of the restore engine on real temporary trees, with the fault layer
// where a failure has to be made: the order of the run, the records it
// refuses, the trees media leave behind, permissions and the delete option.
#include "restore/restore_engine.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "testing/fault_file_system.h"
#include "testing/open_files.h"
#include "testing/report_matchers.h"
#include "testing/test_tree.h"

namespace rnmap {
namespace {

using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::UnorderedElementsAre;
using Kind = RestoreSink::Kind;
using Lines = std::vector<std::pair<std::string, std::string>>;

class RecordingSink : public RestoreSink {
 public:
  void OnRestored(std::string_view from, std::string_view to) override {
    restored.emplace_back(std::string(from), std::string(to));
  }
  void OnReport(Kind kind, const Report& report) override {
    (kind == Kind::kFailure ? failures : warnings).push_back(report);
  }
  Lines restored;
  std::vector<Report> failures;
  std::vector<Report> warnings;
};

// The bytes of an info file as the replacement writes them.
std::string Record(const Lines& lines) {
  std::string out;
  for (const auto& [oldName, newName] : lines) out += oldName + "\t" + newName + "\r\n";
  return out;
}

mode_t ModeOf(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

class RestoreTest : public ::testing::Test {
 protected:
  RestoreTest() : posix_(NewPosixFileSystem()), fs_(posix_.get()) {}

  // The run as the work loop makes it: Begin, Step until 0, End. Returns the
  // number of steps.
  int Run(RestoreOptions options = {}, std::string target = "") {
    // The modes journal goes to a directory of the test's own.
    if (options.stateDir.empty()) options.stateDir = state_.root();
    engine_ = std::make_unique<CRestoreEngine>(fs_, sink_);
    engine_->Begin(target.empty() ? tree_.root() : target, options);
    int steps = 0;
    do {
      ++steps;
    } while (engine_->Step() != 0 && steps < 100000);
    engine_->End();
    return steps;
  }
  RestoreOptions Subdirs() {
    RestoreOptions o;
    o.m_bSubdirs = 1;
    return o;
  }
  const CRestoreEngine::Counts& counts() const { return engine_->counts(); }
  // Paths the sink saw, relative to the tree.
  Lines RestoredRel() const {
    Lines out;
    const size_t n = tree_.root().size() + 1;
    for (const auto& [from, to] : sink_.restored) out.emplace_back(from.substr(n), to.substr(n));
    return out;
  }

  TestTree tree_;
  TestTree state_;
  std::unique_ptr<FileSystem> posix_;
  FaultFileSystem fs_;
  RecordingSink sink_;
  std::unique_ptr<CRestoreEngine> engine_;
};

// The tree of the worked example after a replacement with one info file per
// directory.
void AddPerDirExample(const TestTree& t) {
  t.Add({"___00001.TXT=1", "___00002/", "___00002/___00003.TXT=3", "___00004.TXT=4"});
  t.Write("___RNMAP.INF", Record({{"LONGNAME1.TXT", "___00001.TXT"},
                                  {"LONGDIRNAME", "___00002"},
                                  {"LONGNAME2.TXT", "___00004.TXT"}}));
  t.Write("___00002/___RNMAP.INF", Record({{"LONGNAME3.TXT", "___00003.TXT"}}));
}

// The same after a replacement with one info file for the whole tree.
void AddOneFileExample(const TestTree& t) {
  t.Add({"___00001.TXT=1", "___00002/", "___00002/___00003.TXT=3", "___00004.TXT=4"});
  t.Write("___RNMAP.INF", Record({{"LONGNAME1.TXT", "___00001.TXT"},
                                  {"LONGDIRNAME", "___00002"},
                                  {"LONGDIRNAME\\LONGNAME3.TXT", "LONGDIRNAME\\___00003.TXT"},
                                  {"LONGNAME2.TXT", "___00004.TXT"}}));
}

TEST_F(RestoreTest, PerDirectoryExampleDepthFirst) {
  AddPerDirExample(tree_);
  Run(Subdirs());
  EXPECT_THAT(tree_.Snapshot(),
              ElementsAre("LONGDIRNAME/", "LONGDIRNAME/LONGNAME3.TXT=3",
                          "LONGDIRNAME/___RNMAP.INF=LONGNAME3.TXT\t___00003.TXT\r\n",
                          "LONGNAME1.TXT=1", "LONGNAME2.TXT=4",
                          "___RNMAP.INF=" + Record({{"LONGNAME1.TXT", "___00001.TXT"},
                                                    {"LONGDIRNAME", "___00002"},
                                                    {"LONGNAME2.TXT", "___00004.TXT"}})));
  // The top file's entries first, in file order; the subdirectory is entered
  // under its old name, where its own file now lies.
  EXPECT_THAT(RestoredRel(),
              ElementsAre(std::pair<std::string, std::string>("___00001.TXT", "LONGNAME1.TXT"),
                          std::pair<std::string, std::string>("___00002", "LONGDIRNAME"),
                          std::pair<std::string, std::string>("___00004.TXT", "LONGNAME2.TXT"),
                          std::pair<std::string, std::string>("LONGDIRNAME/___00003.TXT",
                                                              "LONGDIRNAME/LONGNAME3.TXT")));
  EXPECT_THAT(sink_.failures, IsEmpty());
  EXPECT_THAT(sink_.warnings, IsEmpty());
  EXPECT_EQ(counts().restored, 4u);
  EXPECT_EQ(counts().infoFilesRead, 2u);
}

TEST_F(RestoreTest, OneFileExampleRestoresEverythingFromTheTop) {
  for (int subdirs : {0, 1}) {
    SCOPED_TRACE(subdirs);
    TestTree t;
    AddOneFileExample(t);
    RecordingSink sink;
    CRestoreEngine engine(fs_, sink);
    RestoreOptions o;
    o.m_bSubdirs = subdirs;
    engine.Begin(t.root(), o);
    while (engine.Step() != 0) {
    }
    engine.End();
    std::vector<std::string> snap = t.Snapshot();
    snap.pop_back();  // the info file
    EXPECT_THAT(snap, ElementsAre("LONGDIRNAME/", "LONGDIRNAME/LONGNAME3.TXT=3", "LONGNAME1.TXT=1",
                                  "LONGNAME2.TXT=4"));
    EXPECT_EQ(engine.counts().restored, 4u);
    EXPECT_EQ(engine.counts().infoFilesRead, 1u);
    EXPECT_THAT(sink.failures, IsEmpty());
  }
}

// A medium restored in the dialog can be ejected while the dialog stays up:
// once a run has ended, nothing of the tree is held open, whatever the file
// system kept open between calls to spare their lookups.
TEST_F(RestoreTest, NothingOfTheTreeStaysOpenAfterTheRun) {
  AddPerDirExample(tree_);
  for (bool dryRun : {true, false}) {
    SCOPED_TRACE(dryRun ? "dry run" : "run");
    RestoreOptions o = Subdirs();
    o.dryRun = dryRun;
    o.m_bDeleteInfo = 1;
    Run(o);
    EXPECT_GT(counts().restored, 0u);
    EXPECT_THAT(OpenUnder(tree_.root()), IsEmpty());
  }
}

TEST_F(RestoreTest, StepContract) {
  // n entries take n restore steps, the last returning 0; an empty list takes
  // one. The end of the entries does not end the run: the walk follows.
  tree_.Add({"a", "b", "c", "d/"});
  tree_.Write("___RNMAP.INF", Record({{"A", "a"}, {"B", "b"}, {"C", "c"}}));
  tree_.Write("d/___RNMAP.INF", "");
  CRestoreEngine engine(fs_, sink_);
  engine.Begin(tree_.root(), Subdirs());
  EXPECT_EQ(engine.RestoreStep(), 1);
  EXPECT_EQ(engine.RestoreStep(), 1);
  EXPECT_EQ(engine.RestoreStep(), 0);
  EXPECT_EQ(engine.RestoreStep(), 0);
  EXPECT_EQ(engine.counts().restored, 3u);

  TestTree empty;
  empty.Write("___RNMAP.INF", "");
  engine.Begin(empty.root(), {});
  EXPECT_EQ(engine.RestoreStep(), 0);

  // The whole run, stepped: 3 restore steps (the third, switching to the
  // walk, counts as nonzero); one step per listing entry of the top (A, B,
  // C, d, the info file; "." and ".." cost none); d is entered when met: one
  // restore step for its empty file, its one listing entry, the end of its
  // listing; then the end of the top listing, which alone returns 0.
  TestTree t2;
  t2.Add({"a", "b", "c", "d/"});
  t2.Write("___RNMAP.INF", Record({{"A", "a"}, {"B", "b"}, {"C", "c"}}));
  t2.Write("d/___RNMAP.INF", "");
  engine.Begin(t2.root(), Subdirs());
  int steps = 1;
  while (engine.Step() != 0) ++steps;
  EXPECT_EQ(steps, 3 + 5 + 1 + 1 + 1 + 1);
  engine.End();
}

TEST_F(RestoreTest, SubdirsOffRestoresOnlyTheTopRecord) {
  AddPerDirExample(tree_);
  Run();
  // The record left below is counted for the summary, as no fault.
  EXPECT_EQ(counts().recordsBelow, 1u);
  EXPECT_FALSE(counts().nothingFound);
  EXPECT_THAT(sink_.failures, IsEmpty());
  EXPECT_THAT(sink_.warnings, IsEmpty());
  EXPECT_THAT(tree_.Snapshot(),
              ::testing::IsSupersetOf({"LONGDIRNAME/", "LONGDIRNAME/___00003.TXT=3",
                                       "LONGNAME1.TXT=1", "LONGNAME2.TXT=4"}));
  EXPECT_EQ(counts().restored, 3u);
  EXPECT_EQ(counts().infoFilesRead, 1u);
}

// Only the old name being there proves an entry done: with neither name
// found, the record does not fit the tree, is reported, and stays.
TEST_F(RestoreTest, MissingNewNameIsDoneOnlyWhenTheOldNameIsThere) {
  tree_.Add({"___00001=1", "___00003=3", "four=4"});
  tree_.Write("___RNMAP.INF", Record({{"one", "___00001"},
                                      {"two", "___00002"},
                                      {"three", "___00003"},
                                      {"four", "___00004"}}));
  RestoreOptions o;
  o.m_bDeleteInfo = 1;
  Run(o);
  EXPECT_THAT(tree_.Snapshot(), ElementsAre("___RNMAP.INF=" + tree_.Read("___RNMAP.INF"),
                                            "four=4", "one=1", "three=3"));
  EXPECT_EQ(counts().restored, 2u);
  EXPECT_EQ(counts().alreadyRestored, 1u);
  EXPECT_EQ(counts().infoFilesDeleted, 0u);
  EXPECT_THAT(sink_.failures,
              ElementsAre(AllOf(IsReport(ReportId::kNeitherName, tree_.Path("___00002")),
                                Has(&report::NeitherName::old_name, "two"))));
}

// With --delete-info the renames reach the medium before the record that
// could undo them goes: each directory renamed in is synced, then the
// record removed. A sync that fails keeps the record and is a failure.
TEST_F(RestoreTest, DeleteInfoSyncsTheRenamesBeforeTheRecordGoes) {
  RestoreOptions o = Subdirs();
  o.m_bDeleteInfo = 1;
  AddOneFileExample(tree_);
  Run(o);
  EXPECT_EQ(counts().infoFilesDeleted, 1u);
  std::vector<std::string> order;
  for (const std::string& l : fs_.log()) {
    std::string op = l.substr(0, l.find(' '));
    if (op == "rename" || op == "syncdir" || op == "remove") order.push_back(l);
  }
  const std::string r = tree_.root();
  ASSERT_EQ(order.size(), 7u) << ::testing::PrintToString(order);
  EXPECT_EQ(order[4], "syncdir " + r);
  EXPECT_EQ(order[5], "syncdir " + r + "/LONGDIRNAME");
  EXPECT_EQ(order[6], "remove " + r + "/___RNMAP.INF");

  TestTree again;
  AddOneFileExample(again);
  fs_.AddRule({FsOp::kSync, EIO, 2, ""});
  sink_ = RecordingSink();
  Run(o, again.root());
  EXPECT_EQ(counts().infoFilesDeleted, 0u);
  EXPECT_EQ(counts().restored, 4u);
  ASSERT_EQ(sink_.failures.size(), 1u);
  EXPECT_THAT(sink_.failures[0], AllOf(IsReport(ReportId::kRecordDeleteFailed), WithErrno(EIO)));
  TestTree as;
  AddOneFileExample(as);
  EXPECT_EQ(again.Read("___RNMAP.INF"), as.Read("___RNMAP.INF"));  // kept whole
}

TEST_F(RestoreTest, SecondRunChangesNothing) {
  AddOneFileExample(tree_);
  Run(Subdirs());
  const std::vector<std::string> after = tree_.Snapshot();
  sink_ = RecordingSink();
  Run(Subdirs());
  EXPECT_EQ(tree_.Snapshot(), after);
  EXPECT_EQ(counts().restored, 0u);
  EXPECT_EQ(counts().alreadyRestored, 4u);
  EXPECT_THAT(sink_.restored, IsEmpty());
  EXPECT_THAT(sink_.failures, IsEmpty());
  EXPECT_TRUE(fs_.LogOf("chmod").empty());
}

// --- The code page of a record ---

// A record does not say which code page wrote it; read with another, a
// path's '\\' may be taken for the second byte of a character. Without a
// code page chosen by the user, each record is read with the one under
// which its names are found; a chosen one is taken as given.
// The code page of a large tree's record is found a piece per step, not in
// Begin: Begin returns before a directory is listed for it, and a stop
// between two of its steps ends the run with nothing renamed and the record
// kept. Run to its end, the pieces find the page that wrote the record.
TEST_F(RestoreTest, CodePageIsFoundInStepsAndAStopIsHeard) {
  const std::string table = "\x95\x5C";  // 932, its trail byte is '\\'
  constexpr int kDirs = 30;
  Lines record;
  for (int i = 0; i < kDirs; ++i) {
    char dir[16], file[16];
    std::snprintf(dir, sizeof dir, "___%05d", 2 * i + 1);
    std::snprintf(file, sizeof file, "___%05d.txt", 2 * i + 2);
    const std::string old = table + std::to_string(i);
    tree_.Add({std::string(dir) + "/", std::string(dir) + "/" + file + "=" + std::to_string(i)});
    record.emplace_back(old, dir);
    record.emplace_back(old + "\\long " + std::to_string(i) + ".txt", old + "\\" + file);
  }
  tree_.Write("___RNMAP.INF", Record(record));
  const std::vector<std::string> before = tree_.Snapshot();
  RestoreOptions o;
  o.codepage = *CodePage::FromName("utf-8");
  o.detect = 1;
  o.stateDir = state_.root();

  CRestoreEngine engine(fs_, sink_);
  fs_.ClearLog();
  engine.Begin(tree_.root(), o);
  EXPECT_THAT(fs_.LogOf("opendir"), IsEmpty());
  for (int i = 0; i < 3; ++i) ASSERT_NE(engine.Step(), 0);
  EXPECT_THAT(fs_.LogOf("opendir"), Not(IsEmpty()));  // at work
  engine.End();  // the stop
  EXPECT_THAT(fs_.LogOf("rename"), IsEmpty());
  EXPECT_EQ(engine.counts().restored, 0u);
  EXPECT_EQ(tree_.Snapshot(), before);

  const int steps = Run(o);
  EXPECT_GT(steps, 2 * kDirs + 3);
  EXPECT_EQ(counts().codepages, (std::map<std::string, uint64_t>{{"932", 1}}));
  EXPECT_EQ(counts().restored, 2u * kDirs);
  EXPECT_EQ(tree_.Read(table + "7/long 7.txt"), "7");
}

TEST_F(RestoreTest, CodePageOfARecordIsTheOneItsNamesAreFoundWith) {
  const std::string work = "\xE4\xBB\x95\xE4\xBA\x8B";  // UTF-8, ends in a 932 lead byte
  const std::string table = "\x95\x5C";                   // 932, its trail byte is '\\'
  struct Case {
    const char* name;
    std::string dir;  // the replaced directory's old name
    const char* preferred;
    int detect;
    const char* used;
    uint64_t restored;
  };
  const Case kCases[] = {
      // EUC-JP, tried before UTF-8, splits these names alike, but they are
      // no EUC-JP text.
      {"utf-8 record, 932 preferred", work, "932", 1, "utf-8", 2},
      {"utf-8 record, utf-8 preferred", work, "utf-8", 1, "utf-8", 2},
      {"932 record, utf-8 preferred", table, "utf-8", 1, "932", 2},
      {"932 record, euc-jp preferred", table, "euc-jp", 1, "932", 2},
      {"utf-8 record, 932 given", work, "932", 0, "932", 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TestTree tree;
    tree.Add({"___00001/", "___00001/___00002.txt=x", "plain.txt=p"});
    tree.Write("___RNMAP.INF", Record({{c.dir, "___00001"},
                                       {c.dir + "\\long name.txt", c.dir + "\\___00002.txt"},
                                       {"plain.txt", "___00003.txt"}}));
    RestoreOptions o;
    o.codepage = *CodePage::FromName(c.preferred);
    o.detect = c.detect;
    o.m_bDeleteInfo = 1;
    sink_ = RecordingSink();
    CRestoreEngine engine(fs_, sink_);
    engine.Begin(tree.root(), o);
    while (engine.Step() != 0) {
    }
    engine.End();
    EXPECT_EQ(engine.counts().restored, c.restored);
    EXPECT_EQ(engine.counts().codepages, (std::map<std::string, uint64_t>{{c.used, 1}}));
    if (c.restored == 2) {
      EXPECT_EQ(tree.Read(c.dir + "/long name.txt"), "x");
      EXPECT_THAT(sink_.failures, IsEmpty());
    } else {
      // Read as the user said, the entry is not found: reported, and its
      // record, the one way back, stays.
      EXPECT_EQ(sink_.failures.size(), 1u);
      EXPECT_TRUE(std::filesystem::exists(tree.Path("___RNMAP.INF")));
    }
  }

  // A record of one directory: a name whose '\\' is a trail byte is whole
  // only in its own code page.
  tree_.Add({"___00001.txt=t"});
  tree_.Write("___RNMAP.INF", Record({{table + ".txt", "___00001.txt"}}));
  RestoreOptions o;
  o.codepage = *CodePage::FromName("utf-8");
  o.detect = 1;
  sink_ = RecordingSink();
  Run(o);
  EXPECT_EQ(counts().restored, 1u);
  EXPECT_EQ(tree_.Read(table + ".txt"), "t");
  EXPECT_EQ(counts().codepages, (std::map<std::string, uint64_t>{{"932", 1}}));
}

// --- Never replace ---

TEST_F(RestoreTest, TakenOldNameIsReportedAndLeft) {
  tree_.Add({"___00001=new", "OLD=someone else", "___00002=2"});
  tree_.Write("___RNMAP.INF", Record({{"OLD", "___00001"}, {"TWO", "___00002"}}));
  Run();
  EXPECT_THAT(tree_.Snapshot(),
              ::testing::IsSupersetOf({"OLD=someone else", "___00001=new", "TWO=2"}));
  EXPECT_THAT(sink_.failures,
              ElementsAre(AllOf(IsReport(ReportId::kOldNameTaken, tree_.Path("___00001")),
                                Has(&report::OldNameTaken::to, tree_.Path("OLD")))));
  EXPECT_EQ(counts().failed, 1u);
  EXPECT_EQ(counts().restored, 1u);
}

// --- The delete option ---

TEST_F(RestoreTest, DeleteOptionDeletesOnlyCompletelyHandledFiles) {
  AddPerDirExample(tree_);
  chmod(tree_.Path("___00002/___RNMAP.INF").c_str(), 0444);
  RestoreOptions o = Subdirs();
  o.m_bDeleteInfo = 1;
  Run(o);
  EXPECT_THAT(tree_.Snapshot(), ElementsAre("LONGDIRNAME/", "LONGDIRNAME/LONGNAME3.TXT=3",
                                            "LONGNAME1.TXT=1", "LONGNAME2.TXT=4"));
  EXPECT_EQ(counts().infoFilesDeleted, 2u);

  // Already restored counts as handled: the second run's files go too.
  TestTree again;
  again.Add({"LONG=1"});
  again.Write("___RNMAP.INF", Record({{"LONG", "___00001"}}));
  Run(o, again.root());
  EXPECT_THAT(again.Snapshot(), ElementsAre("LONG=1"));
}

TEST_F(RestoreTest, DeleteOptionKeepsAFileWithFailuresOrBadLines) {
  struct Case {
    const char* name;
    std::string record;
  };
  const Case kCases[] = {
      {"old name taken", Record({{"TAKEN", "___00001"}, {"FINE", "___00002"}})},
      {"line without TAB", Record({{"FINE", "___00002"}}) + "garbage\r\n"},
      {"text after the last line end", Record({{"FINE", "___00002"}}) + "X\t___0"},
      {"rejected record", Record({{"..\\x", "___00001"}, {"FINE", "___00002"}})},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TestTree t;
    t.Add({"___00001=1", "TAKEN=t", "___00002=2"});
    t.Write("___RNMAP.INF", c.record);
    RecordingSink sink;
    CRestoreEngine engine(fs_, sink);
    RestoreOptions o;
    o.m_bDeleteInfo = 1;
    engine.Begin(t.root(), o);
    while (engine.Step() != 0) {
    }
    engine.End();
    EXPECT_EQ(t.Read("___RNMAP.INF"), c.record);
    EXPECT_EQ(t.Read("FINE"), "2");  // the rest was restored all the same
    EXPECT_EQ(engine.counts().infoFilesDeleted, 0u);
    EXPECT_FALSE(sink.failures.empty() && sink.warnings.empty());
  }
}

TEST_F(RestoreTest, StoppedRunKeepsTheInfoFile) {
  tree_.Add({"___00001=1", "___00002=2"});
  tree_.Write("___RNMAP.INF", Record({{"ONE", "___00001"}, {"TWO", "___00002"}}));
  CRestoreEngine engine(fs_, sink_);
  RestoreOptions o;
  o.m_bDeleteInfo = 1;
  engine.Begin(tree_.root(), o);
  EXPECT_EQ(engine.Step(), 1);
  engine.End();  // the stop button
  EXPECT_THAT(tree_.Snapshot(),
              ElementsAre("ONE=1", "___00002=2", "___RNMAP.INF=" + tree_.Read("___RNMAP.INF")));
  // Running it again finishes the job, and only then the record goes.
  engine.Begin(tree_.root(), o);
  while (engine.Step() != 0) {
  }
  engine.End();
  EXPECT_THAT(tree_.Snapshot(), ElementsAre("ONE=1", "TWO=2"));
}

// --- Records are outside input ---

TEST_F(RestoreTest, BadRecordsAreReportedAndNothingOutsideChanges) {
  // The target lies inside a larger directory; "outside" must not change.
  TestTree outer;
  outer.Add({"outside/", "outside/___00001=o1", "outside/victim=v", "T/", "T/sub/",
             "T/link@../outside", "T/sub/___00009=9", "T/___00005=5", "T/___00006=6"});
  outer.Add({"T/inner/", "T/inner/___RNMAP.INF@../../outside/___RNMAP.INF"});
  outer.Write("outside/___RNMAP.INF", Record({{"stolen", "___00001"}}));
  const std::string record = Record({{"..\\..\\outside\\stolen", "___00005"},
                                     {"x", "..\\outside\\___00001"},
                                     {"/tmp/abs", "___00005"},
                                     {"\\abs", "___00005"},
                                     {"link\\stolen", "link\\___00001"},
                                     {"sub\\..\\..\\up", "sub\\___00009"},
                                     {"sub\\.\\x", "sub\\___00009"},
                                     {"a\\\\b", "___00005"},
                                     {"", "___00005"},
                                     {"elsewhere\\x", "sub\\___00009"},
                                     {"sub/../../x", "___00005"},
                                     {std::string("nul\0x", 5), "___00005"}}) +
                             "no tab here\r\n" + "\r\n" + "FINE\t___00006\r\n";
  outer.Write("T/___RNMAP.INF", record);
  const std::vector<std::string> outsideBefore = [&] {
    std::vector<std::string> v;
    for (const auto& s : outer.Snapshot()) {
      if (s.rfind("outside", 0) == 0) v.push_back(s);
    }
    return v;
  }();
  Run(Subdirs(), outer.Path("T"));
  std::vector<std::string> outsideAfter;
  for (const auto& s : outer.Snapshot()) {
    if (s.rfind("outside", 0) == 0) outsideAfter.push_back(s);
  }
  EXPECT_EQ(outsideAfter, outsideBefore);
  EXPECT_EQ(outer.Read("T/FINE"), "6");
  EXPECT_EQ(outer.Read("T/___00005"), "5");
  EXPECT_EQ(outer.Read("T/sub/___00009"), "9");
  EXPECT_EQ(counts().restored, 1u);
  // Every bad record line reported, the link to an outside info file too.
  EXPECT_EQ(sink_.failures.size(), 13u);
  EXPECT_EQ(sink_.warnings.size(), 2u);  // the line without TAB, the empty line
  EXPECT_THAT(sink_.failures.back(),
              IsReport(ReportId::kRecordIsLink, outer.Path("T/inner/___RNMAP.INF")));
}

TEST_F(RestoreTest, LfOnlyRecordIsRead) {
  tree_.Add({"___00001=1", "___00002=2"});
  tree_.Write("___RNMAP.INF", "ONE\t___00001\nTWO\t___00002\n");
  Run();
  EXPECT_EQ(counts().restored, 2u);
  EXPECT_THAT(sink_.failures, IsEmpty());
}

TEST_F(RestoreTest, BackslashInAnOldNameIsRestoredWhole) {
  // A Linux name may hold '\'; the replacement always replaced it, and its
  // old name comes back as one name, also inside a recorded directory.
  tree_.Add({"___00001=1", "DIR/", "DIR/___00002=2"});
  tree_.Write("___RNMAP.INF", Record({{"a\\b", "___00001"}, {"DIR\\c\\d.txt", "DIR\\___00002"}}));
  Run();
  EXPECT_EQ(tree_.Read("a\\b"), "1");
  EXPECT_EQ(tree_.Read("DIR/c\\d.txt"), "2");
  EXPECT_THAT(sink_.failures, IsEmpty());
}

TEST_F(RestoreTest, ShiftJisTrailByteIsNotASeparator) {
  // "表" is 0x95 0x5C in Shift-JIS: its trail byte is '\'.
  const std::string dir = "\x95\x5C";
  tree_.Add({dir + "/", dir + "/___00001=1"});
  tree_.Write("___RNMAP.INF", Record({{dir + "\\long name.txt", dir + "\\___00001"}}));
  RestoreOptions o;
  o.codepage = CodePage(CodePage::Kind::kShiftJis);
  Run(o);
  EXPECT_EQ(tree_.Read(dir + "/long name.txt"), "1");
  EXPECT_THAT(sink_.failures, IsEmpty());
}

// --- Trees as media leave them ---

TEST_F(RestoreTest, NamesChangedByMediaAreFound) {
  struct Case {
    const char* name;
    std::vector<std::string> tree;  // besides the info file
    std::string infoName;
    Lines record;
    std::vector<std::string> expected;  // the tree afterwards, info file left out
  };
  const Case kCases[] = {
      {"lower case",
       {"___00001.txt=1"},
       "___rnmap.inf",
       {{"Long.Txt", "___00001.TXT"}},
       {"Long.Txt=1"}},
      {"version suffix",
       {"___00001.TXT;1=1"},
       "___RNMAP.INF;1",
       {{"Long.Txt", "___00001.TXT"}},
       {"Long.Txt=1"}},
      {"version after a name without extension",
       {"___00002.;1=2"},
       "___RNMAP.INF;1",
       {{"longname", "___00002"}},
       {"longname=2"}},
      {"trailing dot a reader kept",
       {"___00001.TXT=1"},
       "___RNMAP.INF.",
       {{"Long.Txt", "___00001.TXT"}},
       {"Long.Txt=1"}},
      {"trailing dot and version",
       {"___00001.TXT;1=1"},
       "___rnmap.inf.;1",
       {{"Long.Txt", "___00001.TXT"}},
       {"Long.Txt=1"}},
      {"lower case with version",
       {"___00001.txt;1=1"},
       "___rnmap.inf;1",
       {{"Long.Txt", "___00001.TXT"}},
       {"Long.Txt=1"}},
      {"case record of an upper-case name",
       {"readme.txt=r"},
       "___rnmap.inf",
       {{"README.TXT", "README.TXT"}},
       {"README.TXT=r"}},
      {"case record, upper-cased",
       {"README.TXT=r"},
       "___RNMAP.INF",
       {{"ReadMe.txt", "README.TXT"}},
       {"ReadMe.txt=r"}},
      {"case record, lower-cased to the name itself",
       {"readme.txt=r"},
       "___rnmap.inf",
       {{"readme.txt", "README.TXT"}},
       {"readme.txt=r"}},
      // Media fold trail bytes too: 0x83 0x61 becomes 0x83 0x41.
      {"Shift-JIS trail byte folded",
       {"\x83\x41"
        "BC.TXT=s"},
       "___RNMAP.INF",
       {{"\x83\x61"
         "bc.txt",
         "\x83\x61"
         "BC.TXT"}},
       {"\x83\x61"
        "bc.txt=s"}},
      // Case twins: the replacement renamed the second; the first keeps its
      // case record. Both runs leave the twins as they were.
      {"case twin, first run",
       {"Twin.txt=a", "___00001.TXT=b"},
       "___RNMAP.INF",
       {{"Twin.txt", "TWIN.TXT"}, {"TWIN.TXT", "___00001.TXT"}},
       {"TWIN.TXT=b", "Twin.txt=a"}},
      {"case twin, second run",
       {"Twin.txt=a", "TWIN.TXT=b"},
       "___RNMAP.INF",
       {{"Twin.txt", "TWIN.TXT"}, {"TWIN.TXT", "___00001.TXT"}},
       {"TWIN.TXT=b", "Twin.txt=a"}},
      {"directory of a one-file record lower-cased",
       {"docs/", "docs/___00003.txt=3"},
       "___rnmap.inf",
       {{"DOCS\\Long.txt", "DOCS\\___00003.TXT"}},
       {"docs/", "docs/Long.txt=3"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TestTree t;
    t.Add(c.tree);
    t.Write(c.infoName, Record(c.record));
    RecordingSink sink;
    CRestoreEngine engine(fs_, sink);
    RestoreOptions o;
    o.codepage = CodePage(CodePage::Kind::kShiftJis);
    engine.Begin(t.root(), o);
    while (engine.Step() != 0) {
    }
    engine.End();
    std::vector<std::string> snap;
    for (const std::string& s : t.Snapshot()) {
      if (s.rfind(c.infoName + "=", 0) != 0) snap.push_back(s);
    }
    EXPECT_EQ(snap, c.expected);
    EXPECT_THAT(sink.failures, IsEmpty());
  }
}

// A kept name with a case twin: the replacement recorded its upper-case
// form and renamed the twin. Once restored, the name is there in its own
// case, which settles its line before any other form of it is looked for:
// the twin is another line's business.
TEST_F(RestoreTest, CaseTwinsRestoredAgainAreDoneAndTheirRecordCanGo) {
  const Lines record = {{"Abc.txt", "ABC.TXT"}, {"abc.txt", "___00001.txt"}, {"Other", "OTHER"}};
  struct Case {
    const char* name;
    int dryRun;
    int deleteInfo;
  };
  const Case kCases[] = {{"again", 0, 0}, {"again, deleting", 0, 1}, {"dry run, deleting", 1, 1}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TestTree t;
    t.Add({"Abc.txt=a", "abc.txt=b", "Other=o"});
    t.Write("___RNMAP.INF", Record(record));
    RecordingSink sink;
    CRestoreEngine engine(fs_, sink);
    RestoreOptions o;
    o.dryRun = c.dryRun;
    o.m_bDeleteInfo = c.deleteInfo;
    o.stateDir = state_.root();
    engine.Begin(t.root(), o);
    while (engine.Step() != 0) {
    }
    engine.End();
    EXPECT_THAT(sink.failures, IsEmpty());
    EXPECT_EQ(engine.counts().alreadyRestored, 3u);
    EXPECT_EQ(engine.counts().infoFilesDeleted, static_cast<uint64_t>(c.deleteInfo));
    std::vector<std::string> expected = {"Abc.txt=a", "Other=o", "abc.txt=b"};
    if (!c.deleteInfo || c.dryRun) expected.insert(expected.begin() + 2, "___RNMAP.INF=" + Record(record));
    EXPECT_EQ(t.Snapshot(), expected);
  }
}

// The two names an ambiguous report gives, in whichever order the listing
// met them.
auto Candidates(const std::string& a, const std::string& b) {
  return ::testing::ResultOf(
      "the two candidates",
      [](const Report& r) {
        if (r.Is<report::RecordTwoCandidates>()) {
          const auto f = r.As<report::RecordTwoCandidates>();
          return std::vector{f.first, f.second};
        }
        const auto f = r.As<report::EntryAmbiguous>();
        return std::vector{f.first, f.second};
      },
      UnorderedElementsAre(a, b));
}

TEST_F(RestoreTest, TwoCandidatesAreAmbiguous) {
  tree_.Add({"___00001.txt=a", "___00001.TXT;1=b", "___00002=2"});
  tree_.Write("___RNMAP.INF", Record({{"LONG.TXT", "___00001.TXT"}, {"TWO", "___00002"}}));
  Run();
  EXPECT_EQ(tree_.Read("___00001.txt"), "a");
  EXPECT_EQ(tree_.Read("___00001.TXT;1"), "b");
  EXPECT_EQ(tree_.Read("TWO"), "2");
  EXPECT_THAT(sink_.failures,
              ElementsAre(AllOf(IsReport(ReportId::kEntryAmbiguous, tree_.Path("___00001.TXT")),
                                Candidates("___00001.txt", "___00001.TXT;1"))));

  TestTree two;
  two.Write("___rnmap.inf", Record({{"X", "___00001"}}));
  two.Write("___RNMAP.INF;1", Record({{"Y", "___00001"}}));
  two.Add({"___00001=1"});
  sink_ = RecordingSink();
  Run({}, two.root());
  EXPECT_EQ(two.Read("___00001"), "1");
  EXPECT_THAT(sink_.failures,
              ElementsAre(AllOf(IsReport(ReportId::kRecordTwoCandidates, two.root()),
                                Candidates("___rnmap.inf", "___RNMAP.INF;1"))));
}

// --- No write permission ---

TEST_F(RestoreTest, ReadOnlyDirectoryIsOpenedForTheRenameAndSetBack) {
  // Root is never refused, so the refusal is injected; the modes are real.
  tree_.Add({"sub/", "sub/___00001=1", "sub/___00002=2"});
  tree_.Write("sub/___RNMAP.INF", Record({{"ONE", "___00001"}, {"TWO", "___00002"}}));
  chmod(tree_.Path("sub/___00001").c_str(), 0444);
  chmod(tree_.Path("sub").c_str(), 0555);
  fs_.AddRule({FsOp::kRename, EACCES, 1, ""});
  Run(Subdirs());
  EXPECT_EQ(tree_.Read("sub/ONE"), "1");
  EXPECT_EQ(tree_.Read("sub/TWO"), "2");
  EXPECT_EQ(ModeOf(tree_.Path("sub")), 0555u);
  EXPECT_EQ(ModeOf(tree_.Path("sub/ONE")), 0444u);
  // Refused, opened, renamed, set back; the second entry needs nothing.
  std::vector<std::string> ops;
  for (const std::string& line : fs_.log()) {
    if (line.rfind("rename", 0) == 0 || line.rfind("chmod", 0) == 0) ops.push_back(line);
  }
  const std::string one = tree_.Path("sub/___00001") + " -> " + tree_.Path("sub/ONE");
  EXPECT_THAT(
      ops, ElementsAre("rename " + one + " !EACCES", "chmod " + tree_.Path("sub"), "rename " + one,
                       "chmod " + tree_.Path("sub"),
                       "rename " + tree_.Path("sub/___00002") + " -> " + tree_.Path("sub/TWO")));
  EXPECT_THAT(sink_.failures, IsEmpty());
}

// A grant of write permission is written down before it is made and
// cleared once the mode is back; a journal a killed run left is undone by the
// next run, on the objects that are still the ones it names.
TEST_F(RestoreTest, ModesJournalOutlivesAKilledGrant) {
  tree_.Add({"sub/", "sub/___00001=1", "other/"});
  tree_.Write("sub/___RNMAP.INF", Record({{"ONE", "___00001"}}));
  chmod(tree_.Path("sub").c_str(), 0555);
  struct stat root, sub;
  ASSERT_EQ(stat(tree_.root().c_str(), &root), 0);
  ASSERT_EQ(stat(tree_.Path("sub").c_str(), &sub), 0);
  char key[64];
  std::snprintf(key, sizeof key, "%llx-%llx", static_cast<unsigned long long>(root.st_dev),
                static_cast<unsigned long long>(root.st_ino));
  const std::string journal = state_.Path(std::string("modes/") + key);
  const std::string subLine = "555 " + std::to_string(sub.st_dev) + " " +
                              std::to_string(sub.st_ino) + " 3\nsub\n";

  fs_.AddRule({FsOp::kRename, EACCES, 1, ""});
  Run(Subdirs());
  EXPECT_EQ(tree_.Read("sub/ONE"), "1");
  std::vector<std::string> ops;
  for (const std::string& line : fs_.log()) {
    if (line.find(journal) != std::string::npos || line.rfind("chmod", 0) == 0) {
      ops.push_back(line.substr(0, line.find(' ')));
    }
  }
  EXPECT_THAT(ops, ElementsAre("stat", "create", "append", "close", "chmod", "chmod", "remove"));
  EXPECT_THAT(fs_.LogOf("append"), ElementsAre("append " + journal + ": " + subLine));
  EXPECT_FALSE(std::filesystem::exists(journal));

  // What a run killed during the grant leaves: the next one sets the mode
  // back, but not on a directory that is no longer the one granted.
  chmod(tree_.Path("sub").c_str(), 0755);
  state_.Write(std::string("modes/") + key,
               subLine + "500 " + std::to_string(sub.st_dev) + " 1 5\nother\n");
  Run(Subdirs());
  EXPECT_EQ(ModeOf(tree_.Path("sub")), 0555u);
  EXPECT_EQ(ModeOf(tree_.Path("other")), 0755u);
  EXPECT_FALSE(std::filesystem::exists(journal));
}

// A journal that cannot be removed would set its modes back in a later run:
// it is said.
TEST_F(RestoreTest, JournalThatCannotGoIsSaid) {
  tree_.Add({"sub/", "sub/___00001=1"});
  tree_.Write("sub/___RNMAP.INF", Record({{"ONE", "___00001"}}));
  chmod(tree_.Path("sub").c_str(), 0555);
  fs_.AddRule({FsOp::kRename, EACCES, 1, ""});
  fs_.AddRule({FsOp::kRemove, EBUSY, 1, "/modes/"});
  Run(Subdirs());
  chmod(tree_.Path("sub").c_str(), 0755);
  EXPECT_EQ(tree_.Read("sub/ONE"), "1");
  EXPECT_EQ(counts().warnings, 1u);
  EXPECT_THAT(sink_.warnings,
              ElementsAre(AllOf(IsReport(ReportId::kJournalFailed), WithErrno(EBUSY))));
}

// The journal's name for the tree at `root`, and the line a grant of
// `dir` (mode `mode`) writes.
std::string JournalKey(const std::string& root) {
  struct stat st;
  if (stat(root.c_str(), &st) != 0) return "";
  char key[64];
  std::snprintf(key, sizeof key, "%llx-%llx", static_cast<unsigned long long>(st.st_dev),
                static_cast<unsigned long long>(st.st_ino));
  return key;
}
std::string JournalLine(const std::string& path, const std::string& rel, const char* mode) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return "";
  return std::string(mode) + " " + std::to_string(st.st_dev) + " " + std::to_string(st.st_ino) +
         " " + std::to_string(rel.size()) + "\n" + rel + "\n";
}

// A journal is outside input: someone else may have put it where it is
// read. Only the user's own, in a directory only the user may change, is
// read, and its entries do no more than take back the write bit a grant
// gave to a directory of the tree.
TEST_F(RestoreTest, PlantedJournalIsNotObeyed) {
  constexpr uid_t kOther = 65533;
  struct Case {
    const char* name;
    // What the planter did to the journal `j` in the directory `modes`.
    std::function<void(const std::string& j, const std::string& modes)> plant;
    bool said;       // refused as a whole, and said
    bool ofJournal;  // said of the journal itself, not of its directory
  };
  const Case kCases[] = {
      {"entries beyond the bit a grant gives", [](auto&, auto&) {}, false, false},
      {"journal of another user",
       [](auto& j, auto&) { ASSERT_EQ(chown(j.c_str(), kOther, kOther), 0); }, true, true},
      {"journal with a second name",
       [](auto& j, auto& modes) { ASSERT_EQ(link(j.c_str(), (modes + "/x").c_str()), 0); }, true,
       true},
      {"directory others may write", [](auto&, auto& modes) { chmod(modes.c_str(), 0777); }, true,
       false},
      {"directory of another user",
       [](auto&, auto& modes) { ASSERT_EQ(chown(modes.c_str(), kOther, kOther), 0); }, true, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TestTree tree, state;
    tree.Add({"f=data", "sub/", "changed/", "___00001=1"});
    tree.Write("___RNMAP.INF", Record({{"ONE", "___00001"}}));
    chmod(tree.Path("f").c_str(), 0644);
    chmod(tree.root().c_str(), 0755);
    chmod(tree.Path("sub").c_str(), 0755);
    chmod(tree.Path("changed").c_str(), 0775);
    // A file made set-user-id and writable by all, the top writable by all,
    // a directory whose mode the user changed after the grant; and in the
    // refused journals a take-back that would otherwise be done.
    std::string lines = JournalLine(tree.Path("f"), "f", "4577") +
                        JournalLine(tree.root(), "", "777") +
                        JournalLine(tree.Path("changed"), "changed", "555");
    if (c.said) lines += JournalLine(tree.Path("sub"), "sub", "555");
    const std::string key = JournalKey(tree.root());
    state.Add({"modes/"});
    const std::string journal = state.Path("modes/" + key);
    state.Write("modes/" + key, lines);
    c.plant(journal, state.Path("modes"));

    RestoreOptions o;
    o.stateDir = state.root();
    RecordingSink sink;
    CRestoreEngine engine(fs_, sink);
    engine.Begin(tree.root(), o);
    while (engine.Step() != 0) {
    }
    engine.End();
    EXPECT_EQ(tree.Read("ONE"), "1");
    EXPECT_EQ(ModeOf(tree.Path("f")), 0644u);
    EXPECT_EQ(ModeOf(tree.root()), 0755u);
    EXPECT_EQ(ModeOf(tree.Path("changed")), 0775u);
    EXPECT_EQ(ModeOf(tree.Path("sub")), 0755u);
    if (c.said) {
      EXPECT_THAT(sink.warnings,
                  ElementsAre(IsReport(ReportId::kJournalNotOwn,
                                       c.ofJournal ? journal : state.Path("modes"))));
    } else {
      EXPECT_THAT(sink.warnings, IsEmpty());
    }
  }
}

// A journal of a run still going names grants that run takes back itself:
// a second run over the tree leaves them, and the journal, alone.
TEST_F(RestoreTest, JournalOfARunStillGoingIsLeftAlone) {
  tree_.Add({"sub/", "___00001=1"});
  tree_.Write("___RNMAP.INF", Record({{"ONE", "___00001"}}));
  chmod(tree_.Path("sub").c_str(), 0755);
  const std::string journal = "modes/" + JournalKey(tree_.root());
  state_.Add({"modes/"});
  state_.Write(journal, JournalLine(tree_.Path("sub"), "sub", "555"));
  std::unique_ptr<HeldLock> running;
  ASSERT_TRUE(posix_->LockDir(tree_.root(), false, &running).ok());
  Run();
  EXPECT_EQ(tree_.Read("ONE"), "1");
  EXPECT_EQ(ModeOf(tree_.Path("sub")), 0755u);
  EXPECT_TRUE(std::filesystem::exists(state_.Path(journal)));

  running.reset();
  Run();
  EXPECT_EQ(ModeOf(tree_.Path("sub")), 0555u);
  EXPECT_FALSE(std::filesystem::exists(state_.Path(journal)));
}

// The directory granted is changed through a handle of the directory that
// was looked at: one put in its place a moment later (another directory, a
// link to one outside) keeps its mode, and the entry fails instead.
TEST_F(RestoreTest, DirectorySwappedBeforeTheGrantKeepsItsMode) {
  class SwapBeforeChmod : public FileSystemWrapper {
   public:
    SwapBeforeChmod(FileSystem* fs, std::function<void()> swap)
        : FileSystemWrapper(fs), swap_(std::move(swap)) {}
    Status SetModeBeneath(const std::string& base, const std::string& rel, mode_t mode,
                          const FileStatus* expect) override {
      if (swap_) std::exchange(swap_, nullptr)();
      return FileSystemWrapper::SetModeBeneath(base, rel, mode, expect);
    }

   private:
    std::function<void()> swap_;
  };
  struct Case {
    const char* name;
    bool decoy;  // another directory is put at "sub"; else a link to "outside"
    bool top;    // the target is "t", whose record names "sub\ONE"; else "t/sub"
  };
  const Case kCases[] = {
      {"another directory, beneath the target", true, true},
      {"a link, beneath the target", false, true},
      {"another directory, as the target", true, false},
      {"a link, as the target", false, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TestTree top;
    top.Add({"outside/", "t/", "t/sub/", "t/sub/___00001=1", "t/decoy/"});
    if (c.top) {
      top.Write("t/___RNMAP.INF", Record({{"sub\\ONE", "sub\\___00001"}}));
    } else {
      top.Write("t/sub/___RNMAP.INF", Record({{"ONE", "___00001"}}));
    }
    chmod(top.Path("t/sub").c_str(), 0555);
    chmod(top.Path("t/decoy").c_str(), 0500);
    chmod(top.Path("outside").c_str(), 0500);
    const std::string t = top.Path("t");
    SwapBeforeChmod swap(posix_.get(), [&] {
      std::filesystem::rename(t + "/sub", t + "/sub.real");
      if (c.decoy) {
        std::filesystem::rename(t + "/decoy", t + "/sub");
      } else {
        std::filesystem::create_directory_symlink("../outside", t + "/sub");
      }
    });
    FaultFileSystem fault(&swap);
    fault.AddRule({FsOp::kRename, EACCES, 1, ""});
    RestoreOptions o;
    o.stateDir = state_.root();
    RecordingSink sink;
    CRestoreEngine engine(fault, sink);
    engine.Begin(c.top ? t : t + "/sub", o);
    while (engine.Step() != 0) {
    }
    engine.End();
    EXPECT_EQ(ModeOf(top.Path("outside")), 0500u);
    if (c.decoy) EXPECT_EQ(ModeOf(t + "/sub"), 0500u);
    EXPECT_EQ(ModeOf(t + "/sub.real"), 0555u);
    EXPECT_EQ(engine.counts().restored, 0u);
    EXPECT_EQ(sink.failures.size(), 1u) << ::testing::PrintToString(sink.failures);
  }
}

TEST_F(RestoreTest, RefusedPermissionIsReportedAndTheRunGoesOn) {
  tree_.Add({"___00001=1", "___00002=2"});
  tree_.Write("___RNMAP.INF", Record({{"ONE", "___00001"}, {"TWO", "___00002"}}));
  chmod(tree_.root().c_str(), 0555);
  fs_.AddRule({FsOp::kRename, EACCES, 1, ""});
  fs_.AddRule({FsOp::kSetMode, EPERM, 1, ""});
  Run();
  chmod(tree_.root().c_str(), 0755);
  EXPECT_EQ(tree_.Read("___00001"), "1");
  EXPECT_EQ(tree_.Read("TWO"), "2");
  EXPECT_THAT(
      sink_.failures,
      ElementsAre(AllOf(IsReport(ReportId::kRenameNoWrite, tree_.Path("___00001")),
                        Has(&report::RenameNoWrite::to, tree_.Path("ONE")), WithErrno(EPERM))));
}

// --- A failure inside a step ---

TEST_F(RestoreTest, FailuresEndTheStepNotTheRun) {
  struct Case {
    const char* name;
    FaultRule rule;
    int restored;
    size_t failures, warnings;
  };
  const Case kCases[] = {
      {"rename I/O error", {FsOp::kRename, EIO, 1, ""}, 2, 1, 0},
      {"subdirectory info file unreadable", {FsOp::kReadFile, EIO, 1, "sub/"}, 2, 1, 0},
      {"subdirectory cannot be listed", {FsOp::kOpenDir, EACCES, 2, ""}, 3, 0, 1},
      {"listing breaks off", {FsOp::kListNext, EIO, 1, ""}, 2, 0, 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TestTree t;
    t.Add({"___00001=1", "___00002=2", "sub/", "sub/___00003=3"});
    t.Write("___RNMAP.INF", Record({{"ONE", "___00001"}, {"TWO", "___00002"}}));
    t.Write("sub/___RNMAP.INF", Record({{"THREE", "___00003"}}));
    FaultFileSystem fs(posix_.get());
    fs.AddRule(c.rule);
    RecordingSink sink;
    CRestoreEngine engine(fs, sink);
    engine.Begin(t.root(), Subdirs());
    int steps = 0;
    while (engine.Step() != 0 && ++steps < 100) {
    }
    engine.End();
    EXPECT_LT(steps, 100);
    EXPECT_EQ(engine.counts().restored, static_cast<uint64_t>(c.restored));
    EXPECT_EQ(sink.failures.size(), c.failures);
    EXPECT_EQ(sink.warnings.size(), c.warnings);
  }
}

// --- Twenty levels ---

TEST_F(RestoreTest, TwentiethLevelIsReportedNotEntered) {
  std::string path;
  for (int i = 1; i <= 20; ++i) {
    path += (i > 1 ? "/d" : "d") + std::to_string(i);
    tree_.Add({path + "/", path + "/___00001=" + std::to_string(i)});
    tree_.Write(path + "/___RNMAP.INF", Record({{"X", "___00001"}}));
  }
  Run(Subdirs());
  EXPECT_EQ(counts().restored, 19u);  // levels 1 to 19
  EXPECT_EQ(tree_.Read(path + "/___00001"), "20");
  EXPECT_THAT(sink_.warnings,
              ElementsAre(AllOf(IsReport(ReportId::kTooDeepNotRestored, tree_.Path(path)),
                                Has(&report::TooDeepNotRestored::levels, 20u))));
  EXPECT_EQ(counts().warnings, 1u);

  // Nothing recorded down there: said, but the restore is complete.
  ASSERT_TRUE(std::filesystem::remove(tree_.Path(path + "/___RNMAP.INF")));
  sink_ = RecordingSink();
  Run(Subdirs());
  EXPECT_THAT(sink_.warnings,
              ElementsAre(AllOf(IsReport(ReportId::kTooDeepNoRecord, tree_.Path(path)),
                                Has(&report::TooDeepNoRecord::levels, 20u))));
  EXPECT_EQ(counts().warnings, 0u);
  EXPECT_EQ(counts().harmlessSkips, 1u);
}

// --- Dry run -----------------------------------------------------------------

TEST_F(RestoreTest, DryRunChangesNothingAndTellsWhatWouldHappen) {
  AddOneFileExample(tree_);
  tree_.Add({"LONGNAME2.TXT=taken"});
  const std::vector<std::string> before = tree_.Snapshot();
  RestoreOptions o = Subdirs();
  o.dryRun = 1;
  o.m_bDeleteInfo = 1;
  Run(o);
  EXPECT_EQ(tree_.Snapshot(), before);
  // Its renames stay in its view: no write of any kind reaches the file
  // system, no mode is granted, no journal is written.
  for (const char* op : {"rename", "remove", "chmod", "create", "mkdir", "append"}) {
    EXPECT_THAT(fs_.LogOf(op), IsEmpty()) << op;
  }
  EXPECT_THAT(state_.Snapshot(), IsEmpty());
  // The entry inside the renamed directory is found through the directory
  // the run would have renamed, and shown as the run shows it: in the
  // directory under its name after the restore.
  EXPECT_THAT(RestoredRel(),
              ElementsAre(std::pair<std::string, std::string>("___00001.TXT", "LONGNAME1.TXT"),
                          std::pair<std::string, std::string>("___00002", "LONGDIRNAME"),
                          std::pair<std::string, std::string>("LONGDIRNAME/___00003.TXT",
                                                              "LONGDIRNAME/LONGNAME3.TXT")));
  EXPECT_THAT(sink_.failures,
              ElementsAre(AllOf(IsReport(ReportId::kOldNameTaken, tree_.Path("___00004.TXT")),
                                Has(&report::OldNameTaken::to, tree_.Path("LONGNAME2.TXT")))));
  EXPECT_EQ(counts().infoFilesDeleted, 0u);  // kept: one entry would fail
}

// A restore that writes today's names: every old name converted from the
// record's code page, a directory the run renamed found under its new
// spelling by the records after it, a directory no record renamed found as
// it is, and a name that cannot be converted restored with its own bytes.
TEST_F(RestoreTest, RecodedRestoreWritesEveryOldNameConverted) {
  const std::string nihon = "\x93\xFA\x96\x7B.TXT";              // 日本.TXT
  const std::string nagai = "\x92\xB7\x82\xA2\x96\xBC\x91\x4F";  // 長い名前
  const std::string hyou = "\x95\x5C.txt";                       // 表.txt, a '\' trail byte
  const std::string nikki = "\x93\xFA\x8B\x4C";                  // 日記, never replaced
  const std::string memo = "\x83\x81\x83\x82.txt";               // メモ.txt
  const std::string bad = "BAD\xA0.TXT";                         // no character in 932
  for (bool dryRun : {false, true}) {
    SCOPED_TRACE(dryRun ? "dry run" : "run");
    TestTree tree;
    tree.Add({"___00001.TXT=1", "___00002/", "___00002/___00003.TXT=3", "___00004.TXT=4",
              nikki + "/", nikki + "/___00005.TXT=5"});
    tree.Write("___RNMAP.INF", Record({{nihon, "___00001.TXT"},
                                       {nagai, "___00002"},
                                       {nagai + "\\" + hyou, nagai + "\\___00003.TXT"},
                                       {bad, "___00004.TXT"},
                                       {nikki + "\\" + memo, nikki + "\\___00005.TXT"}}));
    const std::vector<std::string> before = tree.Snapshot();
    RestoreOptions o;
    o.codepage = CodePage(CodePage::Kind::kShiftJis);
    o.recode = CodePage(CodePage::Kind::kUtf8);
    o.dryRun = dryRun ? 1 : 0;
    RecordingSink sink;
    CRestoreEngine engine(fs_, sink);
    engine.Begin(tree.root(), o);
    while (engine.Step() != 0) {
    }
    engine.End();

    Lines restored;
    for (const auto& [from, to] : sink.restored) {
      restored.emplace_back(from.substr(tree.root().size() + 1), to.substr(tree.root().size() + 1));
    }
    EXPECT_EQ(
        restored,
        (Lines{{"___00001.TXT", "日本.TXT"},
               {"___00002", "長い名前"},
               {"長い名前/___00003.TXT", "長い名前/表.txt"},
               {"___00004.TXT", bad},
               {nikki + "/___00005.TXT", nikki + "/メモ.txt"}}));
    EXPECT_THAT(sink.failures, IsEmpty());
    EXPECT_THAT(
        sink.warnings,
        ElementsAre(AllOf(IsReport(ReportId::kOldNameNotConverted, tree.Path("___RNMAP.INF")),
                          Has(&report::OldNameNotConverted::old_name, bad),
                          Has(&report::OldNameNotConverted::page, "932"))));
    EXPECT_EQ(engine.counts().notRecoded, 1u);
    EXPECT_EQ(engine.counts().restored, 5u);
    if (dryRun) {
      EXPECT_EQ(tree.Snapshot(), before);
      continue;
    }
    // The record keeps the names as they were: the recoding is written
    // nowhere.
    EXPECT_THAT(tree.Snapshot(),
                ElementsAre(bad + "=4", "___RNMAP.INF=" + tree.Read("___RNMAP.INF"), nikki + "/",
                            nikki + "/メモ.txt=5", "日本.TXT=1", "長い名前/", "長い名前/表.txt=3"));
  }
}

// Two directory names of one page that convert to one name: the second
// cannot take it, and its lines must not be carried out in the first,
// whose converted name only this run's rename of the first explains.
TEST_F(RestoreTest, RecodedDirectoryIsFollowedOnlyWhereThisRunGaveItTheName) {
  const std::string nec = "\x87\x54";  // Roman numeral one, NEC's row 13
  const std::string ibm = "\xFA\x4A";  // the same, IBM's extension
  tree_.Add({"___00001/", "___00001/___00003.TXT=a", "___00002/", "___00002/___00003.TXT=b"});
  tree_.Write("___RNMAP.INF", Record({{nec, "___00001"},
                                      {ibm, "___00002"},
                                      {ibm + "\\b.txt", ibm + "\\___00003.TXT"},
                                      {nec + "\\a.txt", nec + "\\___00003.TXT"}}));
  RestoreOptions o;
  o.codepage = CodePage(CodePage::Kind::kShiftJis);
  o.recode = CodePage(CodePage::Kind::kUtf8);
  Run(o);
  EXPECT_THAT(tree_.Snapshot(),
              ElementsAre("___00002/", "___00002/___00003.TXT=b",
                          "___RNMAP.INF=" + tree_.Read("___RNMAP.INF"), "Ⅰ/", "Ⅰ/a.txt=a"));
  EXPECT_EQ(counts().restored, 2u);
  EXPECT_EQ(counts().failed, 2u);
}

// A tree restored with its names converted keeps its records (as a copy
// does, and a restore in place by default). Another restore, which is not
// told of the conversion, finds each old name in its converted form: done,
// and --delete-info may take the records, so the next replacement can run.
TEST_F(RestoreTest, NamesRestoredConvertedCountAsRestored) {
  const std::string nihon = "\x93\xFA\x96\x7B.TXT";              // 日本.TXT
  const std::string nagai = "\x92\xB7\x82\xA2\x96\xBC\x91\x4F";  // 長い名前
  const std::string memo = "\x83\x81\x83\x82.txt";               // メモ.txt
  const std::string hyou = "\x95\x5C.txt";                       // 表.txt, a '\' trail byte
  for (int subdirs : {0, 1}) {
    SCOPED_TRACE(subdirs ? "-r" : "top only");
    TestTree t;
    t.Add({"日本.TXT=1", "長い名前/", "長い名前/メモ.txt=2", "長い名前/表.txt=3", "keep=4"});
    const std::string record = Record({{nihon, "___00001.TXT"},
                                       {nagai, "___00002"},
                                       {nagai + "\\" + memo, nagai + "\\___00003.TXT"},
                                       {nagai + "\\" + hyou, nagai + "\\___00004.TXT"},
                                       {"keep", "___00005"}});
    t.Write("___RNMAP.INF", record);
    const std::vector<std::string> before = t.Snapshot();
    RecordingSink sink;
    CRestoreEngine engine(fs_, sink);
    RestoreOptions o;  // as rnmap gives it in a UTF-8 session
    o.detect = 1;
    o.m_bSubdirs = subdirs;
    o.m_bDeleteInfo = 1;
    o.stateDir = state_.root();
    engine.Begin(t.root(), o);
    while (engine.Step() != 0) {
    }
    engine.End();
    EXPECT_THAT(sink.failures, IsEmpty());
    EXPECT_EQ(engine.counts().alreadyRestored, 5u);
    EXPECT_EQ(engine.counts().infoFilesDeleted, 1u);
    std::vector<std::string> after = before;
    after.erase(std::find(after.begin(), after.end(), "___RNMAP.INF=" + record));
    EXPECT_EQ(t.Snapshot(), after);
  }
}

}  // namespace
}  // namespace rnmap
