// Tests of the restore into a copy driven step by step as a dialog drives
// it: real temporary trees and small images made by genisoimage, a stop in
// the middle of a large file, the refusals of Begin, and a full destination.
#include "restore/copy_restore_engine.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "testing/fault_file_system.h"
#include "testing/open_files.h"
#include "testing/report_matchers.h"
#include "testing/test_image.h"
#include "testing/test_tree.h"

namespace rnmap {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;
using Kind = RestoreSink::Kind;

bool HaveGenisoimage() { return std::system("genisoimage -version >/dev/null 2>&1") == 0; }

class Sink : public RestoreSink {
 public:
  void OnRestored(std::string_view from, std::string_view to) override {
    restored.emplace_back(std::string(from), std::string(to));
  }
  void OnReport(Kind kind, const Report& report) override { reports.emplace_back(kind, report); }
  std::vector<ReportId> Ids(Kind kind) const {
    std::vector<ReportId> ids;
    for (const auto& [k, r] : reports) {
      if (k == kind) ids.push_back(r.id());
    }
    return ids;
  }
  std::vector<std::pair<std::string, std::string>> restored;
  std::vector<std::pair<Kind, Report>> reports;
};

// The entries of `tree` beneath `top`, as Snapshot gives them, without the
// prefix.
std::vector<std::string> Under(const TestTree& tree, const std::string& top) {
  std::vector<std::string> out;
  for (const std::string& e : tree.Snapshot()) {
    if (e.rfind(top + "/", 0) == 0 && e.size() > top.size() + 1) {
      out.push_back(e.substr(top.size() + 1));
    }
  }
  return out;
}

void MakeImage(const TestTree& tree, const std::string& image) {
  const std::string cmd = "genisoimage -quiet -R -o '" + tree.Path(image) + "' '" +
                          tree.Path("src") + "' 2>/dev/null";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

class CopyRestoreEngineTest : public ::testing::Test {
 protected:
  CopyRestoreEngineTest() : posix_(NewPosixFileSystem()), fs_(posix_.get()) {}

  CopyRestoreOptions Options(const std::string& source, const std::string& dest) const {
    CopyRestoreOptions o;
    o.source = source;
    o.dest = dest;
    o.restore.codepage = CodePage(CodePage::Kind::kShiftJis);
    o.restore.m_bDeleteInfo = 1;
    o.restore.stateDir = tree_.Path("state");
    return o;
  }

  // Steps to the end; every step copies one chunk of a file at most.
  void RunToTheEnd(CCopyRestoreEngine* engine) {
    uint64_t bytes = 0;
    int steps = 0;
    while (engine->Step() != 0) {
      ASSERT_LT(++steps, 100000) << "the engine does not end";
      const uint64_t now = engine->counts().copy.bytes;
      ASSERT_LE(now - bytes, kCopyChunk);
      bytes = now;
    }
    engine->End();
  }

  TestTree tree_;
  std::unique_ptr<FileSystem> posix_;
  FaultFileSystem fs_;
  Sink sink_;
};

// A replaced tree with Shift-JIS old names, a name no record covers, a
// record in a subdirectory, a link and a file of several chunks: copied
// from a directory and from an image, the copy holds the old names in
// UTF-8 and every content, the records gone and the source untouched.
TEST_F(CopyRestoreEngineTest, RunToTheEndGivesTheOldNamesAndContents) {
  const std::string big(3 * kCopyChunk + 7, 'b');
  tree_.Add({"src/", "src/___RNMAP.INF=\x93\xFA\x96\x7B.txt\t___00001.TXT\r\n",
             "src/___00001.TXT=one", "src/\x83\x81\x83\x82.txt=memo", "src/D/",
             "src/D/___RNMAP.INF=sub file.bin\t___00002.BIN\r\n", "src/D/___00002.BIN=" + big,
             "src/link@D"});
  const bool image = HaveGenisoimage();
  if (image) MakeImage(tree_, "img.iso");
  const std::vector<std::string> source = Under(tree_, "src");

  struct Case {
    const char* name;
    std::string source, dest;
  } cases[] = {{"directory", tree_.Path("src"), tree_.Path("d1")},
               {"image", tree_.Path("img.iso"), tree_.Path("d2")}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (std::string(c.name) == "image" && !image) continue;
    sink_ = Sink();
    CopyRestoreOptions o = Options(c.source, c.dest);
    o.restore.recode = CodePage(CodePage::Kind::kUtf8);
    CCopyRestoreEngine engine(fs_, sink_);
    ASSERT_TRUE(engine.Begin(o));
    RunToTheEnd(&engine);
    EXPECT_EQ(engine.phase(), CCopyRestoreEngine::Phase::kDone);
    EXPECT_TRUE(engine.complete());
    EXPECT_THAT(sink_.reports, IsEmpty());
    // The engine still up, as in the dialog: the disc can be ejected.
    EXPECT_THAT(OpenUnder(tree_.root()), IsEmpty());
    const std::string top = std::string(c.name) == "image" ? "d2" : "d1";
    EXPECT_THAT(Under(tree_, top), ElementsAre("D/", "D/sub file.bin=" + big, "link@D",
                                               "メモ.txt=memo", "日本.txt=one"));
    const CCopyRestoreEngine::Counts& n = engine.counts();
    EXPECT_EQ(n.copy.files, 5u);
    EXPECT_EQ(n.totalBytes, n.copy.bytes);
    EXPECT_EQ(n.restore.restored, 2u);
    EXPECT_EQ(n.finish.recoded, 1u);
    EXPECT_EQ(sink_.restored.size(), 2u);
  }
  EXPECT_EQ(Under(tree_, "src"), source);
}

// A dry run looks at the source, says what the copy would get under the
// destination's paths (either given with a trailing '/' or not), and writes
// nothing, not even the destination.
TEST_F(CopyRestoreEngineTest, DryRunWritesNothing) {
  tree_.Add({"src/", "src/___RNMAP.INF=old.txt\t___00001.TXT\r\n", "src/___00001.TXT=one"});
  const std::vector<std::string> before = tree_.Snapshot();
  for (const auto& [source, dest] : std::vector<std::pair<std::string, std::string>>{
           {"src", "dest"}, {"src/", "dest"}, {"src", "dest/"}}) {
    SCOPED_TRACE(source + " " + dest);
    sink_ = Sink();
    CopyRestoreOptions o = Options(tree_.Path(source), tree_.Path(dest));
    o.restore.dryRun = 1;
    CCopyRestoreEngine engine(fs_, sink_);
    ASSERT_TRUE(engine.Begin(o));
    RunToTheEnd(&engine);
    EXPECT_TRUE(engine.complete());
    EXPECT_EQ(sink_.restored, (std::vector<std::pair<std::string, std::string>>{
                                  {tree_.Path("dest/___00001.TXT"), tree_.Path("dest/old.txt")}}));
    EXPECT_EQ(tree_.Snapshot(), before);
  }
}

// A stop in the middle of a large file: the part copied goes, what is whole
// stays with its record and the copy's log, for the same run to continue.
// The image lays its files out by name, the record before the large file.
TEST_F(CopyRestoreEngineTest, StopInALargeFileLeavesNoPartAndKeepsTheRecords) {
  if (!HaveGenisoimage()) GTEST_SKIP() << "genisoimage not installed";
  const std::string record = "old.txt\t___00001.TXT\r\n";
  tree_.Add({"src/", "src/___RNMAP.INF=" + record, "src/___00001.TXT=one",
             "src/____BIG.BIN=" + std::string(4 * kCopyChunk, 'b')});
  MakeImage(tree_, "img.iso");
  CCopyRestoreEngine engine(fs_, sink_);
  ASSERT_TRUE(engine.Begin(Options(tree_.Path("img.iso"), tree_.Path("dest"))));
  struct stat st;
  int steps = 0;
  while (stat(tree_.Path("dest/____BIG.BIN").c_str(), &st) != 0 || st.st_size == 0) {
    ASSERT_NE(engine.Step(), 0) << "the large file was never begun";
    ASSERT_LT(++steps, 1000);
  }
  // One more chunk, and the file is still not whole: one chunk per step.
  ASSERT_NE(engine.Step(), 0);
  ASSERT_EQ(stat(tree_.Path("dest/____BIG.BIN").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, static_cast<off_t>(2 * kCopyChunk));
  EXPECT_EQ(engine.phase(), CCopyRestoreEngine::Phase::kCopy);
  engine.End();

  ASSERT_NE(stat(tree_.Path("dest/____BIG.BIN").c_str(), &st), 0) << "a part of a file is left";
  EXPECT_THAT(Under(tree_, "dest"),
              ElementsAre("___00001.TXT=one",
                          std::string(kCopyLogName) + "=rnmap copy of\t" + tree_.Path("img.iso") +
                              "\r\n",
                          "___RNMAP.INF=" + record));
  EXPECT_FALSE(engine.complete());
  EXPECT_FALSE(engine.counts().copyBrokeOff);
  EXPECT_THAT(sink_.restored, IsEmpty());
  EXPECT_THAT(sink_.reports, IsEmpty());
}

// What stops the run before it writes anything: the reason as a failure,
// and the tree as it was.
TEST_F(CopyRestoreEngineTest, BeginRefusesWithAReasonAndWritesNothing) {
  tree_.Add({"src/", "src/inside/", "src/f=x", "notes.txt=not an image", "full/", "full/mine=m",
             "afile=f"});
  TestTree fifo;  // apart: a snapshot would read it
  ASSERT_EQ(mkfifo(fifo.Path("fifo").c_str(), 0600), 0);
  struct Case {
    const char* name;
    std::string source, dest;
    ReportId says;
  } cases[] = {
      {"source missing", tree_.Path("none"), tree_.Path("d"), ReportId::kCopySourceUnseen},
      {"source a fifo", fifo.Path("fifo"), tree_.Path("d"), ReportId::kCopySourceNotTree},
      {"source a file that is no image", tree_.Path("notes.txt"), tree_.Path("d"),
       ReportId::kCopyImageUnreadable},
      {"destination a file", tree_.Path("src"), tree_.Path("afile"),
       ReportId::kCopyDestNotDirectory},
      {"destination not empty", tree_.Path("src"), tree_.Path("full"),
       ReportId::kCopyDestNotEmpty},
      {"destination to be made in the source", tree_.Path("src"), tree_.Path("src/new"),
       ReportId::kCopyDestWithinSource},
      {"destination an empty directory in the source", tree_.Path("src"),
       tree_.Path("src/inside"), ReportId::kCopyDestWithinSource},
      {"destination the source", tree_.Path("src"), tree_.Path("src"),
       ReportId::kCopyDestNotEmpty},
      {"destination's directory missing", tree_.Path("src"), tree_.Path("none/d"),
       ReportId::kCopyDestNotMade},
      {"destination holding the copy of another source", tree_.Path("src"),
       tree_.Path("other"), ReportId::kCopyDestNotEmpty},
  };
  tree_.Add({"other/", std::string("other/") + kCopyLogName + "=rnmap copy of\t" +
                           tree_.Path("elsewhere") + "\r\n"});
  const std::vector<std::string> before = tree_.Snapshot();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sink_ = Sink();
    CCopyRestoreEngine engine(fs_, sink_);
    EXPECT_FALSE(engine.Begin(Options(c.source, c.dest)));
    EXPECT_TRUE(engine.refused());
    EXPECT_EQ(engine.Step(), 0);
    engine.End();
    EXPECT_EQ(sink_.Ids(Kind::kFailure), std::vector<ReportId>{c.says});
    EXPECT_EQ(tree_.Snapshot(), before);
  }
}

// An image's directory is read in steps, a stop heard between any two, and
// nothing is written until it is whole: an image that proves unreadable
// there (its directory comes round again) refuses the run as Begin does.
// An entry the image holds twice is said once, and the first one copied.
TEST_F(CopyRestoreEngineTest, AnImageIsReadInStepsBeforeAnythingIsWritten) {
  if (!HaveGenisoimage()) GTEST_SKIP() << "genisoimage not installed";
  tree_.Add({"src/", "src/___RNMAP.INF=old.txt\t___00001.TXT\r\n", "src/___00001.TXT=one",
             "src/a.txt=first", "src/b.txt=second"});
  for (int i = 0; i < 200; ++i) tree_.Add({"src/f" + std::to_string(i) + ".txt=x"});
  MakeImage(tree_, "img.iso");
  std::filesystem::copy_file(tree_.Path("img.iso"), tree_.Path("loop.iso"));
  {
    ImageBytes loop(tree_.Path("loop.iso"));
    const size_t a = loop.Record("A.TXT");
    ASSERT_NE(a, std::string::npos);
    loop.Set(a + ImageBytes::kExtent, 0);
    loop.Save();
  }
  const std::string plain = "genisoimage -quiet -o '" + tree_.Path("plain.iso") + "' '" +
                            tree_.Path("src") + "' 2>/dev/null";
  ASSERT_EQ(std::system(plain.c_str()), 0);
  {
    ImageBytes twice(tree_.Path("plain.iso"));
    const size_t b = twice.Record("B.TXT");
    ASSERT_NE(b, std::string::npos);
    twice.SetName(b, "A.TXT;1");
    twice.Save();
  }
  const std::string dest = tree_.Path("dest");
  using Phase = CCopyRestoreEngine::Phase;
  {
    SCOPED_TRACE("stopped while the directory is read");
    CCopyRestoreEngine engine(fs_, sink_);
    ASSERT_TRUE(engine.Begin(Options(tree_.Path("img.iso"), dest)));
    EXPECT_EQ(engine.phase(), Phase::kIndex);
    EXPECT_NE(engine.Step(), 0);
    EXPECT_EQ(engine.phase(), Phase::kIndex) << "the whole directory read in one step";
    engine.End();
    EXPECT_FALSE(std::filesystem::exists(dest));
    EXPECT_FALSE(engine.complete());
    EXPECT_THAT(sink_.reports, IsEmpty());
  }
  {
    SCOPED_TRACE("a directory that comes round again");
    sink_ = Sink();
    CCopyRestoreEngine engine(fs_, sink_);
    ASSERT_TRUE(engine.Begin(Options(tree_.Path("loop.iso"), dest)));
    RunToTheEnd(&engine);
    EXPECT_TRUE(engine.refusedToStart());
    EXPECT_FALSE(engine.complete());
    EXPECT_EQ(sink_.Ids(Kind::kFailure), std::vector<ReportId>{ReportId::kCopyImageUnreadable});
    EXPECT_FALSE(std::filesystem::exists(dest));
  }
  {
    SCOPED_TRACE("a second entry of one name");
    sink_ = Sink();
    CCopyRestoreEngine engine(fs_, sink_);
    ASSERT_TRUE(engine.Begin(Options(tree_.Path("plain.iso"), dest)));
    RunToTheEnd(&engine);
    EXPECT_FALSE(engine.refusedToStart());
    EXPECT_THAT(sink_.Ids(Kind::kFailure), IsEmpty());
    EXPECT_EQ(sink_.Ids(Kind::kWarning), std::vector<ReportId>{ReportId::kCopyImageEntryTwice});
    // Counted with the run's warnings, as the restore's own are.
    EXPECT_EQ(engine.counts().warnings, 1u);
    EXPECT_EQ(engine.counts().restore.warnings, 0u);
    const std::vector<std::string> copied = Under(tree_, "dest");
    EXPECT_THAT(copied, Contains("A.TXT=first"));
    EXPECT_THAT(copied, Contains("old.txt=one"));
    EXPECT_THAT(copied, Not(Contains("A.TXT=second")));
  }
}

// What the source cannot give is said, and leaves the run incomplete; the
// rest is copied and restored (a bad spot on a disc is no full destination).
TEST_F(CopyRestoreEngineTest, FailuresOfTheSourceAreSaidAndLeaveTheRunIncomplete) {
  struct Case {
    const char* name;
    FaultRule rule;
    ReportId says;
  };
  const Case cases[] = {
      {"a directory that cannot be listed", {FsOp::kOpenDir, EIO, 0, "/src/D"},
       ReportId::kCopyCannotList},
      // The opening is the first call, the first read the second.
      {"a file that cannot be read", {FsOp::kReadFile, EIO, 2, "/src/D/f"},
       ReportId::kCopyEntryNotCopied},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestTree tree;
    tree.Add({"src/", "src/___RNMAP.INF=old.txt\t___00001.TXT\r\n", "src/___00001.TXT=one",
              "src/D/", "src/D/f=" + std::string(2 * kCopyChunk, 'f')});
    FaultFileSystem fs(posix_.get());
    fs.AddRule(c.rule);
    Sink sink;
    CCopyRestoreEngine engine(fs, sink);
    ASSERT_TRUE(engine.Begin(Options(tree.Path("src"), tree.Path("dest"))));
    RunToTheEnd(&engine);
    EXPECT_EQ(engine.phase(), CCopyRestoreEngine::Phase::kDone);
    EXPECT_FALSE(engine.counts().copyBrokeOff);
    EXPECT_FALSE(engine.complete());
    EXPECT_THAT(sink.Ids(Kind::kFailure), Contains(c.says));
    EXPECT_EQ(tree.Read("dest/old.txt"), "one");
  }
}

// No space left: the file being written goes, the copy ends there, and the
// restore does not run on a copy that lacks part of the tree.
TEST_F(CopyRestoreEngineTest, FullDestinationBreaksOffTheCopyWithoutARestore) {
  tree_.Add({"src/", "src/___RNMAP.INF=old.txt\t___00001.TXT\r\n", "src/___00001.TXT=one",
             "src/D/", "src/D/f=" + std::string(2 * kCopyChunk, 'f')});
  fs_.AddRule({.op = FsOp::kAppend, .err = ENOSPC, .nth = 2, .path_contains = "/dest/"});
  CCopyRestoreEngine engine(fs_, sink_);
  ASSERT_TRUE(engine.Begin(Options(tree_.Path("src"), tree_.Path("dest"))));
  RunToTheEnd(&engine);
  EXPECT_EQ(engine.phase(), CCopyRestoreEngine::Phase::kDone);
  EXPECT_TRUE(engine.counts().copyBrokeOff);
  EXPECT_FALSE(engine.complete());
  EXPECT_THAT(sink_.Ids(Kind::kFailure), Contains(ReportId::kCopyBrokeOff));
  EXPECT_THAT(sink_.restored, IsEmpty());
  EXPECT_THAT(fs_.LogOf("rename"), IsEmpty());
  // Whatever was whole before the failure stays as it was, beside the
  // copy's log; nothing in part.
  for (const std::string& e : Under(tree_, "dest")) {
    if (e.rfind(kCopyLogName, 0) == 0) continue;
    EXPECT_THAT(Under(tree_, "src"), Contains(e));
  }
}

// The source or the destination moved away and a link to another
// directory put in its place while the copy goes on: the copy goes on in
// the very directories it began with, and nothing is read from, made in
// or renamed in the other one.
TEST_F(CopyRestoreEngineTest, ALinkSwappedInMidCopyIsNeverFollowed) {
  for (const std::string swapped : {"dest", "src"}) {
    SCOPED_TRACE(swapped);
    TestTree tree;
    tree.Add({"src/", "src/___RNMAP.INF=old.txt\t___00001.TXT\r\nA long\t___00002\r\n",
              "src/___00001.TXT=one", "src/___00002/", "src/___00002/a=a", "src/B/", "src/B/b=b",
              "src/C/", "src/C/c=c", "outside/", "outside/___00001.TXT=foreign",
              "outside/___RNMAP.INF=stolen.txt\t___00001.TXT\r\n", "outside/secret=s"});
    const std::vector<std::string> outside = Under(tree, "outside");
    Sink sink;
    CCopyRestoreEngine engine(fs_, sink);
    ASSERT_TRUE(engine.Begin(Options(tree.Path("src"), tree.Path("dest"))));
    int steps = 0;
    while (engine.counts().copy.dirs + engine.counts().copy.files < 2) {
      ASSERT_NE(engine.Step(), 0);
      ASSERT_LT(++steps, 1000);
    }
    ASSERT_EQ(rename(tree.Path(swapped).c_str(), tree.Path(swapped + ".real").c_str()), 0);
    ASSERT_EQ(symlink(tree.Path("outside").c_str(), tree.Path(swapped).c_str()), 0);
    RunToTheEnd(&engine);
    EXPECT_TRUE(engine.complete());
    EXPECT_THAT(sink.reports, IsEmpty());
    EXPECT_EQ(Under(tree, "outside"), outside);
    EXPECT_THAT(Under(tree, swapped == "dest" ? "dest.real" : "dest"),
                ElementsAre("A long/", "A long/a=a", "B/", "B/b=b", "C/", "C/c=c", "old.txt=one"));
  }
}

// A run stopped anywhere, in the copy, in the restore or in the last pass,
// is taken up by the same run into the same destination, also where a
// killed run left part of a file: the copy ends as a run never stopped
// leaves it, restored and converted, without its records or its log.
TEST_F(CopyRestoreEngineTest, AStoppedRunIsContinuedByTheSameRun) {
  const std::string big(2 * kCopyChunk + 7, 'b');
  tree_.Add({"src/", "src/___RNMAP.INF=\x93\xFA\x96\x7B.txt\t___00001.TXT\r\n",
             "src/___00001.TXT=one", "src/\x83\x81\x83\x82.txt=memo", "src/D/",
             "src/D/___RNMAP.INF=sub file.bin\t___00002.BIN\r\n", "src/D/___00002.BIN=" + big,
             "src/E/", "src/E/e=e", "src/link@D"});
  using Phase = CCopyRestoreEngine::Phase;
  struct Case {
    const char* name;
    Phase stopIn;
    int stepsInto;  // steps made in that phase before the stop
  } cases[] = {{"in the copy", Phase::kCopy, 4},
               {"in the restore", Phase::kRestore, 1},
               {"in the last pass", Phase::kFinish, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dest = std::string("dest ") + c.name;
    CopyRestoreOptions o = Options(tree_.Path("src"), tree_.Path(dest));
    o.restore.recode = CodePage(CodePage::Kind::kUtf8);
    {
      Sink sink;
      CCopyRestoreEngine engine(fs_, sink);
      ASSERT_TRUE(engine.Begin(o));
      int steps = 0, into = 0;
      while (into < c.stepsInto) {
        ASSERT_NE(engine.Step(), 0);
        ASSERT_LT(++steps, 1000);
        if (engine.phase() == c.stopIn) ++into;
      }
      engine.End();
      EXPECT_FALSE(engine.complete());
      EXPECT_THAT(sink.reports, IsEmpty());
    }
    ASSERT_TRUE(std::filesystem::exists(tree_.Path(dest + "/" + kCopyLogName)));
    if (c.stopIn == Phase::kCopy) {
      // What a kill leaves: a file begun, of the wrong size and time.
      for (const auto& e : std::filesystem::directory_iterator(tree_.Path(dest))) {
        if (e.is_regular_file() && e.path().filename() != kCopyLogName) {
          std::filesystem::resize_file(e.path(), 0);
          break;
        }
      }
    }
    Sink sink;
    CCopyRestoreEngine engine(fs_, sink);
    ASSERT_TRUE(engine.Begin(o));
    EXPECT_EQ(engine.counts().continued, c.stopIn == Phase::kCopy ? Phase::kCopy : Phase::kRestore);
    RunToTheEnd(&engine);
    EXPECT_TRUE(engine.complete());
    EXPECT_THAT(sink.reports, IsEmpty());
    EXPECT_THAT(Under(tree_, dest), ElementsAre("D/", "D/sub file.bin=" + big, "E/", "E/e=e",
                                                "link@D", "メモ.txt=memo", "日本.txt=one"));
  }
}

// A name no record covers that is valid both in the records' page and in
// the page asked for cannot be told apart: it is left and said, once, where
// it came from the source. A run continued after a stop meets the names its
// earlier run converted (valid in both pages too, as "メモ" in UTF-8 reads as
// Shift-JIS): those are its own, and never said.
TEST_F(CopyRestoreEngineTest, NamesValidInBothPagesAreLeftAndSaidOnce) {
  // 日本.txt in UTF-8 reads as Shift-JIS too; "→" does not, メモ in
  // Shift-JIS is no UTF-8.
  tree_.Add({"src/", "src/___RNMAP.INF=\x93\xFA\x96\x7B.txt\t___00001.TXT\r\n",
             "src/___00001.TXT=one", "src/\x83\x81\x83\x82.txt=memo", "src/U/",
             "src/U/日本.txt=both", "src/U/→.txt=utf8"});
  const std::vector<std::string> copied = {"U/",        "U/→.txt=utf8", "U/日本.txt=both",
                                           "メモ.txt=memo", "日本.txt=one"};
  auto ambiguous = [](const Sink& sink) {
    std::vector<std::string> paths;
    for (const auto& [kind, r] : sink.reports) {
      if (r.Is<report::FinishNameAmbiguous>()) {
        const auto f = r.As<report::FinishNameAmbiguous>();
        EXPECT_EQ(kind, Kind::kWarning);
        EXPECT_EQ(f.read_page, "932");
        EXPECT_EQ(f.asked_page, "utf-8");
        paths.push_back(f.entry);
      }
    }
    return paths;
  };
  using Phase = CCopyRestoreEngine::Phase;
  struct Case {
    const char* name;
    Phase stopIn;  // kNone: not stopped
    // The first run stops once this (beneath the destination) exists.
    const char* stopOnceThere;
    int stepsInto;
    size_t saidFirst;  // by the first run; the run that continues says it once
  } cases[] = {{"whole", Phase::kNone, "", 0, 1},
               {"stopped in the copy", Phase::kCopy, "", 2, 0},
               {"stopped in the restore", Phase::kRestore, "", 1, 0},
               // The earlier run said it and converted メモ: the next says
               // the name from the source again, never メモ.
               {"stopped in the last pass", Phase::kFinish, "メモ.txt", 0, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dest = std::string("dest ") + c.name;
    CopyRestoreOptions o = Options(tree_.Path("src"), tree_.Path(dest));
    o.restore.recode = CodePage(CodePage::Kind::kUtf8);
    {
      Sink sink;
      CCopyRestoreEngine engine(fs_, sink);
      ASSERT_TRUE(engine.Begin(o));
      if (c.stopIn == Phase::kNone) {
        RunToTheEnd(&engine);
      } else {
        int steps = 0, into = 0;
        while (engine.phase() != c.stopIn || into < c.stepsInto ||
               !std::filesystem::exists(tree_.Path(dest + "/" + c.stopOnceThere))) {
          ASSERT_NE(engine.Step(), 0);
          ASSERT_LT(++steps, 1000);
          if (engine.phase() == c.stopIn) ++into;
        }
        engine.End();
      }
      EXPECT_EQ(ambiguous(sink).size(), c.saidFirst);
      EXPECT_EQ(engine.counts().warnings, c.saidFirst);
      EXPECT_FALSE(engine.complete());
    }
    if (c.stopIn != Phase::kNone) {
      Sink sink;
      CCopyRestoreEngine engine(fs_, sink);
      ASSERT_TRUE(engine.Begin(o));
      RunToTheEnd(&engine);
      EXPECT_THAT(ambiguous(sink), ElementsAre(tree_.Path(dest + "/U/日本.txt")));
      EXPECT_EQ(sink.reports.size(), 1u);
      EXPECT_EQ(engine.counts().finish.ambiguous, 1u);
    }
    EXPECT_EQ(Under(tree_, dest), copied);
  }
}

// With --recode the name that is taken can be the converted one: the
// report says so, and the entry stays under its new name, its record kept.
TEST_F(CopyRestoreEngineTest, TheConvertedNameTakenIsSaidAsSuch) {
  tree_.Add({"src/", "src/___RNMAP.INF=\x93\xFA\x96\x7B.txt\t___00001.TXT\r\n",
             "src/___00001.TXT=one", "src/日本.txt=there"});
  CopyRestoreOptions o = Options(tree_.Path("src"), tree_.Path("dest"));
  o.restore.recode = CodePage(CodePage::Kind::kUtf8);
  CCopyRestoreEngine engine(fs_, sink_);
  ASSERT_TRUE(engine.Begin(o));
  RunToTheEnd(&engine);
  EXPECT_FALSE(engine.complete());
  ASSERT_EQ(sink_.Ids(Kind::kFailure), std::vector<ReportId>{ReportId::kConvertedNameTaken});
  EXPECT_EQ(sink_.reports[0].second.As<report::ConvertedNameTaken>().to,
            tree_.Path("dest/日本.txt"));
  EXPECT_THAT(Under(tree_, "dest"),
              ElementsAre("___00001.TXT=one", "___RNMAP.INF=\x93\xFA\x96\x7B.txt\t___00001.TXT\r\n",
                          "日本.txt=there"));
}

// Mounts a directory over another for as long as it lives.
class BindMount {
 public:
  BindMount(const std::string& from, const std::string& on) : on_(on) {
    const std::string cmd = "mount --bind '" + from + "' '" + on + "' 2>/dev/null";
    mounted_ = std::system(cmd.c_str()) == 0;
  }
  ~BindMount() {
    if (mounted_) std::system(("umount -l '" + on_ + "'").c_str());
  }
  bool mounted() const { return mounted_; }

 private:
  std::string on_;
  bool mounted_ = false;
};

// A bind mount can put the destination within the source, or a directory
// within itself, where no path shows it: the copy knows the directories by
// what they are, never copies itself or walks a directory it is inside,
// says what it passed over, and restores the rest.
TEST_F(CopyRestoreEngineTest, BindMountsNeverMakeTheCopyFeedOnItself) {
  struct Case {
    const char* name;
    const char* from;  // mounted on "on"
    const char* on;
    const char* dest;   // within the tree
    const char* copy;   // where the copy is seen
    ReportId said;
    const char* passed;  // the source directory passed over
  };
  const Case cases[] = {
      {"destination within the source", "src/sub", "mnt", "mnt/dest", "src/sub/dest",
       ReportId::kCopyDestMetInSource, "src/sub/dest"},
      {"source within itself", "src", "src/sub/loop", "dest", "dest",
       ReportId::kCopyLoopPassed, "src/sub/loop"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestTree tree;
    tree.Add({"src/", "src/___RNMAP.INF=old.txt\t___00001.TXT\r\n", "src/___00001.TXT=one",
              "src/sub/", "src/sub/f=f", "src/sub/loop/", "mnt/"});
    BindMount mount(tree.Path(c.from), tree.Path(c.on));
    if (!mount.mounted()) GTEST_SKIP() << "no bind mount can be made here";
    Sink sink;
    CCopyRestoreEngine engine(fs_, sink);
    ASSERT_TRUE(engine.Begin(Options(tree.Path("src"), tree.Path(c.dest))));
    RunToTheEnd(&engine);
    EXPECT_EQ(engine.phase(), CCopyRestoreEngine::Phase::kDone);
    EXPECT_FALSE(engine.complete());
    ASSERT_EQ(sink.Ids(Kind::kFailure), std::vector<ReportId>{c.said});
    EXPECT_EQ(ReportPlace(sink.reports[0].second), tree.Path(c.passed));
    // Read with a listing of its own: a snapshot of the tree would walk
    // the loop.
    std::vector<std::string> copy;
    for (const auto& e : std::filesystem::recursive_directory_iterator(tree.Path(c.copy))) {
      copy.push_back(e.path().lexically_relative(tree.Path(c.copy)).string());
    }
    std::sort(copy.begin(), copy.end());
    const std::vector<std::string> sub =
        c.said == ReportId::kCopyLoopPassed ? std::vector<std::string>{"old.txt", "sub", "sub/f"}
                                            : std::vector<std::string>{"old.txt", "sub", "sub/f",
                                                                       "sub/loop"};
    EXPECT_EQ(copy, sub);
  }
}

}  // namespace
}  // namespace rnmap
