// The restore engine: reads the info files of a replaced tree and renames
// every recorded new name back to its old name, depth first, one entry or one
// listing entry per step. It never touches a GUI.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "naming/codepage.h"
#include "plan/rename_list.h"
#include "platform/file_system.h"
#include "report/report.h"

namespace rnmap {

struct RestoreOptions {
  int m_bSubdirs = 0;
  int m_bDeleteInfo = 0;
  int dryRun = 0;  // report what would be done, change nothing
  // The code page the records' names are read with. With `detect`, the one
  // tried first: each record is then read with the code page under which
  // its names are found in the tree (a record does not say which code page
  // wrote it, and a wrong one splits its paths elsewhere).
  CodePage codepage;
  int detect = 0;
  // Where the modes journal lives (see CRestoreEngine); empty: the user's
  // state directory, $XDG_STATE_HOME/rnmap or ~/.local/state/rnmap.
  std::string stateDir;
  // Write every old name converted from the record's code page to this one
  // (today's encoding for names of an old disc). A name that cannot be
  // converted is restored with the bytes it has, and reported. Such a
  // restore is recorded nowhere: the records keep the names as they were.
  std::optional<CodePage> recode;
};

class RestoreSink {
 public:
  enum class Kind {
    kFailure,  // an entry or an info file could not be handled
    kWarning,  // passed over: a bad record line, a level too deep...
  };
  virtual ~RestoreSink() = default;
  // One restored entry: full path under the new name, full path under the
  // old name (raw bytes, '/' between directories). With dryRun: what would
  // be restored.
  virtual void OnRestored(std::string_view fromPath, std::string_view toPath) = 0;
  // A failure or warning: what happened and to which path(s), for the
  // front end to word.
  virtual void OnReport(Kind kind, const Report& report) = 0;
  // A record read, before any of its entries is taken: its path and the
  // page its names are read with. What follows until the next record is
  // this one's (a front end that tells the records apart counts from here).
  virtual void OnRecordRead(std::string_view path, const CodePage& page) {}
};

class CRestoreEngine {
 public:
  // `fs` and `sink` must outlive the engine.
  CRestoreEngine(FileSystem& fs, RestoreSink& sink);
  ~CRestoreEngine();
  CRestoreEngine(const CRestoreEngine&) = delete;
  CRestoreEngine& operator=(const CRestoreEngine&) = delete;

  // The run start: takes the options and the target directory (as given),
  // sets m_nStep = 1, m_nLevel = 0 and reads the target directory's info
  // file. Finding the code page of its names (with `detect`) is left to the
  // steps: it may list much of the tree.
  void Begin(const std::string& targetDir, const RestoreOptions& options);
  // Restores one entry of the loaded info file, or takes one piece of the
  // search for its code page: nonzero while entries remain.
  int RestoreStep();
  // Advances the walk by one listing entry: 0 when the walk is complete.
  int WalkStep();
  // The two-phase step the work loop calls: RestoreStep while m_nStep is 1
  // (its end switches to the walk and counts as nonzero), then WalkStep.
  int Step();
  // Closes the listings still open and finishes what a stopped run leaves
  // (an info file is kept unless all its entries were handled).
  void End();

  struct Counts {
    uint64_t infoFilesRead = 0;
    uint64_t infoFilesDeleted = 0;
    uint64_t entries = 0;          // record lines taken
    uint64_t restored = 0;         // renamed back
    uint64_t alreadyRestored = 0;  // nothing under the new name: passed over
    uint64_t failed = 0;           // refused, ambiguous, rejected
    uint64_t walked = 0;           // listing entries looked at
    uint64_t warnings = 0;         // passed over: bad lines, levels, listings
    // Records not taken at all: held by a replacement running, not a
    // regular file, too large. Counted in `failed` too.
    uint64_t recordsRefused = 0;
    // Passed over without harm, reported but no reason for concern: a
    // directory that could not be looked into or lay too deep, where no
    // record can be (the records read were written as one file for the
    // whole tree, or nothing below holds one).
    uint64_t harmlessSkips = 0;
    // Records read, by the name of the code page their names were read with.
    std::map<std::string, uint64_t> codepages;
    // Records read, by the page their old names are written in: the page
    // they were read with where it mattered (or was given); else the first
    // page all the old names are valid in, the preferred one first. New
    // names in ASCII read alike in every page; the old ones do not.
    std::map<std::string, uint64_t> oldNamePages;
    // The walk ended without a record read or refused: nothing was there
    // to restore.
    bool nothingFound = false;
    // Without -r, the records found below the target: not processed. No
    // fault when the target's own record was restored (the user chose not
    // to go below), but worth saying.
    uint64_t recordsBelow = 0;
    uint64_t notRecoded = 0;  // restored with the bytes they had: not convertible
  };
  const Counts& counts() const;
  // True when the run refused to start: the target's record is held by a
  // replacement running on the tree. Nothing was renamed.
  bool refusedToStart() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;  // the run's state, the walk and the loaded record
};

}  // namespace rnmap
