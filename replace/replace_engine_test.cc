// Tests of the replacement engine on real temporary trees: the plan the scan
// makes, the renames and info files the execution leaves, and what happens
// when the file system refuses.
#include "replace/replace_engine.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "testing/fault_file_system.h"
#include "testing/report_matchers.h"
#include "testing/test_tree.h"

namespace rnmap {
namespace {

using ::testing::AllOf;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::IsEmpty;
using ::testing::Le;
using ::testing::Not;
using ::testing::UnorderedElementsAre;

// The failed call a report carries: its two paths.
template <typename M>
auto WithCallPath(M m) {
  return ::testing::ResultOf(
      "the call's path", [](const Report& r) { return StatusOf(r).path(); }, m);
}
template <typename M>
auto WithCallPath2(M m) {
  return ::testing::ResultOf(
      "the call's second path", [](const Report& r) { return StatusOf(r).path2(); }, m);
}

// The real file system with fault points, and calls that throw as an
// allocation that fails deep inside a step does.
class TestFs : public FaultFileSystem {
 public:
  explicit TestFs(FileSystem* base) : FaultFileSystem(base) {}
  // Makes the next RenameBeneath (or OpenDirBeneath) of a path containing
  // `part` throw.
  void ThrowOn(FsOp op, std::string part) {
    throw_op_ = op;
    throw_on_ = std::move(part);
  }

  Status OpenDirBeneath(const std::string& base, const std::string& rel,
                        std::unique_ptr<DirHandle>* out) override {
    MaybeThrow(FsOp::kOpenDir, BeneathPath(base, rel));
    return FaultFileSystem::OpenDirBeneath(base, rel, out);
  }

  Status RenameBeneath(const std::string& base, const std::string& from,
                       const std::string& to) override {
    MaybeThrow(FsOp::kRename, BeneathPath(base, from));
    return FaultFileSystem::RenameBeneath(base, from, to);
  }

 private:
  void MaybeThrow(FsOp op, const std::string& path) {
    if (op == throw_op_ && !throw_on_.empty() && path.find(throw_on_) != std::string::npos) {
      throw_on_.clear();
      throw std::runtime_error("out of memory");
    }
  }
  FsOp throw_op_ = FsOp::kRename;
  std::string throw_on_;
};

class RecordingSink : public ReplaceSink {
 public:
  std::vector<std::pair<std::string, std::string>> preview;  // old, new
  std::vector<Report> failures, warnings, blocked;
  std::vector<std::string> restarts;
  void OnPreview(std::string_view oldPath, std::string_view newPath) override {
    preview.emplace_back(oldPath, newPath);
  }
  void OnSearchRestart(const CodePage& page) override {
    restarts.push_back(page.Name());
    preview.clear();
    failures.clear();
    warnings.clear();
    blocked.clear();
  }
  void OnReport(Kind kind, const Report& report) override {
    (kind == Kind::kFailure   ? failures
     : kind == Kind::kWarning ? warnings
                              : blocked)
        .push_back(report);
  }
};

ReplaceOptions Options(int mode, int subdirs = 1, int perDir = 0) {
  ReplaceOptions o;
  o.m_nMode = mode;
  o.m_bSubdirs = subdirs;
  o.m_bPerDirInfo = perDir;
  return o;
}

bool AnyContains(const std::vector<std::string>& lines, const std::string& part) {
  return std::any_of(lines.begin(), lines.end(),
                     [&](const std::string& l) { return l.find(part) != std::string::npos; });
}

class ReplaceTest : public ::testing::Test {
 protected:
  ReplaceTest() : posix_(NewPosixFileSystem()), fs_(posix_.get()) {}

  // Builds a new engine (as a new dialog does) and runs the whole search.
  void Scan(const ReplaceOptions& options, std::string target = "") {
    engine_.reset();
    sink_ = std::make_unique<RecordingSink>();
    engine_ = std::make_unique<CReplaceEngine>(fs_, *sink_);
    engine_->BeginScan(target.empty() ? tree_.root() : target, options);
    int steps = 0;
    while (engine_->ScanStep()) {
      if (++steps > 1000000) return ADD_FAILURE() << "the search does not end";
    }
    engine_->EndScan();
  }

  // Runs the whole replacement; false when it could not start.
  bool Execute() {
    if (!engine_->BeginExecute()) return false;
    int steps = 0;
    while (engine_->ExecuteStep()) {
      if (++steps > 100000) ADD_FAILURE() << "the replacement does not end";
    }
    engine_->EndExecute();
    return true;
  }

  // The plan as "flags old new", flags in hex, paths below the target.
  std::vector<std::string> Plan() const {
    std::vector<std::string> out;
    const CRenameList& plan = engine_->plan();
    for (POSITION pos = plan.GetHeadPosition(); pos != kNoPos;) {
      const CRenameEntry& e = plan.GetNext(pos);
      char flags[8];
      std::snprintf(flags, sizeof flags, "%02x", e.m_nFlags);
      std::string line = std::string(flags) + " " + Rel(e.m_strOld);
      if (!e.m_strNew.empty()) line += " " + Rel(e.m_strNew);
      if (!e.m_strDir.empty()) line += " @" + std::string(e.m_strDir);
      out.push_back(line);
    }
    return out;
  }

  std::string Rel(std::string_view path) const {
    std::string prefix = tree_.root() + "/";
    return path.substr(0, prefix.size()) == prefix ? std::string(path.substr(prefix.size()))
                                                   : std::string(path);
  }

