// The restore run: loading each directory's info file, carrying out its
// entries one per step as the entry resolver decides them, and the
// depth-first walk that finds the next directory.
#include "restore/restore_engine.h"

#include <cerrno>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "naming/names.h"
#include "platform/overlay_file_system.h"
#include "record/record.h"
#include "restore/dir_index.h"
#include "restore/entry_resolver.h"
#include "restore/mode_journal.h"
#include "restore/record_loading.h"
#include "walk/tree_walker.h"

namespace rnmap {
namespace {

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
  // Full path of each level's directory as reported.
  std::string m_szDirPath[kWalkLevels];
  // Each level's directory beneath the target, as the run sees it ("" is
  // the target itself).
  std::string rel[kWalkLevels];

  // The info file whose entries are being restored.
  bool infoPending = false;  // read, and not every entry handled yet
  FileStatus infoId;         // the file that was read, for --delete-info
  // The directories the current record's renames were made in (below the
  // target): on the medium before the record goes.
  std::set<std::string> renamedIn;
  CodePage cp;               // what its names are read with
  // The target's record names paths below it: the tree was replaced with
  // one record for all of it, so no directory below holds another.
  bool oneFileRecord = false;
  bool halted = false;        // a replacement is running: nothing more is done
  bool unseen[kWalkLevels] = {};  // the level's directory could not be looked into
  // Write permission lent for a rename, and its journal.
  ModeJournal journal{fs_, [this](const Report& r) {
                        Say(RestoreSink::Kind::kWarning, r);
                        ++counts_.warnings;
                      }};
  std::string infoRel;         // where it was found, beneath the target
  InfoParseReport parsed;      // what its reading met
  // Finding the code page its names are read with, while it goes on.
  std::unique_ptr<CodePageDetector> detector;
  bool pageMatters = false;  // the record's page was detected: it finds the entries
  uint64_t infoProblems = 0;   // entries or lines not restored: the file is kept

  // The tree as the run sees it: the disk, or in a dry run an overlay that
  // holds the renames the run would have made, so that each line is
  // resolved against the tree the lines before it left.
  std::unique_ptr<OverlayFileSystem> overlay;
  FileSystem* view = &fs_;
  // Where each line's names are, and what is to be done with them.
  std::unique_ptr<EntryResolver> resolver;

  // Scratch paths, kept to spare the allocations of a million entries.
  std::string fromRel, toRel, fromPath, toPath;

