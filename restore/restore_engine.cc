// The restore run: loading each directory's info file, renaming its entries
// back one per step, and the depth-first walk that finds the next directory.
// Every name a record gives is outside input: it is checked, and resolved
// beneath the target without following links, before anything is renamed.
#include "restore/restore_engine.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "naming/names.h"
#include "record/record.h"
#include "restore/dir_index.h"
#include "restore/mode_journal.h"
#include "restore/record_loading.h"
#include "walk/tree_walker.h"

namespace rnmap {
namespace {

// Level 0 is the target; a subdirectory met at the last level would need one
// more, and is reported instead of entered.
constexpr int kLevels = kWalkLevels;

// `rel` joined with `name`; `rel` empty stands for the target itself.
void AppendRel(std::string* out, std::string_view name) {
  if (!out->empty()) out->push_back('/');
  out->append(name);
}

std::string RelJoin(std::string_view rel, std::string_view name) { return JoinRel(rel, name); }

// A case record whose old name is taken is done already: the name, in its
// old case, is there (a second run over a directory that also holds the
// name's case twin, which the replacement had to rename).
bool CaseRecordDone(int err, std::string_view newName, std::string_view oldName) {
  return err == EEXIST && FoldEqual(newName, oldName);
}

// A case record (its new name the old one upper-cased) whose old name is
// there exactly is done: the name has its case. Any other form of the new
// name beside it is a case twin, which has a line of its own; looking for
// the forms first would find both and call the line ambiguous.
bool CaseRecordThere(const DirIndex* index, std::string_view newLast, std::string_view oldLast) {
  return FoldEqual(newLast, oldLast) && index->Has(oldLast);
}

// Errors that say a directory could not be looked into at all (no read or
// search permission, a path too long to name), rather than that something
// in it is broken.
bool CannotLookInto(const Status& s) {
  return s.code() == EACCES || s.code() == EPERM || s.code() == ENAMETOOLONG;
}

}  // namespace

struct CRestoreEngine::Impl {
  Impl(FileSystem& fs, RestoreSink& sink) : fs_(fs), sink_(sink) {}
  FileSystem& fs_;
  RestoreSink& sink_;
  RestoreOptions m_options;
  int m_nStep = 1;
  CRenameList m_list;
  POSITION m_posNext = kNoPos;
  Counts counts_;

  std::string target;  // the target as given; the base of every Beneath call
  int m_nLevel = 0;
  // The walk; made for each run, as its base is the run's target.
  std::unique_ptr<TreeWalker> walker;
  // Full path of each level's directory as reported (in a dry run: the path
  // it would have after the restore).
  std::string m_szDirPath[kLevels];
  // Each level's directory beneath the target, as it is on disk ("" is the
  // target itself).
  std::string rel[kLevels];

  // The info file whose entries are being restored.
  bool infoPending = false;  // read, and not every entry handled yet
  FileStatus infoId;         // the file that was read, for --delete-info
  CodePage cp;               // what its names are read with
  // The target's record names paths below it: the tree was replaced with
  // one record for all of it, so no directory below holds another.
  bool oneFileRecord = false;
  bool halted = false;        // a replacement is running: nothing more is done
  bool unseen[kLevels] = {};  // the level's directory could not be looked into
  // Write permission lent for a rename, and its journal.
  ModeJournal journal{fs_, [this](const Report& r) {
                        Say(RestoreSink::Kind::kWarning, r);
                        ++counts_.warnings;
                      }};
  std::string infoRel;         // where it was found, beneath the target
  uint64_t infoProblems = 0;   // entries or lines not restored: the file is kept

  // With recode: the old name of the entry being restored, converted, and
  // as the record spells it.
  std::string recodedOld;
  std::string_view recordOld;

  // Scratch paths, kept to spare the allocations of a million entries.
  std::string dirRel, fromRel, toRel, fromPath, toPath;

  // Indexes of directories for the media forms.
  std::unique_ptr<DirIndexCache> indexes;
  // The last record directory that had to be found as a medium left it.
  bool prefixValid = false;
  std::string prefixKey, prefixResolved;
  bool prefixByConversion = false;
  // The directory of the entry was found only as a name converted to
  // another code page, which no rename of this run explains: a restore
  // with converted names left it (see ConvertedForms). In it an entry can
  // only be found done; nothing is renamed there.
  bool dirByConversion = false;
  // With recode: the names this run gave converted, keyed by the directory
  // they are in (on disk) and the name as the record spells it. Later lines
  // find a directory under its converted name only through here.
  std::unordered_map<std::string, std::string> recodedNames;

  // The lines of the record being restored, checked as outside input, and
  // the directory that the last line to pass names beneath the target.
  RecordLineChecker lineChecker;
  const std::vector<std::string>& recComps = lineChecker.directory();
  std::string recDirRel;

