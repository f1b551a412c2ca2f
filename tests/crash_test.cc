// Kills `rnmap replace` and `rnmap restore` with SIGKILL at a spread of
// points (RNMAP_FAULT_KILL, which only the test build of the command obeys), stops them with the signals a user or a closed
// terminal sends, and runs two replacements at once; then checks that
// running the restore again gives back the original tree exactly: every
// rename that happened has its line, a line whose rename never happened is
// passed over, and the delete option never removed a record still needed.
//
// What this suite covers is a process that dies: the kernel keeps every
// write and rename it made, and the tree is read back through the same
// kernel. It says nothing of a power cut or a pulled stick, where only what
// was synced is on the medium, in any order: that the record's lines are
// synced before their renames, and the renames before a record is deleted,
// is checked on the order of calls with the fault file system (the
// replacement and restore engine tests).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/run_process.h"
#include "tests/tree_fixture.h"

namespace rnmap::robust {
namespace {

// A restore run again after one that finished: with --delete-info the
// records are gone, and it says there is nothing to restore.
bool Finished(const RunResult& r) {
  return r.exitCode == 0 ||
         (r.exitCode == 1 && r.err.find("failed: no ___RNMAP.INF in") != std::string::npos &&
          r.err.find("0 restored, 0 already restored, 0 failed, 0 warnings") != std::string::npos);
}

// A spread of kill points: every early one, then sparser ones up to past
// the end of a run (a point never reached lets the run finish).
const int kPoints[] = {1, 2, 3, 4, 6, 9, 14, 22, 35, 55, 90, 150, 400};

struct Cli {
  std::string target;
  std::vector<std::string> Replace(bool perDir) const {
    std::vector<std::string> a = {KillableRnmapPath(), "--codepage", "932", "replace",
                                  "--mode",    "iso9660",    "-r",  "--keep-full-name"};
    if (perDir) a.push_back("--per-dir-info");
    a.push_back(target);
    return a;
  }
  std::vector<std::string> Restore(bool deleteInfo) const {
    std::vector<std::string> a = {KillableRnmapPath(), "--codepage", "932", "restore", "-r"};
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
          ASSERT_TRUE(ReplacedAllItCould(r)) << Describe(argv, r);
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
          ASSERT_TRUE(ReplacedAllItCould(r)) << Describe(run.Replace(perDir), r);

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
          EXPECT_TRUE(Finished(last)) << Describe(argv, last);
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

// A read-only copy (from a disc) restored by its owner: the restore grants
// a directory write permission around each rename. Killed at any point, the
// next run puts every mode back, from the journal the killed one kept.
TEST(Crash, KilledRestoreOfAReadOnlyCopyLeavesNoModeChanged) {
  if (!HaveProgram("setpriv")) GTEST_SKIP() << "setpriv not installed";
  int killed = 0;
  for (bool perDir : {false, true}) {
    // Odd points fall before a grant, even ones before the mode is set back.
    for (int k : {1, 2, 3, 4, 6, 9, 14, 22, 35}) {
      SCOPED_TRACE(Label("read-only restore", perDir, "chmod", k));
      TempDir dir;
      Cli run;
      run.target = dir.Sub("T");
      std::filesystem::create_directory(run.target);
      GenerateTree(run.target, {.seed = 6700u + k, .deepLevels = 4, .symlinks = false});
      Snapshot before = TakeSnapshot(run.target);
      RunResult r = RunProgram(run.Replace(perDir));
      ASSERT_TRUE(ReplacedAllItCould(r)) << Describe(run.Replace(perDir), r);
      RemoveWritePermissions(run.target);
      ChownTree(run.target, kNobody, kNobody);
      const std::string state = dir.Sub("state");
      std::filesystem::create_directory(state);
      ChownTree(state, kNobody, kNobody);

      std::vector<std::string> argv = run.Restore(false);
      RunResult first = RunProgram(
          argv, {.env = {"RNMAP_FAULT_KILL=chmod:" + std::to_string(k), "XDG_STATE_HOME=" + state},
                 .unprivileged = true});
      if (first.signal == SIGKILL) ++killed;
      RunResult last = RunProgram(argv, {.env = {"XDG_STATE_HOME=" + state}, .unprivileged = true});
      EXPECT_EQ(last.exitCode, 0) << Describe(argv, first) << Describe(argv, last);
      ASSERT_EQ(DiffSnapshots(WithoutWritePermissions(before), TakeSnapshot(run.target)), "")
          << Describe(argv, first) << Describe(argv, last);
    }
  }
  EXPECT_GE(killed, 12) << "too few runs were killed: the kill point does not work";
}

// SIGINT, SIGTERM and SIGHUP (a closed terminal) stop a restore between two
// entries: it ends on its own, says so, and the next run finishes.
TEST(Crash, SignalsStopTheRestoreBetweenTwoEntries) {
  int stopped = 0;
  for (const char* sig : {"INT", "TERM", "HUP"}) {
    SCOPED_TRACE(sig);
    TempDir dir;
    Cli run;
    run.target = dir.Sub("T");
    std::filesystem::create_directory(run.target);
    for (int i = 0; i < 20000; ++i) {
      std::ofstream(run.target + "/long file name " + std::to_string(i) + ".txt") << i;
    }
    Snapshot before = TakeSnapshot(run.target);
    RunResult r = RunProgram(run.Replace(false));
    ASSERT_EQ(r.exitCode, 0) << Describe(run.Replace(false), r);
    // A signal that comes before the program has begun ends it with nothing
    // done; then it is sent a little later.
    const Snapshot replaced = TakeSnapshot(run.target, true);
    std::vector<std::string> argv;
    RunResult first;
    for (const char* delay : {"0.05", "0.2", "0.5"}) {
      argv = {"timeout", "--preserve-status", "-s", sig, delay};
      for (const std::string& a : run.Restore(true)) argv.push_back(a);
      first = RunProgram(argv);
      if (first.exitCode <= 128 || !first.err.empty() ||
          DiffSnapshots(replaced, TakeSnapshot(run.target, true)) != "") {
        break;
      }
    }
    EXPECT_EQ(first.signal, 0) << Describe(argv, first);
    if (first.exitCode == 1) {
      ++stopped;
      EXPECT_NE(first.err.find("stopped"), std::string::npos) << Describe(argv, first);
    } else {
      EXPECT_EQ(first.exitCode, 0) << Describe(argv, first);
    }
    RunResult last = RunProgram(run.Restore(true));
    EXPECT_EQ(last.exitCode, 0) << Describe(run.Restore(true), last);
    EXPECT_EQ(DiffSnapshots(before, TakeSnapshot(run.target, true)), "")
        << Describe(argv, first) << Describe(run.Restore(true), last);
  }
  RecordProperty("restores_stopped_by_a_signal", stopped);
}

// Holds flock(LOCK_EX) on a file for as long as it lives, as a replacement
// holds every record it creates until its run ends.
class HeldRecord {
 public:
  explicit HeldRecord(const std::string& path) : fd_(open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    EXPECT_GE(fd_, 0) << path;
    EXPECT_EQ(flock(fd_, LOCK_EX), 0) << path;
  }
  ~HeldRecord() { close(fd_); }

 private:
  int fd_;
};

// The first record below the top, in a tree replaced with one per directory.
std::string SubdirectoryRecord(const std::string& t) {
  for (const auto& e : std::filesystem::recursive_directory_iterator(t)) {
    if (e.path().filename() == "___RNMAP.INF" && e.path().parent_path() != t) {
      return e.path().string();
    }
  }
  return "";
}

// A restore beside a running replacement takes nothing back: it finds the
// target's record held and stops before renaming anything; a record held
// further down is left with its names, and said.
TEST(Concurrency, RestoreBesideARunningReplacementRefuses) {
  for (bool top : {true, false}) {
    SCOPED_TRACE(top ? "the target's record held" : "a subdirectory's record held");
    TempDir dir;
    Cli run;
    Snapshot original = Prepare(dir, 6500, &run.target);
    RunResult r = RunProgram(run.Replace(true));
    ASSERT_TRUE(ReplacedAllItCould(r)) << Describe(run.Replace(true), r);
    const std::string held = top ? run.target + "/___RNMAP.INF" : SubdirectoryRecord(run.target);
    ASSERT_FALSE(held.empty());
    std::vector<std::string> argv = run.Restore(true);
    {
      HeldRecord lock(held);
      Snapshot before = TakeSnapshot(run.target, true);
      RunResult back = RunProgram(argv);
      EXPECT_EQ(back.exitCode, top ? 2 : 1) << Describe(argv, back);
      EXPECT_NE(back.err.find("a replacement is running on"), std::string::npos)
          << Describe(argv, back);
      if (top) {
        EXPECT_EQ(DiffSnapshots(before, TakeSnapshot(run.target, true)), "");
      } else {
        // Its directory may have its old name back; the record is kept.
        EXPECT_NE(SubdirectoryRecord(run.target), "") << Describe(argv, back);
      }
    }
    RunResult last = RunProgram(argv);
    EXPECT_EQ(last.exitCode, 0) << Describe(argv, last);
    EXPECT_EQ(DiffSnapshots(original, TakeSnapshot(run.target, true)), "") << Describe(argv, last);
  }
}

// Two restores with --delete-info at once on one tree: between them every
// name comes back, and whatever one of them could not do is reported and
// left recorded for the other (or one more run) to finish.
TEST(Concurrency, TwoRestoresAtOnce) {
  int clean = 0, tries = 0;
  for (bool perDir : {false, true}) {
    for (uint32_t seed : {6600u, 6601u, 6602u}) {
      SCOPED_TRACE(std::string(perDir ? "per-dir-info" : "one-file") + ", seed " +
                   std::to_string(seed));
      TempDir dir;
      Cli run;
      Snapshot original = Prepare(dir, seed, &run.target);
      RunResult r = RunProgram(run.Replace(perDir));
      ASSERT_TRUE(ReplacedAllItCould(r)) << Describe(run.Replace(perDir), r);
      const std::vector<std::string> argv = run.Restore(true);
      RunResult a, b;
      std::thread other([&] { b = RunProgram(argv); });
      a = RunProgram(argv);
      other.join();
      ++tries;
      for (const RunResult* one : {&a, &b}) {
        EXPECT_TRUE(one->exitCode == 0 || one->exitCode == 1) << Describe(argv, *one);
      }
      if (a.exitCode == 0 && b.exitCode == 0) ++clean;
      EXPECT_EQ(DiffSnapshots(original, TakeSnapshot(run.target)), "")
          << Describe(argv, a) << Describe(argv, b);
      RunResult last = RunProgram(argv);
      EXPECT_TRUE(Finished(last)) << Describe(argv, last);
      EXPECT_EQ(DiffSnapshots(original, TakeSnapshot(run.target, true)), "")
          << Describe(argv, last);
    }
  }
  RecordProperty("concurrent_restores_both_clean", clean);
  RecordProperty("concurrent_restores", tries);
}

// A tree of many files in one directory, long enough to run that a second
// program (or a signal) meets it in the middle.
Snapshot PrepareMany(const TempDir& dir, int files, std::string* target) {
  *target = dir.Sub("T");
  std::filesystem::create_directories(*target + "/sub dir");
  for (int i = 0; i < files; ++i) {
    std::ofstream(*target + (i % 10 == 0 ? "/sub dir" : "") + "/long file name " +
                  std::to_string(i) + ".txt")
        << i;
  }
  return TakeSnapshot(*target);
}

// Two replacements of one tree started together: the record each creates
// first is the lock, so exactly one runs and the other refuses (exit 2)
// before renaming anything; one restore then brings back every name.
TEST(Concurrency, TwoReplacementsAtOnce) {
  for (bool perDir : {false, true}) {
    SCOPED_TRACE(perDir ? "per-dir-info" : "one-file");
    TempDir dir;
    Cli run;
    Snapshot before = PrepareMany(dir, 3000, &run.target);
    std::vector<std::string> replace = run.Replace(perDir);
    // The shell starts both and reports both statuses, "A B".
    std::vector<std::string> argv = {"sh", "-c",
                                     "\"$@\" >/dev/null 2>&1 & a=$!; \"$@\" >/dev/null 2>&1 & "
                                     "b=$!; wait $a; x=$?; wait $b; echo $x $?",
                                     "sh"};
    argv.insert(argv.end(), replace.begin(), replace.end());
    RunResult r = RunProgram(argv);
    ASSERT_EQ(r.exitCode, 0) << Describe(argv, r);
    EXPECT_TRUE(r.out == "0 2\n" || r.out == "2 0\n") << Describe(argv, r);
    std::vector<std::string> restore = run.Restore(false);
    RunResult back = RunProgram(restore);
    EXPECT_EQ(back.exitCode, 0) << Describe(restore, back);
    ASSERT_EQ(DiffSnapshots(before, TakeSnapshot(run.target)), "") << Describe(restore, back);
  }
}

// SIGINT, SIGTERM and SIGHUP end a replacement between two entries: the
// summary still comes, the status is 1, and what was renamed is on record.
TEST(Crash, StopSignalsEndTheReplacementBetweenEntries) {
  for (const char* sig : {"INT", "TERM", "HUP"}) {
    SCOPED_TRACE(sig);
    TempDir dir;
    Cli run;
    Snapshot before = PrepareMany(dir, 20000, &run.target);
    std::vector<std::string> replace = run.Replace(false);
    // The signal goes out as soon as the record holds its first lines.
    std::vector<std::string> argv = {"sh",
                                     "-c",
                                     "sig=$1; rec=$2; shift 2; \"$@\" >/dev/null & p=$!; "
                                     "while [ ! -s \"$rec\" ]; do :; done; kill -$sig $p; wait $p",
                                     "sh",
                                     sig,
                                     run.target + "/___RNMAP.INF"};
    argv.insert(argv.end(), replace.begin(), replace.end());
    RunResult r = RunProgram(argv);
    EXPECT_EQ(r.exitCode, 1) << Describe(argv, r);
    EXPECT_NE(r.err.find("interrupted after"), std::string::npos) << Describe(argv, r);
    EXPECT_NE(r.err.find(" renames; `rnmap restore -r " + run.target + "` takes them back\n"),
              std::string::npos)
        << Describe(argv, r);
    EXPECT_NE(r.err.find(" renamed, "), std::string::npos) << Describe(argv, r);
    std::vector<std::string> restore = run.Restore(true);
    RunResult back = RunProgram(restore);
    EXPECT_EQ(back.exitCode, 0) << Describe(restore, back);
    ASSERT_EQ(DiffSnapshots(before, TakeSnapshot(run.target)), "") << Describe(restore, back);
  }
}

}  // namespace
}  // namespace rnmap::robust
