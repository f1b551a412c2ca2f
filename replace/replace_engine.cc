// The replacement engine: the step-wise scan that builds the rename plan and
// the step-wise execution that carries it out and writes the info files.
#include "replace/replace_engine.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <deque>
#include <exception>
#include <stdexcept>
#include <vector>

#include "naming/page_finder.h"
#include "record/record.h"

namespace rnmap {

namespace {

// ISO 9660 Level 1 holds eight levels of directories, the root (the target
// directory) being the first, and the mastering tools count a file as one
// more: genisoimage leaves out, and still exits 0, what lies in a directory
// seven levels below the target.
constexpr int kIsoTooDeepLevel = 7;

// Finished per-directory records held open (and locked) until the run ends.
constexpr size_t kMaxHeldRecords = 256;

// Renames made after one sync of the record that holds their lines: a sync
// costs a trip to the medium (some milliseconds on a disk), a rename does
// not. 1,024 keeps a run of 100,000 names within a few percent of one
// without syncs; the lines written ahead are what a stop takes back.
constexpr size_t kRenamesPerSync = 1024;

bool HasAsciiLetter(std::string_view name) {
  for (char c : name) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  }
  return false;
}

std::string_view LastComponent(std::string_view path) {
  const void* slash = memrchr(path.data(), '/', path.size());
  if (slash == nullptr) return path;
  size_t at = static_cast<const char*>(slash) - path.data();
  return path.substr(at + 1);
}

// The directory part of `path`, whose last component is `name`: everything
// up to and including the separator.
std::string_view DirPart(std::string_view name, std::string_view path) {
  return path.substr(0, path.size() - name.size());
}

std::string_view DirectoryOf(std::string_view path) {
  size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return {};
  // The root keeps its slash.
  return path.substr(0, slash == 0 ? 1 : slash);
}

// dir + '/' (unless dir ends in one) + name, into a buffer that is reused so
// that the walk allocates nothing per entry once the buffers have grown.
void JoinInto(std::string* out, std::string_view dir, std::string_view name) {
  out->assign(dir);
  if (!dir.empty() && dir.back() != '/') out->push_back('/');
  out->append(name);
}

}  // namespace

// The names that stay as they are in one directory, folded to upper case
// byte by byte: media that ignore case compare names that way, trail bytes
// included. An open-addressing table over one buffer of names, so that a
// directory of a million names costs no allocation per name.
class FoldedNameSet {
 public:
  void Clear() {
    arena_.clear();
    count_ = 0;
    // A table grown for one huge directory is not kept for the many small
    // ones that usually follow at the same level.
    if (slots_.size() > kInitialSlots * 64) {
      std::vector<Slot>(kInitialSlots).swap(slots_);
    } else {
      std::fill(slots_.begin(), slots_.end(), Slot{});
    }
  }

  // True when a name equal to `name` after folding is in the set already;
  // otherwise adds it and returns false.
  bool FindOrInsert(std::string_view name) {
    if (slots_.empty()) slots_.resize(kInitialSlots);
    folded_.assign(name);
    for (char& c : folded_) c = FoldAscii(c);
    uint64_t h = Hash(folded_);
    size_t mask = slots_.size() - 1;
    for (size_t i = h & mask;; i = (i + 1) & mask) {
      Slot& s = slots_[i];
      if (s.len == 0) break;
      if (s.hash == h && s.len == folded_.size() &&
          std::memcmp(arena_.data() + s.off, folded_.data(), s.len) == 0) {
        return true;
      }
    }
    if ((count_ + 1) * 2 > slots_.size()) Grow();
    Slot ns{arena_.size(), folded_.size(), h};
    arena_.append(folded_);
    Place(ns);
    ++count_;
    return false;
  }

 private:
  struct Slot {
    size_t off = 0;
    size_t len = 0;  // 0: free (no name is empty)
    uint64_t hash = 0;
  };
  static constexpr size_t kInitialSlots = 64;

  static uint64_t Hash(std::string_view s) {
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : s) {
      h ^= c;
      h *= 1099511628211ull;
    }
    return h;
  }

  void Place(const Slot& ns) {
    size_t mask = slots_.size() - 1;
    size_t i = ns.hash & mask;
    while (slots_[i].len != 0) i = (i + 1) & mask;
    slots_[i] = ns;
  }

  void Grow() {
    std::vector<Slot> old(slots_.size() * 2);
    old.swap(slots_);
    for (const Slot& s : old) {
      if (s.len != 0) Place(s);
    }
  }

  std::string arena_;
  std::string folded_;
  std::vector<Slot> slots_;
  size_t count_ = 0;
};

// The whole listing of one directory, in the order its names are handled:
// sorted by their bytes with ASCII letters folded to upper case, ties by the
// raw bytes. That order is the same on every file system and for every
// listing of the same names, so the same tree always gives the same plan,
// and numbers follow the names. The names lie in a few large blocks, so
// that a directory of a million names costs no allocation per name, and are
// folded where they are compared, never copied.
class DirListing {
 public:
  struct Item {
    uint64_t key;  // see Sort
    uint64_t off : 47;
    uint64_t len : 16;
    uint64_t dir : 1;
  };

