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
#include <set>
#include <vector>

#include "naming/names.h"
#include "record/record.h"
#include "restore/mode_journal.h"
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

// Whether a separator byte occurs at all; only then is a code-page-aware
// split needed.
bool HasSeparatorByte(std::string_view s) {
  return s.find('\\') != std::string_view::npos || s.find('/') != std::string_view::npos;
}

bool EndsWith(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// Whether `listed` is `name` as a medium may leave it: ASCII letters in the
// other case, an ISO 9660 version ";1", or ".;1" after a name without
// extension. DirIndex files names under the same forms.
bool IsMediaForm(std::string_view listed, std::string_view name) {
  if (FoldEqual(listed, name)) return true;
  if (EndsWith(listed, ";1") && FoldEqual(listed.substr(0, listed.size() - 2), name)) return true;
  return EndsWith(listed, ".;1") && FoldEqual(listed.substr(0, listed.size() - 3), name);
}

// One directory's listing, indexed by the forms a medium leaves a name in
// (IsMediaForm). Built only when a name is not found exactly, and kept in
// step with the run's own renames in that directory. Names live in one
// buffer and are found by a hash of their folded forms, so a listing of
// many thousand names costs few allocations.
class DirIndex {
 public:
  void Add(std::string_view name, bool isDir) {
    const uint32_t id = static_cast<uint32_t>(names_.size());
    names_.push_back(
        {static_cast<uint32_t>(bytes_.size()), static_cast<uint32_t>(name.size()), isDir, true});
    bytes_.append(name);
    keys_.emplace(FoldHash(name), id);
    if (EndsWith(name, ";1")) keys_.emplace(FoldHash(name.substr(0, name.size() - 2)), id);
    if (EndsWith(name, ".;1")) keys_.emplace(FoldHash(name.substr(0, name.size() - 3)), id);
  }

  // Whether `name` is there exactly, byte for byte.
  bool Has(std::string_view name) const {
    auto range = keys_.equal_range(FoldHash(name));
    for (auto it = range.first; it != range.second; ++it) {
      const Name& n = names_[it->second];
      if (n.alive && NameOf(n) == name) return true;
    }
    return false;
  }

  // Forgets `name`; returns whether it was a directory.
  bool Remove(std::string_view name) {
    auto range = keys_.equal_range(FoldHash(name));
    for (auto it = range.first; it != range.second; ++it) {
      Name& n = names_[it->second];
      if (n.alive && NameOf(n) == name) {
        n.alive = false;
        return n.isDir;
      }
    }
    return false;
  }

  // The names that stand for `name`: the name itself when present, else
  // every other form of it. Up to two are returned, enough to tell a single
  // match from an ambiguous one; the result is how many were found (0-2).
  // The views last until the next Add.
  int Find(std::string_view name, bool dirsOnly, std::string_view* first, std::string_view* second,
           bool* firstIsDir) const {
    auto range = keys_.equal_range(FoldHash(name));
    int found = 0;
    uint32_t firstId = 0;
    for (auto it = range.first; it != range.second; ++it) {
      const Name& n = names_[it->second];
      const std::string_view listed = NameOf(n);
      if (!n.alive || (dirsOnly && !n.isDir) || !IsMediaForm(listed, name)) continue;
      if (listed == name) {
        *first = listed;
        *firstIsDir = n.isDir;
        return 1;
      }
      if (found == 0) {
        *first = listed;
        *firstIsDir = n.isDir;
        firstId = it->second;
        found = 1;
      } else if (found == 1 && it->second != firstId) {
        *second = listed;
        found = 2;
      }
    }
    return found;
  }

 private:
  struct Name {
    uint32_t offset;
    uint32_t size;
    bool isDir;
    bool alive;
  };
  std::string_view NameOf(const Name& n) const {
    return std::string_view(bytes_).substr(n.offset, n.size);
  }
  static uint64_t FoldHash(std::string_view s) {
    uint64_t h = 14695981039346656037ull;
    for (char c : s) h = (h ^ static_cast<unsigned char>(FoldAscii(c))) * 1099511628211ull;
    return h;
  }

  std::string bytes_;
  std::vector<Name> names_;
  std::unordered_multimap<uint64_t, uint32_t> keys_;
};

// Whether a record names anything below its own directory: only a record
// written as one file for the whole tree does.
bool HoldsPaths(const CRenameList& list) {
  for (POSITION p = list.GetHeadPosition(); p != kNoPos;) {
    if (HasSeparatorByte(list.GetNext(p).m_strNew)) return true;
  }
  return false;
}

// A case record (its new name the old one upper-cased) whose old name is
// there exactly is done: the name has its case. Any other form of the new
// name beside it is a case twin, which has a line of its own; looking for
// the forms first would find both and call the line ambiguous.
bool CaseRecordThere(const DirIndex* index, std::string_view newLast, std::string_view oldLast) {
  return FoldEqual(newLast, oldLast) && index->Has(oldLast);
}

// Whether every code page reads `name` alike: they differ only where a '\'
// follows a byte that some of them take for the first of two.
bool ReadAlike(std::string_view s) {
  for (size_t i = s.find('\\'); i != std::string_view::npos; i = s.find('\\', i + 1)) {
    if (i > 0 && static_cast<unsigned char>(s[i - 1]) >= 0x80) return false;
  }
  return true;
}

bool CodePageMatters(const CRenameList& list) {
  for (POSITION p = list.GetHeadPosition(); p != kNoPos;) {
    const CRenameEntry& e = list.GetNext(p);
    if (!ReadAlike(e.m_strNew) || !ReadAlike(e.m_strOld)) return true;
  }
  return false;
}

// Whether the names of the record that hold bytes above 0x7F (a few hundred
// at most) are all text in `page`. Several code pages may split a record's
// paths alike; the one whose text they are is the one to name.
bool DecodesCleanly(const CRenameList& list, const CodePage& page) {
  iconv_t cd = iconv_open("UTF-8", page.IconvName());
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  bool clean = true;
  int looked = 0;
  char out[1024];
  auto decodes = [&](std::string_view name) {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    // iconv takes a non-const input pointer but does not write through it.
    char* in = const_cast<char*>(name.data());
    size_t inLeft = name.size();
    while (inLeft > 0) {
      char* outPtr = out;
      size_t outLeft = sizeof out;
      if (iconv(cd, &in, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1) && errno != E2BIG) {
        return false;
      }
      // Some converters pass stray bytes as C1 controls (U+0080-U+009F),
      // which no name is made of.
      for (const char* c = out; c + 1 < outPtr; ++c) {
        if (static_cast<unsigned char>(c[0]) == 0xC2 && static_cast<unsigned char>(c[1]) < 0xA0) {
          return false;
        }
      }
    }
    return true;
  };
  auto high = [](std::string_view n) {
    for (char c : n) {
      if (static_cast<unsigned char>(c) >= 0x80) return true;
    }
    return false;
  };
  for (POSITION p = list.GetHeadPosition(); p != kNoPos && clean && looked < 256;) {
    const CRenameEntry& e = list.GetNext(p);
    for (std::string_view n : {e.m_strOld, e.m_strNew}) {
      if (!high(n)) continue;
      ++looked;
      if (!decodes(n)) clean = false;
    }
  }
  iconv_close(cd);
  return clean;
}

// Errors that say a directory could not be looked into at all (no read or
// search permission, a path too long to name), rather than that something
// in it is broken.
bool CannotLookInto(const Status& s) {
  return s.code() == EACCES || s.code() == EPERM || s.code() == ENAMETOOLONG;
}

}  // namespace

