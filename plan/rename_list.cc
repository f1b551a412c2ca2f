// The rename list.
#include "plan/rename_list.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <type_traits>

#include "platform/big_memory.h"

namespace rnmap {

namespace {
// Keeps entries in raw chunks and their texts in the arena or in adopted buffers. AddEntry copies
// the texts before calling Append; AdoptInfoLines passes Append views into the buffer it keeps.
// FreeAll runs no entry destructors, so they must stay trivial.
static_assert(std::is_trivially_destructible_v<CRenameEntry>);
}  // namespace

CRenameList::~CRenameList() { FreeAll(); }

void CRenameList::Append(const CRenameEntry& e) {
  if (count_ == capacity_) {
    const size_t n = ChunkCapacity(chunks_.size());
    // Room is made first, so push_back cannot throw and lose the new chunk.
    chunks_.reserve(chunks_.size() + 1);
    chunks_.push_back(static_cast<CRenameEntry*>(AllocateBig(n * sizeof(CRenameEntry))));
    capacity_ += n;
  }
  // GetAt does not check count_, so it can address the free slot: with 64 entries held, the next
  // goes to chunk 1, index 0.
  const size_t pos = count_;
  ::new (const_cast<CRenameEntry*>(&GetAt(pos))) CRenameEntry(e);
  ++count_;
}

void CRenameList::AddEntry(int flags, std::string_view dir, std::string_view oldName,
                           std::string_view newName) {
  CRenameEntry e;
  e.m_nFlags = flags;
  e.m_strDir = texts_.Store(dir);
  e.m_strOld = texts_.Store(oldName);
  e.m_strNew = texts_.Store(newName);
  Append(e);
}

void CRenameList::FreeAll() {
  for (size_t k = 0; k < chunks_.size(); ++k) {
    FreeBig(chunks_[k], ChunkCapacity(k) * sizeof(CRenameEntry));
  }
  chunks_.clear();
  texts_.Clear();
  count_ = capacity_ = 0;
}

void CRenameList::RemoveAllEntries() {
  FreeAll();
  chunks_.shrink_to_fit();
  adopted_.clear();
}

InfoParseReport CRenameList::AppendInfoLines(std::string_view data) {
  return ReadRecordLines(data, [this](std::string_view oldName, std::string_view newName) {
    AddEntry(0, {}, oldName, newName);
  });
}

InfoParseReport CRenameList::AdoptInfoLines(std::string data) {
  // Held by pointer because a short string keeps its bytes inside itself: moving it when adopted_
  // grows would leave the views dangling.
  adopted_.push_back(std::make_unique<std::string>(std::move(data)));
  // The entries point into the file's bytes: a record of a million lines is
  // held once.
  return ReadRecordLines(*adopted_.back(),
                         [this](std::string_view oldName, std::string_view newName) {
                           Append(CRenameEntry{0, {}, oldName, newName});
                         });
}

}  // namespace rnmap
