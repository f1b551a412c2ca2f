// The engine loops of engine_runner.h, with a bound on the number of steps so
// that an engine that never ends fails the test instead of hanging it.
#include "tests/engine_runner.h"

#include <gtest/gtest.h>

#include "testing/report_matchers.h"
#include "tests/tree_fixture.h"

namespace rnmap::robust {
namespace {

// Shared by the scan, replace and restore loops. Passing it records a non-fatal failure and leaves
// the loop, so the engine's end call still runs and the outcome is still returned.
constexpr long kMaxSteps = 10'000'000;

}  // namespace

CollectReplace::CollectReplace(ReplaceOutcome* o) : o_(o) {}
void CollectReplace::OnPreview(std::string_view oldPath, std::string_view newPath) {
  o_->preview.emplace_back(oldPath, newPath);
}
// The conditional picks the list by reference, so the report lands in the outcome itself. Any kind
// other than failure or warning goes to `blocked`.
void CollectReplace::OnReport(Kind kind, const Report& report) {
  (kind == Kind::kFailure   ? o_->failures
   : kind == Kind::kWarning ? o_->warnings
                            : o_->blocked)
      .push_back(report);
}

namespace {

class CollectRestore : public RestoreSink {
 public:
  // Keeps only the pointer, so the outcome must outlive this sink.
  explicit CollectRestore(RestoreOutcome* o) : o_(o) {}
  void OnRestored(std::string_view from, std::string_view to) override {
    o_->restored.push_back(std::string(from) + " -> " + std::string(to));
  }
  void OnReport(Kind kind, const Report& report) override {
    (kind == Kind::kFailure ? o_->failures : o_->warnings).push_back(report);
  }

 private:
  RestoreOutcome* o_;
};

// Gives one line per report and an empty string for no reports, so an outcome's Reports() is empty
// exactly when its lists are.
std::string Join(const char* label, const std::vector<Report>& reports) {
  std::string s;
  for (const Report& r : reports) {
    s += std::string(label) + ": " + Printable(DescribeReport(r)) + "\n";
  }
  return s;
}

}  // namespace

std::string ReplaceOutcome::Reports() const {
  return Join("failure", failures) + Join("warning", warnings) + Join("blocked", blocked);
}

std::string RestoreOutcome::Reports() const {
  return Join("failure", failures) + Join("warning", warnings);
}

ReplaceOutcome RunReplace(FileSystem& fs, const std::string& dir, const ReplaceOptions& options,
                          bool execute, long stopAfter) {
  ReplaceOutcome out;
  CollectReplace sink(&out);
  CReplaceEngine engine(fs, sink);
  engine.BeginScan(dir, options);
  long steps = 0;
  while (engine.ScanStep() != 0) {
    if (++steps > kMaxSteps) {
      ADD_FAILURE() << "the search does not end";
      break;
    }
  }
  engine.EndScan();
  // Read before execution, so the planned directory renames are filled in even when `execute` is
  // false.
  const CRenameList& plan = engine.plan();
  for (POSITION pos = plan.GetHeadPosition(); pos != kNoPos;) {
    const CRenameEntry& e = plan.GetNext(pos);
    // Both flags must be set; an entry with just one of them is passed over.
    if ((e.m_nFlags & RF_RENAME) && (e.m_nFlags & RF_LEAVE_DIR)) {
      out.dirRenames.emplace(e.m_strOld, e.m_strNew);
    }
  }
  if (execute && engine.BeginExecute()) {
    out.started = true;
    steps = 0;
    while (engine.ExecuteStep() != 0) {
      ++steps;
      // With stopAfter 3 the loop ends after the third ExecuteStep call, unless one returned 0
      // earlier; zero or less sets no limit. EndExecute still runs after such a stop.
      if (stopAfter > 0 && steps >= stopAfter) break;
      if (steps > kMaxSteps) {
        ADD_FAILURE() << "the replacement does not end";
        break;
      }
    }
    engine.EndExecute();
  }
  // Also reached when nothing was executed or BeginExecute returned false; `started` tells those
  // cases apart from a run.
  out.counts = engine.counts();
  out.stoppedOnError = engine.stoppedOnError();
  return out;
}

RestoreOutcome RunRestore(FileSystem& fs, const std::string& dir, const RestoreOptions& options,
                          long stopAfter) {
  RestoreOutcome out;
  CollectRestore sink(&out);
  CRestoreEngine engine(fs, sink);
  engine.Begin(dir, options);
  long steps = 0;
  while (engine.Step() != 0) {
    ++steps;
    // Tested before the step bound, so a requested stop adds no test failure. With stopAfter 1,
    // Step is called once and then End.
    if (stopAfter > 0 && steps >= stopAfter) break;
    if (steps > kMaxSteps) {
      ADD_FAILURE() << "the restore does not end";
      break;
    }
  }
  engine.End();
  out.counts = engine.counts();
  return out;
}

}  // namespace rnmap::robust