struct CRestoreEngine::Impl {
  // The engine's own members, which its public contract names.
  Impl(CRestoreEngine& e)
      : fs_(e.fs_),
        sink_(e.sink_),
        m_options(e.m_options),
        m_nStep(e.m_nStep),
        m_list(e.m_list),
        m_posNext(e.m_posNext),
        counts_(e.counts_) {}
  FileSystem& fs_;
  RestoreSink& sink_;
  RestoreOptions& m_options;
  int& m_nStep;
  CRenameList& m_list;
  POSITION& m_posNext;
  Counts& counts_;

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
  // The directories the current record's renames were made in (below the
  // target): on the medium before the record goes.
  std::set<std::string> renamedIn;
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

  // Indexes of directories for the media forms. A few are kept: a record
  // goes back to a parent's entries after each subdirectory's, and
  // rebuilding the parent's index each time would make the run quadratic in
  // the size of the parent.
  struct IndexSlot {
    std::string rel;
    uint64_t lastUse = 0;
    std::unique_ptr<DirIndex> index;
  };
  static constexpr size_t kIndexSlots = 4;
  std::vector<IndexSlot> indexes;
  uint64_t indexClock = 0;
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
  // What the detection of a record's code page shares between the code
  // pages it tries.
  struct Detection {
    std::vector<const CRenameEntry*> lines;  // those code pages may read apart
    // A directory such a line names (its bytes) -> the new name its own line
    // gives it, or "" when the record has no line for it.
    std::unordered_map<std::string_view, std::string_view> dirLines;
    std::unordered_map<std::string, std::unique_ptr<DirIndex>> listed;
  };
  CodePage DetectCodePage();
  uint64_t CountFound(const CodePage& page, uint64_t best, Detection* d);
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
  Status IndexDir(const std::string& dirRel, DirIndex** out);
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
  CodePage PageOfOldNames() const;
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
    indexes.clear();
    prefixValid = false;
  }
  // A rename of `from` may move what the caches describe.
  void Renamed(std::string_view from) {
    auto under = [&](const std::string& p) {
      return p.size() >= from.size() && p.compare(0, from.size(), from) == 0 &&
             (p.size() == from.size() || p[from.size()] == '/');
    };
    for (size_t i = 0; i < indexes.size();) {
      if (under(indexes[i].rel)) {
        indexes.erase(indexes.begin() + i);
      } else {
        ++i;
      }
    }
    if (prefixValid && under(prefixResolved)) prefixValid = false;
  }
};

