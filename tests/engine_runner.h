// Runs the replacement and restore engines to their end in-process, as a
// front end does, and keeps everything they report.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/file_system.h"
#include "replace/replace_engine.h"
#include "report/report.h"
#include "restore/restore_engine.h"

namespace rnmap::robust {

struct ReplaceOutcome {
  bool started = false;  // BeginExecute agreed (false also for a scan only)
  std::vector<std::pair<std::string, std::string>> preview;  // old, new
  std::vector<Report> failures, warnings, blocked;
  CReplaceEngine::Counts counts;
  bool stoppedOnError = false;
  // The plan's directory renames, old full path -> new full path (the new
  // path names the parent by its old name, as the plan does).
  std::map<std::string, std::string> dirRenames;
  // Everything reported, one per line, by kind and fields, for failure
  // messages.
  std::string Reports() const;
};

// Gathers what a replacement engine reports into an outcome; for tests that
// drive the engine's steps themselves.
class CollectReplace : public ReplaceSink {
 public:
  explicit CollectReplace(ReplaceOutcome* o);
  void OnPreview(std::string_view oldPath, std::string_view newPath) override;
  void OnReport(Kind kind, const Report& report) override;

 private:
  ReplaceOutcome* o_;
};

// Scans `dir` and, when `execute`, carries out the plan. `stopAfter` ends the
// execution after that many steps (an abort), 0 runs it to its end.
ReplaceOutcome RunReplace(FileSystem& fs, const std::string& dir, const ReplaceOptions& options,
                          bool execute = true, long stopAfter = 0);

struct RestoreOutcome {
  std::vector<std::string> restored;  // "from -> to"
  std::vector<Report> failures, warnings;
  CRestoreEngine::Counts counts;
  std::string Reports() const;
};

RestoreOutcome RunRestore(FileSystem& fs, const std::string& dir, const RestoreOptions& options,
                          long stopAfter = 0);

}  // namespace rnmap::robust
