// The replacement engine: the scan that turns a directory tree into a rename
// plan, and the execution that carries the plan out and writes the info
// files. It holds the whole state of one replacement and does one directory
// entry (ScanStep) or one plan entry (ExecuteStep) per call, so a front end
// can interleave the steps with its own work (the dialog's event loop, the
// CLI's progress display). It never touches a GUI.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "naming/codepage.h"
#include "naming/names.h"
#include "plan/rename_list.h"
#include "platform/file_system.h"
#include "report/report.h"
#include "walk/tree_walker.h"

namespace rnmap {

// The options of one replacement, read once when the search starts.
struct ReplaceOptions {
  int m_nMode = MODE_ISO9660;
  int m_bSubdirs = 0;
  int m_bResetCounter = 0;
  int m_bPerDirInfo = 0;
  int m_bKeepFullName = 0;
  // Directory names take no extension (ISO 9660 Level 1, an image): a
  // directory whose name holds a dot is replaced by a name without one.
  int m_bDirNoExtension = 0;
  // The page names are read with. With `detect`, the one tried first: when
  // a name is not valid in it, the search starts over with the page every
  // name is valid in (PageFinder's order), and where there is none, nothing
  // can be replaced.
  CodePage codepage;
  int detect = 0;
  // The number both counters start from. Always 1 but in tests, which so
  // reach the last number without a tree of 100,000 names.
  int m_nFirstNumber = 1;
};

// What the engine tells its front end. Lines are raw bytes (paths in the
// run's code page); a front end converts them only to show them.
class ReplaceSink {
 public:
  enum class Kind {
    kFailure,  // an entry could not be handled (rename refused, line not written...)
    kWarning,  // the tree was not completely handled, or a medium may lose something
    kBlocked,  // the replacement cannot start (an earlier record in the way)
  };
  virtual ~ReplaceSink() = default;
  // A planned rename, old path and new path (raw bytes, as in the plan),
  // in plan order. Each front end lays it out its own way.
  virtual void OnPreview(std::string_view oldPath, std::string_view newPath) = 0;
  // A failure or warning, as a fact with its arguments (paths as raw
  // bytes); the front end words it. A warning found by the search is also
  // shown among the previewed renames by the front end as it sees fit.
  virtual void OnReport(Kind kind, const Report& report) = 0;
  // An object renamed, old path and new path (raw bytes, as in the plan),
  // called once the rename is made and its line is on record: what a front
  // end lists as done.
  virtual void OnRenamed(std::string_view oldPath, std::string_view newPath) {}
  // The names are not all valid in the page the search began with: every
  // line and report sent since the search began is void. The search starts
  // over reading them with `page`, or, where no page holds them all, says
  // the names that do not fit.
  virtual void OnSearchRestart(const CodePage& page) {}
};

class CReplaceEngine {
 public:
  // `fs` and `sink` must outlive the engine.
  CReplaceEngine(FileSystem& fs, ReplaceSink& sink);
  ~CReplaceEngine();
  CReplaceEngine(const CReplaceEngine&) = delete;
  CReplaceEngine& operator=(const CReplaceEngine&) = delete;

  // The search start: empties the plan, takes the options and the target
  // directory (as given, never cut), resets counters and the walk stack.
  void BeginScan(const std::string& targetDir, const ReplaceOptions& options);
  // One directory entry (or the end of one directory). Nonzero while the walk
  // goes on, 0 once the listing of the target directory has ended.
  int ScanStep();
  // Closes the listings still open (after an aborted search, too), then
  // looks at the place of every record the replacement would create and
  // reports anything already there as kBlocked; blocked() then says so.
  void EndScan();
  // True when something is in the way of a record the run would create: a
  // record is only ever created, never written over, whatever is there (an
  // earlier record, restored or not, or any other object). Set by EndScan
  // and BeginExecute.
  bool blocked() const;

  // False after a search that found names of no one page (reported as
  // failures): nothing may be replaced.
  bool namesFitNoPage() const;

