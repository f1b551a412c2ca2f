// The dry run is the run over a view that keeps its renames in memory: on
// two copies of one tree, what the dry run says (each old -> new pair, each
// report's kind and paths) must be what the run says and does. Trees are
// generated from a seed, with the names a medium leaves (case, ";1", ".;1",
// a record's name changed too), LF-only records, renamed directories and
// directories a medium changed, case records of --keep-full-name, and the
// lines that cannot be carried out (a name gone, two candidates, an old
// name taken). The same holds for the restore into a copy.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "restore/copy_restore_engine.h"
#include "restore/restore_engine.h"
#include "testing/test_tree.h"

namespace rnmap {
namespace {

// What a run said, each line with the run's own roots taken off its paths,
// sorted: a directory's listing may come in another order once its names
// changed.
class SayingSink : public RestoreSink {
 public:
  explicit SayingSink(std::vector<std::string> roots) : roots_(std::move(roots)) {}
  void OnRestored(std::string_view from, std::string_view to) override {
    lines_.push_back("restored " + Rel(from) + " -> " + Rel(to));
  }
  void OnReport(Kind kind, const Report& r) override {
    std::string line = std::string(kind == Kind::kFailure ? "failure " : "warning ") +
                       std::to_string(static_cast<int>(r.id()));
    ForEachField(r, [&line, this](const auto& f) {
      using F = std::decay_t<decltype(f)>;
      if constexpr (std::is_same_v<F, std::string>) {
        line += " | " + Rel(f);
      } else if constexpr (!std::is_same_v<F, Status>) {
        line += " | " + std::to_string(static_cast<uint64_t>(f));
      }
    });
    lines_.push_back(line);
    ids_.insert(r.id());
  }
  std::vector<std::string> Lines() const {
    std::vector<std::string> out = lines_;
    std::sort(out.begin(), out.end());
    return out;
  }
  const std::set<ReportId>& ids() const { return ids_; }

 private:
  std::string Rel(std::string_view path) const {
    for (const std::string& root : roots_) {
      if (path.substr(0, root.size()) == root &&
          (path.size() == root.size() || path[root.size()] == '/')) {
        return "<root>" + std::string(path.substr(root.size()));
      }
    }
    return std::string(path);
  }
  std::vector<std::string> roots_;
  std::vector<std::string> lines_;
  std::set<ReportId> ids_;
};

// A small deterministic generator: the same seed gives the same numbers.
class Rng {
 public:
  explicit Rng(uint32_t seed) : s_(seed * 2654435761u + 1) {}
  uint32_t Next(uint32_t n) {
    s_ = s_ * 1664525u + 1013904223u;
    return (s_ >> 8) % n;
  }

