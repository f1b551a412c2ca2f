// The run state of the replacement engine and the structures its search
// keeps per directory, shared by the engine's parts: the search
// (replace_scan.cc), the executor and record writer (record_writer.cc) and
// the run's sequence (replace_engine.cc). For those three files only.
#pragma once

#include <sys/types.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "naming/names.h"
#include "naming/page_finder.h"
#include "replace/replace_engine.h"

namespace rnmap {

namespace replace_internal {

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

inline bool HasAsciiLetter(std::string_view name) {
  for (char c : name) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  }
  return false;
}

inline std::string_view LastComponent(std::string_view path) {
  const void* slash = memrchr(path.data(), '/', path.size());
  if (slash == nullptr) return path;
  size_t at = static_cast<const char*>(slash) - path.data();
  return path.substr(at + 1);
}

// The directory part of `path`, whose last component is `name`: everything
// up to and including the separator.
inline std::string_view DirPart(std::string_view name, std::string_view path) {
  return path.substr(0, path.size() - name.size());
}

inline std::string_view DirectoryOf(std::string_view path) {
  size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return {};
  // The root keeps its slash.
  return path.substr(0, slash == 0 ? 1 : slash);
}

// dir + '/' (unless dir ends in one) + name, into a buffer that is reused so
// that the walk allocates nothing per entry once the buffers have grown.
inline void JoinInto(std::string* out, std::string_view dir, std::string_view name) {
  out->assign(dir);
  if (!dir.empty() && dir.back() != '/') out->push_back('/');
  out->append(name);
}

}  // namespace replace_internal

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
  int m_nDirCounter[kWalkLevels] = {};
  int m_nLevel = 0;
  int m_bFirstDone[kWalkLevels] = {};
  std::string m_szNewDirName[kWalkLevels];
  std::string m_szCaseDirName[kWalkLevels];
  std::string m_szDirPath[kWalkLevels];
  std::string m_szRelDir[kWalkLevels];
  // The target held open while the search, and then the run, last: every
  // call beneath it starts from the directory held, without resolving its
  // path again.
  std::unique_ptr<BaseHold> baseHold;
  // Per level: the names that stay in the directory being listed.
  FoldedNameSet m_keptNames[kWalkLevels];
  // Per level: the directory's whole listing, read one entry per step by
  // the walk before its first name is handled. A new name equal to a listed
  // one, letters folded, is passed over. New names given in one directory
  // never equal each other: each takes a number no other took there (both
  // counters only grow while a directory is listed).
  DirListing m_listing[kWalkLevels];
  // The walk's levels are the search's: it keeps each listing in
  // m_listing, and hands the names out in the order Sort gives them.
  struct ScanListings final : TreeWalker::Listings {
    explicit ScanListings(DirListing* levels) : levels(levels) {}
    void Clear(int depth) override { levels[depth].Clear(); }
    void Add(int depth, const FindData& e) override { levels[depth].Add(e.name, e.is_dir); }
    bool Next(int depth, FindData* e) override { return levels[depth].Next(e); }
    DirListing* levels;
  };
  ScanListings listings{m_listing};
  // The walk of the target; made for each search, as its base is the
  // search's target.
  std::unique_ptr<TreeWalker> walker;
  // Per level: the numbers the directory's new names took while the
  // counter was below its last number, and, once it is past it, the numbers
  // still free there (m_bFreeKnown): numbers need only be unique in their
  // directory, so past the last one each directory goes on from its lowest
  // free one.
  std::vector<int> m_given[kWalkLevels];
  FreeNumbers m_free[kWalkLevels];
  int m_bFreeKnown[kWalkLevels] = {};
  // Per level, one-file mode only: a directory on the way down has a name a
  // record line cannot hold, so no line can name anything below it.
  int m_bUnrecordable[kWalkLevels] = {};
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
  std::unique_ptr<WritableFile> m_infoFile[kWalkLevels];
  // Finished records below the top, still open so that they stay locked
  // until the run ends (see HoldInfo).
  std::deque<std::unique_ptr<WritableFile>> m_heldRecords;
  int m_bInfoOpen[kWalkLevels] = {};
  std::string m_szInfoPath[kWalkLevels];
  // Per level: the record as created, so that one left empty is removed
  // only while it is still that very file.
  FileStatus m_infoIdentity[kWalkLevels];
  // Per level: the directory that holds the record is on the medium with
  // the record's name in it.
  int m_bRecordDirSynced[kWalkLevels] = {};
  // Per level: lines written to the record since it last reached the
  // medium.
  int m_bDirty[kWalkLevels] = {};
  // The lines written ahead for the file renames that follow the one being
  // made, in the record of level `pendingLevel`, synced with it: their
  // renames come one per step, each finding its line on the medium already.
  // They are always the record's last lines.
  struct Pending {
    const CRenameEntry* entry = nullptr;
    uint64_t offset = 0;  // where the line starts in the record
  };
  std::deque<Pending> pending;
  int pendingLevel = 0;
  // The nesting of the plan entries carried out, in both modes (m_nLevel
  // follows it only with one info file per directory).
  int m_nDepth = 0;
  // Per depth: the enter line of the directory in progress is on record, so
  // its leave entry may rename it.
  int m_bDirRecorded[kWalkLevels] = {};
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
  std::string batch;  // the lines written ahead, in one write
  std::string from;
  std::string to;
};

}  // namespace rnmap
