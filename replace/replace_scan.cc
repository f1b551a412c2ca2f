// The replacement engine's search: the walk of the target that lists each
// directory whole, judges its names in their stable order, numbers the new
// ones and builds the rename plan, one directory entry per step.
#include "replace/replace_engine_impl.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "record/record.h"
#include "record/record_name.h"

namespace rnmap {

using namespace replace_internal;

// ---------------------------------------------------------------------------
// The scan

void CReplaceEngine::BeginScan(const std::string& targetDir, const ReplaceOptions& options) {
  // A run before this one is closed without being judged again.
  EndExecute();
  Impl& s = *impl_;
  m_list.RemoveAllEntries();
  m_options = options;
  m_posNext = kNoPos;
  counts_ = Counts{};
  stopped_on_error_ = false;
  s.m_nCounter = options.m_nFirstNumber;
  s.m_nLevel = 0;
  for (int i = 0; i < kWalkLevels; ++i) {
    s.m_bFirstDone[i] = 0;
    s.m_nDirCounter[i] = options.m_nFirstNumber;
    s.m_szDirPath[i].clear();
    s.m_szRelDir[i].clear();
    s.m_szNewDirName[i].clear();
    s.m_szCaseDirName[i].clear();
    s.m_bUnrecordable[i] = 0;
  }
  // Taken as given: cutting it could name another directory that exists.
  s.m_szDirPath[0] = targetDir;
  // Held anew before the last hold goes, so a search started again keeps
  // the directory it began in. One that cannot be held is reached by its
  // path, and every call says why it fails.
  std::unique_ptr<BaseHold> hold;
  if (!fs_.HoldBase(targetDir, &hold).ok()) hold.reset();
  s.baseHold = std::move(hold);
  s.relStart = targetDir.size() + (!targetDir.empty() && targetDir.back() == '/' ? 0 : 1);
  // Beneath the target and through no link: a directory that turned into a
  // link since its parent was listed is not followed.
  if (s.walker == nullptr || s.walker->base() != targetDir) {
    s.walker = std::make_unique<TreeWalker>(fs_, targetDir, kWalkLevels);
    s.walker->ListWhole(&s.listings);
  }
  s.walker->Start();
  BeginLevel(0);
  s.scanDone = false;
  s.scanEnded = false;
  s.blocked = false;
  s.recordBelow.clear();
  s.recordsBelow = 0;
  // Until a name is not valid in it, only the page begun with is tried.
  s.pages = options.detect ? std::make_unique<PageFinder>(options.codepage, true) : nullptr;
  s.muted = false;
  s.noPage = false;
}

int CReplaceEngine::ScanStep() {
  Impl& s = *impl_;
  if (s.scanDone) return 0;
  try {
    int more = ScanOne();
    if (!more) more = EndOfWalk();
    if (!more) s.scanDone = true;
    return more;
  } catch (const std::exception& e) {
    // The plan keeps what was made so far, as after an abort.
    ++counts_.failed;
    Say(ReplaceSink::Kind::kFailure,
        report::SearchStopped{.directory = s.m_szDirPath[s.m_nLevel], .what = e.what()});
    s.scanDone = true;
    return 0;
  }
}

void CReplaceEngine::AddPlanned(int flags, std::string_view oldPath, std::string_view newPath) {
  Impl& s = *impl_;
  const int L = s.m_nLevel;
  // Only the four kinds that write a line mark the directory's first line:
  // the execution opens that directory's info file on it.
  if ((flags & (RF_RENAME | RF_CASE_RECORD)) && !(flags & RF_LEAVE_DIR) && !s.m_bFirstDone[L]) {
    flags |= RF_FIRST_IN_DIR;
    s.m_bFirstDone[L] = 1;
  }
  m_list.AddEntry(flags, s.m_szRelDir[L], oldPath, newPath);
  if (flags & RF_RENAME) {
    ++counts_.previewLines;
    if (!s.muted) sink_.OnPreview(oldPath, newPath);
  }
}

bool CReplaceEngine::ForceNewName(std::string* newPath, std::string_view name,
                                  std::string_view oldPath, bool keepExtension) {
  Impl& s = *impl_;
  // As if the name were at fault with a sound extension: the same number and
  // counters a name at fault would use, the extension kept.
  PathParts p = SplitPath(name, m_options.codepage);
  do {
    int number = TakeNumber();
    if (number == 0) return false;
    s.newName = MakePath({}, {}, MakeNewBaseName(number), keepExtension ? p.ext : std::string());
  } while (NameTaken(s.newName));
  newPath->assign(DirPart(name, oldPath));
  newPath->append(s.newName);
  return true;
}

// A new name must be one of its own in its directory on a medium that ignores
// case too: never equal, ASCII letters folded, to a name listed there (nor to
// a new name given there, which its number already rules out).
bool CReplaceEngine::NameTaken(std::string_view newName) {
  Impl& s = *impl_;
  return s.m_listing[s.m_nLevel].ContainsFolded(newName);
}

// The number of the next new name in the directory being listed: the
// counter's (run-wide, or the directory's own with a reset), both counters
// moving on; past the last number, the lowest number no name in the
// directory uses, existing or planned. 0 when none is left there.
int CReplaceEngine::TakeNumber() {
  Impl& s = *impl_;
  const int L = s.m_nLevel;
  int& counter = s.m_nCounter;
  int& dirCounter = s.m_nDirCounter[L];
  const int number = m_options.m_bResetCounter ? dirCounter : counter;
  // Past the last number the counters stay where they are.
  if (counter <= kMaxNewNumber) ++counter;
  if (dirCounter <= kMaxNewNumber) ++dirCounter;
  if (number <= kMaxNewNumber && !s.m_bFreeKnown[L]) {
    s.m_given[L].push_back(number);
    return number;
  }
  if (!s.m_bFreeKnown[L]) {
    FreeNumbers& free = s.m_free[L];
    free.Clear();
    s.m_listing[L].ForEachName([&free](std::string_view n) { free.Use(NumberOfNewName(n)); });
    for (int given : s.m_given[L]) free.Use(given);
    s.m_bFreeKnown[L] = 1;
  }
  return s.m_free[L].TakeLowest();
}

void CReplaceEngine::SayNoNumberLeft(std::string_view name, std::string_view oldPath) {
  Impl& s = *impl_;
  s.m_keptNames[s.m_nLevel].FindOrInsert(name);
  ++counts_.notHandled;
  Say(ReplaceSink::Kind::kWarning, report::NoNumberLeft{.entry = std::string(oldPath)});
}

// The name tests look at the last component alone: handing them the name
// spares a walk over the whole directory part for every entry. The full path
// is then the directory part, unchanged, and the name they made. 1: a new
// name made; 0: the name needs none; -1: it needs one and no number is left
// in its directory.
int CReplaceEngine::NewNameOf(std::string* newPath, std::string_view name,
                              std::string_view oldPath) {
  Impl& s = *impl_;
  bool keepExtension = false;
  if (!NeedsNewName(name, m_options.codepage, m_options.m_nMode, &keepExtension)) return 0;
  // A number whose name is taken is passed over, both counters moving on as
  // they do for a name given, and the next one tried: the preview then
  // shows exactly what the run does.
  do {
    int number = TakeNumber();
    if (number == 0) return -1;
    MakeNumberedName(&s.newName, name, m_options.codepage, number, keepExtension);
  } while (NameTaken(s.newName));
  newPath->assign(DirPart(name, oldPath));
  newPath->append(s.newName);
  return 1;
}

bool CReplaceEngine::UpperNameOf(std::string* upperPath, std::string_view name,
                                 std::string_view oldPath) {
  Impl& s = *impl_;
  if (!MakeUpperName(&s.newName, name, m_options.codepage)) return false;
  upperPath->assign(DirPart(name, oldPath));
  upperPath->append(s.newName);
  return true;
}

// Decides what becomes of one name found at the current level: 1 replaced
// (*newPath set), 2 case record (*newPath set to the upper-case path, which
// may equal the old one), 0 left as it is. A name that stays joins the
// directory's kept names.
int CReplaceEngine::Judge(std::string_view name, std::string_view oldPath, std::string* newPath) {
  Impl& s = *impl_;
  const int L = s.m_nLevel;
  const int made = NewNameOf(newPath, name, oldPath);
  if (made > 0) return 1;
  if (made < 0) {
    SayNoNumberLeft(name, oldPath);
    return 0;
  }
  // Two names that differ only in letter case would be one name on a medium
  // that ignores case: the later one is replaced so that both survive.
  if (s.m_keptNames[L].FindOrInsert(name)) {
    if (!ForceNewName(newPath, name, oldPath)) {
      SayNoNumberLeft(name, oldPath);
      return 0;
    }
    Say(ReplaceSink::Kind::kWarning,
        report::NameClashReplaced{.entry = std::string(oldPath), .with = ClashOf(name, false)});
    return 1;
  }
  if (!m_options.m_bKeepFullName) return 0;
  if (UpperNameOf(newPath, name, oldPath)) return 2;
  // Already upper case, but a system that shows a medium in lower case would
  // give it back as such: recorded with two equal columns.
  if (HasAsciiLetter(name)) {
    newPath->assign(oldPath);
    return 2;
  }
  return 0;
}

// What a name that would be one with a name already kept on a medium that
// ignores case clashes with. The record's own name is said as such: a
// directory "___RNMAP.INF" is not a letter-case twin of anything.
ClashWith CReplaceEngine::ClashOf(std::string_view name, bool isDir) const {
  if (name == kInfoFileName) return isDir ? kClashRecordNameDir : kClashRecordName;
  if (FoldEqual(name, kInfoFileName)) return kClashRecordNameCase;
  return kClashEarlierName;
}

// What Judge would decide, without using a number or touching the kept names;
// for names that must be left alone.
bool CReplaceEngine::WouldChange(std::string_view name, std::string_view oldPath) {
  Impl& s = *impl_;
  bool keepExtension = false;
  if (NeedsNewName(name, m_options.codepage, m_options.m_nMode, &keepExtension)) return true;
  return m_options.m_bKeepFullName &&
         (UpperNameOf(&s.upperPath, name, oldPath) || HasAsciiLetter(name));
}

// Whether a subdirectory a run without subdirectories passes over leaves
// work undone: its own name would be replaced, or it holds anything (whose
// names are not looked at).
bool CReplaceEngine::SubdirLeftOut(std::string_view name, const std::string& path) {
  Impl& s = *impl_;
  if (WouldChange(name, path)) return true;
  bool any = false;
  return !AnyEntry(fs_, s.m_szDirPath[0], std::string(Rel(path)), &any).ok() || any;
}

// A directory at level L is about to be listed: nothing of it is known yet.
void CReplaceEngine::BeginLevel(int L) {
  Impl& s = *impl_;
  s.m_keptNames[L].Clear();
  s.m_given[L].clear();
  s.m_bFreeKnown[L] = 0;
  // The info file is created in this directory or may be: a name that
  // differs from it only in case is taken as a clash.
  s.m_keptNames[L].FindOrInsert(kInfoFileName);
}

int CReplaceEngine::ScanOne() {
  Impl& s = *impl_;
  const int L = s.m_nLevel;

  // 1. The next entry of level L. The whole listing is read first, one entry
  // per step, so that the names can be handled in their stable order and
  // no new name given can equal one found later.
  TreeWalker::Event event = s.walker->Step();
  if (event == TreeWalker::Event::kRead) {
    const FindData& fd = s.walker->entry();
    if (s.pages && !s.pages->Add(fd.name, s.m_szDirPath[L]) && !s.muted) {
      // Not the page the search began with: the walk starts over,
      // silent, to see every name under every page.
      const std::string target = s.m_szDirPath[0];
      BeginScan(target, m_options);
      s.pages = std::make_unique<PageFinder>(m_options.codepage);
      s.muted = true;
    }
    return 1;
  }
  if (event == TreeWalker::Event::kListed) {
    if (!s.walker->listed()) {
      const Status& st = s.walker->status();
      ++counts_.notHandled;
      Say(ReplaceSink::Kind::kWarning,
          report::ScanCannotList{.directory = s.m_szDirPath[L], .status = st});
    } else if (const Status& err = s.walker->status(); !err.ok()) {
      ++counts_.notHandled;
      Say(ReplaceSink::Kind::kWarning,
          report::ScanListingBrokeOff{.directory = s.m_szDirPath[L], .status = err});
    }
    s.m_listing[L].Sort();
    event = s.walker->Step();
  }
  if (event != TreeWalker::Event::kEntry) return EndOfLevel();
  const FindData& fd = s.walker->entry();
  const std::string& name = fd.name;
  ++counts_.scanned;

  // 2. A file, or a link (never followed: it is an entry like a file).
  if (!fd.is_dir) {
    // An earlier run's record is neither replaced nor recorded: the restore
    // must find it under this name. The top one is in the way of the record
    // this run creates (CheckRecordPlaces).
    if (name == kInfoFileName && L == 0) return 1;
    JoinInto(&s.path, s.m_szDirPath[L], name);
    if (RecordInTheWay(name, s.path, false)) return 1;
    if (LeaveAlone(name, s.path)) return 1;
    int what = Judge(name, s.path, &s.newPath);
    if (what == 1) {
      AddPlanned(RF_RENAME | RF_FILE, s.path, s.newPath);
    } else if (what == 2) {
      AddPlanned(RF_CASE_RECORD | RF_FILE, s.path, s.newPath);
    }
    return 1;
  }

  // 3. A directory.
  JoinInto(&s.path, s.m_szDirPath[L], name);
  if (!m_options.m_bSubdirs) {
    if (SubdirLeftOut(name, s.path)) ++counts_.subdirsNotProcessed;
    if (s.m_keptNames[L].FindOrInsert(name)) {
      Say(ReplaceSink::Kind::kWarning,
          report::NameClashNotEntered{.directory = s.path, .with = ClashOf(name, true)});
    }
    return 1;
  }
  if (RecordInTheWay(name, s.path, true)) return 1;
  if (s.walker->Enter() == TreeWalker::EnterResult::kTooDeep) {
    s.m_keptNames[L].FindOrInsert(name);
    ++counts_.notHandled;
    Say(ReplaceSink::Kind::kWarning,
        report::ScanTooDeep{.directory = s.path, .level = static_cast<uint64_t>(L + 1)});
    return 1;
  }
  s.m_szDirPath[L + 1] = s.path;
  s.m_szRelDir[L + 1] = s.m_szRelDir[L];
  if (!s.m_szRelDir[L].empty()) s.m_szRelDir[L + 1].push_back('\\');
  s.m_szRelDir[L + 1].append(name);
  s.m_szNewDirName[L].clear();
  s.m_szCaseDirName[L].clear();

  std::string_view finalName = name;
  bool unrecordable = RecordCannotHold(name, m_options.codepage);
  if (unrecordable || s.m_bUnrecordable[L]) {
    LeaveAlone(name, s.path);
    m_list.AddEntry(RF_ENTER_DIR, s.m_szRelDir[L], s.path, {});
  } else {
    int what = 0;
    if (m_options.m_bDirNoExtension && name.find('.') != std::string_view::npos) {
      if (ForceNewName(&s.newPath, name, s.path, false)) {
        what = 1;
      } else {
        SayNoNumberLeft(name, s.path);
      }
    } else {
      what = Judge(name, s.path, &s.newPath);
    }
    if (what == 1) {
      s.m_szNewDirName[L] = s.newPath;
      AddPlanned(RF_RENAME | RF_ENTER_DIR, s.path, s.newPath);
      finalName = LastComponent(s.m_szNewDirName[L]);
    } else if (what == 2) {
      s.m_szCaseDirName[L] = s.newPath;
      AddPlanned(RF_CASE_RECORD | RF_ENTER_DIR, s.path, s.newPath);
    } else {
      m_list.AddEntry(RF_ENTER_DIR, s.m_szRelDir[L], s.path, {});
    }
  }
  if (m_options.m_nMode == MODE_ISO9660) {
    if (finalName.find('.') != std::string_view::npos) {
      Say(ReplaceSink::Kind::kWarning,
          report::IsoDirDot{.directory = s.path, .kept_name = std::string(finalName)});
    }
    if (L + 1 == kIsoTooDeepLevel) {
      Say(ReplaceSink::Kind::kWarning,
          report::IsoTooDeep{.directory = s.path, .level = static_cast<uint64_t>(L + 1)});
    }
  }
  // Below a name a one-file record cannot hold, no line can name anything.
  s.m_bUnrecordable[L + 1] = s.m_bUnrecordable[L] ||
                             ((unrecordable || BreaksRecordedDirectory(name, m_options.codepage)) &&
                              !m_options.m_bPerDirInfo);

  // Descend: the walk lists it at the next step.
  s.m_nLevel = L + 1;
  BeginLevel(L + 1);
  s.m_nDirCounter[L + 1] = m_options.m_nFirstNumber;
  s.m_bFirstDone[L + 1] = 0;
  return 1;
}

// With subdirectories, anything the restore would take for a record, below
// the target or at its top in another form of the name, is in the way of
// the replacement as the top record is: this run's numbering would give its
// new names to other objects, and a restore of it would then give those
// objects its old names. True when `name` is such a name: noted for the
// search's end, not entered, not replaced.
bool CReplaceEngine::RecordInTheWay(std::string_view name, std::string_view path, bool isDir) {
  Impl& s = *impl_;
  if (!m_options.m_bSubdirs || !IsRecordName(name)) return false;
  s.m_keptNames[s.m_nLevel].FindOrInsert(name);
  if (s.recordsBelow++ == 0) {
    s.recordBelow.assign(path);
    s.recordBelowIsDir = isDir;
  }
  return true;
}

// Names that cannot be recorded are left as they are and reported; no number
// is used for them. True when `name` is such a name (it then joins the kept
// names).
bool CReplaceEngine::LeaveAlone(std::string_view name, std::string_view oldPath) {
  Impl& s = *impl_;
  const int L = s.m_nLevel;
  if (RecordCannotHold(name, m_options.codepage)) {
    s.m_keptNames[L].FindOrInsert(name);
    ++counts_.notHandled;
    Say(ReplaceSink::Kind::kWarning, report::NameUnrecordable{.entry = std::string(oldPath)});
    return true;
  }
  if (s.m_bUnrecordable[L]) {
    bool clash = s.m_keptNames[L].FindOrInsert(name);
    if (clash || WouldChange(name, oldPath)) {
      ++counts_.notHandled;
      Say(ReplaceSink::Kind::kWarning, report::BelowUnrecordable{.entry = std::string(oldPath)});
    }
    return true;
  }
  return false;
}

// With a detection, the names decide the page once all are seen: the search
// made with the page it began with stands when they all fit it; otherwise
// it starts over with the page found, or, where none fits, the names that
// do not are said and nothing may be replaced.
int CReplaceEngine::EndOfWalk() {
  Impl& s = *impl_;
  if (!s.pages) return 0;
  const std::unique_ptr<PageFinder> pages = std::move(s.pages);
  if (std::optional<CodePage> found = pages->Found()) {
    if (!s.muted) return 0;
    ReplaceOptions again = m_options;
    again.codepage = *found;
    again.detect = 0;
    const std::string target = s.m_szDirPath[0];
    sink_.OnSearchRestart(*found);
    BeginScan(target, again);
    return 1;
  }
  // What was planned and said read the names with a page they are not all
  // valid in.
  sink_.OnSearchRestart(m_options.codepage);
  m_list.RemoveAllEntries();
  counts_.previewLines = 0;
  s.muted = false;
  s.noPage = true;
  ++counts_.failed;
  const PageFinder::Misfits m = pages->Closest();
  for (const std::string& path : m.shown) {
    Say(ReplaceSink::Kind::kFailure,
        report::NameFitsNoPage{.entry = path, .page = m.closest.Name()});
  }
  s.noPageReport = report::NoPageFitsAllNames{.page = m.closest.Name(), .count = m.total};
  Say(ReplaceSink::Kind::kFailure, s.noPageReport);
  return 0;
}

int CReplaceEngine::EndOfLevel() {
  Impl& s = *impl_;
  const int L = s.m_nLevel;
  if (L == 0) return 0;
  const int P = L - 1;
  s.m_nLevel = P;
  // The parent's find record still names the subdirectory just finished, and
  // its path is the one listed at level L: the same old path as its enter
  // entry.
  const std::string& oldPath = s.m_szDirPath[L];
  if (!s.m_szNewDirName[P].empty()) {
    m_list.AddEntry(RF_RENAME | RF_LEAVE_DIR, s.m_szRelDir[P], oldPath, s.m_szNewDirName[P]);
  } else if (!s.m_szCaseDirName[P].empty()) {
    m_list.AddEntry(RF_CASE_RECORD | RF_LEAVE_DIR, s.m_szRelDir[P], oldPath, s.m_szCaseDirName[P]);
  } else {
    m_list.AddEntry(RF_LEAVE_DIR, s.m_szRelDir[P], oldPath, {});
  }
  return 1;
}

void CReplaceEngine::EndScan() {
  Impl& s = *impl_;
  if (s.walker) s.walker->Close();
  if (s.muted) {
    // Stopped before the names' page was found: what was planned read them
    // with a page they are not all valid in, and is nobody's plan.
    m_list.RemoveAllEntries();
    counts_.previewLines = 0;
    s.muted = false;
  }
  s.pages.reset();
  if (!s.scanEnded && !s.m_szDirPath[0].empty()) {
    s.scanEnded = true;
    rnmap::Report why{};
    if (!CheckRecordPlaces(&why)) {
      s.blocked = true;
      s.blockedReport = why;
      Say(ReplaceSink::Kind::kBlocked, why);
    }
  }
  // Nothing stays open while the plan waits to be carried out (letting the
  // hold go drops what was resolved beneath it): a medium searched and then
  // taken away is not found busy. The run holds it anew.
  s.baseHold.reset();
}

}  // namespace rnmap