CRestoreEngine::CRestoreEngine(FileSystem& fs, RestoreSink& sink)
    : fs_(fs), sink_(sink), impl_(std::make_unique<Impl>(*this)) {}

CRestoreEngine::~CRestoreEngine() = default;

void CRestoreEngine::Begin(const std::string& targetDir, const RestoreOptions& options) {
  Impl& d = *impl_;
  m_options = options;
  counts_ = Counts();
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
  d.m_szDirPath[0] = targetDir;
  d.rel[0].clear();
  d.m_nLevel = 0;
  d.walker = std::make_unique<TreeWalker>(fs_, targetDir);
  d.below.reset();
  d.recordsBelow = 0;
  m_nStep = 1;
  if (!options.dryRun) d.journal.Open(targetDir, JournalPlaces(options.stateDir));
  d.LoadLevelInfo();
}

int CRestoreEngine::RestoreStep() { return impl_->RestoreStep(); }

int CRestoreEngine::WalkStep() { return impl_->WalkStep(); }

bool CRestoreEngine::refusedToStart() const { return impl_->halted; }

int CRestoreEngine::Step() {
  if (impl_->halted) return 0;
  if (m_nStep == 1) {
    // The end of the entries does not end the run: the walk follows.
    if (impl_->RestoreStep() == 0) m_nStep = 2;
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
  infoRel = RelJoin(rel[L], kInfoFileName);

  std::string data;
  Status s = fs_.ReadFileBeneath(target, infoRel, &data, &infoId);
  if (s.IsNotFound()) {
    // Not there exactly: a medium may have changed its case or added a
    // version, as it did to every other name.
    // A plain scan: most directories have no record at all, and an index
    // of the listing would cost more than the walk itself.
    std::vector<std::string> found;
    // One that cannot be listed is reported by the walk.
    (void)ListDirectory(fs_, target, rel[L], [&](const FindData& fd) {
      if (!fd.is_dir && IsRecordName(fd.name)) found.push_back(fd.name);
      return true;
    });
    if (found.empty()) return;
    if (found.size() > 1) {
      Say(RestoreSink::Kind::kFailure, {.id = ReportId::kRecordTwoCandidates,
                                        .path = Full(rel[L]),
                                        .other = found[0],
                                        .third = found[1]});
      ++counts_.failed;
      return;
    }
    infoRel = RelJoin(rel[L], found[0]);
    s = fs_.ReadFileBeneath(target, infoRel, &data, &infoId);
  }
  if (!s.ok()) {
    RecordNotRead(s);
    return;
  }
  ++counts_.infoFilesRead;
  // The list keeps the file's bytes as they are, its entries pointing into
  // them: a record of a million lines is held once.
  InfoParseReport r = m_list.AdoptInfoLines(std::move(data));
  const std::string infoPath = Full(infoRel);
  if (L == 0) oneFileRecord = HoldsPaths(m_list);
  cp = m_options.codepage;
  if (m_options.detect && CodePageMatters(m_list)) {
    cp = DetectCodePage();
  } else if (m_options.detect && m_options.recode) {
    cp = PageOfOldNames();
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
  renamedIn.clear();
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

// Tries the preferred code page, then those the tool is used with, and keeps
// the first under which every name of the record is found (its new name or
// its old one), or else the one that finds most: the names it does not find
// are then reported by the restore. Only the lines that code pages can read
// differently are looked at, and the listings they need are read once for
// all the code pages.
CodePage CRestoreEngine::Impl::DetectCodePage() {
  static const CodePage::Kind kOrder[] = {CodePage::Kind::kShiftJis, CodePage::Kind::kEucJp,
                                          CodePage::Kind::kUtf8,     CodePage::Kind::kGbk,
                                          CodePage::Kind::kUhc,      CodePage::Kind::kBig5};
  // With --recode the old names are converted: of pages that find as many
  // names, one they are valid in.
  const CodePage preferred = m_options.recode ? PageOfOldNames() : m_options.codepage;
  std::vector<CodePage> pages = {preferred};
  for (CodePage::Kind k : kOrder) {
    if (k != preferred.kind()) pages.emplace_back(k);
  }
  Detection d;
  for (POSITION p = m_list.GetHeadPosition(); p != kNoPos;) {
    const CRenameEntry& e = m_list.GetNext(p);
    if (ReadAlike(e.m_strNew) && ReadAlike(e.m_strOld)) continue;
    d.lines.push_back(&e);
    // The directories the line names under any of the code pages: their
    // own lines tell where they are before the restore.
    for (const CodePage& page : pages) {
      size_t end = 0;
      const std::vector<std::string> parts = SplitRecordedName(e.m_strNew, page);
      for (size_t i = 0; i + 1 < parts.size(); ++i) {
        end += parts[i].size();
        d.dirLines.emplace(e.m_strNew.substr(0, end), std::string_view());
        ++end;
      }
    }
  }
  for (POSITION p = m_list.GetHeadPosition(); p != kNoPos;) {
    const CRenameEntry& e = m_list.GetNext(p);
    auto it = d.dirLines.find(e.m_strOld);
    if (it != d.dirLines.end() && it->second.empty()) it->second = e.m_strNew;
  }
  const uint64_t total = d.lines.size();
  CodePage chosen = pages.front();
  uint64_t best = 0;
  bool any = false, all = false;
  for (const CodePage& page : pages) {
    // Once one finds every name, only another that does too is looked at.
    const uint64_t found = CountFound(page, all ? total - 1 : any ? best : 0, &d);
    if (found == total) {
      // Those that find every name read the record alike; the first whose
      // text the names are is the one the summary names.
      if (DecodesCleanly(m_list, page)) return page;
      if (!all) chosen = page;
      all = true;
    } else if (!all && (!any || found > best)) {
      best = found;
      chosen = page;
    }
    any = true;
  }
  return chosen;
}

// How many of the lines `d` looks at are found under `page`: their names
// split and checked as the restore would, each directory found under its
// old name or, not restored yet, under the new name its own line gives.
// Stops early once it cannot find more than `best`.
uint64_t CRestoreEngine::Impl::CountFound(const CodePage& page, uint64_t best, Detection* d) {
  auto list = [&](const std::string& dir) -> DirIndex* {
    auto it = d->listed.find(dir);
    if (it != d->listed.end()) return it->second.get();
    auto index = std::make_unique<DirIndex>();
    Status s = ListDirectory(fs_, target, dir, [&](const FindData& fd) {
      index->Add(fd.name, fd.is_dir);
      return true;
    });
    // Names under a directory that cannot be listed whole are not found.
    if (!s.ok()) index.reset();
    return d->listed.emplace(dir, std::move(index)).first->second.get();
  };
  auto bad = [](std::string_view c) { return c.empty() || c == "." || c == ".."; };
  // A recorded directory (its bytes in the record) -> where it is on disk,
  // or nothing when it cannot be found.
  std::unordered_map<std::string_view, std::optional<std::string>> where;
  uint64_t found = 0, left = d->lines.size();
  std::string_view first, second;
  bool isDir = false;
  for (const CRenameEntry* e : d->lines) {
    if (found + left <= best) break;
    --left;
    const std::string_view newName = e->m_strNew, oldName = e->m_strOld;
    if (newName.empty() || oldName.empty()) continue;
    const std::vector<std::string> parts = SplitRecordedName(newName, page);
    const size_t start = newName.size() - parts.back().size();
    if (oldName.size() <= start || oldName.compare(0, start, newName, 0, start) != 0) continue;
    const std::string_view newLast = parts.back();
    const std::string_view oldLast = oldName.substr(start);
    bool ok = !bad(newLast);
    for (size_t i = 0; ok && i + 1 < parts.size(); ++i) ok = !bad(parts[i]);
    if (ok && HasSeparatorByte(oldLast)) {
      for (const std::string& c : SplitRecordedName(oldLast, page)) ok = ok && !bad(c);
    }
    if (!ok) continue;
    std::string disk = rel[m_nLevel];
    size_t end = 0, prevEnd = 0;
    for (size_t i = 0; ok && i + 1 < parts.size(); ++i) {
      end += parts[i].size();
      const std::string_view raw = newName.substr(0, end);
      auto [it, fresh] = where.try_emplace(raw);
      if (fresh) {
        DirIndex* index = list(disk);
        if (index != nullptr && index->Find(parts[i], true, &first, &second, &isDir) != 1) {
          // Not restored yet: under the new name of its own line.
          auto line = d->dirLines.find(raw);
          const std::string_view own = line != d->dirLines.end() ? line->second : "";
          const std::string_view name =
              own.size() > prevEnd && own.compare(0, prevEnd, newName, 0, prevEnd) == 0
                  ? own.substr(prevEnd)
                  : std::string_view();
          if (name.empty() || index->Find(name, true, &first, &second, &isDir) != 1) {
            index = nullptr;
          }
        }
        if (index != nullptr) it->second = RelJoin(disk, first);
      }
      ok = it->second.has_value();
      if (ok) disk = *it->second;
      prevEnd = ++end;
    }
    DirIndex* index = ok ? list(disk) : nullptr;
    if (index == nullptr) continue;
    if (index->Find(newLast, false, &first, &second, &isDir) > 0 ||
        index->Find(oldLast, false, &first, &second, &isDir) > 0) {
      ++found;
    }
  }
  return found;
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
  // The renames reach the medium before the record that could undo them
  // goes: a power cut in between must not leave replaced names without it.
  for (const std::string& dir : renamedIn) {
    Status ss = fs_.SyncDirBeneath(target, dir);
    if (!ss.ok()) {
      Say(RestoreSink::Kind::kFailure,
          {.id = ReportId::kRecordDeleteFailed, .path = infoPath, .status = ss});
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

// The listing of `dirRel`, indexed, from the kept ones when it is there.
Status CRestoreEngine::Impl::IndexDir(const std::string& dirRel, DirIndex** out) {
  for (IndexSlot& slot : indexes) {
    if (slot.rel == dirRel) {
      slot.lastUse = ++indexClock;
      *out = slot.index.get();
      return Status::OK();
    }
  }
  auto index = std::make_unique<DirIndex>();
  Status s = ListDirectory(fs_, target, dirRel, [&](const FindData& fd) {
    index->Add(fd.name, fd.is_dir);
    return true;
  });
  if (!s.ok()) return s;
  if (indexes.size() == kIndexSlots) {
    size_t oldest = 0;
    for (size_t i = 1; i < indexes.size(); ++i) {
      if (indexes[i].lastUse < indexes[oldest].lastUse) oldest = i;
    }
    indexes.erase(indexes.begin() + oldest);
  }
  indexes.push_back({dirRel, ++indexClock, std::move(index)});
  *out = indexes.back().index.get();
  return Status::OK();
}

void CRestoreEngine::Impl::Restored(const std::string& dir, std::string_view fromName,
                                    std::string_view toName, bool isDir, bool knownType) {
  ++counts_.restored;
  if (m_options.m_bDeleteInfo) renamedIn.insert(dir);
  fromRel = dir;
  AppendRel(&fromRel, fromName);
  Renamed(fromRel);
  if (m_options.recode && toName != recordOld) {
    recodedNames[RelJoin(dir, recordOld)] = RelJoin(dir, toName);
  }
  for (IndexSlot& slot : indexes) {
    if (slot.rel == dir) {
      bool wasDir = slot.index->Remove(fromName);
      slot.index->Add(toName, knownType ? isDir : wasDir);
    }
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

// A record whose names are found alike under every code page, restored with
// --recode: its old names are converted, so they decide. The first page they
// are all valid in, the preferred one first; then UTF-8 and EUC-JP, whose
// rules few names of other pages pass by chance, before Shift-JIS, which
// reads most EUC-JP names too.
CodePage CRestoreEngine::Impl::PageOfOldNames() const {
  static const CodePage::Kind kOrder[] = {CodePage::Kind::kUtf8,     CodePage::Kind::kEucJp,
                                          CodePage::Kind::kShiftJis, CodePage::Kind::kGbk,
                                          CodePage::Kind::kUhc,      CodePage::Kind::kBig5};
  std::vector<CodePage> pages = {m_options.codepage};
  for (CodePage::Kind k : kOrder) {
    if (k != m_options.codepage.kind()) pages.emplace_back(k);
  }
  for (const CodePage& page : pages) {
    bool all = true;
    for (POSITION p = m_list.GetHeadPosition(); all && p != kNoPos;) {
      all = IsValidIn(m_list.GetNext(p).m_strOld, page);
    }
    if (all) return page;
  }
  return m_options.codepage;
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