  // Dry run: the directories the run would have renamed. The key is the
  // path with the old name (as later records spell it), the value the path
  // on disk; and the reverse, for the paths the walk reports.
  std::unordered_map<std::string, std::string> wouldToActual;
  std::unordered_map<std::string, std::string> actualToWould;

  std::string Full(std::string_view relPath) const {
    return relPath.empty() ? target : JoinPath(target, relPath);
  }
  void AssignFull(std::string* out, std::string_view relPath) const {
    out->assign(target);
    if (!relPath.empty()) {
      if (out->empty() || out->back() != '/') out->push_back('/');
      out->append(relPath);
    }
  }

  int RestoreStep();
  int WalkStep();
  void LoadLevelInfo();
  void RecordNotRead(const Status& s);
  bool RecordBelow(const std::string& dirRel);
  void FinishInfoFile();
  bool CheckRecord(std::string_view oldName, std::string_view newName, size_t* lastStart,
                   ReportId* why);
  void RestoreEntry(std::string_view oldName, std::string_view newName);
  void RestoreChangedEntry(std::string_view newLast, std::string_view oldLast);
  bool ResolveRecordDir(std::string* dir);
  std::vector<std::string> ConvertedForms(std::string_view name) const;
  int FindConverted(const DirIndex* index, std::string_view name, bool dirsOnly,
                    std::string_view* first, std::string_view* second) const;
  // In a directory found by conversion: done when the old name is there,
  // as it is or converted; else the directory is not the record's.
  void EntryInConvertedDir(const DirIndex* index, std::string_view oldLast);
  Status IndexDir(const std::string& dirRel, DirIndex** out) { return indexes->Get(dirRel, out); }
  template <typename Op>
  Status WithWritableDir(const std::string& dirRel, bool* liftRefused, Op op) {
    return journal.WithWritableDir(dirRel, liftRefused, op);
  }
  void Restored(const std::string& dir, std::string_view fromName, std::string_view toName,
                bool isDir, bool knownType);
  void Failed(const Status& s, bool liftRefused, const std::string& fromRel,
              const std::string& toRel);
  // An entry not restored: reported, counted, and its info file kept.
  void EntryFailed(Report report);
  void NeitherName(const std::string& dir, DirIndex* index, std::string_view newLast,
                   std::string_view oldLast);
  void DryRunEntry(std::string_view newLast, std::string_view oldLast);
  std::string_view OldNameToWrite(std::string_view oldLast);
  // A directory name of a record as a restore with recode has written it.
  std::string Recoded(const std::string& name) const;
  void Say(RestoreSink::Kind kind, Report report);
  // The walk is over: says what a run that found nothing to read left.
  void Finished();
  // Without -r, once the target's listing is over: one listing entry of the
  // tree below per step, counting the records there.
  int CountBelowStep();
  std::unique_ptr<TreeWalker> below;
  uint64_t recordsBelow = 0;
  bool finished = false;

