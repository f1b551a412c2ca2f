// Tests of the replacement into a directory or an image, on real temporary
// trees: what a copy holds against what an in-place run leaves, the image
// read back by two other readers, the round trip through the restore, the
// refusals, a destination that runs full and a source that cannot be
// written.
#include "replace/replace_to_engine.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/iso_image.h"
#include "restore/copy_restore_engine.h"
#include "testing/fault_file_system.h"
#include "testing/report_matchers.h"
#include "testing/test_tree.h"
#include "tests/run_process.h"

namespace rnmap {
namespace {

using ::testing::Contains;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using robust::RunProgram;
using Kind = ReplaceSink::Kind;

class Sink : public ReplaceSink, public RestoreSink {
 public:
  void OnPreview(std::string_view, std::string_view) override {}
  void OnRestored(std::string_view, std::string_view) override {}
  void OnReport(ReplaceSink::Kind kind, const Report& report) override {
    reports.emplace_back(kind, report);
  }
  void OnReport(RestoreSink::Kind, const Report& report) override { restoreReports.push_back(report); }
  std::vector<ReportId> Ids(ReplaceSink::Kind kind) const {
    std::vector<ReportId> ids;
    for (const auto& [k, r] : reports) {
      if (k == kind) ids.push_back(r.id());
    }
    return ids;
  }
  std::vector<std::pair<ReplaceSink::Kind, Report>> reports;
  std::vector<Report> restoreReports;
};

// The entries of `tree` beneath `top`, as Snapshot gives them, without the
// prefix.
std::vector<std::string> Under(const TestTree& tree, const std::string& top) {
  std::vector<std::string> out;
  for (const std::string& e : tree.Snapshot()) {
    if (e.rfind(top + "/", 0) == 0 && e.size() > top.size() + 1) out.push_back(e.substr(top.size() + 1));
  }
  return out;
}

// Every object beneath `top` with its modification time and size.
std::vector<std::string> Times(const std::string& top) {
  std::vector<std::string> out;
  for (auto it = std::filesystem::recursive_directory_iterator(top);
       it != std::filesystem::recursive_directory_iterator(); ++it) {
    struct stat st;
    lstat(it->path().c_str(), &st);
    out.push_back(it->path().string() + " " + std::to_string(st.st_mtim.tv_sec) + "." +
                  std::to_string(st.st_mtim.tv_nsec) + " " + std::to_string(st.st_size));
  }
  std::sort(out.begin(), out.end());
  return out;
}

void SetTime(const std::string& path, time_t sec) {
  struct timespec ts[2] = {{sec, 0}, {sec, 0}};
  utimensat(AT_FDCWD, path.c_str(), ts, AT_SYMLINK_NOFOLLOW);
}

// A tree with what a disc meets: long and Shift-JIS names, a kept
// lower-case name, an empty directory, a subdirectory with its own
// renames, a link.
const std::vector<std::string> kTree = {
    "src/", "src/Long File Name.txt=one", "src/readme.txt=two", "src/\x83\x5C\x83\x74\x83\x67.TXT=sjis",
    "src/empty/", "src/Sub Dir/", "src/Sub Dir/inner file.html=three", "src/Sub Dir/OK.TXT=four",
    "src/link@readme.txt"};

class ReplaceToEngineTest : public ::testing::Test {
 protected:
  ReplaceToEngineTest() : fs_(NewPosixFileSystem()) {}

  ReplaceToOptions Options(const std::string& dest) const {
    ReplaceToOptions o;
    o.source = tree_.Path("src");
    o.dest = tree_.Path(dest);
    o.replace.m_bSubdirs = 1;
    o.replace.codepage = CodePage(CodePage::Kind::kShiftJis);
    return o;
  }

  // The search and the run to their end, as a front end drives them.
  bool Run(CReplaceToEngine* engine, const ReplaceToOptions& o) {
    if (!engine->BeginScan(o)) return false;
    for (int steps = 0; engine->ScanStep() != 0;) {
      if (++steps > 100000) return false;
    }
    engine->EndScan();
    if (engine->blocked() || !engine->BeginExecute()) return false;
    for (int steps = 0; engine->ExecuteStep() != 0;) {
      if (++steps > 1000000) return false;
    }
    engine->EndExecute();
    return true;
  }