  TestTree tree_;
  std::unique_ptr<FileSystem> posix_;
  TestFs fs_;
  std::unique_ptr<RecordingSink> sink_;
  std::unique_ptr<CReplaceEngine> engine_;
};

// The tree of the worked example: the target holds LONGNAME1.TXT,
// LONGNAME1DIR and LONGNAME2.TXT (names handled in this order);
// LONGNAME1DIR holds LONGNAME3.TXT.
class WorkedExampleTest : public ReplaceTest {
 protected:
  void SetUp() override {
    tree_.Add({"LONGNAME1.TXT", "LONGNAME1DIR/", "LONGNAME1DIR/LONGNAME3.TXT", "LONGNAME2.TXT"});
  }
};

TEST_F(WorkedExampleTest, PlanAndPreview) {
  Scan(Options(MODE_LONG));
  EXPECT_EQ(Plan(), (std::vector<std::string>{
                        "07 LONGNAME1.TXT ___00001.TXT",
                        "09 LONGNAME1DIR ___00002",
                        "07 LONGNAME1DIR/LONGNAME3.TXT LONGNAME1DIR/___00003.TXT @LONGNAME1DIR",
                        "11 LONGNAME1DIR ___00002",
                        "05 LONGNAME2.TXT ___00004.TXT",
                    }));
  const std::string r = tree_.root() + "/";
  EXPECT_EQ(sink_->preview,
            (std::vector<std::pair<std::string, std::string>>{
                {r + "LONGNAME1.TXT", r + "___00001.TXT"},
                {r + "LONGNAME1DIR", r + "___00002"},
                {r + "LONGNAME1DIR/LONGNAME3.TXT", r + "LONGNAME1DIR/___00003.TXT"},
                {r + "LONGNAME2.TXT", r + "___00004.TXT"},
            }));
  EXPECT_TRUE(sink_->failures.empty());
  EXPECT_TRUE(sink_->warnings.empty());
}

TEST_F(WorkedExampleTest, OneInfoFile) {
  Scan(Options(MODE_LONG));
  ASSERT_TRUE(Execute());
  EXPECT_EQ(tree_.Read("___RNMAP.INF"),
            "LONGNAME1.TXT\t___00001.TXT\r\n"
            "LONGNAME1DIR\t___00002\r\n"
            "LONGNAME1DIR\\LONGNAME3.TXT\tLONGNAME1DIR\\___00003.TXT\r\n"
            "LONGNAME2.TXT\t___00004.TXT\r\n");
  EXPECT_EQ(tree_.Snapshot(), (std::vector<std::string>{
                                  "___00001.TXT=LONGNAME1.TXT",
                                  "___00002/",
                                  "___00002/___00003.TXT=LONGNAME1DIR/LONGNAME3.TXT",
                                  "___00004.TXT=LONGNAME2.TXT",
                                  "___RNMAP.INF=" + tree_.Read("___RNMAP.INF"),
                              }));
  // The directory is renamed after its contents, and every line is on the
  // medium before its rename: the lines of a batch are written (the first
  // step's own, then the others in one write), the record synced (and its
  // directory, once it holds the new record), then the batch renamed, one
  // per step.
  EXPECT_EQ(fs_.LogOf("rename").back().find(tree_.Path("LONGNAME2.TXT")), 7u);
  std::vector<std::string> order;
  for (const std::string& l : fs_.log()) {
    std::string op = l.substr(0, l.find(' '));
    if (op == "append" || op == "rename" || op == "sync" || op == "syncdir") order.push_back(op);
  }
  EXPECT_EQ(order, (std::vector<std::string>{"append", "append", "sync", "syncdir", "rename",
                                             "rename", "rename", "rename"}));
  EXPECT_EQ(fs_.LogOf("syncdir"), std::vector<std::string>{"syncdir " + tree_.root()});
  const CReplaceEngine::Counts& c = engine_->counts();
  EXPECT_EQ(c.renamed, 4u);
  EXPECT_EQ(c.failed, 0u);
}

TEST_F(WorkedExampleTest, InfoFilePerDirectory) {
  Scan(Options(MODE_LONG, 1, /*perDir=*/1));
  ASSERT_TRUE(Execute());
  EXPECT_EQ(tree_.Read("___RNMAP.INF"),
            "LONGNAME1.TXT\t___00001.TXT\r\n"
            "LONGNAME1DIR\t___00002\r\n"
            "LONGNAME2.TXT\t___00004.TXT\r\n");
  EXPECT_EQ(tree_.Read("___00002/___RNMAP.INF"), "LONGNAME3.TXT\t___00003.TXT\r\n");
  EXPECT_EQ(fs_.LogOf("create"),
            (std::vector<std::string>{"create " + tree_.Path("___RNMAP.INF"),
                                      "create " + tree_.Path("LONGNAME1DIR/___RNMAP.INF")}));
  EXPECT_EQ(tree_.Snapshot().size(), 6u);
}

TEST_F(WorkedExampleTest, TargetWithTrailingSlashGivesTheSamePaths) {
  Scan(Options(MODE_LONG), tree_.root() + "/");
  EXPECT_EQ(Plan()[0], "07 LONGNAME1.TXT ___00001.TXT");
  ASSERT_TRUE(Execute());
  EXPECT_EQ(tree_.Read("___RNMAP.INF").substr(0, 28), "LONGNAME1.TXT\t___00001.TXT\r\n");
}

TEST_F(WorkedExampleTest, CounterPerDirectory) {
  tree_.Add({"LONGNAME1DIR/LONGNAME4.TXT"});
  ReplaceOptions o = Options(MODE_LONG);
  o.m_bResetCounter = 1;
  Scan(o);
  EXPECT_EQ(Plan(), (std::vector<std::string>{
                        "07 LONGNAME1.TXT ___00001.TXT",
                        "09 LONGNAME1DIR ___00002",
                        "07 LONGNAME1DIR/LONGNAME3.TXT LONGNAME1DIR/___00001.TXT @LONGNAME1DIR",
                        "05 LONGNAME1DIR/LONGNAME4.TXT LONGNAME1DIR/___00002.TXT @LONGNAME1DIR",
                        "11 LONGNAME1DIR ___00002",
                        "05 LONGNAME2.TXT ___00003.TXT",
                    }));
}

TEST_F(WorkedExampleTest, SubdirectoriesOff) {
  Scan(Options(MODE_LONG, /*subdirs=*/0));
  EXPECT_EQ(Plan(), (std::vector<std::string>{"07 LONGNAME1.TXT ___00001.TXT",
                                              "05 LONGNAME2.TXT ___00002.TXT"}));
  ASSERT_TRUE(Execute());
  EXPECT_TRUE(AnyContains(tree_.Snapshot(), "LONGNAME1DIR/LONGNAME3.TXT"));
}

TEST_F(WorkedExampleTest, AbortedScanAndExecution) {
  // The search stops right after entering LONGNAME1DIR: the plan holds its
  // enter entry but no leave entry.
  sink_ = std::make_unique<RecordingSink>();
  engine_ = std::make_unique<CReplaceEngine>(fs_, *sink_);
  engine_->BeginScan(tree_.root(), Options(MODE_LONG));
  while (Plan().size() < 3) ASSERT_NE(engine_->ScanStep(), 0);
  engine_->EndScan();
  ASSERT_TRUE(Execute());
  // The directory's line is harmless: nothing bears its new name.
  EXPECT_EQ(tree_.Read("___RNMAP.INF"),
            "LONGNAME1.TXT\t___00001.TXT\r\n"
            "LONGNAME1DIR\t___00002\r\n"
            "LONGNAME1DIR\\LONGNAME3.TXT\tLONGNAME1DIR\\___00003.TXT\r\n");
  EXPECT_TRUE(AnyContains(tree_.Snapshot(), "LONGNAME1DIR/___00003.TXT"));
  EXPECT_TRUE(AnyContains(tree_.Snapshot(), "LONGNAME2.TXT"));
}

TEST_F(WorkedExampleTest, AbortedExecutionRecordsExactlyWhatWasRenamed) {
  Scan(Options(MODE_LONG, 1, 1));
  ASSERT_TRUE(engine_->BeginExecute());
  // The file, the enter entry, and the file inside: aborted before the leave.
  for (int i = 0; i < 3; ++i) ASSERT_NE(engine_->ExecuteStep(), 0);
  engine_->EndExecute();
  engine_->EndExecute();  // twice is harmless
  EXPECT_EQ(engine_->ExecuteStep(), 0);
  EXPECT_EQ(tree_.Read("___RNMAP.INF"),
            "LONGNAME1.TXT\t___00001.TXT\r\n"
            "LONGNAME1DIR\t___00002\r\n");
  EXPECT_EQ(tree_.Read("LONGNAME1DIR/___RNMAP.INF"), "LONGNAME3.TXT\t___00003.TXT\r\n");
  EXPECT_EQ(tree_.Snapshot(), (std::vector<std::string>{
                                  "LONGNAME1DIR/",
                                  "LONGNAME1DIR/___00003.TXT=LONGNAME1DIR/LONGNAME3.TXT",
                                  "LONGNAME1DIR/___RNMAP.INF=LONGNAME3.TXT\t___00003.TXT\r\n",
                                  "LONGNAME2.TXT=LONGNAME2.TXT",
                                  "___00001.TXT=LONGNAME1.TXT",
                                  "___RNMAP.INF=" + tree_.Read("___RNMAP.INF"),
                              }));
}

// A rename that fails is reported with both paths and the reason, leaves no
// line, and the run goes on.
TEST_F(WorkedExampleTest, FailedRenameLeavesNoLine) {
  struct Case {
    const char* name;
    FaultRule rule;
    int err;
  } const kCases[] = {
      {"refused", {FsOp::kRename, EACCES, 0, "LONGNAME1.TXT"}, EACCES},
      {"vanished", {FsOp::kRename, ENOENT, 0, "LONGNAME3.TXT"}, ENOENT},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TestTree tree;
    tree.Add({"LONGNAME1.TXT", "LONGNAME1DIR/", "LONGNAME1DIR/LONGNAME3.TXT", "LONGNAME2.TXT"});
    fs_.ClearRules();
    fs_.AddRule(c.rule);
    Scan(Options(MODE_LONG), tree.root());
    ASSERT_TRUE(Execute());
    std::string info = tree.Read("___RNMAP.INF");
    EXPECT_EQ(info.find(c.rule.path_contains), std::string::npos) << info;
    EXPECT_THAT(sink_->failures,
                ElementsAre(AllOf(IsReport(ReportId::kRenameFailed), WithErrno(c.err),
                                  WithCallPath(EndsWith(c.rule.path_contains)),
                                  WithCallPath2(Not(IsEmpty())))));
    EXPECT_EQ(engine_->counts().renamed, 3u);
    EXPECT_EQ(engine_->counts().failed, 1u);
    EXPECT_FALSE(engine_->stoppedOnError());
    // What was renamed is on record, line for line.
    EXPECT_EQ(std::count(info.begin(), info.end(), '\n'), 3);
  }
}

TEST_F(WorkedExampleTest, LineThatCannotBeWrittenStopsTheRun) {
  // The medium is full after the first line: the lines written ahead end
  // there, and the next entry's own line stops the run.
  fs_.AddRule({FsOp::kAppend, ENOSPC, 2, ""});
  fs_.AddRule({FsOp::kAppend, ENOSPC, 3, ""});
  Scan(Options(MODE_LONG));
  ASSERT_TRUE(engine_->BeginExecute());
  EXPECT_NE(engine_->ExecuteStep(), 0);
  EXPECT_EQ(engine_->ExecuteStep(), 0);
  EXPECT_TRUE(engine_->stoppedOnError());
  EXPECT_EQ(engine_->ExecuteStep(), 0);
  engine_->EndExecute();
  EXPECT_EQ(tree_.Read("___RNMAP.INF"), "LONGNAME1.TXT\t___00001.TXT\r\n");
  EXPECT_EQ(fs_.LogOf("rename").size(), 1u);
  EXPECT_THAT(sink_->failures,
              ElementsAre(AllOf(IsReport(ReportId::kRecordWriteFailed), WithErrno(ENOSPC))));
}

TEST_F(WorkedExampleTest, LineThatCannotBeTakenBackStopsTheRun) {
  fs_.AddRule({FsOp::kRename, EACCES, 1, "LONGNAME1.TXT"});
  fs_.AddRule({FsOp::kTruncate, EIO, 1, ""});
  Scan(Options(MODE_LONG));
  ASSERT_TRUE(engine_->BeginExecute());
  EXPECT_EQ(engine_->ExecuteStep(), 0);
  EXPECT_TRUE(engine_->stoppedOnError());
  engine_->EndExecute();
  EXPECT_THAT(sink_->failures,
              ElementsAre(AllOf(IsReport(ReportId::kRenameLineStays), WithErrno(EACCES),
                                Has(&report::RenameLineStays::take_back_errno, EIO))));
}

TEST_F(WorkedExampleTest, InfoFileThatCannotBeCreated) {
  // The top one: the replacement does not start.
  fs_.AddRule({FsOp::kCreateFile, EROFS, 1, ""});
  Scan(Options(MODE_LONG));
  EXPECT_FALSE(engine_->BeginExecute());
  EXPECT_TRUE(fs_.LogOf("rename").empty());
  EXPECT_THAT(sink_->failures,
              Contains(AllOf(IsReport(ReportId::kRecordNotCreated), WithErrno(EROFS))));

  // A subdirectory's: nothing in it is renamed; the rest is.
  fs_.ClearRules();
  fs_.AddRule({FsOp::kCreateFile, EACCES, 1, "LONGNAME1DIR/"});
  Scan(Options(MODE_LONG, 1, 1));
  ASSERT_TRUE(Execute());
  EXPECT_EQ(tree_.Snapshot(),
            (std::vector<std::string>{"___00001.TXT=LONGNAME1.TXT", "___00002/",
                                      "___00002/LONGNAME3.TXT=LONGNAME1DIR/LONGNAME3.TXT",
                                      "___00004.TXT=LONGNAME2.TXT",
                                      "___RNMAP.INF=" + tree_.Read("___RNMAP.INF")}));
  EXPECT_EQ(engine_->counts().failed, 1u);
  EXPECT_THAT(sink_->failures,
              Contains(AllOf(IsReport(ReportId::kRecordNotCreated, tree_.Path("LONGNAME1DIR")),
                             WithErrno(EACCES))));
}

TEST_F(WorkedExampleTest, FailureRaisedInsideAStepEndsTheRunCleanly) {
  // In the search: the plan keeps what was made, and says so.
  fs_.ThrowOn(FsOp::kOpenDir, "LONGNAME1DIR");
  Scan(Options(MODE_LONG));
  EXPECT_EQ(Plan(), (std::vector<std::string>{"07 LONGNAME1.TXT ___00001.TXT",
                                              "09 LONGNAME1DIR ___00002"}));
  EXPECT_EQ(engine_->counts().failed, 1u);
  EXPECT_THAT(sink_->failures,
              Contains(AllOf(IsReport(ReportId::kSearchStopped, tree_.Path("LONGNAME1DIR")),
                             Has(&report::SearchStopped::what, "out of memory"))));

  // In the replacement.
  fs_.ThrowOn(FsOp::kRename, "LONGNAME3.TXT");
  Scan(Options(MODE_LONG, 1, 1));
  ASSERT_TRUE(engine_->BeginExecute());
  int steps = 0;
  while (engine_->ExecuteStep()) ++steps;
  EXPECT_EQ(steps, 2);
  EXPECT_TRUE(engine_->stoppedOnError());
  engine_->EndExecute();
  EXPECT_THAT(sink_->failures, Contains(Has(&report::RunStopped::what, "out of memory")));
  // Every info file was closed, and the line stays: whether the rename
  // happened is unknown, and a record is kept rather than lost.
  EXPECT_TRUE(AnyContains(tree_.Snapshot(), "LONGNAME1DIR/LONGNAME3.TXT"));
  EXPECT_EQ(tree_.Read("LONGNAME1DIR/___RNMAP.INF"), "LONGNAME3.TXT\t___00003.TXT\r\n");
}

// An earlier replacement that was not restored keeps its record.
TEST_F(WorkedExampleTest, EarlierRecordInTheWayBlocks) {
  for (int perDir : {0, 1}) {
    SCOPED_TRACE(perDir);
    TestTree tree;
    tree.Add({"LONGNAME1.TXT", "LONGNAME1DIR/", "LONGNAME1DIR/LONGNAME3.TXT"});
    Scan(Options(MODE_LONG, 1, perDir), tree.root());
    ASSERT_TRUE(Execute());
    // A tree that came back from a medium with more long names in it.
    tree.Add({"ANOTHERLONGNAME.TXT", "___00002/YETANOTHERLONGNAME.TXT"});
    std::vector<std::string> before = tree.Snapshot();
    Scan(Options(MODE_LONG, 1, perDir), tree.root());
    EXPECT_THAT(sink_->blocked,
                ElementsAre(AllOf(IsReport(ReportId::kRecordPlaceTaken, tree.Path("___RNMAP.INF")),
                                  Has(&report::RecordPlaceTaken::kind, "f"))));
    EXPECT_TRUE(engine_->blocked());
    EXPECT_FALSE(Execute());
    EXPECT_EQ(sink_->blocked.size(), 1u);  // not said twice
    EXPECT_EQ(tree.Snapshot(), before);
  }
}

// With subdirectories, every record below is in the way as the top one is,
// in both modes, whether or not the run would write there, and in every
// form the restore takes for a record: a new numbering above a stale record
// would give its new names to other objects, and a restore of it would then
// give them its old names. The search's end says where; nothing is renamed.
TEST_F(ReplaceTest, EveryRecordBelowIsInTheWay) {
  struct Case {
    const char* name;
    std::vector<std::string> entries;
    const char* place;
  } const kCases[] = {
      // What `replace P/C; restore P/C` leaves: the names back, the record kept.
      {"a restored record", {"C/", "C/beta long.txt", "C/___RNMAP.INF=beta long.txt\t___00001.txt\r\n"},
       "C/___RNMAP.INF"},
      {"lower case, two levels down", {"C/", "C/D/", "C/D/___rnmap.inf="}, "C/D/___rnmap.inf"},
      {"a disc's version", {"C/", "C/___RNMAP.INF;1="}, "C/___RNMAP.INF;1"},
      {"a trailing dot", {"C/", "C/___RNMAP.INF.="}, "C/___RNMAP.INF."},
      {"a directory so named", {"C/", "C/___RNMAP.INF/"}, "C/___RNMAP.INF"},
      {"a look-alike at the top", {"___Rnmap.Inf="}, "___Rnmap.Inf"},
  };
  for (const Case& c : kCases) {
    for (int perDir : {0, 1}) {
      SCOPED_TRACE(std::string(c.name) + (perDir ? ", per directory" : ", one file"));
      TestTree tree;
      tree.Add({"ALPHA LONG.txt"});
      tree.Add(c.entries);
      const std::vector<std::string> before = tree.Snapshot();
      Scan(Options(MODE_ISO9660, 1, perDir), tree.root());
      EXPECT_TRUE(engine_->blocked());
      const bool dir = std::string(c.name) == "a directory so named";
      // Where the run would write its own record, the file is said as in
      // its place; a directory is always said as named as a record.
      const std::string kind = dir ? "d" : "f";
      const ::testing::Matcher<const Report&> below =
          AllOf(IsReport(ReportId::kRecordBelow, tree.Path(c.place)),
                Has(&report::RecordBelow::kind, kind));
      const ::testing::Matcher<const Report&> taken =
          AllOf(IsReport(ReportId::kRecordPlaceTaken, tree.Path(c.place)),
                Has(&report::RecordPlaceTaken::kind, kind));
      EXPECT_THAT(sink_->blocked, ElementsAre(dir ? below : ::testing::AnyOf(below, taken)));
      // Said as in the way, not as a name left.
      EXPECT_THAT(sink_->warnings, IsEmpty());
      EXPECT_FALSE(Execute());
      EXPECT_EQ(sink_->blocked.size(), 1u);  // not said twice
      EXPECT_EQ(tree.Snapshot(), before);
    }
  }
  // Without subdirectories nothing below is looked at: a look-alike at the
  // top is a name left as it is (the restore would refuse a line naming it).
  tree_.Add({"C/", "C/___RNMAP.INF=x", "___rnmap.inf", "ALPHA LONG.txt"});
  Scan(Options(MODE_ISO9660, 0));
  EXPECT_FALSE(engine_->blocked());
  EXPECT_THAT(sink_->warnings,
              Contains(IsReport(ReportId::kNameUnrecordable, tree_.Path("___rnmap.inf"))));
  ASSERT_TRUE(Execute());
  EXPECT_EQ(tree_.Read("___00001.txt"), "ALPHA LONG.txt");
  EXPECT_EQ(tree_.Read("C/___RNMAP.INF"), "x");
}

// A record is only ever created: whatever lies where the run would create
// one stops the replacement before anything is renamed, and says what it is.
TEST_F(ReplaceTest, AnythingAtTheRecordsPlaceBlocks) {
  struct Case {
    const char* name;
    std::vector<std::string> entries;  // in the notation of TestTree::Add
    bool fifo;                         // "___RNMAP.INF" made a fifo
    int perDir;
    const char* place;  // the record in the way, below the target
    const char* what;   // what lies there, as a FileStatus kind
  } const kCases[] = {
      {"a restored record",
       {"___RNMAP.INF=GONE.TXT\t___00007.TXT\r\n"},
       false,
       0,
       "___RNMAP.INF",
       "f"},
      {"an empty record", {"___RNMAP.INF="}, false, 0, "___RNMAP.INF", "f"},
      {"a user's file", {"___RNMAP.INF=my notes"}, false, 0, "___RNMAP.INF", "f"},
      {"a link to a file outside", {"___RNMAP.INF@/etc/hostname"}, false, 0, "___RNMAP.INF", "l"},
      {"a dangling link", {"___RNMAP.INF@nowhere"}, false, 0, "___RNMAP.INF", "l"},
      {"a directory", {"___RNMAP.INF/"}, false, 0, "___RNMAP.INF", "d"},
      {"a fifo", {}, true, 0, "___RNMAP.INF", "p"},
      {"a subdirectory's record",
       {"SUB/", "SUB/LONGNAME2.TXT", "SUB/___RNMAP.INF="},
       false,
       1,
       "SUB/___RNMAP.INF",
       "f"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TestTree tree;
    tree.Add({"LONGNAME1.TXT"});
    tree.Add(c.entries);
    if (c.fifo) ASSERT_EQ(mkfifo(tree.Path("___RNMAP.INF").c_str(), 0644), 0);
    for (bool dryRun : {true, false}) {
      Scan(Options(MODE_LONG, 1, c.perDir), tree.root());
      // A file of one link only: not one that may lie outside as well.
      using Links = ::testing::Matcher<uint64_t>;
      const Links links = std::string(c.what) == "f" ? Links(Le(1u)) : Links(::testing::_);
      EXPECT_THAT(sink_->blocked,
                  ElementsAre(AllOf(IsReport(ReportId::kRecordPlaceTaken, tree.Path(c.place)),
                                    Has(&report::RecordPlaceTaken::kind, c.what),
                                    Has(&report::RecordPlaceTaken::links, links))));
      EXPECT_TRUE(engine_->blocked());
      if (!dryRun) EXPECT_FALSE(Execute());
    }
    EXPECT_EQ(tree.Read("LONGNAME1.TXT"), "LONGNAME1.TXT") << "renamed although blocked";
    // No name said to differ only in letter case (from an earlier name or
    // from the record's).
    EXPECT_THAT(sink_->warnings,
                Not(Contains(::testing::AnyOf(
                    Has(&report::NameClashReplaced::with,
                        ::testing::AnyOf(kClashEarlierName, kClashRecordNameCase)),
                    Has(&report::NameClashNotEntered::with,
                        ::testing::AnyOf(kClashEarlierName, kClashRecordNameCase))))));
    if (!c.fifo) EXPECT_EQ(tree.Snapshot().size(), c.entries.size() + 1);
  }
}

// A hard link to a file outside the tree is neither emptied nor written.
TEST_F(ReplaceTest, HardLinkAtTheRecordsPlaceIsNeverWritten) {
  TestTree outside;
  outside.Add({"outside.txt=OUTSIDE"});
  tree_.Add({"long name.txt"});
  ASSERT_EQ(link(outside.Path("outside.txt").c_str(), tree_.Path("___RNMAP.INF").c_str()), 0);
  Scan(Options(MODE_ISO9660));
  EXPECT_THAT(sink_->blocked,
              Contains(AllOf(IsReport(ReportId::kRecordPlaceTaken, tree_.Path("___RNMAP.INF")),
                             Has(&report::RecordPlaceTaken::kind, "f"),
                             Has(&report::RecordPlaceTaken::links, 2))));
  EXPECT_FALSE(Execute());
  EXPECT_EQ(outside.Read("outside.txt"), "OUTSIDE");
  EXPECT_EQ(tree_.Read("long name.txt"), "long name.txt");
}

// The target is held open while it is searched and while it is replaced:
// moved away mid-run, the run goes on in it, never in what takes its path.
// Between the two, while the plan waits, nothing of it is open, so a medium
// searched and then taken away is not found busy.
TEST_F(ReplaceTest, TheTargetIsHeldWhileSearchedOrReplacedOnly) {
  auto openOnTarget = [&](const std::string& path) {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
      std::error_code ec;
      const std::string to = std::filesystem::read_symlink(e.path(), ec).native();
      if (!ec && (to == path || to.rfind(path + "/", 0) == 0)) ++n;
    }
    return n;
  };
  tree_.Add({"t/", "t/long name one.txt", "t/long name two.txt", "t/sub dir/",
             "t/sub dir/long name three.txt"});
  const std::string t = tree_.Path("t");
  Scan(Options(MODE_LONG), t);
  EXPECT_EQ(openOnTarget(t), 0) << "held while the plan waits";
  ASSERT_TRUE(engine_->BeginExecute());
  ASSERT_NE(engine_->ExecuteStep(), 0);
  std::filesystem::rename(t, tree_.Path("moved"));
  std::filesystem::create_directory(t);
  while (engine_->ExecuteStep()) {
  }
  engine_->EndExecute();
  EXPECT_EQ(openOnTarget(tree_.Path("moved")), 0) << "held after the run";
  EXPECT_TRUE(sink_->failures.empty());
  EXPECT_EQ(engine_->counts().renamed, 4u);
  EXPECT_TRUE(std::filesystem::is_empty(t));
  EXPECT_TRUE(std::filesystem::exists(tree_.Path("moved/___00003/___00004.txt")))
      << ::testing::PrintToString(tree_.Snapshot());
}

// Every record the run creates is held locked (flock LOCK_EX) from its
// creation until the run ends, so that a restore taking a shared lock
// without waiting refuses while the replacement is at work.
TEST_F(ReplaceTest, EveryRecordStaysLockedUntilTheRunEnds) {
  tree_.Add({"LONGNAME1.TXT", "A SUB/", "A SUB/LONGNAME2.TXT", "B SUB/", "B SUB/C SUB/",
             "B SUB/C SUB/LONGNAME3.TXT"});
  auto locked = [&](const std::string& rel) {
    int fd = open(tree_.Path(rel).c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0) << rel;
    bool held = flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    close(fd);
    return held;
  };
  Scan(Options(MODE_ISO9660, 1, 1));
  ASSERT_TRUE(engine_->BeginExecute());
  EXPECT_TRUE(locked("___RNMAP.INF")) << "the lock is taken before the first rename";
  while (engine_->ExecuteStep()) {
  }
  // Directories are renamed now, but their records are what they were.
  std::vector<std::string> now;
  for (const std::string& line : tree_.Snapshot()) {
    if (line.find("___RNMAP.INF=") != std::string::npos)
      now.push_back(line.substr(0, line.find('=')));
  }
  ASSERT_EQ(now.size(), 4u);  // the top, A SUB, B SUB (C SUB is renamed) and C SUB
  for (const std::string& rel : now) EXPECT_TRUE(locked(rel)) << rel;
  engine_->EndExecute();
  for (const std::string& rel : now) EXPECT_FALSE(locked(rel)) << rel;
}

// No rename reaches the medium before its line: the lines of a batch are
// written, the record synced, then the batch renamed; a sync per batch of
// renames, not per rename. A sync that fails (the record's, or its
// directory's) stops the run before the batch's renames, its lines taken
// back, and is a failure.
TEST_F(ReplaceTest, RenamesWaitForTheirLinesOnTheMedium) {
  std::vector<std::string> names;
  for (int i = 0; i < 1100; ++i) names.push_back("long name " + std::to_string(i) + ".txt");
  names.push_back("KEPT/");
  names.push_back("KEPT/inside long.txt");
  names.push_back("SUB DIR/");
  names.push_back("SUB DIR/inner long.txt");
  tree_.Add(names);
  Scan(Options(MODE_ISO9660));
  ASSERT_TRUE(Execute());
  EXPECT_EQ(engine_->counts().renamed, 1103u);
  // Each rename's new name is in a line synced before it.
  std::set<std::string> written, synced;
  int syncs = 0;
  for (const std::string& l : fs_.log()) {
    const std::string op = l.substr(0, l.find(' '));
    if (op == "append") {
      // One write holds the lines written ahead, one after another.
      std::string_view data(l);
      data.remove_prefix(data.find(": ") + 2);
      for (size_t eol; (eol = data.find("\r\n")) != std::string_view::npos;
           data.remove_prefix(eol + 2)) {
        const std::string_view line = data.substr(0, eol);
        written.insert(std::string(line.substr(line.find('\t') + 1)));
      }
    } else if (op == "sync") {
      ++syncs;
      synced.insert(written.begin(), written.end());
    } else if (op == "rename") {
      std::string to = l.substr(l.find(" -> ") + 4);
      to = to.substr(tree_.root().size() + 1);
      std::replace(to.begin(), to.end(), '/', '\\');
      EXPECT_EQ(synced.count(to), 1u) << l;
    }
  }
  // 1,024 renames, KEPT's file among them, then the other 79 with SUB DIR's
  // line and contents: with one record a directory does not end a batch.
  // Two syncs, and the record's directory once.
  EXPECT_EQ(syncs, 2);
  EXPECT_EQ(fs_.LogOf("syncdir").size(), 1u);

  const std::vector<std::string> renamed = tree_.Snapshot();
  for (int nth : {1, 2}) {
    SCOPED_TRACE(nth == 1 ? "the record" : "its directory");
    TestTree tree;
    tree.Add({"long name.txt", "other long name.txt"});
    const std::vector<std::string> before = tree.Snapshot();
    fs_.ClearRules();
    fs_.AddRule({FsOp::kSync, EIO, nth, ""});
    fs_.ClearLog();
    Scan(Options(MODE_ISO9660), tree.root());
    ASSERT_TRUE(Execute());
    EXPECT_TRUE(engine_->stoppedOnError());
    EXPECT_EQ(engine_->counts().renamed, 0u);
    EXPECT_EQ(fs_.LogOf("rename"), std::vector<std::string>{});
    EXPECT_THAT(sink_->failures,
                ElementsAre(AllOf(IsReport(ReportId::kRecordSyncFailed), WithErrno(EIO))));
    // Its lines taken back: nothing recorded, so no record stays.
    EXPECT_EQ(tree.Snapshot(), before);
  }
  fs_.ClearRules();
  EXPECT_EQ(tree_.Snapshot(), renamed);

  // A rename of a batch that fails takes its line back; the lines written
  // ahead after it are written again and synced before their renames.
  TestTree three;
  three.Add({"a long.txt", "b long.txt", "c long.txt"});
  fs_.AddRule({FsOp::kRename, EACCES, 1, "b long.txt"});
  fs_.ClearLog();
  Scan(Options(MODE_ISO9660), three.root());
  ASSERT_TRUE(Execute());
  fs_.ClearRules();
  EXPECT_EQ(engine_->counts().renamed, 2u);
  EXPECT_EQ(three.Read("___RNMAP.INF"),
            "a long.txt\t___00001.txt\r\nc long.txt\t___00003.txt\r\n");
  std::vector<std::string> after;
  bool failed = false;
  for (const std::string& l : fs_.log()) {
    const std::string op = l.substr(0, l.find(' '));
    if (l.find("!EACCES") != std::string::npos) failed = true;
    if (failed && op != "stat") after.push_back(op);
  }
  EXPECT_EQ(after, (std::vector<std::string>{"rename", "truncate", "append", "sync", "rename",
                                             "close"}));
}

// A run that recorded nothing leaves no record: the top one, the run's lock
// while it lasts, goes at its end, and so does a directory's whose every
// rename failed (its lines taken back). A record left empty would only
// stand in the way of the next replacement.
TEST_F(ReplaceTest, ARunThatRecordedNothingLeavesNoRecord) {
  tree_.Add({"README.TXT", "SUB/", "SUB/A.TXT"});
  const std::vector<std::string> clean = tree_.Snapshot();
  for (int perDir : {0, 1}) {
    SCOPED_TRACE(perDir);
    // Nothing to rename.
    Scan(Options(MODE_LONG, 1, perDir));
    EXPECT_TRUE(sink_->preview.empty());
    ASSERT_TRUE(Execute());
    EXPECT_EQ(tree_.Snapshot(), clean);
  }
  tree_.Add({"SUB/LONG NAME.TXT"});
  const std::vector<std::string> before = tree_.Snapshot();
  for (int perDir : {0, 1}) {
    SCOPED_TRACE(perDir);
    // The one rename refused: its line taken back.
    Scan(Options(MODE_ISO9660, 1, perDir));
    fs_.ClearRules();
    fs_.AddRule({FsOp::kRename, EACCES, 0, "LONG NAME.TXT"});
    fs_.ClearLog();
    ASSERT_TRUE(Execute());
    EXPECT_EQ(engine_->counts().renamed, 0u);
    EXPECT_EQ(sink_->failures.size(), 1u);
    EXPECT_THAT(sink_->warnings, IsEmpty());
    EXPECT_EQ(tree_.Snapshot(), before);
    // Each record created was removed as the very file made, once closed.
    const std::vector<std::string> removed = fs_.LogOf("remove");
    EXPECT_EQ(removed.size(), perDir ? 2u : 1u) << ::testing::PrintToString(fs_.log());
    EXPECT_EQ(removed.back(), "remove " + tree_.Path("___RNMAP.INF"));
    fs_.ClearRules();
  }
}

// Enter and leave entries, case records and first-in-directory marks.
TEST_F(ReplaceTest, FlagsOfEveryKindOfEntry) {
  tree_.Add({"a.txt", "LONGFILENAME.TXT", "sub/", "sub/KEEP", "sub/123/", "sub/123/456",
             "LONGDIRECTORY/", "Mixed/", "Mixed/LONGFILENAME.TXT"});
  ReplaceOptions o = Options(MODE_LONG);
  o.m_bKeepFullName = 1;
  Scan(o);
  EXPECT_EQ(Plan(), (std::vector<std::string>{
                        "46 a.txt A.TXT",
                        "09 LONGDIRECTORY ___00001",
                        "11 LONGDIRECTORY ___00001",
                        "05 LONGFILENAME.TXT ___00002.TXT",
                        "48 Mixed MIXED",
                        "07 Mixed/LONGFILENAME.TXT Mixed/___00003.TXT @Mixed",
                        "50 Mixed MIXED",
                        "48 sub SUB",
                        "08 sub/123 @sub",
                        "10 sub/123 @sub",
                        "46 sub/KEEP sub/KEEP @sub",  // equal columns
                        "50 sub SUB",
                    }));
  // Only renames are previewed.
  EXPECT_EQ(sink_->preview.size(), 3u);
  ASSERT_TRUE(Execute());
  EXPECT_EQ(tree_.Read("___RNMAP.INF"),
            "a.txt\tA.TXT\r\n"
            "LONGDIRECTORY\t___00001\r\n"
            "LONGFILENAME.TXT\t___00002.TXT\r\n"
            "Mixed\tMIXED\r\n"
            "Mixed\\LONGFILENAME.TXT\tMixed\\___00003.TXT\r\n"
            "sub\tSUB\r\n"
            "sub\\KEEP\tsub\\KEEP\r\n");
  EXPECT_EQ(engine_->counts().caseRecords, 4u);
  EXPECT_EQ(engine_->counts().renamed, 3u);
  EXPECT_TRUE(AnyContains(tree_.Snapshot(), "sub/KEEP"));
  EXPECT_TRUE(AnyContains(tree_.Snapshot(), "a.txt"));
}

TEST_F(ReplaceTest, KeepFullNameRecordsNamesThatLookUpperCaseAlready) {
  struct Case {
    const char* name;
    const char* file;
    const char* line;  // "" for no record
  } const kCases[] = {
      {"lower case", "readme.txt", "readme.txt\tREADME.TXT\r\n"},
      {"upper case", "README.TXT", "README.TXT\tREADME.TXT\r\n"},
      {"no letter", "1234.567", ""},
      // A Shift-JIS character whose trail byte is 'a': left as it is by the
      // upper-case form, folded by a medium.
      {"trail byte", "\x83\x61", "\x83\x61\t\x83\x61\r\n"},
      {"no ASCII letter", "\x83\x81", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TestTree tree;
    tree.Add({c.file});
    ReplaceOptions o = Options(MODE_LONG);
    o.m_bKeepFullName = 1;
    o.codepage = CodePage(CodePage::Kind::kShiftJis);
    Scan(o, tree.root());
    ASSERT_TRUE(Execute());
    EXPECT_EQ(tree.Read("___RNMAP.INF"), c.line);
    EXPECT_EQ(tree.Read(c.file), c.file);  // never renamed
  }
}

// Two names that differ only in letter case: the one that comes later in
// name order (the raw bytes decide between them: lower case after upper) is
// replaced under every rule.
TEST_F(ReplaceTest, CaseClashReplacesTheLaterName) {
  tree_.Add({"README.TXT=upper", "readme.txt=lower", "Docs/", "DOCS.TXT", "docs/"});
  for (int mode : {MODE_LONG, MODE_DBCS_TRAIL, MODE_ALL_DBCS, MODE_ISO9660}) {
    SCOPED_TRACE(mode);
    Scan(Options(mode));
    EXPECT_EQ(Plan(), (std::vector<std::string>{
                          "08 Docs",
                          "10 Docs",
                          "0b docs ___00001",
                          "11 docs ___00001",
                          "05 readme.txt ___00002.txt",
                      }));
    EXPECT_THAT(
        sink_->warnings,
        Contains(AllOf(IsReport(ReportId::kNameClashReplaced, tree_.Path("readme.txt")),
                       Has(&report::NameClashReplaced::with, uint64_t{kClashEarlierName}))));
  }
  ASSERT_TRUE(Execute());
  EXPECT_EQ(tree_.Read("README.TXT"), "upper");
  EXPECT_EQ(tree_.Read("___00002.txt"), "lower");
}

// Each directory is handled in one order whatever the file system lists:
// names sorted by their bytes with ASCII letters folded to upper case, ties
// by the raw bytes. Numbers follow that order.
TEST_F(ReplaceTest, NamesAreHandledInFoldedByteOrder) {
  // Made in an order unlike the expected one; the file system lists them in
  // its own.
  tree_.Add({"\x88\x9f j", "_ u", "Z z", "b b.txt", "B b", "a a", "A a", "0 n", "sub dir/",
             "sub dir/y y", "sub dir/X x"});
  Scan(Options(MODE_ISO9660));
  EXPECT_EQ(Plan(), (std::vector<std::string>{
                        "07 0 n ___00001",
                        "05 A a ___00002",
                        "05 a a ___00003",
                        "05 B b ___00004",
                        "05 b b.txt ___00005.txt",
                        "09 sub dir ___00006",
                        "07 sub dir/X x sub dir/___00007 @sub dir",
                        "05 sub dir/y y sub dir/___00008 @sub dir",
                        "11 sub dir ___00006",
                        "05 Z z ___00009",
                        "05 _ u ___00010",
                        "05 \x88\x9f j ___00011",
                    }));
}

// A new name never equals, letters folded, a name in its directory or a new
// name given there: its number is passed over (both counters move on) and
// the next one tried, so the run does exactly what the search showed.
TEST_F(ReplaceTest, NewNamesPassOverNamesTakenInAnyCase) {
  tree_.Add({"___00001.TXT=mine", "___00002.tXt=mine too", "LONGNAME1.TXT", "LONGNAME1DIR/",
             "LONGNAME1DIR/LONGNAME3.TXT", "___00004/", "LONGNAME1DIR/___00005.txt=inside"});
  for (int reset : {0, 1}) {
    SCOPED_TRACE(reset);
    ReplaceOptions o = Options(MODE_LONG);
    o.m_bResetCounter = reset;
    Scan(o);
    const std::vector<std::string> expected = {
        "07 LONGNAME1.TXT ___00003.TXT",
        "09 LONGNAME1DIR ___00005",
        std::string("07 LONGNAME1DIR/LONGNAME3.TXT LONGNAME1DIR/") +
            (reset ? "___00001.TXT" : "___00006.TXT") + " @LONGNAME1DIR",
        "11 LONGNAME1DIR ___00005",
        "08 ___00004",
        "10 ___00004",
    };
    EXPECT_EQ(Plan(), expected);
  }
  ASSERT_TRUE(Execute());
  EXPECT_THAT(sink_->failures, IsEmpty());
  EXPECT_EQ(engine_->counts().renamed, 3u);
  EXPECT_EQ(tree_.Read("___00001.TXT"), "mine");
  EXPECT_EQ(tree_.Read("___00002.tXt"), "mine too");
  EXPECT_EQ(tree_.Read("___00005/___00005.txt"), "inside");
  EXPECT_EQ(tree_.Read("___00003.TXT"), "LONGNAME1.TXT");
}

// Past the last five-digit number, new names go on from the lowest number
// no name in their directory uses, existing (with any extension) or
// planned: numbers need only be unique in their directory. The counters
// start high here, as a tree of 100,000 names would leave them.
TEST_F(ReplaceTest, PastTheLastNumberEachDirectoryGoesOnFromItsLowestFreeOne) {
  tree_.Add({"A LONG NAME.TXT", "B LONG NAME.TXT", "C LONG NAME.TXT", "D LONG NAME.TXT", "SUB/",
             "SUB/X LONG NAME.TXT", "SUB/___00001.DOC=mine", "___00001.TXT=mine",
             "___00003.DOC=mine too"});
  struct Case {
    int reset;
    int first;
    std::vector<std::string> plan;
  };
  const Case kCases[] = {
      // Run-wide: 99998 and 99999 in the target, then 2 (1 and 3 are
      // used there), then 4; SUB's own 1 is used, so 2 there too.
      {0, 99998,
       {"07 A LONG NAME.TXT ___99998.TXT", "05 B LONG NAME.TXT ___99999.TXT",
        "05 C LONG NAME.TXT ___00002.TXT", "05 D LONG NAME.TXT ___00004.TXT", "08 SUB",
        "07 SUB/X LONG NAME.TXT SUB/___00002.TXT @SUB", "10 SUB"}},
      // Per directory: the target crosses the end; SUB starts at 99999.
      {1, 99999,
       {"07 A LONG NAME.TXT ___99999.TXT", "05 B LONG NAME.TXT ___00002.TXT",
        "05 C LONG NAME.TXT ___00004.TXT", "05 D LONG NAME.TXT ___00005.TXT", "08 SUB",
        "07 SUB/X LONG NAME.TXT SUB/___99999.TXT @SUB", "10 SUB"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.reset);
    ReplaceOptions o = Options(MODE_ISO9660);
    o.m_bResetCounter = c.reset;
    o.m_nFirstNumber = c.first;
    Scan(o);
    EXPECT_EQ(Plan(), c.plan);
    EXPECT_THAT(sink_->warnings, IsEmpty());
  }
  ASSERT_TRUE(Execute());
  EXPECT_THAT(sink_->failures, IsEmpty());
  EXPECT_EQ(engine_->counts().renamed, 5u);
  EXPECT_EQ(tree_.Read("___00004.TXT"), "C LONG NAME.TXT");
  EXPECT_EQ(tree_.Read("SUB/___99999.TXT"), "SUB/X LONG NAME.TXT");
  EXPECT_EQ(tree_.Read("___00001.TXT"), "mine");
}

// A directory where every number is used, here by names already there:
// the name that needs a new one is left as it is and said, and the run
// counts it as not handled (the front ends then exit 1). Nothing is ever
// given a name longer than a short one.
TEST_F(ReplaceTest, ADirectoryWithNoNumberLeftLeavesTheNameAndSaysIt) {
  tree_.Add({"FULL/", "FULL/LONG NAME.TXT", "FULL/LOWER NAME.TXT", "OTHER LONG NAME.TXT"});
  for (int n = 1; n <= 99999; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "___%05d.TXT", n);
    const std::string path = tree_.Path("FULL/") + name;
    int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_EXCL, 0644);
    ASSERT_GE(fd, 0) << path;
    ::close(fd);
  }
  Scan(Options(MODE_ISO9660));
  EXPECT_EQ(Plan(), (std::vector<std::string>{"08 FULL", "10 FULL",
                                              "07 OTHER LONG NAME.TXT ___00001.TXT"}));
  EXPECT_THAT(sink_->warnings,
              ElementsAre(IsReport(ReportId::kNoNumberLeft, tree_.Path("FULL/LONG NAME.TXT")),
                          IsReport(ReportId::kNoNumberLeft, tree_.Path("FULL/LOWER NAME.TXT"))));
  EXPECT_EQ(engine_->counts().notHandled, 2u);
  ASSERT_TRUE(Execute());
  EXPECT_EQ(engine_->counts().renamed, 1u);
  EXPECT_EQ(tree_.Read("FULL/LONG NAME.TXT"), "FULL/LONG NAME.TXT");
  EXPECT_EQ(tree_.Read("___RNMAP.INF"), "OTHER LONG NAME.TXT\t___00001.TXT\r\n");
}

TEST_F(ReplaceTest, Iso9660Warnings) {
  // d1/.../d9: d7 is the eighth level counting the target, the first that
  // ISO 9660 mastering tools leave out.
  std::vector<std::string> dirs;
  std::string path;
  for (int i = 1; i <= 9; ++i) {
    path += "d" + std::to_string(i) + "/";
    dirs.push_back(path);
  }
  dirs.push_back("A.B/");
  tree_.Add(dirs);
  Scan(Options(MODE_ISO9660));
  EXPECT_THAT(sink_->warnings,
              UnorderedElementsAre(
                  AllOf(IsReport(ReportId::kIsoTooDeep, tree_.Path("d1/d2/d3/d4/d5/d6/d7")),
                        Has(&report::IsoTooDeep::level, 7)),
                  IsReport(ReportId::kIsoDirDot, tree_.Path("A.B"))));
  EXPECT_EQ(engine_->counts().warnings, 2u);
  Scan(Options(MODE_LONG));
  EXPECT_TRUE(sink_->warnings.empty());
}

TEST_F(ReplaceTest, DeepestLevelIsNotEntered) {
  std::string path;
  std::vector<std::string> entries;
  for (int i = 1; i <= 20; ++i) {
    path += "d" + std::to_string(i) + "/";
    entries.push_back(path);
  }
  entries.push_back(path.substr(0, path.size() - 4) + "LONGNAME19.TXT");  // in d19
  entries.push_back(path + "LONGNAME20.TXT");                             // in d20
  tree_.Add(entries);
  Scan(Options(MODE_LONG));
  std::vector<std::string> plan = Plan();
  EXPECT_EQ(plan.size(), 19u * 2 + 1);
  EXPECT_TRUE(AnyContains(plan, "LONGNAME19.TXT"));
  EXPECT_FALSE(AnyContains(plan, "LONGNAME20.TXT"));
  EXPECT_THAT(sink_->warnings, ElementsAre(AllOf(IsReport(ReportId::kScanTooDeep, EndsWith("/d20")),
                                                 Has(&report::ScanTooDeep::level, 20))));
  // Left as it is: the run will not be complete.
  EXPECT_EQ(engine_->counts().notHandled, 1u);
}

TEST_F(ReplaceTest, LinksAreEntriesLikeFiles) {
  tree_.Add({"REALDIRECTORY/", "REALDIRECTORY/LONGNAME1.TXT", "LINKTODIRECTORY@REALDIRECTORY",
             "DANGLINGLINK@nowhere"});
  Scan(Options(MODE_LONG));
  std::vector<std::string> plan = Plan();
  EXPECT_EQ(std::count_if(plan.begin(), plan.end(),
                          [](const std::string& l) { return l.find("LONGNAME1") != l.npos; }),
            1);
  EXPECT_TRUE(AnyContains(plan, "05 LINKTODIRECTORY ___") ||
              AnyContains(plan, "07 LINKTODIRECTORY ___"));
  ASSERT_TRUE(Execute());
  std::vector<std::string> snap = tree_.Snapshot();
  EXPECT_EQ(std::count_if(snap.begin(), snap.end(),
                          [](const std::string& l) { return l.find("@REALDIRECTORY") != l.npos; }),
            1);
  EXPECT_TRUE(AnyContains(snap, "@nowhere"));
  EXPECT_FALSE(AnyContains(snap, "LINKTODIRECTORY@"));
  EXPECT_FALSE(AnyContains(snap, "DANGLINGLINK@"));
}

TEST_F(ReplaceTest, TargetTakenAsGiven) {
  std::string tooLong = tree_.root() + "/" + std::string(300, 'x');
  Scan(Options(MODE_LONG), tooLong);
  EXPECT_TRUE(engine_->plan().IsEmpty());
  EXPECT_THAT(sink_->warnings, ElementsAre(AllOf(IsReport(ReportId::kScanCannotList, tooLong),
                                                 WithErrno(ENAMETOOLONG))));
}

// A directory that cannot be listed, or whose listing breaks off, is
// reported; it is still bracketed and renamed, and the walk goes on.
TEST_F(ReplaceTest, ListingFailuresAreReported) {
  tree_.Add({"LOCKEDDIRECTORY/", "LOCKEDDIRECTORY/LONGNAME1.TXT", "BROKENDIRECTORY/",
             "BROKENDIRECTORY/LONGNAME2.TXT", "LONGNAME3.TXT"});
  fs_.AddRule({FsOp::kOpenDir, EACCES, 1, "LOCKEDDIRECTORY"});
  fs_.AddRule({FsOp::kListNext, EIO, 1, "BROKENDIRECTORY"});
  Scan(Options(MODE_LONG));
  EXPECT_EQ(Plan(), (std::vector<std::string>{
                        "0b BROKENDIRECTORY ___00001",
                        "11 BROKENDIRECTORY ___00001",
                        "09 LOCKEDDIRECTORY ___00002",
                        "11 LOCKEDDIRECTORY ___00002",
                        "05 LONGNAME3.TXT ___00003.TXT",
                    }));
  EXPECT_THAT(
      sink_->warnings,
      ElementsAre(AllOf(IsReport(ReportId::kScanListingBrokeOff, tree_.Path("BROKENDIRECTORY")),
                        WithErrno(EIO)),
                  AllOf(IsReport(ReportId::kScanCannotList, tree_.Path("LOCKEDDIRECTORY")),
                        WithErrno(EACCES))));
  // What it could not look at is counted apart: the tree is not all handled.
  EXPECT_EQ(engine_->counts().notHandled, 2u);
}

// Names a record line cannot hold are left as they are, use no number, and
// are reported.
TEST_F(ReplaceTest, NamesARecordCannotHold) {
  tree_.Add({"TAB\tNAME.TXT", "back\\slash.txt", "LF\nDIR/", "LF\nDIR/LONGNAME2.TXT",
             "LF\nDIR/OK.TXT", "LONGNAME1.TXT"});
  Scan(Options(MODE_ISO9660));
  // A '\\' is no reason to leave a name: no 8.3 name can hold it, and its
  // own line restores it whole.
  EXPECT_EQ(Plan(), (std::vector<std::string>{"07 back\\slash.txt ___00001.txt", "08 LF\nDIR",
                                              "10 LF\nDIR", "05 LONGNAME1.TXT ___00002.TXT"}));
  EXPECT_THAT(sink_->warnings,
              UnorderedElementsAre(
                  IsReport(ReportId::kNameUnrecordable, tree_.Path("TAB\tNAME.TXT")),
                  IsReport(ReportId::kNameUnrecordable, tree_.Path("LF\nDIR")),
                  IsReport(ReportId::kBelowUnrecordable, tree_.Path("LF\nDIR/LONGNAME2.TXT"))));
  // The TAB name and the file below "LF\nDIR" are left although the rule
  // would replace them; so is "LF\nDIR" itself.
  EXPECT_EQ(engine_->counts().notHandled, 3u);

  // But a '\\' that the reader would take for an empty, "." or ".."
  // directory, or for the root, cannot be recorded: such names stay.
  TestTree odd;
  odd.Add({"\\", "tail\\", "..\\x", "a\\\\b", "\\lead", "mid\\dle.txt"});
  Scan(Options(MODE_ISO9660), odd.root());
  ASSERT_EQ(engine_->plan().GetCount(), 1u);
  EXPECT_EQ(engine_->plan().GetAt(0).m_strOld, odd.Path("mid\\dle.txt"));
  for (const char* name : {"\\", "tail\\", "..\\x", "a\\\\b", "\\lead"}) {
    EXPECT_THAT(sink_->warnings, Contains(IsReport(ReportId::kNameUnrecordable, odd.Path(name))))
        << name;
  }

  // With one record per directory the contents can be recorded.
  Scan(Options(MODE_ISO9660, 1, 1));
  EXPECT_EQ(Plan(), (std::vector<std::string>{
                        "07 back\\slash.txt ___00001.txt",
                        "08 LF\nDIR",
                        "07 LF\nDIR/LONGNAME2.TXT LF\nDIR/___00002.TXT @LF\nDIR",
                        "10 LF\nDIR",
                        "05 LONGNAME1.TXT ___00003.TXT",
                    }));
  ASSERT_TRUE(Execute());
  EXPECT_EQ(tree_.Read("LF\nDIR/___RNMAP.INF"), "LONGNAME2.TXT\t___00002.TXT\r\n");
  EXPECT_EQ(tree_.Read("___RNMAP.INF"),
            "back\\slash.txt\t___00001.txt\r\nLONGNAME1.TXT\t___00003.TXT\r\n");

  // A Shift-JIS trail byte 0x5C is part of its character, not a separator.
  TestTree sjis;
  sjis.Add({"\x83\x5c\x83\x5c\x83\x5c\x83\x5c\x83\x5c.TXT"});
  ReplaceOptions o = Options(MODE_DBCS_TRAIL);
  o.codepage = CodePage(CodePage::Kind::kShiftJis);
  Scan(o, sjis.root());
  EXPECT_TRUE(sink_->warnings.empty());
  EXPECT_EQ(engine_->plan().GetCount(), 1u);
}

TEST_F(ReplaceTest, DirectoryNamesTheOneFileRecordCannotCarry) {
  // A directory whose name holds a lone '\\', or ends in a lone Shift-JIS
  // lead byte that would swallow the '\\' after it, is itself replaced; in
  // one-file mode what lies below it cannot be named by a line and stays.
  const char kLead[] = "AB\x83";
  tree_.Add({"X\\Y/", "X\\Y/LONGNAME1.TXT", std::string(kLead) + "/",
             std::string(kLead) + "/LONGNAME2.TXT"});
  ReplaceOptions o = Options(MODE_LONG, 1);
  o.codepage = CodePage(CodePage::Kind::kShiftJis);
  Scan(o);
  EXPECT_EQ(Plan(),
            (std::vector<std::string>{std::string("08 ") + kLead, std::string("10 ") + kLead,
                                      "0b X\\Y ___00001", "11 X\\Y ___00001"}));
  EXPECT_THAT(sink_->warnings,
              Contains(IsReport(ReportId::kBelowUnrecordable, tree_.Path("X\\Y/LONGNAME1.TXT"))));
  EXPECT_THAT(sink_->warnings,
              Contains(IsReport(ReportId::kBelowUnrecordable,
                                tree_.Path(std::string(kLead) + "/LONGNAME2.TXT"))));

  o.m_bPerDirInfo = 1;
  Scan(o);
  EXPECT_EQ(Plan(),
            (std::vector<std::string>{
                std::string("08 ") + kLead,
                std::string("07 ") + kLead + "/LONGNAME2.TXT " + kLead + "/___00001.TXT @" + kLead,
                std::string("10 ") + kLead,
                "0b X\\Y ___00002",
                "07 X\\Y/LONGNAME1.TXT X\\Y/___00003.TXT @X\\Y",
                "11 X\\Y ___00002",
            }));
  EXPECT_TRUE(sink_->warnings.empty());
}

// The preview names the paths as the target was given: a relative target,
// relative paths, whole whatever their length.
TEST_F(ReplaceTest, PreviewNamesThePathsAsTheTargetWasGiven) {
  tree_.Add({"T/", "T/A B", "T/LONGFILENAME_THAT_IS_LONG"});
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(tree_.root().c_str()), 0);
  Scan(Options(MODE_LONG), "T");
  ASSERT_EQ(chdir(cwd), 0);
  EXPECT_EQ(sink_->preview, (std::vector<std::pair<std::string, std::string>>{
                                {"T/A B", "T/___00001"},
                                {"T/LONGFILENAME_THAT_IS_LONG", "T/___00002"},
                            }));
}

}  // namespace
}  // namespace rnmap