  // The replacement start: checks the places of the records again and
  // creates the top info file, which stays locked until EndExecute: it is
  // the run's lock. False when the replacement cannot start (reported
  // through the sink; nothing renamed): something in the way of a record,
  // or the top record created by someone else since the search (kBlocked),
  // or the top info file cannot be created, or no page fits the names
  // (kFailure).
  bool BeginExecute();
  // One plan entry. Nonzero while entries remain, 0 after the last one (or
  // when the run had to stop: a line could not be written).
  int ExecuteStep();
  // Closes every info file still open, the top one last: every record the
  // run created stays locked until then (up to a bound for per-directory
  // records, see HoldInfo). A record that holds no line is removed once
  // closed: a run that recorded nothing leaves no record. Safe to call at
  // any time, twice too.
  void EndExecute();

  const CRenameList& plan() const { return m_list; }
  // The options of the search, its code page the one the names were read
  // with (the page found, after a detection).
  const ReplaceOptions& options() const { return m_options; }

  // Progress and results, for the front end's display and summary.
  struct Counts {
    uint64_t scanned = 0;       // directory entries looked at by the search
    uint64_t previewLines = 0;  // planned renames
    uint64_t executed = 0;      // plan entries carried out (or passed over)
    uint64_t renamed = 0;       // objects renamed
    uint64_t caseRecords = 0;   // case records written
    uint64_t failed = 0;        // entries that failed (during the search: the search itself)
    uint64_t warnings = 0;      // warnings reported
    // What the search found and left as it was although the rule would
    // have replaced it, or could not look at: a directory it could not list
    // (or whose listing broke off), a 21st level, names a record cannot
    // hold. The tree may then not fit the medium.
    uint64_t notHandled = 0;
    // Without subdirectories: the target's subdirectories left out that
    // the rule would rename or that hold anything it might.
    uint64_t subdirsNotProcessed = 0;
  };
  const Counts& counts() const { return counts_; }
  // True when the execution stopped early because of a failure it cannot go
  // on from (a record line could not be written).
  bool stoppedOnError() const { return stopped_on_error_; }

 private:
  struct Impl;

  void Say(ReplaceSink::Kind kind, rnmap::Report report);
  // The scan.
  int ScanOne();
  void BeginLevel(int L);
  int EndOfWalk();
  int EndOfLevel();
  int Judge(std::string_view name, std::string_view oldPath, std::string* newPath);
  bool NameTaken(std::string_view newName);
  bool ForceNewName(std::string* newPath, std::string_view name, std::string_view oldPath,
                    bool keepExtension = true);
  int NewNameOf(std::string* newPath, std::string_view name, std::string_view oldPath);
  int TakeNumber();
  void SayNoNumberLeft(std::string_view name, std::string_view oldPath);
  bool UpperNameOf(std::string* upperPath, std::string_view name, std::string_view oldPath);
  bool WouldChange(std::string_view name, std::string_view oldPath);
  bool SubdirLeftOut(std::string_view name, const std::string& path);
  bool LeaveAlone(std::string_view name, std::string_view oldPath);
  bool RecordInTheWay(std::string_view name, std::string_view path, bool isDir);
  void AddPlanned(int flags, std::string_view oldPath, std::string_view newPath);
  ClashWith ClashOf(std::string_view name, bool isDir) const;
  // The places of the records.
  bool CheckRecordPlaces(rnmap::Report* why);
  // A path the walk made, as the part below the target (empty for the
  // target itself).
  std::string_view Rel(std::string_view path) const;
  // The execution.
  bool ExecuteOne(const CRenameEntry& e);
  int RecordAndRename(const CRenameEntry& e);
  std::string RecordedOldName(const CRenameEntry& e) const;
  std::string CurrentInfoPath() const;
  void CloseInfo(int level);
  Status SyncRecord(int level);
  bool SyncDirty();
  bool TakeBackPending();
  bool WriteAhead(int level);
  int RenameOnRecord(const CRenameEntry& e, uint64_t offset);
  void NoteCreated(int level);
  void RemoveEmptyRecord(int level);
  void HoldInfo(int level);
  void CloseRecord(std::unique_ptr<WritableFile> file);

  FileSystem& fs_;
  ReplaceSink& sink_;
  ReplaceOptions m_options;
  CRenameList m_list;
  POSITION m_posNext = kNoPos;
  Counts counts_;
  bool stopped_on_error_ = false;
  std::unique_ptr<Impl> impl_;  // the walk stack, counters and info files
};

}  // namespace rnmap