 private:
  uint32_t s_;
};

std::string Lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

// A tree as a replacement left it and a medium then changed it. Records are
// one per directory, or one for the whole tree (seed parity).
struct Generated {
  std::vector<std::string> entries;  // TestTree::Add notation, parents first
  std::vector<std::pair<std::string, std::string>> records;  // path -> bytes
  bool planted = false;                                      // lines that must fail were added
};

Generated Generate(uint32_t seed) {
  Rng rng(seed);
  Generated g;
  const bool oneFile = seed % 2 == 1;
  const std::string eol = rng.Next(3) == 0 ? "\n" : "\r\n";
  int counter = 0;
  auto newName = [&](bool ext) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "___%05d", ++counter);
    return std::string(buf) + (ext ? ".TXT" : "");
  };
  // A name as the medium left it.
  auto onMedium = [&](const std::string& name, bool isDir) {
    switch (rng.Next(4)) {
      case 1:
        return Lower(name);
      case 2:
        if (isDir) return name;
        return name + (name.find('.') == std::string::npos ? ".;1" : ";1");
      default:
        return name;
    }
  };
  auto recordName = [&] {
    static const char* const kForms[] = {"___RNMAP.INF", "___rnmap.inf", "___RNMAP.INF;1",
                                         "___RNMAP.INF."};
    return std::string(kForms[rng.Next(4)]);
  };
  std::string top;  // the one-file record's lines
  // A directory's contents; `disk` is its path on the medium ("" the top),
  // `rec` its path as the records spell it ('\' between old names).
  struct Dir {
    std::string disk, rec, lines;
  };
  std::vector<Dir> dirs = {{"", "", ""}};
  for (size_t d = 0; d < dirs.size(); ++d) {
    const std::string disk = dirs[d].disk, rec = dirs[d].rec;
    auto line = [&](const std::string& oldName, const std::string& newName) {
      const std::string prefix = oneFile && !rec.empty() ? rec + "\\" : "";
      (oneFile ? top : dirs[d].lines) += prefix + oldName + "\t" + prefix + newName + eol;
    };
    auto at = [&](const std::string& name) { return disk.empty() ? name : disk + "/" + name; };
    const int files = 2 + static_cast<int>(rng.Next(3));
    for (int f = 0; f < files; ++f) {
      const std::string old = "Long name " + std::to_string(seed) + "-" + std::to_string(d) + "-" +
                              std::to_string(f) + (f % 3 == 2 ? "" : ".txt");
      const std::string made = newName(f % 3 != 2);
      line(old, made);
      g.entries.push_back(at(onMedium(made, false)) + "=" + old);
    }
    // A kept name with its case recorded (--keep-full-name), upper case on
    // the medium or as the medium changed it.
    if (rng.Next(2) == 0) {
      const std::string old = "Kept" + std::to_string(d) + ".txt";
      line(old, "KEPT" + std::to_string(d) + ".TXT");
      g.entries.push_back(at(rng.Next(2) == 0 ? "KEPT" + std::to_string(d) + ".TXT"
                                              : "kept" + std::to_string(d) + ".txt") +
                          "=k");
    }
    if (dirs.size() < 4) {
      // A renamed directory, and a kept one whose case the medium changed.
      const std::string old = "Folder " + std::to_string(dirs.size());
      const std::string made = newName(false);
      line(old, made);
      const std::string renamedDisk = at(made);
      g.entries.push_back(renamedDisk + "/");
      dirs.push_back({renamedDisk, rec.empty() ? old : rec + "\\" + old, ""});
      if (rng.Next(2) == 0) {
        const std::string kept = "Photos" + std::to_string(dirs.size());
        const std::string keptDisk =
            at(rng.Next(2) == 0 ? Lower(kept) : "PHOTOS" + std::to_string(dirs.size()));
        g.entries.push_back(keptDisk + "/");
        dirs.push_back({keptDisk, rec.empty() ? kept : rec + "\\" + kept, ""});
      }
    }
  }
  // Lines that cannot be carried out, in the top directory.
  Dir& root = dirs[0];
  auto topLine = [&](const std::string& oldName, const std::string& made) {
    (oneFile ? top : root.lines) += oldName + "\t" + made + eol;
  };
  if (seed % 3 != 0) {
    g.planted = true;
    topLine("Gone.txt", "___90001.TXT");   // neither name is there
    topLine("Twice.txt", "___90002.TXT");  // two candidates
    g.entries.push_back("___90002.txt=a");
    g.entries.push_back("___90002.TXT;1=b");
    topLine("Taken.txt", "___90003.TXT");  // the old name is taken
    g.entries.push_back("___90003.TXT=new");
    g.entries.push_back("Taken.txt=other");
  }
  if (oneFile) {
    g.records.emplace_back(recordName(), top);
  } else {
    for (const Dir& dir : dirs) {
      if (dir.lines.empty()) continue;
      g.records.emplace_back((dir.disk.empty() ? "" : dir.disk + "/") + recordName(), dir.lines);
    }
  }
  return g;
}

void Lay(const TestTree& t, const Generated& g) {
  t.Add(g.entries);
  for (const auto& [path, bytes] : g.records) t.Write(path, bytes);
}

constexpr uint32_t kSeeds = 12;

