// The media-form index of dir_index.h.
#include "restore/dir_index.h"

#include <utility>

#include "naming/names.h"
#include "walk/tree_walker.h"

namespace rnmap {
namespace {

// The size test comes first because s.size() - tail.size() would wrap for a name shorter than the
// tail.
bool EndsWith(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

}  // namespace

bool IsMediaForm(std::string_view listed, std::string_view name) {
  if (FoldEqual(listed, name)) return true;
  if (EndsWith(listed, ";1") && FoldEqual(listed.substr(0, listed.size() - 2), name)) return true;
  return EndsWith(listed, ".;1") && FoldEqual(listed.substr(0, listed.size() - 3), name);
}

void DirIndex::Add(std::string_view name, bool isDir) {
  const uint32_t id = static_cast<uint32_t>(names_.size());
  // The offset is taken before the append, so it marks where this name will start. Names are kept
  // as offsets because bytes_ may move its buffer as it grows.
  names_.push_back(
      {static_cast<uint32_t>(bytes_.size()), static_cast<uint32_t>(name.size()), isDir, true});
  bytes_.append(name);
  keys_.emplace(FoldHash(name), id);
  // A name is filed under each form it can stand for: "A.;1" goes under the hashes of "a.;1", "a."
  // and "a", matching the cases of IsMediaForm.
  if (EndsWith(name, ";1")) keys_.emplace(FoldHash(name.substr(0, name.size() - 2)), id);
  if (EndsWith(name, ".;1")) keys_.emplace(FoldHash(name.substr(0, name.size() - 3)), id);
}

bool DirIndex::Has(std::string_view name) const {
  auto range = keys_.equal_range(FoldHash(name));
  for (auto it = range.first; it != range.second; ++it) {
    const Name& n = names_[it->second];
    if (n.alive && NameOf(n) == name) return true;
  }
  return false;
}

bool DirIndex::Remove(std::string_view name) {
  auto range = keys_.equal_range(FoldHash(name));
  for (auto it = range.first; it != range.second; ++it) {
    Name& n = names_[it->second];
    if (n.alive && NameOf(n) == name) {
      // The entry is only marked dead, so ids in keys_ and offsets in names_ stay valid; Has,
      // Remove and Find skip it.
      n.alive = false;
      return n.isDir;
    }
  }
  return false;
}

int DirIndex::Find(std::string_view name, bool dirsOnly, std::string_view* first,
                   std::string_view* second, bool* firstIsDir) const {
  auto range = keys_.equal_range(FoldHash(name));
  int found = 0;
  uint32_t firstId = 0;
  for (auto it = range.first; it != range.second; ++it) {
    const Name& n = names_[it->second];
    const std::string_view listed = NameOf(n);
    // Equal hashes don't prove equal names, so each candidate is checked again by its text.
    if (!n.alive || (dirsOnly && !n.isDir) || !IsMediaForm(listed, name)) continue;
    // An exact name wins even after other forms were found, which is why the loop runs on once two
    // are known.
    if (listed == name) {
      *first = listed;
      *firstIsDir = n.isDir;
      return 1;
    }
    if (found == 0) {
      *first = listed;
      *firstIsDir = n.isDir;
      firstId = it->second;
      // One entry can turn up twice if two of its forms hash alike; comparing ids keeps it from
      // counting as ambiguous.
      found = 1;
    } else if (found == 1 && it->second != firstId) {
      *second = listed;
      found = 2;
    }
  }
  return found;
}

uint64_t DirIndex::FoldHash(std::string_view s) {
  uint64_t h = 14695981039346656037ull;
  // The cast makes bytes above 127 hash the same whether char is signed or not.
  for (char c : s) h = (h ^ static_cast<unsigned char>(FoldAscii(c))) * 1099511628211ull;
  return h;
}

Status ListIndexed(FileSystem& fs, const std::string& base, const std::string& dirRel,
                   std::unique_ptr<DirIndex>* out) {
  auto index = std::make_unique<DirIndex>();
  Status s = ListDirectory(fs, base, dirRel, [&](const FindData& fd) {
    index->Add(fd.name, fd.is_dir);
    return true;
  });
  // On failure *out is left untouched and the partial index is dropped.
  if (s.ok()) *out = std::move(index);
  return s;
}

bool PathUnder(std::string_view p, std::string_view prefix) {
  // The '/' test keeps "a/bc" from counting as below "a/b".
  return p.size() >= prefix.size() && p.compare(0, prefix.size(), prefix) == 0 &&
         (p.size() == prefix.size() || p[prefix.size()] == '/');
}

Status DirIndexCache::Get(const std::string& dirRel, DirIndex** out) {
  for (Slot& slot : slots_) {
    if (slot.rel == dirRel) {
      slot.lastUse = ++clock_;
      *out = slot.index.get();
      return Status::OK();
    }
  }
  std::unique_ptr<DirIndex> index;
  // Listing comes before eviction, so a failed listing costs no kept index.
  Status s = ListIndexed(fs_, base_, dirRel, &index);
  if (!s.ok()) return s;
  if (slots_.size() == kSlots) {
    size_t oldest = 0;
    for (size_t i = 1; i < slots_.size(); ++i) {
      if (slots_[i].lastUse < slots_[oldest].lastUse) oldest = i;
    }
    // The least recently used slot goes, and its index is destroyed with it.
    slots_.erase(slots_.begin() + oldest);
  }
  slots_.push_back({dirRel, ++clock_, std::move(index)});
  *out = slots_.back().index.get();
  return Status::OK();
}

void DirIndexCache::Forget(std::string_view fromRel) {
  for (size_t i = 0; i < slots_.size();) {
    if (PathUnder(slots_[i].rel, fromRel)) {
      slots_.erase(slots_.begin() + i);
    } else {
      // After an erase the next slot has moved into position i, so i advances only when a slot is
      // kept.
      ++i;
    }
  }
}

void DirIndexCache::Renamed(const std::string& dir, const std::string& fromRel,
                            std::string_view fromName, std::string_view toName, bool isDir,
                            bool knownType) {
  Forget(fromRel);
  for (Slot& slot : slots_) {
    if (slot.rel == dir) {
      // With knownType false, the new entry takes its type from the removed one, or counts as a
      // file if fromName wasn't listed.
      const bool wasDir = slot.index->Remove(fromName);
      slot.index->Add(toName, knownType ? isDir : wasDir);
    }
  }
}

}  // namespace rnmap