namespace rnmap {
namespace {

// Shift-JIS directory names whose second bytes are 0x5C, read in a UTF-8
// session: the search finds their page and handles what lies inside them.
TEST_F(ReplaceTest, ShiftJisNamesInAUtf8SessionAreReadInTheirPage) {
  const std::string soft = "\x83\x5C\x83\x74\x83\x67";  // "ソフト"
  const std::string show = "\x95\x5C\x8E\xA6";            // "表示"
  tree_.Add({"plain.txt", soft + "/", soft + "/long name.txt", show + "/", show + "/" + show + ".txt"});
  ReplaceOptions o = Options(MODE_ISO9660);
  o.codepage = CodePage(CodePage::Kind::kUtf8);

  // Taken as given, the page splits the names: the files inside are left.
  Scan(o);
  EXPECT_TRUE(sink_->restarts.empty());
  EXPECT_FALSE(sink_->warnings.empty());

  o.detect = 1;
  Scan(o);
  EXPECT_EQ(sink_->restarts, std::vector<std::string>{"932"});
  EXPECT_EQ(engine_->options().codepage.Name(), "932");
  EXPECT_THAT(sink_->warnings, IsEmpty());
  EXPECT_TRUE(sink_->failures.empty());
  EXPECT_EQ(sink_->preview.size(), 4u);  // all but plain.txt
  ASSERT_TRUE(Execute());
  EXPECT_EQ(engine_->counts().renamed, 4u);
  EXPECT_EQ(engine_->counts().failed, 0u);
  // The record splits the directories where Shift-JIS does.
  EXPECT_NE(tree_.Read("___RNMAP.INF").find(soft + "\\long name.txt\t"), std::string::npos);

  // Names that are all valid in the page begun with keep it, with no restart.
  TestTree plain;
  plain.Add({"\xE6\x97\xA5\xE6\x9C\xAC.txt", "b c.txt"});
  Scan(o, plain.root());
  EXPECT_TRUE(sink_->restarts.empty());
  EXPECT_EQ(engine_->options().codepage.Name(), "utf-8");
  EXPECT_EQ(sink_->preview.size(), 2u);
}

TEST_F(ReplaceTest, NamesOfNoOnePageAreSaidAndNothingIsRenamed) {
  tree_.Add({"\x83\x5C\x83\x74\x83\x67.txt", "\xB1.txt", "sub/", "sub/\xF0\x9F\x98\x80.txt"});
  const std::vector<std::string> before = tree_.Snapshot();
  ReplaceOptions o = Options(MODE_ISO9660);
  o.detect = 1;
  Scan(o);
  EXPECT_TRUE(engine_->namesFitNoPage());
  EXPECT_THAT(
      sink_->failures,
      ElementsAre(AllOf(IsReport(ReportId::kNameFitsNoPage, tree_.Path("sub/\xF0\x9F\x98\x80.txt")),
                        Has(&report::NameFitsNoPage::page, "932")),
                  AllOf(IsReport(ReportId::kNoPageFitsAllNames),
                        Has(&report::NoPageFitsAllNames::page, "932"),
                        Has(&report::NoPageFitsAllNames::count, 1))));
  EXPECT_FALSE(Execute());
  EXPECT_EQ(tree_.Snapshot(), before);
  EXPECT_EQ(engine_->counts().renamed, 0u);
}

}  // namespace
}  // namespace rnmap