TEST(DryRunDifferentialTest, TheDryRunSaysWhatTheRunDoes) {
  std::unique_ptr<FileSystem> fs = NewPosixFileSystem();
  TestTree state;
  for (uint32_t seed = 0; seed < kSeeds; ++seed) {
    for (int deleteInfo : {0, 1}) {
      SCOPED_TRACE("seed " + std::to_string(seed) + (deleteInfo ? ", --delete-info" : ""));
      const Generated g = Generate(seed);
      TestTree real, dry;
      Lay(real, g);
      Lay(dry, g);
      ASSERT_EQ(real.Snapshot(), dry.Snapshot());
      const std::vector<std::string> before = dry.Snapshot();

      RestoreOptions o;
      o.m_bSubdirs = 1;
      o.m_bDeleteInfo = deleteInfo;
      o.stateDir = state.root();
      auto run = [&](const TestTree& t, int dryRun, SayingSink* sink) {
        CRestoreEngine engine(*fs, *sink);
        RestoreOptions given = o;
        given.dryRun = dryRun;
        engine.Begin(t.root(), given);
        while (engine.Step() != 0) {
        }
        engine.End();
        return engine.counts();
      };
      SayingSink realSink({real.root()}), drySink({dry.root()});
      const CRestoreEngine::Counts did = run(real, 0, &realSink);
      const CRestoreEngine::Counts would = run(dry, 1, &drySink);

      EXPECT_EQ(drySink.Lines(), realSink.Lines());
      EXPECT_EQ(would.restored, did.restored);
      EXPECT_EQ(would.alreadyRestored, did.alreadyRestored);
      EXPECT_EQ(would.failed, did.failed);
      EXPECT_EQ(would.warnings, did.warnings);
      EXPECT_EQ(would.infoFilesDeleted, did.infoFilesDeleted);
      EXPECT_EQ(dry.Snapshot(), before);
      // The run did something, and met the lines planted to fail.
      EXPECT_GT(did.restored, 0u);
      EXPECT_NE(real.Snapshot(), before);
      if (g.planted) {
        EXPECT_THAT(realSink.ids(),
                    ::testing::IsSupersetOf({ReportId::kNeitherName, ReportId::kEntryAmbiguous,
                                             ReportId::kOldNameTaken}));
      } else {
        EXPECT_EQ(did.failed, 0u);
      }
    }
  }
}

TEST(DryRunDifferentialTest, TheCopysDryRunSaysWhatTheCopyDoes) {
  std::unique_ptr<FileSystem> fs = NewPosixFileSystem();
  TestTree state;
  for (uint32_t seed = 0; seed < kSeeds; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const Generated g = Generate(seed);
    TestTree source, dests;
    Lay(source, g);
    const std::vector<std::string> before = source.Snapshot();
    auto run = [&](const std::string& dest, int dryRun, SayingSink* sink) {
      CCopyRestoreEngine engine(*fs, *sink);
      CopyRestoreOptions o;
      o.source = source.root();
      o.dest = dest;
      o.restore.dryRun = dryRun;
      o.restore.stateDir = state.root();
      EXPECT_TRUE(engine.Begin(o));
      while (engine.Step() != 0) {
      }
      engine.End();
      return engine.counts().restore;
    };
    const std::string copy = dests.Path("copy"), dryCopy = dests.Path("dry");
    SayingSink realSink({copy}), drySink({source.root(), dryCopy});
    const CRestoreEngine::Counts did = run(copy, 0, &realSink);
    const CRestoreEngine::Counts would = run(dryCopy, 1, &drySink);

    EXPECT_EQ(drySink.Lines(), realSink.Lines());
    EXPECT_EQ(would.restored, did.restored);
    EXPECT_EQ(would.failed, did.failed);
    EXPECT_EQ(source.Snapshot(), before);
    EXPECT_FALSE(std::filesystem::exists(dryCopy));
    EXPECT_GT(did.restored, 0u);
  }
}

}  // namespace
}  // namespace rnmap