  void Clear() {
    items_.clear();
    next_ = 0;
    block_ = 0;
    used_ = 0;
    newNamePrefix_ = false;
    // Blocks and items grown for one huge directory are not kept for the
    // many small ones that usually follow at the same level.
    if (blocks_.size() > 1) blocks_.resize(1);
    if (items_.capacity() > (size_t{1} << 16)) std::vector<Item>().swap(items_);
  }
  void Add(std::string_view name, bool dir) {
    // No file system has names that long; one that did would not be cut.
    static_assert(kBlock > 0xFFFF);
    if (name.size() > 0xFFFF) throw std::length_error("a name longer than 65535 bytes");
    // The names go into blocks that never move: a huge directory's names
    // are written once, not copied again each time a buffer would double.
    if (blocks_.empty()) blocks_.emplace_back(new char[kBlock]);
    if (used_ + name.size() > kBlock) {
      ++block_;
      used_ = 0;
      if (block_ == blocks_.size()) blocks_.emplace_back(new char[kBlock]);
    }
    std::memcpy(blocks_[block_].get() + used_, name.data(), name.size());
    items_.push_back(Item{0, (uint64_t{block_} << kBlockBits) | used_, name.size(), dir});
    used_ += name.size();
    newNamePrefix_ = newNamePrefix_ || name.substr(0, 3) == "___";
  }
  void Sort() {
    if (items_.size() < 2) return;
    // Names in one directory often share a long beginning ("IMG_", "Long
    // File Name "). Each name carries the eight folded bytes after the part
    // they all share, as one number whose order is theirs (zeros after a
    // short name, which sort it first): most comparisons are then one of two
    // integers, and only names whose numbers are equal are compared further.
    std::string_view first = Name(items_[0]);
    size_t shared = first.size();
    for (size_t i = 1; i < items_.size() && shared > 0; ++i) {
      std::string_view x = Name(items_[i]);
      // Mostly the same bytes, letter case too: one memcmp says so.
      if (x.size() >= shared && std::memcmp(x.data(), first.data(), shared) == 0) continue;
      size_t n = std::min(shared, x.size()), k = 0;
      while (k < n && Fold(x, k) == Fold(first, k)) ++k;
      shared = k;
    }
    for (Item& it : items_) {
      std::string_view x = Name(it);
      uint64_t key = 0;
      if (x.size() >= shared + 8) {
        std::memcpy(&key, x.data() + shared, 8);
        key = FoldWord(__builtin_bswap64(key));
      } else {
        for (size_t k = shared; k < shared + 8; ++k) {
          key = (key << 8) | (k < x.size() ? Fold(x, k) : 0);
        }
      }
      it.key = key;
    }
    const size_t rest = shared + 8;
    std::sort(items_.begin(), items_.end(), [this, rest](const Item& a, const Item& b) {
      return a.key != b.key ? a.key < b.key : TieLess(a, b, rest);
    });
  }
  // The next name to handle; false when every name was handed out.
  bool Next(FindData* data) {
    if (next_ >= items_.size()) return false;
    const Item& it = items_[next_++];
    data->name.assign(Name(it));
    data->is_dir = it.dir;
    return true;
  }
  // Calls f(name) for every listed name.
  template <class F>
  void ForEachName(F f) const {
    if (!newNamePrefix_) return;
    for (const Item& it : items_) f(Name(it));
  }
  // True when a listed name equals `newName`, a name the tool makes
  // ("___" and a number), with ASCII letters folded. The sort order puts
  // names equal after folding together, so a binary search finds them; a
  // directory without a name that looks like one is not searched at all.
  bool ContainsFolded(std::string_view newName) const {
    if (!newNamePrefix_) return false;
    auto it = std::lower_bound(
        items_.begin(), items_.end(), newName,
        [this](const Item& a, std::string_view q) { return CompareFolded(Name(a), q, 0) < 0; });
    return it != items_.end() && CompareFolded(Name(*it), newName, 0) == 0;
  }

 private:
  static unsigned Fold(std::string_view s, size_t i) {
    return static_cast<unsigned char>(FoldAscii(s[i]));
  }
  // FoldAscii on each of the eight bytes of `w` at once.
  static uint64_t FoldWord(uint64_t w) {
    constexpr uint64_t kOnes = 0x0101010101010101ull;
    uint64_t low7 = w & (0x7F * kOnes);
    uint64_t atLeastA = low7 + (0x80 - 'a') * kOnes;   // high bit: low7 >= 'a'
    uint64_t aboveZ = low7 + (0x80 - 'z' - 1) * kOnes;  // high bit: low7 > 'z'
    uint64_t lower = atLeastA & ~aboveZ & ~w & (0x80 * kOnes);
    return w - (lower >> 2);
  }
  // Names whose keys are equal, after the bytes their keys hold.
  [[gnu::noinline]] bool TieLess(const Item& a, const Item& b, size_t rest) const {
    std::string_view x = Name(a), y = Name(b);
    int c = CompareFolded(x, y, rest);
    return c != 0 ? c < 0 : x < y;
  }
  // Folded comparison of x and y, both known to agree, folded, before `d`.
  static int CompareFolded(std::string_view x, std::string_view y, size_t d) {
    size_t n = std::min(x.size(), y.size());
    for (; d < n; ++d) {
      unsigned p = Fold(x, d), q = Fold(y, d);
      if (p != q) return p < q ? -1 : 1;
    }
    return x.size() == y.size() ? 0 : (x.size() < y.size() ? -1 : 1);
  }
  std::string_view Name(const Item& it) const {
    return std::string_view(blocks_[it.off >> kBlockBits].get() + (it.off & (kBlock - 1)), it.len);
  }
  static constexpr int kBlockBits = 20;
  static constexpr size_t kBlock = size_t{1} << kBlockBits;
  std::vector<std::unique_ptr<char[]>> blocks_;
  size_t block_ = 0;  // the block being filled
  size_t used_ = 0;   // and how much of it
  std::vector<Item> items_;
  size_t next_ = 0;
  bool newNamePrefix_ = false;
};