  void CloseListings() {
    if (walker) walker->Close();
    below.reset();
  }
  void ForgetCaches() {
    if (indexes) indexes->Clear();
    prefixValid = false;
  }
};

CRestoreEngine::CRestoreEngine(FileSystem& fs, RestoreSink& sink)
    : impl_(std::make_unique<Impl>(fs, sink)) {}

CRestoreEngine::~CRestoreEngine() = default;

void CRestoreEngine::Begin(const std::string& targetDir, const RestoreOptions& options) {
  Impl& d = *impl_;
  d.m_options = options;
  d.counts_ = Counts();
  d.CloseListings();
  d.ForgetCaches();
  d.wouldToActual.clear();
  d.actualToWould.clear();
  d.recodedNames.clear();
  d.infoPending = false;
  d.halted = false;
  d.finished = false;
  d.oneFileRecord = false;
  d.target = targetDir;
  d.indexes = std::make_unique<DirIndexCache>(d.fs_, targetDir);
  d.m_szDirPath[0] = targetDir;
  d.rel[0].clear();
  d.m_nLevel = 0;
  d.walker = std::make_unique<TreeWalker>(d.fs_, targetDir);
  d.below.reset();
  d.recordsBelow = 0;
  d.m_nStep = 1;
  if (!options.dryRun) d.journal.Open(targetDir, JournalPlaces(options.stateDir));
  d.LoadLevelInfo();
}

int CRestoreEngine::RestoreStep() { return impl_->RestoreStep(); }

int CRestoreEngine::WalkStep() { return impl_->WalkStep(); }

bool CRestoreEngine::refusedToStart() const { return impl_->halted; }

const CRestoreEngine::Counts& CRestoreEngine::counts() const { return impl_->counts_; }

int CRestoreEngine::Step() {
  if (impl_->halted) return 0;
  if (impl_->m_nStep == 1) {
    // The end of the entries does not end the run: the walk follows.
    if (impl_->RestoreStep() == 0) impl_->m_nStep = 2;
    return 1;
  }
  return impl_->WalkStep();
}

void CRestoreEngine::End() {
  Impl& d = *impl_;
  d.CloseListings();
  // A file whose entries were not all handled stays: running the restore
  // again finishes the job.
  d.infoPending = false;
  d.ForgetCaches();
}

// --- Loading ----------------------------------------------------------------

void CRestoreEngine::Impl::LoadLevelInfo() {
  const int L = m_nLevel;
  m_list.RemoveAllEntries();
  m_posNext = kNoPos;
  lineChecker.Reset();
  infoPending = false;
  unseen[L] = false;
  infoProblems = 0;

  FoundRecord found;
  Status s = ReadDirRecord(fs_, target, rel[L], &found);
  infoRel = std::move(found.infoRel);
  infoId = found.identity;
  if (found.none) return;
  if (!found.second.empty()) {
    const size_t slash = infoRel.rfind('/');
    Say(RestoreSink::Kind::kFailure,
        {.id = ReportId::kRecordTwoCandidates,
         .path = Full(rel[L]),
         .other = infoRel.substr(slash == std::string::npos ? 0 : slash + 1),
         .third = found.second});
    ++counts_.failed;
    return;
  }
  if (!s.ok()) {
    RecordNotRead(s);
    return;
  }
  ++counts_.infoFilesRead;
  // The list keeps the file's bytes as they are, its entries pointing into
  // them: a record of a million lines is held once.
  InfoParseReport r = m_list.AdoptInfoLines(std::move(found.data));
  const std::string infoPath = Full(infoRel);
  if (L == 0) oneFileRecord = HoldsPaths(m_list);
  cp = m_options.codepage;
  if (m_options.detect && CodePageMatters(m_list)) {
    // With --recode the old names are converted: of pages that find as
    // many names, one they are valid in.
    CodePageDetector detector(fs_, target, rel[L], m_list,
                              m_options.recode ? PageOfOldNames(m_list, m_options.codepage)
                                               : m_options.codepage);
    while (detector.Step()) {
    }
    cp = detector.result();
  } else if (m_options.detect && m_options.recode) {
    cp = PageOfOldNames(m_list, m_options.codepage);
  }
  ++counts_.codepages[cp.Name()];
  for (size_t line : r.bad_lines) {
    Say(RestoreSink::Kind::kWarning,
        {.id = ReportId::kRecordLineNoTab, .path = infoPath, .number = line});
    ++counts_.warnings;
    ++infoProblems;
  }
  if (r.trailing_text) {
    Say(RestoreSink::Kind::kWarning, {.id = ReportId::kRecordTrailingText, .path = infoPath});
    ++counts_.warnings;
    ++infoProblems;
  }
  if (r.empty_lines > 0) {
    Say(RestoreSink::Kind::kWarning,
        {.id = ReportId::kRecordEmptyLines, .path = infoPath, .number = r.empty_lines});
    ++counts_.warnings;
  }
  m_posNext = m_list.GetHeadPosition();
  infoPending = true;
}

// The record of the level's directory is there (or cannot be looked for)
// but was not read: nothing of it is restored, and it is left as it is.
void CRestoreEngine::Impl::RecordNotRead(const Status& s) {
  const int L = m_nLevel;
  ReportId why;
  std::string other;
  switch (s.code()) {
    case EWOULDBLOCK:
      // A replacement holds its records until it ends: restoring beside it
      // would take back names while it gives new ones.
      if (L == 0) {
        halted = true;
        Say(RestoreSink::Kind::kFailure,
            {.id = ReportId::kReplacementRunningTop, .path = Full(rel[L])});
        ++counts_.failed;
        ++counts_.recordsRefused;
        return;
      }
      why = ReportId::kRecordHeldByReplacement;
      other = Full(rel[L]);
      break;
    case ENODEV:
      why = ReportId::kRecordNotRegular;
      break;
    case ELOOP:
      why = ReportId::kRecordIsLink;
      break;
    case EISDIR:
      why = ReportId::kRecordIsDirectory;
      break;
    case EFBIG:
      why = ReportId::kRecordTooLarge;
      break;
    default:
      if (L > 0 && oneFileRecord && CannotLookInto(s)) {
        // The tree's record is the target's, for all of it: none can be here.
        Say(RestoreSink::Kind::kWarning,
            {.id = ReportId::kUnseenRecordedAtTop, .path = Full(rel[L]), .status = s});
        ++counts_.harmlessSkips;
        unseen[L] = true;
        return;
      }
      Say(RestoreSink::Kind::kFailure,
          {.id = ReportId::kRecordNotRead, .path = Full(infoRel), .status = s});
      ++counts_.failed;
      return;
  }
  Say(RestoreSink::Kind::kFailure, {.id = why, .path = Full(infoRel), .other = other});
  ++counts_.failed;
  ++counts_.recordsRefused;
}

// Whether a record may lie in `dirRel` or anywhere below it; true also when
// a directory on the way cannot be looked into, or lies deeper than a walk
// reaches.
bool CRestoreEngine::Impl::RecordBelow(const std::string& dirRel) {
  TreeWalker w(fs_, target);
  w.Start(dirRel);
  for (;;) {
    const TreeWalker::Event e = w.Step();
    if (e != TreeWalker::Event::kEntry) {
      if (!w.status().ok()) return true;
      if (e == TreeWalker::Event::kEnd) return false;
      continue;
    }
    if (IsRecordName(w.entry().name)) return true;
    if (w.entry().is_dir && w.Enter() != TreeWalker::EnterResult::kEntered) return true;
  }
}

// All entries handled: only now may the file go, and only when every one of
// them is restored or was already. Deleting it any earlier would leave the
// names not yet restored with no record if the run stopped or failed.
void CRestoreEngine::Impl::FinishInfoFile() {
  if (!infoPending) return;
  infoPending = false;
  if (!m_options.m_bDeleteInfo) return;
  const std::string infoPath = Full(infoRel);
  if (infoProblems > 0) {
    Say(RestoreSink::Kind::kWarning,
        {.id = ReportId::kRecordKept, .path = infoPath, .number = infoProblems});
    return;
  }
  if (m_options.dryRun) {
    ++counts_.infoFilesDeleted;
    return;
  }
  bool liftRefused = false;
  // Only the very file that was read goes: a record put in its place since
  // (or one grown by a replacement that began meanwhile) is some other
  // run's only record of its names.
  Status s = WithWritableDir(rel[m_nLevel], &liftRefused,
                             [&] { return fs_.RemoveBeneathIfUnchanged(target, infoRel, infoId); });
  if (s.ok()) {
    ++counts_.infoFilesDeleted;
    return;
  }
  // Gone already: another restore beside this one finished it first.
  if (s.IsNotFound() && !liftRefused) return;
  Report report{.id = ReportId::kRecordDeleteFailed, .path = infoPath, .status = s};
  if (liftRefused) {
    report.id = ReportId::kRecordDeleteNoWrite;
  } else if (s.code() == ESTALE) {
    report.id = ReportId::kRecordDeleteChanged;
  } else if (s.code() == EWOULDBLOCK) {
    report.id = ReportId::kRecordDeleteHeld;
    report.other = Full(rel[m_nLevel]);
  }
  Say(RestoreSink::Kind::kFailure, std::move(report));
  ++counts_.failed;
}

// --- Restoring one entry ----------------------------------------------------

int CRestoreEngine::Impl::RestoreStep() {
  if (m_posNext == kNoPos) {
    FinishInfoFile();
    return 0;
  }
  const CRenameEntry& e = m_list.GetNext(m_posNext);
  ++counts_.entries;
  RestoreEntry(e.m_strOld, e.m_strNew);
  if (m_posNext != kNoPos) return 1;
  FinishInfoFile();
  return 0;
}

bool CRestoreEngine::Impl::CheckRecord(std::string_view oldName, std::string_view newName,
                                       size_t* lastStart, ReportId* why) {
  RecordLineChecker::Checked line;
  if (!lineChecker.Check(oldName, newName, cp, &line, why)) return false;
  if (line.newDirectory) {
    recDirRel = rel[m_nLevel];
    for (const std::string& c : recComps) AppendRel(&recDirRel, c);
  }
  *lastStart = line.lastStart;
  return true;
}

void CRestoreEngine::Impl::RestoreEntry(std::string_view oldName, std::string_view newName) {
  if (NamesARecord(oldName) || NamesARecord(newName)) {
    // The tool never replaces a record nor gives a name the record's: such
    // a line was written by someone else, and carrying it out would rename
    // a record away (its names lost) or put a file in a record's place,
    // which --delete-info would then remove.
    Say(RestoreSink::Kind::kWarning, {.id = ReportId::kLineNamesRecord,
                                      .path = Full(infoRel),
                                      .other = std::string(oldName),
                                      .third = std::string(newName)});
    ++counts_.warnings;
    ++infoProblems;
    return;
  }
  size_t start = 0;
  ReportId why = ReportId::kLineEmptyName;
  if (!CheckRecord(oldName, newName, &start, &why)) {
    EntryFailed({.id = why,
                 .path = Full(infoRel),
                 .other = std::string(oldName),
                 .third = std::string(newName)});
    return;
  }
  const std::string_view newLast = newName.substr(start);
  recordOld = oldName.substr(start);
  const std::string_view oldLast = OldNameToWrite(recordOld);

  // The record's directory, spelled with '/', beneath the target; in a dry
  // run through the directories the run would have renamed.
  if (m_options.dryRun) {
    dirRel = rel[m_nLevel];
    for (const std::string& c : recComps) {
      AppendRel(&dirRel, c);
      auto it = wouldToActual.find(dirRel);
      if (it != wouldToActual.end()) dirRel = it->second;
    }
  } else {
    dirRel = recDirRel;
  }

  if (m_options.dryRun) {
    DryRunEntry(newLast, oldLast);
    return;
  }

  Status s;
  if (newLast == oldLast) {
    // A case record of a name that was upper case already: nothing to do
    // unless a medium changed it.
    FileStatus st;
    fromRel = dirRel;
    AppendRel(&fromRel, newLast);
    s = fs_.GetStatusBeneath(target, fromRel, &st);
    if (s.ok()) {
      ++counts_.alreadyRestored;
      return;
    }
  } else {
    fromRel = dirRel;
    AppendRel(&fromRel, newLast);
    toRel = dirRel;
    AppendRel(&toRel, oldLast);
    // The common case costs one call: a rename that finds nothing under the
    // new name is the existence check too.
    bool liftRefused = false;
    s = WithWritableDir(dirRel, &liftRefused,
                        [&] { return fs_.RenameBeneath(target, fromRel, toRel); });
    if (s.ok()) {
      Restored(dirRel, newLast, oldLast, /*isDir=*/false, /*knownType=*/false);
      return;
    }
    if (CaseRecordDone(s.code(), newLast, oldLast)) {
      ++counts_.alreadyRestored;
      return;
    }
    if (liftRefused || (s.code() != ENOENT && s.code() != ENOTDIR)) {
      Failed(s, liftRefused, fromRel, toRel);
      return;
    }
  }
  if (s.code() != ENOENT && s.code() != ENOTDIR) {
    Failed(s, false, fromRel, fromRel);
    return;
  }
  RestoreChangedEntry(newLast, oldLast);
}

// The new name is not there exactly: find the directory and the name as a
// medium left them, and rename that one form when it is the only one.
void CRestoreEngine::Impl::RestoreChangedEntry(std::string_view newLast, std::string_view oldLast) {
  std::string dir;
  if (!ResolveRecordDir(&dir)) return;
  DirIndex* index = nullptr;
  Status s = IndexDir(dir, &index);
  if (!s.ok()) {
    EntryFailed({.id = ReportId::kCannotList, .path = Full(dir), .status = s});
    return;
  }
  if (dirByConversion) {
    EntryInConvertedDir(index, oldLast);
    return;
  }
  if (CaseRecordThere(index, newLast, oldLast)) {
    ++counts_.alreadyRestored;
    return;
  }
  std::string_view first, second;
  bool isDir = false;
  int n = index->Find(newLast, false, &first, &second, &isDir);
  if (n == 0) {
    NeitherName(dir, index, newLast, oldLast);
    return;
  }
  if (n > 1) {
    EntryFailed({.id = ReportId::kEntryAmbiguous,
                 .path = Full(RelJoin(dir, newLast)),
                 .other = std::string(first),
                 .third = std::string(second)});
    return;
  }
  if (first == oldLast) {
    ++counts_.alreadyRestored;
    return;
  }
  const std::string found(first);
  fromRel = RelJoin(dir, found);
  toRel = RelJoin(dir, oldLast);
  bool liftRefused = false;
  s = WithWritableDir(dir, &liftRefused, [&] { return fs_.RenameBeneath(target, fromRel, toRel); });
  if (CaseRecordDone(s.code(), found, oldLast)) {
    ++counts_.alreadyRestored;
    return;
  }
  if (!s.ok()) {
    Failed(s, liftRefused, fromRel, toRel);
    return;
  }
  Restored(dir, found, oldLast, isDir, /*knownType=*/true);
}

// The directory a record names, beneath the target: exactly as spelled, or
// else component by component as a medium left the names (a single match
// each). False when it cannot be found; the entry is then reported.
bool CRestoreEngine::Impl::ResolveRecordDir(std::string* dir) {
  if (prefixValid && prefixKey == dirRel) {
    *dir = prefixResolved;
    dirByConversion = prefixByConversion;
    return true;
  }
  dirByConversion = false;
  DirIndex* index = nullptr;
  Status s = IndexDir(dirRel, &index);
  if (s.ok()) {
    *dir = dirRel;
    return true;
  }
  if (s.code() != ENOENT && s.code() != ENOTDIR) {
    EntryFailed({.id = ReportId::kCannotList, .path = Full(dirRel), .status = s});
    return false;
  }
  std::string cur = rel[m_nLevel];
  for (const std::string& c : recComps) {
    std::string next = RelJoin(cur, c);
    if (m_options.dryRun) {
      auto it = wouldToActual.find(next);
      if (it != wouldToActual.end()) {
        cur = it->second;
        continue;
      }
    }
    s = IndexDir(cur, &index);
    std::string_view first, second;
    bool isDir = false;
    int n = s.ok() ? index->Find(c, true, &first, &second, &isDir) : 0;
    if (n == 0 && s.ok()) {
      auto given = recodedNames.find(next);
      if (given != recodedNames.end()) {
        // Restored by this run, under its name converted.
        cur = given->second;
        continue;
      }
      n = FindConverted(index, c, true, &first, &second);
      if (n == 1) dirByConversion = true;
    }
    if (n != 1) {
      EntryFailed({.id = n == 0 ? ReportId::kRecordDirMissing : ReportId::kRecordDirAmbiguous,
                   .path = Full(next),
                   .other = std::string(first),
                   .third = std::string(second)});
      return false;
    }
    cur = RelJoin(cur, first);
  }
  prefixValid = true;
  prefixKey = dirRel;
  prefixResolved = cur;
  prefixByConversion = dirByConversion;
  *dir = cur;
  return true;
}

// What `name` of the record may have become in a restore that wrote names
// in another code page: converted from any page it reads whole in to one a
// restore writes (the one asked for, the session's, UTF-8). Only looked at
// when a name is missing as it is.
std::vector<std::string> CRestoreEngine::Impl::ConvertedForms(std::string_view name) const {
  static const CodePage::Kind kFrom[] = {CodePage::Kind::kShiftJis, CodePage::Kind::kEucJp,
                                         CodePage::Kind::kUtf8,     CodePage::Kind::kGbk,
                                         CodePage::Kind::kUhc,      CodePage::Kind::kBig5};
  std::vector<CodePage> to;
  if (m_options.recode) to.push_back(*m_options.recode);
  to.push_back(m_options.codepage);
  to.emplace_back(CodePage::Kind::kUtf8);
  std::vector<CodePage> from = {cp};
  for (CodePage::Kind k : kFrom) from.emplace_back(k);
  std::vector<std::string> forms;
  std::string out;
  for (size_t t = 0; t < to.size(); ++t) {
    if (std::any_of(to.begin(), to.begin() + t, [&](const CodePage& p) {
          return p.kind() == to[t].kind();
        })) {
      continue;
    }
    for (const CodePage& f : from) {
      if (f.kind() == to[t].kind() || f.kind() == CodePage::Kind::kSingleByte) continue;
      if (!RecodeName(name, f, to[t], &out) || out == name) continue;
      if (std::find(forms.begin(), forms.end(), out) == forms.end()) forms.push_back(out);
    }
  }
  return forms;
}

// How many names of `index` (0-2, as DirIndex::Find) stand for a converted
// form of `name`.
int CRestoreEngine::Impl::FindConverted(const DirIndex* index, std::string_view name,
                                        bool dirsOnly, std::string_view* first,
                                        std::string_view* second) const {
  int found = 0;
  for (const std::string& form : ConvertedForms(name)) {
    std::string_view a, b;
    bool isDir = false;
    const int n = index->Find(form, dirsOnly, &a, &b, &isDir);
    for (std::string_view listed : {a, b}) {
      if (n == 0 || listed.empty() || (found > 0 && listed == *first)) continue;
      if (found == 0) {
        *first = listed;
      } else if (found == 1) {
        *second = listed;
      }
      found = std::min(found + 1, 2);
    }
  }
  return found;
}

void CRestoreEngine::Impl::EntryInConvertedDir(const DirIndex* index, std::string_view oldLast) {
  std::string_view first, second;
  bool isDir = false;
  if (index->Find(oldLast, false, &first, &second, &isDir) > 0 ||
      FindConverted(index, oldLast, false, &first, &second) > 0) {
    ++counts_.alreadyRestored;
    return;
  }
  EntryFailed({.id = ReportId::kRecordDirMissing, .path = Full(dirRel)});
}

void CRestoreEngine::Impl::Restored(const std::string& dir, std::string_view fromName,
                                    std::string_view toName, bool isDir, bool knownType) {
  ++counts_.restored;
  fromRel = dir;
  AppendRel(&fromRel, fromName);
  indexes->Renamed(dir, fromRel, fromName, toName, isDir, knownType);
  if (prefixValid && PathUnder(prefixResolved, fromRel)) prefixValid = false;
  if (m_options.recode && toName != recordOld) {
    recodedNames[RelJoin(dir, recordOld)] = RelJoin(dir, toName);
  }
  AssignFull(&fromPath, fromRel);
  toRel = dir;
  AppendRel(&toRel, toName);
  AssignFull(&toPath, toRel);
  sink_.OnRestored(fromPath, toPath);
}

void CRestoreEngine::Impl::Failed(const Status& s, bool liftRefused, const std::string& fromRel,
                                  const std::string& toRel) {
  Report report{.id = ReportId::kRenameBackFailed, .path = Full(fromRel), .status = s};
  if (toRel != fromRel) report.other = Full(toRel);
  if (s.code() == EEXIST) {
    // With recode the name in the way may be one the record never spelled.
    const size_t slash = toRel.rfind('/');
    const std::string_view toLast =
        std::string_view(toRel).substr(slash == std::string::npos ? 0 : slash + 1);
    report.id = m_options.recode && toLast != recordOld ? ReportId::kConvertedNameTaken
                                                         : ReportId::kOldNameTaken;
  } else if (liftRefused) {
    report.id = ReportId::kRenameNoWrite;
  }
  EntryFailed(std::move(report));
}

// The new name is not in `dir`. Only the old name being there proves the
// entry restored (or never renamed, by a run stopped before); with neither,
// the record does not describe this tree as it is (a name removed, a record
// read with another code page than the one that wrote it), and passing the
// entry over as done would let --delete-info drop the one record of it.
void CRestoreEngine::Impl::NeitherName(const std::string& dir, DirIndex* index,
                                       std::string_view newLast, std::string_view oldLast) {
  std::string_view first, second;
  bool isDir = false;
  if (index->Find(oldLast, false, &first, &second, &isDir) > 0 ||
      FindConverted(index, oldLast, false, &first, &second) > 0) {
    ++counts_.alreadyRestored;
    return;
  }
  EntryFailed({.id = ReportId::kNeitherName,
               .path = Full(RelJoin(dir, newLast)),
               .other = std::string(oldLast)});
}

void CRestoreEngine::Impl::EntryFailed(Report report) {
  Say(RestoreSink::Kind::kFailure, std::move(report));
  ++counts_.failed;
  ++infoProblems;
}

// A dry run looks at what a rename would meet and changes nothing. Names the
// run would have given back are remembered, so that later records, which
// spell their directories with old names, still find them.
void CRestoreEngine::Impl::DryRunEntry(std::string_view newLast, std::string_view oldLast) {
  const int L = m_nLevel;
  std::string dir = dirRel;
  FileStatus from;
  std::string source(newLast);
  fromRel = RelJoin(dir, newLast);
  Status s = fs_.GetStatusBeneath(target, fromRel, &from);
  if (!s.ok() || newLast == oldLast) {
    if (s.ok()) {
      ++counts_.alreadyRestored;
      return;
    }
    if (s.code() != ENOENT && s.code() != ENOTDIR) {
      Failed(s, false, fromRel, fromRel);
      return;
    }
    if (!ResolveRecordDir(&dir)) return;
    DirIndex* index = nullptr;
    s = IndexDir(dir, &index);
    if (!s.ok()) {
      Failed(s, false, dir, dir);
      return;
    }
    if (dirByConversion) {
      EntryInConvertedDir(index, oldLast);
      return;
    }
    if (CaseRecordThere(index, newLast, oldLast)) {
      ++counts_.alreadyRestored;
      return;
    }
    std::string_view first, second;
    bool isDir = false;
    int n = index->Find(newLast, false, &first, &second, &isDir);
    if (n == 0) {
      NeitherName(dir, index, newLast, oldLast);
      return;
    }
    if (n == 1 && first == oldLast) {
      ++counts_.alreadyRestored;
      return;
    }
    if (n > 1) {
      EntryFailed({.id = ReportId::kEntryAmbiguous,
                   .path = Full(RelJoin(dir, newLast)),
                   .other = std::string(first),
                   .third = std::string(second)});
      return;
    }
    source = std::string(first);
    fromRel = RelJoin(dir, source);
    s = fs_.GetStatusBeneath(target, fromRel, &from);
    if (!s.ok()) {
      Failed(s, false, fromRel, fromRel);
      return;
    }
  }
  toRel = RelJoin(dir, oldLast);
  FileStatus to;
  s = fs_.GetStatusBeneath(target, toRel, &to);
  if (s.ok() && !(to.dev == from.dev && to.ino == from.ino)) {
    if (CaseRecordDone(EEXIST, source, oldLast)) {
      ++counts_.alreadyRestored;
      return;
    }
    Failed(Status::FromErrno("rename", Full(fromRel), EEXIST), false, fromRel, toRel);
    return;
  }
  if (!s.ok() && !s.IsNotFound()) {
    Failed(s, false, fromRel, toRel);
    return;
  }
  ++counts_.restored;
  // Reported under the names it would have: the level's path after the
  // restore, then the record's own directory names.
  std::string would = m_szDirPath[L];
  std::string cur = rel[L];
  for (const std::string& c : recComps) {
    // A directory the run would rename is shown as it would write it.
    std::string next = RelJoin(cur, c);
    auto it = wouldToActual.find(next);
    would = JoinPath(would, it != wouldToActual.end() ? Recoded(c) : c);
    cur = it != wouldToActual.end() ? it->second : next;
  }
  would = JoinPath(would, oldLast);
  AssignFull(&fromPath, fromRel);
  sink_.OnRestored(fromPath, would);
  if (from.is_dir) {
    // Later records spell the directory as this one did.
    wouldToActual[RelJoin(dir, recordOld)] = fromRel;
    actualToWould[fromRel] = std::string(oldLast);
  }
}

std::string_view CRestoreEngine::Impl::OldNameToWrite(std::string_view oldLast) {
  if (!m_options.recode) return oldLast;
  const CodePage& from = cp;
  if (RecodeName(oldLast, from, *m_options.recode, &recodedOld)) return recodedOld;
  ++counts_.notRecoded;
  Say(RestoreSink::Kind::kWarning, {.id = ReportId::kOldNameNotConverted,
                                    .path = Full(infoRel),
                                    .other = std::string(oldLast),
                                    .third = from.Name()});
  return oldLast;
}

std::string CRestoreEngine::Impl::Recoded(const std::string& name) const {
  std::string out;
  if (m_options.recode && RecodeName(name, cp, *m_options.recode, &out)) {
    return out;
  }
  return name;
}

// --- The walk ---------------------------------------------------------------

int CRestoreEngine::Impl::WalkStep() {
  if (below) return CountBelowStep();
  const TreeWalker::Event event = walker->Step();
  if (event != TreeWalker::Event::kEntry) {
    const int L = walker->depth();
    const Status& s = walker->status();
    if (!walker->listed()) {
      if (unseen[L]) {
        // Said already when its record was looked for.
      } else if (L > 0 && oneFileRecord && CannotLookInto(s)) {
        Say(RestoreSink::Kind::kWarning,
            {.id = ReportId::kUnlistedHarmless, .path = m_szDirPath[L], .status = s});
        ++counts_.harmlessSkips;
      } else {
        // Counts as empty; what lies below is not restored, so it is said.
        Say(RestoreSink::Kind::kWarning,
            {.id = ReportId::kUnlistedPassedOver, .path = m_szDirPath[L], .status = s});
        ++counts_.warnings;
      }
    } else if (!s.ok()) {
      Say(RestoreSink::Kind::kWarning,
          {.id = ReportId::kListingBrokeOff, .path = m_szDirPath[L], .status = s});
      ++counts_.warnings;
    }
    if (event == TreeWalker::Event::kEnd) {
      // A record for the whole tree leaves none below to speak of.
      if (!m_options.m_bSubdirs && !halted && !finished && !oneFileRecord) {
        below = std::make_unique<TreeWalker>(fs_, target);
        return 1;
      }
      Finished();
      return 0;
    }
    m_nLevel = L - 1;
    return 1;
  }
  const int L = walker->depth();
  const FindData& fd = walker->entry();
  ++counts_.walked;
  if (!fd.is_dir || !m_options.m_bSubdirs) return 1;
  if (walker->Enter() == TreeWalker::EnterResult::kTooDeep) {
    // A replacement goes no deeper than the restore, so below lies a record
    // only when the restore was given another target than the replacement.
    const std::string deep = JoinPath(m_szDirPath[L], fd.name);
    if (oneFileRecord || !RecordBelow(walker->entryRel())) {
      Say(RestoreSink::Kind::kWarning,
          {.id = ReportId::kTooDeepNoRecord, .path = deep, .number = kLevels});
      ++counts_.harmlessSkips;
    } else {
      Say(RestoreSink::Kind::kWarning,
          {.id = ReportId::kTooDeepNotRestored, .path = deep, .number = kLevels});
      ++counts_.warnings;
    }
    return 1;
  }
  rel[L + 1] = walker->entryRel();
  std::string_view shown = fd.name;
  if (m_options.dryRun) {
    auto it = actualToWould.find(rel[L + 1]);
    if (it != actualToWould.end()) shown = it->second;
  }
  m_szDirPath[L + 1] = JoinPath(m_szDirPath[L], shown);
  m_nLevel = L + 1;
  // The record is restored before the directory's listing is opened, by the
  // walk's next step: the listing then sees the names given back.
  LoadLevelInfo();
  m_nStep = 1;
  return 1;
}

// A run that read no record at all did nothing, and says so: most often the
// directory was not the one replaced, or the records lie below and -r was
// not given. A run that did restore the target's record says nothing here:
// the records it left below are in the counts, for the summary.
void CRestoreEngine::Impl::Finished() {
  if (finished) return;
  finished = true;
  counts_.recordsBelow = recordsBelow;
  if (counts_.infoFilesRead > 0 || counts_.failed > 0 || halted) return;
  counts_.nothingFound = true;
  Say(RestoreSink::Kind::kFailure,
      {.id = counts_.recordsBelow > 0 ? ReportId::kRecordsBelow : ReportId::kNoRecord,
       .path = m_szDirPath[0],
       .number = counts_.recordsBelow});
}

int CRestoreEngine::Impl::CountBelowStep() {
  switch (below->Step()) {
    case TreeWalker::Event::kEntry:
      if (below->entry().is_dir) {
        (void)below->Enter();
      } else if (below->depth() > 0 && IsRecordName(below->entry().name)) {
        ++recordsBelow;
      }
      return 1;
    case TreeWalker::Event::kLeft:
      return 1;
    case TreeWalker::Event::kEnd:
      break;
  }
  below.reset();
  Finished();
  return 0;
}

void CRestoreEngine::Impl::Say(RestoreSink::Kind kind, Report report) {
  sink_.OnReport(kind, report);
}

}  // namespace rnmap
