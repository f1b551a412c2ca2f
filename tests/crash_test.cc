// Kills `rnmap replace` and `rnmap restore` with SIGKILL at a spread of
// points (RNMAP_FAULT_KILL) and checks that running the restore again gives
// back the original tree exactly: every rename that happened has its line,
// a line whose rename never happened is passed over, and the delete option
// never removed a record still needed.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/run_process.h"
#include "tests/tree_fixture.h"

namespace rnmap::robust {
namespace {

// A spread of kill points: every early one, then sparser ones up to past
// the end of a run (a point never reached lets the run finish).
const int kPoints[] = {1, 2, 3, 4, 6, 9, 14, 22, 35, 55, 90, 150, 400};

struct Cli {
  std::string target;
  std::vector<std::string> Replace(bool perDir) const {
    std::vector<std::string> a = {RnmapPath(), "--codepage", "932", "replace",
                                  "--mode",    "iso9660",    "-r",  "--keep-full-name"};
    if (perDir) a.push_back("--per-dir-info");
    a.push_back(target);
    return a;
  }
  std::vector<std::string> Restore(bool deleteInfo) const {
    std::vector<std::string> a = {RnmapPath(), "--codepage", "932", "restore", "-r"};
    if (deleteInfo) a.push_back("--delete-info");
    a.push_back(target);
    return a;
  }
};

std::string Label(const char* what, bool perDir, const char* op, int k) {
  return std::string(what) + (perDir ? " per-dir-info" : " one-file") + " killed before " + op +
         " " + std::to_string(k);
}

// Sets up a generated tree; returns its snapshot.
Snapshot Prepare(const TempDir& dir, uint32_t seed, std::string* target) {
  *target = dir.Sub("T");
  std::filesystem::create_directory(*target);
  GenerateTree(*target, {.seed = seed, .deepLevels = 6});
  return TakeSnapshot(*target);
}

TEST(Crash, KilledReplacementIsRestoredExactly) {
  int killed = 0, runs = 0;
  for (bool perDir : {false, true}) {
    for (const char* op : {"rename", "append"}) {
      for (int k : kPoints) {
        uint32_t seed = 5000 + k;
        SCOPED_TRACE(Label("replace", perDir, op, k) + ", seed " + std::to_string(seed));
        TempDir dir;
        Cli run;
        Snapshot before = Prepare(dir, seed, &run.target);
        std::vector<std::string> argv = run.Replace(perDir);
        RunResult r = RunProgram(
            argv, {.env = {"RNMAP_FAULT_KILL=" + std::string(op) + ":" + std::to_string(k)}});
        ++runs;
        if (r.signal == SIGKILL) {
          ++killed;
        } else {
          ASSERT_EQ(r.exitCode, 0) << Describe(argv, r);
        }
        // Another replacement must not start over the half-done one's record.
        if (r.signal == SIGKILL && k == 9) {
          Snapshot half = TakeSnapshot(run.target, true);
          RunResult again = RunProgram(run.Replace(perDir));
          EXPECT_EQ(again.exitCode, 2) << Describe(run.Replace(perDir), again);
          EXPECT_EQ(DiffSnapshots(half, TakeSnapshot(run.target, true)), "");
        }
        argv = run.Restore(k % 2 == 0);
        RunResult back = RunProgram(argv);
        EXPECT_EQ(back.exitCode, 0) << Describe(argv, back);
        ASSERT_EQ(DiffSnapshots(before, TakeSnapshot(run.target)), "") << Describe(argv, back);
      }
    }
  }
  EXPECT_GE(killed, 16) << "too few runs were killed: the kill point does not work";
  RecordProperty("replace_runs_killed", killed);
  RecordProperty("replace_runs", runs);
}

TEST(Crash, KilledRestoreIsFinishedByTheNextOne) {
  int killed = 0;
  for (bool perDir : {false, true}) {
    for (bool deleteInfo : {false, true}) {
      for (const char* op : {"rename", "remove"}) {
        if (!deleteInfo && std::string(op) == "remove") continue;
        for (int k : kPoints) {
          uint32_t seed = 6000 + k;
          SCOPED_TRACE(Label("restore", perDir, op, k) + (deleteInfo ? " delete-info" : "") +
                       ", seed " + std::to_string(seed));
          TempDir dir;
          Cli run;
          Snapshot before = Prepare(dir, seed, &run.target);
          RunResult r = RunProgram(run.Replace(perDir));
          ASSERT_EQ(r.exitCode, 0) << Describe(run.Replace(perDir), r);

          std::vector<std::string> argv = run.Restore(deleteInfo);
          RunResult first = RunProgram(
              argv, {.env = {"RNMAP_FAULT_KILL=" + std::string(op) + ":" + std::to_string(k)}});
          if (first.signal == SIGKILL) {
            ++killed;
          } else {
            ASSERT_EQ(first.exitCode, 0) << Describe(argv, first);
          }
          // Killed once more a little later, then left to finish.
          RunProgram(
              argv, {.env = {"RNMAP_FAULT_KILL=" + std::string(op) + ":" + std::to_string(k + 1)}});
          RunResult last = RunProgram(argv);
          EXPECT_EQ(last.exitCode, 0) << Describe(argv, last);
          ASSERT_EQ(DiffSnapshots(before, TakeSnapshot(run.target)), "") << Describe(argv, last);
          if (deleteInfo) {
            EXPECT_EQ(TakeSnapshot(run.target, true).size(), before.size())
                << "an info file outlived a complete restore with --delete-info";
          }
        }
      }
    }
  }
  EXPECT_GE(killed, 16) << "too few runs were killed: the kill point does not work";
}

}  // namespace
}  // namespace rnmap::robust