// The run state. The walk stack and the counters carry the names the
// dialog's fields have always had; everything is reset by BeginScan.
struct CReplaceEngine::Impl {
  // --- the scan ---
  int m_nCounter = 1;
  int m_nDirCounter[kMaxLevels] = {};
  int m_nLevel = 0;
  int m_bNeedFindFirst = 1;
  int m_bFirstDone[kMaxLevels] = {};
  std::string m_szNewDirName[kMaxLevels];
  std::string m_szCaseDirName[kMaxLevels];
  std::string m_szDirPath[kMaxLevels];
  std::string m_szRelDir[kMaxLevels];
  std::unique_ptr<DirHandle> m_hFind[kMaxLevels];
  FindData m_findData[kMaxLevels];
  // Per level: the names that stay in the directory being listed.
  FoldedNameSet m_keptNames[kMaxLevels];
  // Per level: the directory's whole listing, read one entry per step before
  // its first name is handled (m_hFind open meanwhile). A new name equal to
  // a listed one, letters folded, is passed over. New names given in one
  // directory never equal each other: each takes a number no other took
  // there (both counters only grow while a directory is listed).
  DirListing m_listing[kMaxLevels];
  // Per level: the numbers the directory's new names took while the
  // counter was below its last number, and, once it is past it, the numbers
  // still free there (m_bFreeKnown): numbers need only be unique in their
  // directory, so past the last one each directory goes on from its lowest
  // free one.
  std::vector<int> m_given[kMaxLevels];
  FreeNumbers m_free[kMaxLevels];
  int m_bFreeKnown[kMaxLevels] = {};
  // Per level, one-file mode only: a directory on the way down has a name a
  // record line cannot hold, so no line can name anything below it.
  int m_bUnrecordable[kMaxLevels] = {};
  bool scanDone = false;
  bool scanEnded = false;
  // The detection of the names' page: every name listed goes by it. Once
  // one is not valid in the page the search began with, that search is
  // void: the walk starts over silent, only to see every name.
  std::unique_ptr<PageFinder> pages;
  bool muted = false;
  bool noPage = false;
  rnmap::Report noPageReport{};
  // Where, in every path the walk makes, the part below the target begins:
  // everything is done beneath the target through that part, never through
  // the whole path, so that nothing outside the target is ever reached.
  size_t relStart = 0;

  // --- the execution ---
  std::unique_ptr<WritableFile> m_infoFile[kMaxLevels];
  // Finished records below the top, still open so that they stay locked
  // until the run ends (see HoldInfo).
  std::deque<std::unique_ptr<WritableFile>> m_heldRecords;
  int m_bInfoOpen[kMaxLevels] = {};
  std::string m_szInfoPath[kMaxLevels];
  // Per level: the record as created, so that one left empty is removed
  // only while it is still that very file.
  FileStatus m_infoIdentity[kMaxLevels];
  // Per level: the directory that holds the record is on the medium with
  // the record's name in it.
  int m_bRecordDirSynced[kMaxLevels] = {};
  // Per level: lines written to the record since it last reached the
  // medium.
  int m_bDirty[kMaxLevels] = {};
  // The lines written ahead for the file renames that follow the one being
  // made, in the record of level `pendingLevel`, synced with it: their
  // renames come one per step, each finding its line on the medium already.
  // They are always the record's last lines.
  struct Pending {
    const CRenameEntry* entry = nullptr;
    uint64_t offset = 0;  // where the line starts in the record
    std::string line;
  };
  std::deque<Pending> pending;
  int pendingLevel = 0;
  // The nesting of the plan entries carried out, in both modes (m_nLevel
  // follows it only with one info file per directory).
  int m_nDepth = 0;
  // Per depth: the enter line of the directory in progress is on record, so
  // its leave entry may rename it.
  int m_bDirRecorded[kMaxLevels] = {};
  bool executing = false;

  // With subdirectories: the records the search found below the target (or
  // in a form of the name at the top), each in the way as the top one is.
  std::string recordBelow;  // the first found
  bool recordBelowIsDir = false;
  uint64_t recordsBelow = 0;

  // What stands in the way of the replacement, as last reported.
  bool blocked = false;
  rnmap::Report blockedReport{};

  // Buffers reused by every step.
  std::string path;
  std::string newPath;
  std::string upperPath;
  std::string newName;
  std::string line;
  std::string from;
  std::string to;
};

CReplaceEngine::CReplaceEngine(FileSystem& fs, ReplaceSink& sink)
    : fs_(fs), sink_(sink), impl_(std::make_unique<Impl>()) {}

CReplaceEngine::~CReplaceEngine() {
  for (auto& h : impl_->m_hFind) h.reset();
  EndExecute();
}

bool CReplaceEngine::blocked() const { return impl_->blocked; }

bool CReplaceEngine::namesFitNoPage() const { return impl_->noPage; }

void CReplaceEngine::Say(ReplaceSink::Kind kind, rnmap::Report report) {
  if (impl_->muted) return;
  if (kind == ReplaceSink::Kind::kWarning) ++counts_.warnings;
  sink_.OnReport(kind, report);
}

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
  s.m_bNeedFindFirst = 1;
  s.m_nLevel = 0;
  for (int i = 0; i < kMaxLevels; ++i) {
    s.m_bFirstDone[i] = 0;
    s.m_nDirCounter[i] = options.m_nFirstNumber;
    s.m_szDirPath[i].clear();
    s.m_szRelDir[i].clear();
    s.m_szNewDirName[i].clear();
    s.m_szCaseDirName[i].clear();
    s.m_hFind[i].reset();
    s.m_bUnrecordable[i] = 0;
  }
  // Taken as given: cutting it could name another directory that exists.
  s.m_szDirPath[0] = targetDir;
  s.relStart = targetDir.size() + (!targetDir.empty() && targetDir.back() == '/' ? 0 : 1);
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
        {.id = ReportId::kSearchStopped, .path = s.m_szDirPath[s.m_nLevel], .other = e.what()});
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
    // "%-20s -> %s", built here without a fixed buffer: no path is cut.
    std::string& line = s.line;
    line.assign(oldPath);
    if (line.size() < 20) line.append(20 - line.size(), ' ');
    line.append(" -> ");
    line.append(newPath);
    ++counts_.previewLines;
    if (!s.muted) sink_.OnPreviewLine(line);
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
  Say(ReplaceSink::Kind::kWarning, {.id = ReportId::kNoNumberLeft, .path = std::string(oldPath)});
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
    Say(ReplaceSink::Kind::kWarning, {.id = ReportId::kNameClashReplaced,
                                      .path = std::string(oldPath),
                                      .number = ClashWith(name, false)});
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
uint64_t CReplaceEngine::ClashWith(std::string_view name, bool isDir) const {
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
  std::unique_ptr<DirHandle> h;
  if (!fs_.OpenDirBeneath(s.m_szDirPath[0], std::string(Rel(path)), &h).ok()) return true;
  FindData fd;
  Status err;
  while (h->Next(&fd, &err)) {
    if (fd.name != "." && fd.name != "..") return true;
  }
  return !err.ok();
}