  std::string Full(std::string_view relPath) const {
    return relPath.empty() ? target : JoinPath(target, relPath);
  }
  static void AssignRel(std::string* out, std::string_view dir, std::string_view name) {
    out->assign(dir);
    if (!out->empty()) out->push_back('/');
    out->append(name);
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
  void RecordLoaded();
  void RecordNotRead(const Status& s);
  bool RecordBelow(const std::string& dirRel);
  void FinishInfoFile();
  void RestoreEntry(std::string_view oldName, std::string_view newName);
  // Carries out what the resolver decided for the line.
  void Apply(const EntryDecision* d);
  Status RenameIn(const std::string& dir, const std::string& fromRel, const std::string& toRel,
                  bool* liftRefused);
  void Restored();
  template <typename Op>
  Status WithWritableDir(const std::string& dirRel, bool* liftRefused, Op op) {
    return journal.WithWritableDir(dirRel, liftRefused, op);
  }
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
    if (resolver) resolver->ForgetCaches();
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
  d.walker.reset();
  d.resolver.reset();
  d.infoPending = false;
  d.halted = false;
  d.finished = false;
  d.oneFileRecord = false;
  d.target = targetDir;
  // A dry run is the run over a view that keeps its renames in memory; it
  // deletes no record and grants no mode, which the view would refuse.
  d.overlay.reset();
  d.view = &d.fs_;
  if (options.dryRun) {
    d.overlay = std::make_unique<OverlayFileSystem>(d.fs_, targetDir);
    d.view = d.overlay.get();
  }
  d.resolver = std::make_unique<EntryResolver>(*d.view, targetDir, options.recode, options.codepage);
  d.m_szDirPath[0] = targetDir;
  d.rel[0].clear();
  d.m_nLevel = 0;
  d.walker = std::make_unique<TreeWalker>(*d.view, targetDir);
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
  d.detector.reset();
  d.ForgetCaches();
  d.fs_.LetGo();
}

// --- Loading ----------------------------------------------------------------

void CRestoreEngine::Impl::LoadLevelInfo() {
  const int L = m_nLevel;
  m_list.RemoveAllEntries();
  m_posNext = kNoPos;
  detector.reset();
  infoPending = false;
  unseen[L] = false;
  infoProblems = 0;

  FoundRecord found;
  std::unique_ptr<DirHandle> listing;
  Status s = ReadDirRecord(*view, target, rel[L], &found, &listing);
  infoRel = std::move(found.infoRel);
  infoId = found.identity;
  if (found.none) {
    // Nothing is restored here before the walk lists the directory: it
    // reads the listing the record was looked for in.
    walker->UseListing(std::move(listing));
    return;
  }
  if (!found.second.empty()) {
    const size_t slash = infoRel.rfind('/');
    Say(RestoreSink::Kind::kFailure,
        report::RecordTwoCandidates{
            .directory = Full(rel[L]),
            .first = infoRel.substr(slash == std::string::npos ? 0 : slash + 1),
            .second = found.second});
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
  parsed = m_list.AdoptInfoLines(std::move(found.data));
  if (L == 0) oneFileRecord = HoldsPaths(m_list);
  cp = m_options.codepage;
  pageMatters = m_options.detect && CodePageMatters(m_list);
  if (pageMatters) {
    // With --recode the old names are converted: of pages that find as
    // many names, one they are valid in. The detection may list much of
    // the tree: it goes a piece per step, so that a stop is heard.
    detector = std::make_unique<CodePageDetector>(
        *view, target, rel[L], m_list,
        m_options.recode ? PageOfOldNames(m_list, m_options.codepage) : m_options.codepage);
    return;
  }
  if (m_options.detect && m_options.recode) cp = PageOfOldNames(m_list, m_options.codepage);
  RecordLoaded();
}

// The record is read and its code page known: its lines can be carried out.
void CRestoreEngine::Impl::RecordLoaded() {
  const std::string infoPath = Full(infoRel);
  const InfoParseReport& r = parsed;
  ++counts_.codepages[cp.Name()];
  // The page the old names are in, for the advice on readable names: where
  // the page did not matter to find the entries (new names all ASCII), the
  // old names' own.
  ++counts_.oldNamePages[m_options.detect && !pageMatters && !m_options.recode
                             ? PageOfOldNames(m_list, m_options.codepage).Name()
                             : cp.Name()];
  // Where the record lies now: a dry run names it as the run would find
  // it, under the names given back above it.
  std::string realRel = infoRel;
  if (overlay != nullptr) overlay->RealPath(infoRel, &realRel).ok();
  sink_.OnRecordRead(Full(realRel), cp);
  resolver->StartRecord(rel[m_nLevel], infoRel, cp);
  for (size_t line : r.bad_lines) {
    Say(RestoreSink::Kind::kWarning, report::RecordLineNoTab{.record = infoPath, .line = line});
    ++counts_.warnings;
    ++infoProblems;
  }
  if (r.trailing_text) {
    Say(RestoreSink::Kind::kWarning, report::RecordTrailingText{.record = infoPath});
    ++counts_.warnings;
    ++infoProblems;
  }
  if (r.empty_lines > 0) {
    Say(RestoreSink::Kind::kWarning,
        report::RecordEmptyLines{.record = infoPath, .count = r.empty_lines});
    ++counts_.warnings;
  }
  m_posNext = m_list.GetHeadPosition();
  infoPending = true;
  renamedIn.clear();
}

// The record of the level's directory is there (or cannot be looked for)
// but was not read: nothing of it is restored, and it is left as it is.
void CRestoreEngine::Impl::RecordNotRead(const Status& s) {
  const int L = m_nLevel;
  const std::string record = Full(infoRel);
  Report why = report::RecordNotRegular{.record = record};
  switch (s.code()) {
    case EWOULDBLOCK:
      // A replacement holds its records until it ends: restoring beside it
      // would take back names while it gives new ones.
      if (L == 0) {
        halted = true;
        Say(RestoreSink::Kind::kFailure, report::ReplacementRunningTop{.directory = Full(rel[L])});
        ++counts_.failed;
        ++counts_.recordsRefused;
        return;
      }
      why = report::RecordHeldByReplacement{.record = record, .held_at = Full(rel[L])};
      break;
    case ENODEV:
      why = report::RecordNotRegular{.record = record};
      break;
    case ELOOP:
      why = report::RecordIsLink{.record = record};
      break;
    case EISDIR:
      why = report::RecordIsDirectory{.record = record};
      break;
    case EFBIG:
      why = report::RecordTooLarge{.record = record};
      break;
    default:
      if (L > 0 && oneFileRecord && CannotLookInto(s)) {
        // The tree's record is the target's, for all of it: none can be here.
        Say(RestoreSink::Kind::kWarning,
            report::UnseenRecordedAtTop{.directory = Full(rel[L]), .status = s});
        ++counts_.harmlessSkips;
        unseen[L] = true;
        return;
      }
      Say(RestoreSink::Kind::kFailure, report::RecordNotRead{.record = record, .status = s});
      ++counts_.failed;
      return;
  }
  Say(RestoreSink::Kind::kFailure, std::move(why));
  ++counts_.failed;
  ++counts_.recordsRefused;
}

// Whether a record may lie in `dirRel` or anywhere below it; true also when
// a directory on the way cannot be looked into, or lies deeper than a walk
// reaches.
bool CRestoreEngine::Impl::RecordBelow(const std::string& dirRel) {
  TreeWalker w(*view, target);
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
        report::RecordKept{.record = infoPath, .lines_left = infoProblems});
    return;
  }
  if (m_options.dryRun) {
    ++counts_.infoFilesDeleted;
    return;
  }
  // The renames reach the medium before the record that could undo them
  // goes: a power cut in between must not leave replaced names without it.
  for (const std::string& dir : renamedIn) {
    Status ss = fs_.SyncDirBeneath(target, dir);
    if (!ss.ok()) {
      Say(RestoreSink::Kind::kFailure,
          report::RecordDeleteFailed{.record = infoPath, .status = ss});
      ++counts_.failed;
      return;
    }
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
  Report report = report::RecordDeleteFailed{.record = infoPath, .status = s};
  if (liftRefused) {
    report = report::RecordDeleteNoWrite{.record = infoPath, .status = s};
  } else if (s.code() == ESTALE) {
    report = report::RecordDeleteChanged{.record = infoPath};
  } else if (s.code() == EWOULDBLOCK) {
    report = report::RecordDeleteHeld{.record = infoPath, .held_at = Full(rel[m_nLevel])};
  }
  Say(RestoreSink::Kind::kFailure, std::move(report));
  ++counts_.failed;
}

// --- Restoring one entry ----------------------------------------------------

int CRestoreEngine::Impl::RestoreStep() {
  if (detector) {
    if (detector->Step()) return 1;
    cp = detector->result();
    detector.reset();
    RecordLoaded();
    return 1;
  }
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

void CRestoreEngine::Impl::RestoreEntry(std::string_view oldName, std::string_view newName) {
  const EntryDecision* d = &resolver->Resolve(oldName, newName);
  if (resolver->notConverted()) {
    ++counts_.notRecoded;
    Say(RestoreSink::Kind::kWarning,
        report::OldNameNotConverted{.record = Full(infoRel),
                                    .old_name = std::string(resolver->recordOld()),
                                    .page = cp.Name()});
  }
  Apply(d);
}

void CRestoreEngine::Impl::Apply(const EntryDecision* d) {
  // A rename the resolver guessed from the record's spelling may meet
  // nothing; the resolver then looks the name up and decides again, once.
  while (d->kind == EntryDecision::Kind::kRename) {
    AssignRel(&fromRel, d->dir, d->from);
    AssignRel(&toRel, d->dir, d->to);
    bool liftRefused = false;
    Status s = RenameIn(d->dir, fromRel, toRel, &liftRefused);
    if (s.ok()) {
      resolver->Applied();
      if (m_options.m_bDeleteInfo) renamedIn.insert(d->dir);
      Restored();
      return;
    }
    d = &resolver->AfterRename(s, liftRefused);
  }
  if (d->kind == EntryDecision::Kind::kDone) {
    ++counts_.alreadyRestored;
    return;
  }
  // Not restored: reported, counted, and its record kept.
  Say(d->reportKind, d->report);
  ++(d->reportKind == RestoreSink::Kind::kFailure ? counts_.failed : counts_.warnings);
  ++infoProblems;
}

// The one write of an entry. The run lends the directory write permission
// when it lacks it; a dry run renames in its view, which needs none.
Status CRestoreEngine::Impl::RenameIn(const std::string& dir, const std::string& fromRel,
                                      const std::string& toRel, bool* liftRefused) {
  *liftRefused = false;
  if (m_options.dryRun) return view->RenameBeneath(target, fromRel, toRel);
  return WithWritableDir(dir, liftRefused,
                         [&] { return fs_.RenameBeneath(target, fromRel, toRel); });
}

void CRestoreEngine::Impl::Restored() {
  ++counts_.restored;
  AssignFull(&fromPath, fromRel);
  AssignFull(&toPath, toRel);
  sink_.OnRestored(fromPath, toPath);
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
            report::UnlistedHarmless{.directory = m_szDirPath[L], .status = s});
        ++counts_.harmlessSkips;
      } else {
        // Counts as empty; what lies below is not restored, so it is said.
        Say(RestoreSink::Kind::kWarning,
            report::UnlistedPassedOver{.directory = m_szDirPath[L], .status = s});
        ++counts_.warnings;
      }
    } else if (!s.ok()) {
      Say(RestoreSink::Kind::kWarning,
          report::ListingBrokeOff{.directory = m_szDirPath[L], .status = s});
      ++counts_.warnings;
    }
    if (event == TreeWalker::Event::kEnd) {
      // A record for the whole tree leaves none below to speak of.
      if (!m_options.m_bSubdirs && !halted && !finished && !oneFileRecord) {
        below = std::make_unique<TreeWalker>(*view, target);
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
          report::TooDeepNoRecord{.directory = deep, .levels = kWalkLevels});
      ++counts_.harmlessSkips;
    } else {
      Say(RestoreSink::Kind::kWarning,
          report::TooDeepNotRestored{.directory = deep, .levels = kWalkLevels});
      ++counts_.warnings;
    }
    return 1;
  }
  rel[L + 1] = walker->entryRel();
  m_szDirPath[L + 1] = JoinPath(m_szDirPath[L], fd.name);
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
  if (counts_.recordsBelow > 0) {
    Say(RestoreSink::Kind::kFailure,
        report::RecordsBelow{.directory = m_szDirPath[0], .count = counts_.recordsBelow});
  } else {
    Say(RestoreSink::Kind::kFailure, report::NoRecord{.directory = m_szDirPath[0]});
  }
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
    case TreeWalker::Event::kRead:  // listings are not asked for whole
    case TreeWalker::Event::kListed:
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