  TestTree tree_;
  std::unique_ptr<FileSystem> fs_;
  Sink sink_;
};

// What a copy holds is what the same replacement in place leaves: names,
// contents, links, records byte for byte, in every record layout; the files
// keep their times, and the source is unchanged to the nanosecond.
TEST_F(ReplaceToEngineTest, CopyHoldsWhatAnInPlaceRunLeaves) {
  struct Case {
    const char* name;
    int perDir, keepFullName, resetCounter;
  };
  const Case kCases[] = {
      {"one record", 0, 0, 0},
      {"a record per directory", 1, 0, 0},
      {"letter case kept, numbers per directory", 0, 1, 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TestTree tree;
    std::vector<std::string> inPlace = kTree;
    for (std::string& e : inPlace) e.replace(0, 3, "ref");
    tree.Add(kTree);
    tree.Add(inPlace);
    SetTime(tree.Path("src/Sub Dir/inner file.html"), 1000000000);
    const std::vector<std::string> sourceTimes = Times(tree.Path("src"));

    ReplaceToOptions o;
    o.source = tree.Path("src");
    o.dest = tree.Path("copy");
    o.replace.m_bSubdirs = 1;
    o.replace.m_bPerDirInfo = c.perDir;
    o.replace.m_bKeepFullName = c.keepFullName;
    o.replace.m_bResetCounter = c.resetCounter;
    o.replace.codepage = CodePage(CodePage::Kind::kShiftJis);
    Sink sink;
    CReplaceToEngine engine(*fs_, sink);
    ASSERT_TRUE(Run(&engine, o));
    EXPECT_TRUE(engine.complete());
    EXPECT_THAT(sink.Ids(Kind::kFailure), IsEmpty());

    CReplaceEngine inPlaceRun(*fs_, sink);
    inPlaceRun.BeginScan(tree.Path("ref"), o.replace);
    while (inPlaceRun.ScanStep() != 0) {
    }
    inPlaceRun.EndScan();
    ASSERT_TRUE(inPlaceRun.BeginExecute());
    while (inPlaceRun.ExecuteStep() != 0) {
    }
    inPlaceRun.EndExecute();

    EXPECT_THAT(Under(tree, "copy"), ElementsAreArray(Under(tree, "ref")));
    EXPECT_THAT(Times(tree.Path("src")), ElementsAreArray(sourceTimes));
    struct stat st;
    // "inner file.html" loses its extension of five bytes.
    const std::string inner = c.resetCounter ? "copy/___00002/___00001" : "copy/___00002/___00003";
    ASSERT_EQ(lstat(tree.Path(inner).c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 1000000000);
  }
}

// Nothing is written, and the reason is said, where the run cannot do what
// was asked.
TEST_F(ReplaceToEngineTest, RefusesBeforeWritingAnything) {
  tree_.Add(kTree);
  tree_.Add({"full/", "full/x=1", "file=1", "taken.iso=old image"});
  struct Case {
    const char* name;
    std::string dest;
    int mode;
    std::string volume;
    ReportId expected;
  };
  const Case kCases[] = {
      {"a directory that is not empty", "full", MODE_ISO9660, "", ReportId::kCopyDestNotEmpty},
      {"a file where a directory should be", "file", MODE_ISO9660, "",
       ReportId::kCopyDestNotDirectory},
      {"an image that exists", "taken.iso", MODE_ISO9660, "", ReportId::kToImageExists},
      {"an image under another rule", "new.iso", MODE_LONG, "", ReportId::kToImageNeedsIsoRule},
      {"a volume name ISO 9660 cannot hold", "new.iso", MODE_ISO9660, "my disc",
       ReportId::kToVolumeInvalid},
      {"a directory within the source", "src/Sub Dir/out", MODE_ISO9660, "",
       ReportId::kCopyDestWithinSource},
      {"an image within the source", "src/empty/out.iso", MODE_ISO9660, "",
       ReportId::kCopyDestWithinSource},
  };
  const std::vector<std::string> before = tree_.Snapshot();
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Sink sink;
    CReplaceToEngine engine(*fs_, sink);
    ReplaceToOptions o = Options(c.dest);
    o.replace.m_nMode = c.mode;
    o.volume = c.volume;
    EXPECT_FALSE(engine.BeginScan(o));
    EXPECT_TRUE(engine.blocked());
    EXPECT_THAT(sink.Ids(Kind::kBlocked), ElementsAreArray({c.expected}));
    EXPECT_FALSE(engine.BeginExecute());
    EXPECT_THAT(tree_.Snapshot(), ElementsAreArray(before));
  }
}

// The names in the image, as `isoinfo -l` and libarchive read them back:
// exactly the plan's names in upper case, the records among them (a
// directory the rule keeps with a dot, "v1.2", is given a name without
// one: Level 1 directories have no extension); what ISO
// 9660 cannot hold (a link, a directory eight levels down) is said, left
// out, and the run is not complete.
TEST_F(ReplaceToEngineTest, ImageHoldsThePlannedLevel1Names) {
  tree_.Add(kTree);
  tree_.Add({"src/v1.2/", "src/v1.2/x", "src/a/", "src/a/b/", "src/a/b/c/", "src/a/b/c/d/", "src/a/b/c/d/e/",
             "src/a/b/c/d/e/f/", "src/a/b/c/d/e/f/g/", "src/a/b/c/d/e/f/g/in7.txt",
             "src/a/b/c/d/e/f/g/h/", "src/a/b/c/d/e/f/g/h/in8.txt"});
  CReplaceToEngine engine(*fs_, sink_);
  ASSERT_TRUE(Run(&engine, Options("disc.iso")));
  EXPECT_FALSE(engine.complete());
  EXPECT_EQ(engine.counts().leftOut, 3u);  // the link, h/ and what it holds
  EXPECT_THAT(sink_.Ids(Kind::kFailure), Contains(ReportId::kToImageNotFileOrDir));
  EXPECT_THAT(sink_.Ids(Kind::kFailure), Contains(ReportId::kToImageTooDeep));
  EXPECT_THAT(sink_.Ids(Kind::kFailure), ::testing::Not(Contains(ReportId::kToImageWriterSaid)));

  const std::vector<std::string> expected = {
      "A/", "A/B/", "A/B/C/", "A/B/C/D/", "A/B/C/D/E/", "A/B/C/D/E/F/", "A/B/C/D/E/F/G/",
      "A/B/C/D/E/F/G/IN7.TXT", "EMPTY/", "README.TXT", "___00001.TXT", "___00002/",
      "___00002/OK.TXT", "___00002/___00003", "___00004/", "___00004/X", "___00005.TXT",
      "___RNMAP.INF"};

  // libarchive.
  std::unique_ptr<IsoImage> image;
  std::string why;
  ASSERT_TRUE(IsoImage::Open(tree_.Path("disc.iso"), &image, &why).ok()) << why;
  std::vector<std::string> names;
  std::unique_ptr<IsoImage::Reader> reader;
  ASSERT_TRUE(image->OpenReader(&reader, &why).ok());
  TreeEntry e;
  ReadableFile* contents = nullptr;
  Status err;
  while (reader->Next(&e, &contents, &err)) {
    names.push_back(e.rel + (e.type == TreeEntry::Type::kDir ? "/" : ""));
  }
  std::sort(names.begin(), names.end());
  EXPECT_THAT(names, ElementsAreArray(expected));

  // isoinfo, with ISO 9660's own ";1" and the lone dot of a file without
  // extension.
  if (robust::HaveProgram("isoinfo")) {
    robust::RunResult r = RunProgram({"isoinfo", "-f", "-i", tree_.Path("disc.iso")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::vector<std::string> listed;
    std::string line;
    for (char ch : r.out) {
      if (ch != '\n') {
        line.push_back(ch);
        continue;
      }
      listed.push_back(line);
      line.clear();
    }
    std::sort(listed.begin(), listed.end());
    EXPECT_THAT(listed, ElementsAreArray(std::vector<std::string>{
                            "/A", "/A/B", "/A/B/C", "/A/B/C/D", "/A/B/C/D/E", "/A/B/C/D/E/F",
                            "/A/B/C/D/E/F/G", "/A/B/C/D/E/F/G/IN7.TXT;1", "/EMPTY",
                            "/README.TXT;1", "/___00001.TXT;1", "/___00002", "/___00002/OK.TXT;1",
                            "/___00002/___00003.;1", "/___00004", "/___00004/X.;1",
                            "/___00005.TXT;1", "/___RNMAP.INF;1"}));
  }
}

// Source -> image -> restore into a copy gives the source back: names with
// their letter case, Shift-JIS or UTF-8 bytes, and contents; the source is
// unchanged.
TEST_F(ReplaceToEngineTest, ImageRestoresToTheSource) {
  struct Case {
    const char* name;
    CodePage::Kind page;
    std::string native;
  };
  const Case kCases[] = {
      {"Shift-JIS", CodePage::Kind::kShiftJis, "\x83\x5C\x83\x74\x83\x67.TXT"},
      {"UTF-8", CodePage::Kind::kUtf8, "\xE3\x82\xBD\xE3\x83\x95\xE3\x83\x88.txt"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TestTree tree;
    // Names that are only an extension, or only a dot's tail, are names
    // as any other.
    tree.Add({"src/", "src/Long File Name.txt=one", "src/readme.txt=two", "src/" + c.native + "=native",
              "src/empty/", "src/Sub Dir/", "src/Sub Dir/inner file.html=three",
              "src/Sub Dir/MiXeD.txt=case", "src/.txt=dot", "src/.TXT=DOT", "src/.profile=p",
              "src/Sub Dir/.hidden dir/", "src/Sub Dir/.hidden dir/x=x"});
    const std::vector<std::string> source = Under(tree, "src");
    const std::vector<std::string> sourceTimes = Times(tree.Path("src"));
    Sink sink;
    CReplaceToEngine engine(*fs_, sink);
    ReplaceToOptions o;
    o.source = tree.Path("src");
    o.dest = tree.Path("disc.iso");
    o.replace.m_bSubdirs = 1;
    o.replace.m_bPerDirInfo = 1;
    o.replace.codepage = CodePage(c.page);
    ASSERT_TRUE(Run(&engine, o));
    EXPECT_TRUE(engine.complete());
    EXPECT_THAT(sink.Ids(Kind::kFailure), IsEmpty());

    CopyRestoreOptions back;
    back.source = tree.Path("disc.iso");
    back.dest = tree.Path("back");
    back.restore.codepage = CodePage(c.page);
    back.restore.m_bDeleteInfo = 1;
    back.restore.stateDir = tree.Path("state");
    CCopyRestoreEngine restore(*fs_, sink);
    ASSERT_TRUE(restore.Begin(back));
    for (int steps = 0; restore.Step() != 0;) ASSERT_LT(++steps, 100000);
    restore.End();
    EXPECT_TRUE(restore.complete());
    EXPECT_THAT(Under(tree, "back"), ElementsAreArray(source));
    EXPECT_THAT(Times(tree.Path("src")), ElementsAreArray(sourceTimes));
  }
}

// A destination that runs full: the run stops and says why; an image leaves
// nothing under its name or beside it, a copy keeps what fitted.
TEST_F(ReplaceToEngineTest, FullDestinationStopsWithNothingHalfWritten) {
  const std::string small = tree_.Path("small");
  std::filesystem::create_directory(small);
  if (RunProgram({"mount", "-t", "tmpfs", "-o", "size=512k", "tmpfs", small}).exitCode != 0) {
    GTEST_SKIP() << "no small file system can be mounted here";
  }
  struct Unmount {
    std::string path;
    ~Unmount() { RunProgram({"umount", path}); }
  } unmount{small};
  tree_.Add({"src/", "src/big one.bin=" + std::string(2 << 20, 'x'), "src/small.txt=1"});
  for (const char* dest : {"small/disc.iso", "small/copy"}) {
    SCOPED_TRACE(dest);
    Sink sink;
    CReplaceToEngine engine(*fs_, sink);
    Run(&engine, Options(dest));
    EXPECT_FALSE(engine.complete());
    bool saidFull = false;
    for (const auto& [kind, r] : sink.reports) {
      saidFull = saidFull || (kind == Kind::kFailure && ErrnoOf(r) == ENOSPC);
    }
    EXPECT_TRUE(saidFull);
  }
  EXPECT_THAT(Under(tree_, "small"), ::testing::Not(Contains(::testing::StartsWith("disc"))));
  EXPECT_THAT(Under(tree_, "small"), ::testing::Not(Contains(::testing::StartsWith(".disc"))));
  EXPECT_THAT(Under(tree_, "small"), Contains("copy/"));
}

// A source file that cannot be read to its end while the image is written:
// the run says so and fails, and no image, whole or part, is left under
// DEST's name or beside it.
TEST_F(ReplaceToEngineTest, SourceUnreadableMidImageLeavesNoImage) {
  tree_.Add({"src/", "src/first.txt=1", "src/big file.bin=" + std::string(3 << 20, 'b'),
             "src/last.txt=2"});
  const std::vector<std::string> source = Under(tree_, "src");
  FaultFileSystem faulty(fs_.get());
  faulty.AddRule({FsOp::kReadFile, EIO, 2, "big file.bin"});
  CReplaceToEngine engine(faulty, sink_);
  Run(&engine, Options("disc.iso"));
  EXPECT_FALSE(engine.complete());
  // libisofs itself would fill the rest of the file with zeros and go on.
  bool saidWhy = false;
  for (const auto& [kind, r] : sink_.reports) {
    if (kind != Kind::kFailure || !r.Is<report::ToImageNotWritten>()) continue;
    const Status why = r.As<report::ToImageNotWritten>().status;
    saidWhy =
        saidWhy || (why.code() == EIO && why.path().find("big file.bin") != std::string::npos);
  }
  EXPECT_TRUE(saidWhy);
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(tree_.root())) {
    left.push_back(e.path().filename().string());
  }
  EXPECT_THAT(left, ::testing::UnorderedElementsAre("src"));
  EXPECT_THAT(Under(tree_, "src"), ElementsAreArray(source));
}

// The image is on the medium before it takes DEST's name, and so is the
// name; a sync that fails leaves no image under DEST's name.
TEST_F(ReplaceToEngineTest, ImageIsSyncedBeforeItTakesItsName) {
  tree_.Add({"src/", "src/Long File Name.txt=one"});
  FaultFileSystem logged(fs_.get());
  {
    CReplaceToEngine engine(logged, sink_);
    ASSERT_TRUE(Run(&engine, Options("disc.iso")));
    EXPECT_TRUE(engine.complete());
  }
  std::vector<std::string> order;
  for (const std::string& l : logged.log()) {
    const std::string op = l.substr(0, l.find(' '));
    if ((op == "sync" || op == "syncdir" || op == "rename" || op == "close") &&
        l.find("disc.iso") != std::string::npos) {
      order.push_back(op);
    }
  }
  EXPECT_THAT(order, ElementsAreArray({"sync", "close", "rename"}));
  EXPECT_EQ(logged.LogOf("syncdir").size(), 1u);

  FaultFileSystem failing(fs_.get());
  failing.AddRule({FsOp::kSync, EIO, 1, "disc2.iso"});
  Sink sink;
  CReplaceToEngine engine(failing, sink);
  Run(&engine, Options("disc2.iso"));
  EXPECT_FALSE(engine.complete());
  EXPECT_FALSE(std::filesystem::exists(tree_.Path("disc2.iso")));
  for (const auto& e : std::filesystem::directory_iterator(tree_.root())) {
    EXPECT_EQ(e.path().filename().string().find("disc2"), std::string::npos) << e.path();
  }
}

// A source on a read-only mount is all the run needs.
TEST_F(ReplaceToEngineTest, ReadOnlySourceIsEnough) {
  tree_.Add(kTree);
  const std::string ro = tree_.Path("ro");
  std::filesystem::create_directory(ro);
  if (RunProgram({"mount", "--bind", "-o", "ro", tree_.Path("src"), ro}).exitCode != 0 ||
      RunProgram({"mount", "-o", "remount,bind,ro", ro}).exitCode != 0) {
    RunProgram({"umount", ro});
    GTEST_SKIP() << "no read-only bind mount can be made here";
  }
  struct Unmount {
    std::string path;
    ~Unmount() { RunProgram({"umount", path}); }
  } unmount{ro};
  for (const char* dest : {"disc.iso", "copy"}) {
    SCOPED_TRACE(dest);
    Sink sink;
    CReplaceToEngine engine(*fs_, sink);
    ReplaceToOptions o = Options(dest);
    o.source = ro;
    ASSERT_TRUE(Run(&engine, o));
    // The image says it leaves the link out; nothing else fails.
    std::vector<ReportId> expected;
    if (std::string(dest) != "copy") expected.push_back(ReportId::kToImageNotFileOrDir);
    EXPECT_THAT(sink.Ids(Kind::kFailure), ElementsAreArray(expected));
  }
  EXPECT_TRUE(std::filesystem::exists(tree_.Path("copy/___RNMAP.INF")));
  EXPECT_TRUE(std::filesystem::exists(tree_.Path("disc.iso")));
}

}  // namespace
}  // namespace rnmap