int CReplaceEngine::ScanOne() {
  Impl& s = *impl_;
  const int L = s.m_nLevel;
  FindData& fd = s.m_findData[L];

  // 1. The next entry of level L. The whole listing is read first, one entry
  // per step, so that the names can be handled in their stable order and
  // no new name given can equal one found later.
  if (s.m_bNeedFindFirst) {
    s.m_bNeedFindFirst = 0;
    s.m_keptNames[L].Clear();
    s.m_listing[L].Clear();
    s.m_given[L].clear();
    s.m_bFreeKnown[L] = 0;
    // The info file is created in this directory or may be: a name that
    // differs from it only in case is taken as a clash.
    s.m_keptNames[L].FindOrInsert(kInfoFileName);
    // Beneath the target and through no link: a directory that turned into
    // a link since its parent was listed is not followed.
    Status st =
        fs_.OpenDirBeneath(s.m_szDirPath[0], std::string(Rel(s.m_szDirPath[L])), &s.m_hFind[L]);
    if (!st.ok()) {
      s.m_hFind[L].reset();
      ++counts_.notHandled;
      Say(ReplaceSink::Kind::kWarning,
          {.id = ReportId::kScanCannotList, .path = s.m_szDirPath[L], .status = st});
      return EndOfLevel();
    }
    return 1;
  }
  if (s.m_hFind[L]) {
    Status err;
    if (s.m_hFind[L]->Next(&fd, &err)) {
      if (fd.name != "." && fd.name != "..") {
        s.m_listing[L].Add(fd.name, fd.is_dir);
        if (s.pages && !s.pages->Add(fd.name, s.m_szDirPath[L]) && !s.muted) {
          // Not the page the search began with: the walk starts over,
          // silent, to see every name under every page.
          const std::string target = s.m_szDirPath[0];
          BeginScan(target, m_options);
          s.pages = std::make_unique<PageFinder>(m_options.codepage);
          s.muted = true;
          return 1;
        }
      }
      return 1;
    }
    s.m_hFind[L].reset();
    if (!err.ok()) {
      ++counts_.notHandled;
      Say(ReplaceSink::Kind::kWarning,
          {.id = ReportId::kScanListingBrokeOff, .path = s.m_szDirPath[L], .status = err});
    }
    s.m_listing[L].Sort();
  }
  if (!s.m_listing[L].Next(&fd)) return EndOfLevel();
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
      Say(ReplaceSink::Kind::kWarning, {.id = ReportId::kNameClashNotEntered,
                                        .path = s.path,
                                        .number = ClashWith(name, true)});
    }
    return 1;
  }
  if (RecordInTheWay(name, s.path, true)) return 1;
  if (L + 1 >= kMaxLevels) {
    // A 21st level is beyond the walk stack.
    s.m_keptNames[L].FindOrInsert(name);
    ++counts_.notHandled;
    Say(ReplaceSink::Kind::kWarning,
        {.id = ReportId::kScanTooDeep, .path = s.path, .number = static_cast<uint64_t>(L + 1)});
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
          {.id = ReportId::kIsoDirDot, .path = s.path, .other = std::string(finalName)});
    }
    if (L + 1 == kIsoTooDeepLevel) {
      Say(ReplaceSink::Kind::kWarning,
          {.id = ReportId::kIsoTooDeep, .path = s.path, .number = static_cast<uint64_t>(L + 1)});
    }
  }
  // Below a name a one-file record cannot hold, no line can name anything.
  s.m_bUnrecordable[L + 1] = s.m_bUnrecordable[L] ||
                             ((unrecordable || BreaksRecordedDirectory(name, m_options.codepage)) &&
                              !m_options.m_bPerDirInfo);

  // Descend.
  s.m_bNeedFindFirst = 1;
  s.m_nLevel = L + 1;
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
    Say(ReplaceSink::Kind::kWarning,
        {.id = ReportId::kNameUnrecordable, .path = std::string(oldPath)});
    return true;
  }
  if (s.m_bUnrecordable[L]) {
    bool clash = s.m_keptNames[L].FindOrInsert(name);
    if (clash || WouldChange(name, oldPath)) {
      ++counts_.notHandled;
      Say(ReplaceSink::Kind::kWarning,
          {.id = ReportId::kBelowUnrecordable, .path = std::string(oldPath)});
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
        {.id = ReportId::kNameFitsNoPage, .path = path, .other = m.closest.Name()});
  }
  s.noPageReport = {.id = ReportId::kNoPageFitsAllNames, .other = m.closest.Name(), .number = m.total};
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
  for (auto& h : s.m_hFind) h.reset();
  if (s.muted) {
    // Stopped before the names' page was found: what was planned read them
    // with a page they are not all valid in, and is nobody's plan.
    m_list.RemoveAllEntries();
    counts_.previewLines = 0;
    s.muted = false;
  }
  s.pages.reset();
  if (s.scanEnded || s.m_szDirPath[0].empty()) return;
  s.scanEnded = true;
  rnmap::Report why{};
  if (!CheckRecordPlaces(&why)) {
    s.blocked = true;
    s.blockedReport = why;
    Say(ReplaceSink::Kind::kBlocked, why);
  }
}

// ---------------------------------------------------------------------------
// The places of the records

namespace {

// The directories whose info file the run would create: the target, and
// with one file per directory every directory that gets a line.
std::vector<std::string> InfoDirectories(const CRenameList& plan, const std::string& target,
                                         bool perDir) {
  std::vector<std::string> dirs{target};
  if (!perDir) return dirs;
  int depth = 0;
  for (POSITION pos = plan.GetHeadPosition(); pos != kNoPos;) {
    const CRenameEntry& e = plan.GetNext(pos);
    if ((e.m_nFlags & RF_FIRST_IN_DIR) && depth > 0) {
      dirs.emplace_back(DirectoryOf(e.m_strOld));
    }
    if (e.m_nFlags & RF_ENTER_DIR) ++depth;
    if (e.m_nFlags & RF_LEAVE_DIR) --depth;
  }
  return dirs;
}

}  // namespace

