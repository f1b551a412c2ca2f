// The listing of a directory indexed by the forms a medium leaves a name in,
// and the few such indexes a restore keeps while it works in a directory.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/file_system.h"

namespace rnmap {

// Whether `listed` is `name` as a medium may leave it: ASCII letters in the
// other case, an ISO 9660 version ";1", or ".;1" after a name without
// extension. DirIndex files names under the same forms.
bool IsMediaForm(std::string_view listed, std::string_view name);

// One directory's listing, indexed by the forms a medium leaves a name in
// (IsMediaForm). Built only when a name is not found exactly, and kept in
// step with the run's own renames in that directory. Names live in one
// buffer and are found by a hash of their folded forms, so a listing of
// many thousand names costs few allocations.
class DirIndex {
 public:
  void Add(std::string_view name, bool isDir);
  // Whether `name` is there exactly, byte for byte.
  bool Has(std::string_view name) const;
  // Forgets `name`; returns whether it was a directory.
  bool Remove(std::string_view name);
  // The names that stand for `name`: the name itself when present, else
  // every other form of it. Up to two are returned, enough to tell a single
  // match from an ambiguous one; the result is how many were found (0-2).
  // The views last until the next Add.
  int Find(std::string_view name, bool dirsOnly, std::string_view* first, std::string_view* second,
           bool* firstIsDir) const;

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
  static uint64_t FoldHash(std::string_view s);

  std::string bytes_;
  std::vector<Name> names_;
  std::unordered_multimap<uint64_t, uint32_t> keys_;
};

// The listing of `dirRel` beneath `base`, indexed. A listing that cannot be
// read whole fails.
Status ListIndexed(FileSystem& fs, const std::string& base, const std::string& dirRel,
                   std::unique_ptr<DirIndex>* out);

// Indexes of directories, a few kept: a record goes back to a parent's
// entries after each subdirectory's, and rebuilding the parent's index each
// time would make the run quadratic in the size of the parent.
class DirIndexCache {
 public:
  // `fs` must outlive the cache.
  DirIndexCache(FileSystem& fs, std::string base) : fs_(fs), base_(std::move(base)) {}
  // The listing of `dirRel`, indexed, from the kept ones when it is there.
  // The pointer lasts until the next call that may list.
  Status Get(const std::string& dirRel, DirIndex** out);
  // `fromName` in `dir` was renamed to `toName`: the kept index of `dir`
  // follows, and those of everything below the old path go.
  void Renamed(const std::string& dir, const std::string& fromRel, std::string_view fromName,
               std::string_view toName, bool isDir, bool knownType);
  // A rename of `fromRel` may move what the kept indexes describe.
  void Forget(std::string_view fromRel);
  void Clear() { slots_.clear(); }

 private:
  struct Slot {
    std::string rel;
    uint64_t lastUse = 0;
    std::unique_ptr<DirIndex> index;
  };
  static constexpr size_t kSlots = 4;
  FileSystem& fs_;
  std::string base_;
  std::vector<Slot> slots_;
  uint64_t clock_ = 0;
};

// Whether `p` is `prefix` or lies below it ('/' between components).
bool PathUnder(std::string_view p, std::string_view prefix);

}  // namespace rnmap
