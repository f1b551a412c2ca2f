// Records written by the replacement engine, restored: the tree comes back
// byte for byte, in both info-file modes, also after a medium changed the
// case of every name (upper case, or lower case with ISO 9660 versions as
// Linux shows a disc without Rock Ridge).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testing/report_matchers.h"
#include "testing/test_tree.h"
#include "replace/replace_engine.h"
#include "restore/restore_engine.h"

namespace rnmap {
namespace {

namespace fs = std::filesystem;

enum class Medium { kNone, kUpperCase, kIsoLowerCase };

class Collect : public ReplaceSink, public RestoreSink {
 public:
  void OnPreview(std::string_view, std::string_view) override {}
  void OnReport(ReplaceSink::Kind, const Report& r) override {
    replaceReports += DescribeReport(r) + "\n";
  }
  void OnRestored(std::string_view, std::string_view) override {}
  void OnReport(RestoreSink::Kind, const Report& r) override {
    restoreReports += DescribeReport(r) + "\n";
  }
  std::string replaceReports, restoreReports;
};

// What a medium does to every name, bottom up so that paths stay valid.
void SimulateMedium(const fs::path& dir, Medium m) {
  for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
    if (e.is_directory() && !e.is_symlink()) SimulateMedium(e.path(), m);
  }
  std::vector<fs::path> entries;
  for (const fs::directory_entry& e : fs::directory_iterator(dir)) entries.push_back(e.path());
  for (const fs::path& p : entries) {
    std::string name = p.filename().native();
    for (char& c : name) {
      if (m == Medium::kUpperCase && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      if (m == Medium::kIsoLowerCase && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (m == Medium::kIsoLowerCase && !fs::is_directory(p)) {
      name += name.find('.') == std::string::npos ? ".;1" : ";1";
    }
    fs::rename(p, dir / (p.filename().native() + ".~"));
    fs::rename(dir / (p.filename().native() + ".~"), dir / name);
  }
}

// The tree without its records, whatever a medium made of their names.
std::vector<std::string> WithoutRecords(const std::vector<std::string>& snap) {
  std::vector<std::string> out;
  for (const std::string& s : snap) {
    std::string name = s.substr(0, s.find('='));
    name = name.substr(name.rfind('/') == std::string::npos ? 0 : name.rfind('/') + 1);
    std::string upper;
    for (char c : name) upper += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
    if (upper != "___RNMAP.INF" && upper != "___RNMAP.INF;1") out.push_back(s);
  }
  return out;
}

TEST(ReplaceRoundTrip, TreeComesBackByteForByte) {
  const char* const kMedia[] = {"no medium", "upper-casing medium", "ISO 9660 without Rock Ridge"};
  for (int mode : {MODE_LONG, MODE_ISO9660}) {
    for (int perDir : {0, 1}) {
      for (Medium medium : {Medium::kNone, Medium::kUpperCase, Medium::kIsoLowerCase}) {
        for (int keep : {0, 1}) {
          if (medium != Medium::kNone && keep == 0) continue;  // case is lost without records
          SCOPED_TRACE("mode " + std::to_string(mode) + (perDir ? " per-dir" : " one-file") +
                       (keep ? " keep" : "") + ", " + kMedia[static_cast<int>(medium)]);
          TestTree t;
          // Long names, lower case, a name already upper case, blanks, and
          // Shift-JIS: a trail byte 0x5C, and a trail byte 'a' that a medium
          // folding byte by byte turns into 'A'.
          t.Add({"LongName1.txt=1", "LONGDIRNAME/", "LONGDIRNAME/LongName3.Txt=3",
                 "LONGDIRNAME/sub/", "LONGDIRNAME/sub/x=x", "readme.txt=r", "README2.TXT=R",
                 "a b.txt=ab", "\x95\x5C\x8E\xA6.txt=sjis", "\x83\x61.txt=trail", "docs/",
                 "docs/Deeper Dir/", "docs/Deeper Dir/Inner File.dat=in"});
          const std::vector<std::string> before = t.Snapshot();
          std::unique_ptr<FileSystem> posix = NewPosixFileSystem();
          Collect sink;

          ReplaceOptions ro;
          ro.m_nMode = mode;
          ro.m_bSubdirs = 1;
          ro.m_bPerDirInfo = perDir;
          ro.m_bKeepFullName = keep;
          ro.codepage = CodePage(CodePage::Kind::kShiftJis);
          CReplaceEngine replace(*posix, sink);
          replace.BeginScan(t.root(), ro);
          while (replace.ScanStep() != 0) {
          }
          replace.EndScan();
          ASSERT_TRUE(replace.BeginExecute()) << sink.replaceReports;
          while (replace.ExecuteStep() != 0) {
          }
          replace.EndExecute();
          ASSERT_EQ(replace.counts().failed, 0u) << sink.replaceReports;
          ASSERT_NE(WithoutRecords(t.Snapshot()), before);  // something was replaced

          if (medium != Medium::kNone) SimulateMedium(t.root(), medium);

          RestoreOptions o;
          o.m_bSubdirs = 1;
          o.codepage = ro.codepage;
          CRestoreEngine restore(*posix, sink);
          restore.Begin(t.root(), o);
          while (restore.Step() != 0) {
          }
          restore.End();
          EXPECT_EQ(restore.counts().failed, 0u) << sink.restoreReports;
          EXPECT_EQ(WithoutRecords(t.Snapshot()), before) << sink.restoreReports;
        }
      }
    }
  }
}

}  // namespace
}  // namespace rnmap