std::string_view CReplaceEngine::Rel(std::string_view path) const {
  const size_t start = impl_->relStart;
  return path.size() > start ? path.substr(start) : std::string_view();
}

// A record is only ever created, never written over: whatever already lies
// where the run would create one (a record, restored or not, someone's own
// file, a hard link to a file elsewhere, a link, a fifo, a directory) stops
// the replacement before anything is renamed. Only its status is looked at;
// nothing there is opened, so nothing can block or be changed.
bool CReplaceEngine::CheckRecordPlaces(rnmap::Report* why) {
  const Impl& s = *impl_;
  const std::string& target = s.m_szDirPath[0];
  for (const std::string& dir : InfoDirectories(m_list, target, m_options.m_bPerDirInfo != 0)) {
    const std::string info = JoinPath(dir, kInfoFileName);
    FileStatus st;
    Status gs = fs_.GetStatusBeneath(target, std::string(Rel(info)), &st);
    if (gs.IsNotFound()) continue;
    if (!gs.ok()) {
      *why = {.id = ReportId::kRecordPlaceUnseen, .status = gs};
      return false;
    }
    *why = {.id = ReportId::kRecordPlaceTaken,
            .path = info,
            .other = std::string(1, st.kind),
            .number = static_cast<uint64_t>(st.nlink)};
    return false;
  }
  if (s.recordsBelow > 0) {
    *why = {.id = ReportId::kRecordBelow,
            .path = s.recordBelow,
            .other = s.recordBelowIsDir ? "d" : "f",
            .number = s.recordsBelow};
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// The execution

bool CReplaceEngine::BeginExecute() {
  EndExecute();
  Impl& s = *impl_;
  stopped_on_error_ = false;
  counts_.executed = counts_.renamed = counts_.caseRecords = counts_.failed = 0;
  if (s.noPage) {
    ++counts_.failed;
    Say(ReplaceSink::Kind::kFailure, s.noPageReport);
    return false;
  }
  rnmap::Report why{};
  if (!CheckRecordPlaces(&why)) {
    // Said once: the search's end has said it already unless it changed.
    if (!s.blocked || why.id != s.blockedReport.id || why.path != s.blockedReport.path) {
      Say(ReplaceSink::Kind::kBlocked, why);
    }
    s.blocked = true;
    s.blockedReport = why;
    return false;
  }
  s.blocked = false;
  s.m_nLevel = 0;
  s.m_nDepth = 0;
  for (int i = 0; i < kMaxLevels; ++i) {
    s.m_bInfoOpen[i] = 0;
    s.m_bDirRecorded[i] = 0;
    s.m_bDirty[i] = 0;
  }
  s.pending.clear();
  s.m_szInfoPath[0] = JoinPath(s.m_szDirPath[0], kInfoFileName);
  // Created only if nothing is there, and locked while the run lasts: the
  // top record is the run's lock. A second replacement of the tree (or a
  // restore) started meanwhile finds it and refuses before renaming
  // anything.
  Status st = fs_.CreateNewFileBeneath(s.m_szDirPath[0], std::string(Rel(s.m_szInfoPath[0])),
                                       &s.m_infoFile[0]);
  if (!st.ok()) {
    s.m_infoFile[0].reset();
    if (st.IsExists() || st.code() == EWOULDBLOCK) {
      s.blocked = true;
      s.blockedReport = {.id = ReportId::kRecordAppeared, .path = s.m_szInfoPath[0]};
      Say(ReplaceSink::Kind::kBlocked, s.blockedReport);
    } else {
      Say(ReplaceSink::Kind::kFailure, {.id = ReportId::kRecordNotCreated,
                                        .path = s.m_szDirPath[0],
                                        .status = st,
                                        .number = 1});
    }
    return false;
  }
  s.m_bInfoOpen[0] = 1;
  NoteCreated(0);
  s.executing = true;
  m_posNext = m_list.GetHeadPosition();
  return true;
}

int CReplaceEngine::ExecuteStep() {
  Impl& s = *impl_;
  if (!s.executing || stopped_on_error_) return 0;
  if (m_posNext == kNoPos) return 0;
  try {
    const CRenameEntry& e = m_list.GetNext(m_posNext);
    ++counts_.executed;
    // At the end, every record on the medium before the run reports success.
    if (!ExecuteOne(e) || (m_posNext == kNoPos && !SyncDirty())) {
      stopped_on_error_ = true;
      return 0;
    }
  } catch (const std::exception& e) {
    Say(ReplaceSink::Kind::kFailure, {.id = ReportId::kRunStopped, .other = e.what()});
    stopped_on_error_ = true;
    return 0;
  }
  return m_posNext != kNoPos ? 1 : 0;
}

void CReplaceEngine::CloseInfo(int level) {
  Impl& s = *impl_;
  if (!s.m_infoFile[level]) return;
  const bool empty = s.m_infoFile[level]->Size() == 0;
  // Its last lines (a case record's) on the medium too.
  if (!empty && s.m_bDirty[level]) (void)SyncRecord(level);  // a failure is said there
  s.m_bDirty[level] = 0;
  CloseRecord(std::move(s.m_infoFile[level]));
  s.m_bInfoOpen[level] = 0;
  if (empty) RemoveEmptyRecord(level);
}

// What was just created at the level's record place, while the run holds it
// locked: the file a removal at the end must still find there.
void CReplaceEngine::NoteCreated(int level) {
  Impl& s = *impl_;
  s.m_bRecordDirSynced[level] = 0;
  FileStatus& id = s.m_infoIdentity[level];
  id = FileStatus();
  if (!fs_.GetStatusBeneath(s.m_szDirPath[0], std::string(Rel(s.m_szInfoPath[level])), &id).ok()) {
    id = FileStatus();
  }
}

// A record without a line records nothing, and would only stand in the way
// of the next replacement: it goes once closed, but only while it is still
// the very file this run created, empty, and nobody holds it (a restore
// reading it keeps it). One that must stay is said.
void CReplaceEngine::RemoveEmptyRecord(int level) {
  Impl& s = *impl_;
  const std::string& info = s.m_szInfoPath[level];
  const FileStatus& id = s.m_infoIdentity[level];
  Status st = id.is_file ? fs_.RemoveBeneathIfUnchanged(s.m_szDirPath[0], std::string(Rel(info)), id)
                         : Status::FromErrno("remove", info, ESTALE);
  if (!st.ok()) {
    Say(ReplaceSink::Kind::kWarning,
        {.id = ReportId::kEmptyRecordStays, .path = info, .status = st});
  }
}

void CReplaceEngine::CloseRecord(std::unique_ptr<WritableFile> file) {
  Status st = file->Close();
  if (!st.ok()) {
    ++counts_.failed;
    Say(ReplaceSink::Kind::kFailure, {.id = ReportId::kRecordCloseFailed, .status = st});
  }
}

// A directory's record is finished at its leave entry, but stays open, and so
// locked, until the run ends: a restore started meanwhile finds every record
// of the run held, not only those in progress. The number held is bounded,
// for a tree of 100,000 directories would need as many descriptors; past the
// bound the oldest finished record is closed (the top one is held to the
// end in any case, and a restore of the tree reads it first).
void CReplaceEngine::HoldInfo(int level) {
  Impl& s = *impl_;
  if (!s.m_infoFile[level]) return;
  // An empty one is not held: it goes now, under the name its directory
  // still has.
  if (s.m_infoFile[level]->Size() == 0) return CloseInfo(level);
  if (s.m_bDirty[level]) (void)SyncRecord(level);  // a failure is said there
  s.m_bDirty[level] = 0;
  s.m_heldRecords.push_back(std::move(s.m_infoFile[level]));
  s.m_bInfoOpen[level] = 0;
  if (s.m_heldRecords.size() > kMaxHeldRecords) {
    CloseRecord(std::move(s.m_heldRecords.front()));
    s.m_heldRecords.pop_front();
  }
}

// Carries out one entry. False when the run cannot go on (a record line could
// not be written, or taken back).
bool CReplaceEngine::ExecuteOne(const CRenameEntry& e) {
  Impl& s = *impl_;
  const int flags = e.m_nFlags;
  const bool perDir = m_options.m_bPerDirInfo != 0;
  const bool enter = flags & RF_ENTER_DIR;
  const bool leave = flags & RF_LEAVE_DIR;

  // The info-file stack.
  if (perDir) {
    if (s.m_nLevel != 0 && (flags & RF_FIRST_IN_DIR)) {
      // The directory holding the entry, under its old name: it is renamed
      // only at its leave entry, after this file has been closed.
      const std::string& info = s.m_szInfoPath[s.m_nLevel] =
          JoinPath(DirectoryOf(e.m_strOld), kInfoFileName);
      Status st = fs_.CreateNewFileBeneath(s.m_szDirPath[0], std::string(Rel(info)),
                                           &s.m_infoFile[s.m_nLevel]);
      if (st.ok()) {
        s.m_bInfoOpen[s.m_nLevel] = 1;
        NoteCreated(s.m_nLevel);
      } else {
        s.m_infoFile[s.m_nLevel].reset();
        Say(ReplaceSink::Kind::kFailure, {.id = ReportId::kRecordNotCreated,
                                          .path = std::string(DirectoryOf(e.m_strOld)),
                                          .status = st});
      }
    } else if (leave) {
      if (s.m_nLevel == 0) {
        Say(ReplaceSink::Kind::kFailure,
            {.id = ReportId::kPlanUnbalanced, .path = std::string(e.m_strOld)});
        return false;
      }
      HoldInfo(s.m_nLevel);
      --s.m_nLevel;
    }
  }

  if (leave) {
    if (s.m_nDepth == 0) {
      Say(ReplaceSink::Kind::kFailure,
          {.id = ReportId::kPlanUnbalanced, .path = std::string(e.m_strOld)});
      return false;
    }
    bool recorded = s.m_bDirRecorded[s.m_nDepth];
    --s.m_nDepth;
    if ((flags & RF_RENAME) && recorded) {
      s.from.assign(Rel(e.m_strOld));
      s.to.assign(Rel(e.m_strNew));
      // What the search entered as a directory may have been swapped for
      // a link or a file since: that is reported and left, not renamed in
      // its place. (Its line names it; the restore passes over a line whose
      // new name nothing bears.)
      FileStatus ds;
      Status gs = fs_.GetStatusBeneath(s.m_szDirPath[0], s.from, &ds);
      if (gs.ok() && !ds.is_dir) gs = Status::FromErrno("rename", e.m_strOld, ENOTDIR);
      if (!gs.ok()) {
        ++counts_.failed;
        Say(ReplaceSink::Kind::kFailure,
            {.id = ReportId::kDirChanged, .path = std::string(e.m_strOld), .status = gs});
        return true;
      }
      // Its line, written at its enter entry, on the medium first.
      if (!SyncDirty()) return false;
      Status st = fs_.RenameBeneath(s.m_szDirPath[0], s.from, s.to);
      if (st.ok()) {
        ++counts_.renamed;
        sink_.OnRenamed(e.m_strOld, e.m_strNew);
      } else {
        ++counts_.failed;
        // Its line was written at the enter entry and lines of its contents
        // follow it; it cannot be taken back. The restore passes over a line
        // whose new name nothing bears, but not when another object has it.
        if (st.IsExists()) {
          Say(ReplaceSink::Kind::kFailure,
              {.id = ReportId::kDirRenameLineStays,
               .third = CurrentInfoPath(),
               .fourth = RecordedOldName(e),
               .status = st});
        } else {
          Say(ReplaceSink::Kind::kFailure, {.id = ReportId::kRenameFailed, .status = st});
        }
      }
    }
    return true;
  }

  bool writesLine = flags & (RF_RENAME | RF_CASE_RECORD);
  bool recorded = false;
  if (writesLine) {
    int r = RecordAndRename(e);
    if (r < 0) return false;
    recorded = r > 0;
  }

  if (enter) {
    if (s.m_nDepth + 1 >= kMaxLevels) {
      Say(ReplaceSink::Kind::kFailure, {.id = ReportId::kPlanTooDeep,
                                        .path = std::string(e.m_strOld),
                                        .number = kMaxLevels - 1});
      return false;
    }
    ++s.m_nDepth;
    s.m_bDirRecorded[s.m_nDepth] = (flags & RF_RENAME) && recorded;
    if (perDir) {
      ++s.m_nLevel;
      s.m_bInfoOpen[s.m_nLevel] = 0;
    }
  }
  return true;
}

// The first column of the entry's line, as the record holds it.
std::string CReplaceEngine::RecordedOldName(const CRenameEntry& e) const {
  std::string line;
  AppendRecordLine(&line, m_options.m_bPerDirInfo ? std::string_view() : e.m_strDir,
                   LastComponent(e.m_strOld), {});
  return line.substr(0, line.find('\t'));
}

std::string CReplaceEngine::CurrentInfoPath() const {
  const Impl& s = *impl_;
  return s.m_szInfoPath[m_options.m_bPerDirInfo ? s.m_nLevel : 0];
}

// Writes the entry's line, then renames (a file; a directory waits for its
// leave entry). 1: on record (and renamed); 0: not done, reported, the run
// goes on; -1: the run must stop.
int CReplaceEngine::RecordAndRename(const CRenameEntry& e) {
  Impl& s = *impl_;
  const int flags = e.m_nFlags;
  const int level = m_options.m_bPerDirInfo ? s.m_nLevel : 0;
  WritableFile* file = s.m_bInfoOpen[level] ? s.m_infoFile[level].get() : nullptr;
  if (!file) {
    // Its info file could not be created (reported then): no rename without
    // its record.
    ++counts_.failed;
    return 0;
  }
  const bool renameNow = (flags & RF_RENAME) && !(flags & RF_ENTER_DIR);
  s.from.assign(Rel(e.m_strOld));
  s.to.assign(Rel(e.m_strNew));

  if ((flags & RF_RENAME) && (flags & RF_ENTER_DIR)) {
    // A directory's line cannot be taken back once the lines of its contents
    // follow it, so a name that is taken is found now, before the line.
    FileStatus st;
    Status gs = fs_.GetStatusBeneath(s.m_szDirPath[0], s.to, &st);
    if (!gs.IsNotFound()) {
      ++counts_.failed;
      Say(ReplaceSink::Kind::kFailure,
          {.id = ReportId::kNewNameTaken,
           .path = std::string(e.m_strOld),
           .other = std::string(e.m_strNew),
           .status = gs.ok() ? Status::FromErrno("rename", e.m_strOld, EEXIST, e.m_strNew) : gs});
      return 0;
    }
  }

  // A line written ahead, with the batch before it: a file's rename is
  // made now, a directory's waits for its leave entry.
  if (!s.pending.empty()) {
    if (s.pending.front().entry == &e && s.pendingLevel == level) {
      const uint64_t offset = s.pending.front().offset;
      s.pending.pop_front();
      return renameNow ? RenameOnRecord(e, offset) : 1;
    }
    if (!TakeBackPending()) return -1;
  }

  // The line: old name, TAB, new name, CR, LF; one write, before the rename.
  std::string& line = s.line;
  line.clear();
  AppendRecordLine(&line, m_options.m_bPerDirInfo ? std::string_view() : e.m_strDir,
                   LastComponent(e.m_strOld), LastComponent(e.m_strNew));
  const uint64_t before = file->Size();
  Status ws = file->Append(line);
  if (!ws.ok()) {
    ++counts_.failed;
    Status ts = file->Truncate(before);
    Say(ReplaceSink::Kind::kFailure, {.id = ReportId::kRecordWriteFailed,
                                      .path = std::string(e.m_strOld),
                                      .status = ws,
                                      .number = static_cast<uint64_t>(ts.code())});
    return -1;
  }
  s.m_bDirty[level] = 1;

  if (!renameNow) {
    if (flags & RF_CASE_RECORD) ++counts_.caseRecords;
    return 1;
  }
  // The lines of the file renames that follow in this record go with it,
  // and the record reaches the medium once for all of them.
  if (!WriteAhead(level) || !SyncRecord(level).ok()) {
    // Nothing of the batch is renamed: its lines go.
    s.pendingLevel = level;
    s.pending.push_front({&e, before, std::string()});
    TakeBackPending();
    return -1;
  }
  return RenameOnRecord(e, before);
}

// Writes the lines of the plain file renames that follow the current entry
// in the same record, up to a batch, for the steps that make them. One that
// cannot be written ends the batch; its own step writes it again and says
// why. False when its part could not be taken back either (said): the
// record would go on after part of a line.
bool CReplaceEngine::WriteAhead(int level) {
  Impl& s = *impl_;
  WritableFile* file = s.m_infoFile[level].get();
  const bool perDir = m_options.m_bPerDirInfo != 0;
  s.pendingLevel = level;
  POSITION pos = m_posNext;
  std::string line;
  for (size_t n = 1; n < kRenamesPerSync && pos != kNoPos;) {
    const CRenameEntry& next = m_list.GetNext(pos);
    const int f = next.m_nFlags;
    if (!perDir) {
      // With one record the batch goes on through the directories: a leave
      // entry writes nothing (a directory's rename there syncs its line
      // first), nor does the enter entry of one that keeps its name; the
      // enter entry of one renamed writes its line ahead too, unless its new
      // name is taken (its own step then says so).
      if ((f & RF_LEAVE_DIR) || !(f & (RF_RENAME | RF_CASE_RECORD))) continue;
      if (f == (f & (RF_RENAME | RF_ENTER_DIR | RF_FIRST_IN_DIR)) && (f & RF_ENTER_DIR)) {
        FileStatus st;
        if (!fs_.GetStatusBeneath(s.m_szDirPath[0], std::string(Rel(next.m_strNew)), &st)
                 .IsNotFound()) {
          break;
        }
      } else if ((f & (RF_RENAME | RF_ENTER_DIR | RF_CASE_RECORD)) != RF_RENAME) {
        break;
      }
    } else if ((f & (RF_RENAME | RF_ENTER_DIR | RF_LEAVE_DIR | RF_CASE_RECORD)) != RF_RENAME ||
               (f & RF_FIRST_IN_DIR)) {
      break;
    }
    ++n;
    line.clear();
    AppendRecordLine(&line, perDir ? std::string_view() : next.m_strDir,
                     LastComponent(next.m_strOld), LastComponent(next.m_strNew));
    const uint64_t at = file->Size();
    Status ws = file->Append(line);
    if (!ws.ok()) {
      Status ts = file->Truncate(at);
      if (ts.ok()) break;
      ++counts_.failed;
      Say(ReplaceSink::Kind::kFailure, {.id = ReportId::kRecordWriteFailed,
                                        .path = std::string(next.m_strOld),
                                        .status = ws,
                                        .number = static_cast<uint64_t>(ts.code())});
      return false;
    }
    s.pending.push_back({&next, at, line});
  }
  return true;
}

// Renames a file whose line is on the medium. A rename that fails takes its
// line back, and the lines written ahead after it are written again and
// synced. 1: renamed; 0: not, said; -1: the run must stop.
int CReplaceEngine::RenameOnRecord(const CRenameEntry& e, uint64_t offset) {
  Impl& s = *impl_;
  const int level = s.pendingLevel;
  WritableFile* file = s.m_infoFile[level].get();
  s.from.assign(Rel(e.m_strOld));
  s.to.assign(Rel(e.m_strNew));
  Status rs = fs_.RenameBeneath(s.m_szDirPath[0], s.from, s.to);
  if (rs.ok()) {
    ++counts_.renamed;
    sink_.OnRenamed(e.m_strOld, e.m_strNew);
    return 1;
  }
  ++counts_.failed;
  // No line may stay for a rename that did not happen: a restore would
  // give the old name to whatever bears the new one.
  Status ts = file->Truncate(offset);
  if (!ts.ok()) {
    Say(ReplaceSink::Kind::kFailure,
        {.id = ReportId::kRenameLineStays,
         .third = CurrentInfoPath(),
         .status = rs,
         .number = static_cast<uint64_t>(ts.code())});
    s.pending.clear();
    return -1;
  }
  Say(ReplaceSink::Kind::kFailure, {.id = ReportId::kRenameFailed, .status = rs});
  for (size_t k = 0; k < s.pending.size(); ++k) {
    Impl::Pending& q = s.pending[k];
    q.offset = file->Size();
    Status ws = file->Append(q.line);
    if (!ws.ok()) {
      // Those from it on are written by their own steps.
      Status ts = file->Truncate(q.offset);
      if (!ts.ok()) {
        ++counts_.failed;
        Say(ReplaceSink::Kind::kFailure, {.id = ReportId::kRecordWriteFailed,
                                          .path = std::string(q.entry->m_strOld),
                                          .status = ws,
                                          .number = static_cast<uint64_t>(ts.code())});
        s.pending.clear();
        return -1;
      }
      s.pending.resize(k);
      break;
    }
  }
  if (!s.pending.empty()) {
    s.m_bDirty[level] = 1;
    if (!SyncRecord(level).ok()) {
      TakeBackPending();
      return -1;
    }
  }
  return 0;
}

// The record of the level on the medium: its lines, and once after its
// creation the directory that holds it, so that its name survives too.
Status CReplaceEngine::SyncRecord(int level) {
  Impl& s = *impl_;
  WritableFile* file = s.m_infoFile[level].get();
  if (file == nullptr) return Status::OK();
  Status st = file->Sync();
  if (st.ok() && !s.m_bRecordDirSynced[level]) {
    st = fs_.SyncDirBeneath(s.m_szDirPath[0],
                            std::string(Rel(DirectoryOf(s.m_szInfoPath[level]))));
    if (st.ok()) s.m_bRecordDirSynced[level] = 1;
  }
  if (!st.ok()) {
    ++counts_.failed;
    Say(ReplaceSink::Kind::kFailure,
        {.id = ReportId::kRecordSyncFailed, .path = s.m_szInfoPath[level], .status = st});
    return st;
  }
  s.m_bDirty[level] = 0;
  return st;
}

// Every open record with lines not yet on the medium, synced. False when
// one cannot be (said).
bool CReplaceEngine::SyncDirty() {
  Impl& s = *impl_;
  bool ok = true;
  for (int k = 0; k < kMaxLevels; ++k) {
    if (s.m_bDirty[k] && s.m_infoFile[k] && !SyncRecord(k).ok()) ok = false;
  }
  return ok;
}

// Takes back the lines written ahead (their renames were not made): they
// are the record's last lines. False when they stay: said, and the run must
// stop.
bool CReplaceEngine::TakeBackPending() {
  Impl& s = *impl_;
  if (s.pending.empty()) return true;
  WritableFile* file = s.m_infoFile[s.pendingLevel].get();
  const Impl::Pending first = s.pending.front();
  s.pending.clear();
  if (file == nullptr) return true;
  Status ts = file->Truncate(first.offset);
  if (ts.ok()) return true;
  ++counts_.failed;
  Say(ReplaceSink::Kind::kFailure,
      {.id = ReportId::kRenameLineStays,
       .third = s.m_szInfoPath[s.pendingLevel],
       .status = Status::FromErrno("rename", first.entry->m_strOld, ECANCELED),
       .number = static_cast<uint64_t>(ts.code())});
  return false;
}

void CReplaceEngine::EndExecute() {
  Impl& s = *impl_;
  // Stopped with lines written ahead: their renames were not made.
  if (!TakeBackPending()) stopped_on_error_ = true;
  for (int k = kMaxLevels - 1; k >= 1; --k) CloseInfo(k);
  while (!s.m_heldRecords.empty()) {
    CloseRecord(std::move(s.m_heldRecords.front()));
    s.m_heldRecords.pop_front();
  }
  // The top record last: it is the run's lock.
  CloseInfo(0);
  s.executing = false;
}

}  // namespace rnmap
