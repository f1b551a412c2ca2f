// The rename entry and the rename list: the record of one planned or recorded
// rename, and the owning, ordered list of them that both runs walk entry by
// entry. The list keeps the entries' texts in its own arena, so a plan of a
// million entries costs little more than its path bytes.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/big_memory.h"
#include "record/record.h"

namespace rnmap {

enum RenameFlags {
  RF_RENAME = 0x01,        // renamed from m_strOld to m_strNew (a directory at its leave entry)
  RF_FIRST_IN_DIR = 0x02,  // the first line-writing entry of its directory
  RF_FILE = 0x04,          // a file (or link), not a directory
  RF_ENTER_DIR = 0x08,     // the walk descends into this subdirectory
  RF_LEAVE_DIR = 0x10,     // the walk has finished this subdirectory
  RF_CASE_RECORD = 0x40,   // not renamed; the line records the upper-case form
};

// One record. The texts are views into the owning list's storage: valid as
// long as the entry is in its list. Entries are made only by AddEntry and
// never change afterwards.
struct CRenameEntry {
  int m_nFlags = 0;
  std::string_view m_strDir;  // relative directory, old names joined by '\'
  std::string_view m_strOld;  // full old path (plan) or first column (record)
  std::string_view m_strNew;  // full new path (plan) or second column (record)
};

// A position in a list: the index of the next entry; kNoPos when none is left.
using POSITION = size_t;
inline constexpr POSITION kNoPos = static_cast<size_t>(-1);

class CRenameList {
 public:
  CRenameList() = default;
  ~CRenameList();
  CRenameList(const CRenameList&) = delete;
  CRenameList& operator=(const CRenameList&) = delete;

  // Appends an entry with copies of the three texts. Flags are stored as given.
  void AddEntry(int flags, std::string_view dir, std::string_view oldName,
                std::string_view newName);
  // Deletes every entry; the list can be filled again.
  void RemoveAllEntries();

  size_t GetCount() const { return count_; }
  bool IsEmpty() const { return count_ == 0; }
  POSITION GetHeadPosition() const { return count_ == 0 ? kNoPos : 0; }
  // The entry at `pos`; advances `pos` to the next one (kNoPos after the last).
  const CRenameEntry& GetNext(POSITION& pos) const {
    const CRenameEntry& e = GetAt(pos);
    ++pos;
    if (pos >= count_) pos = kNoPos;
    return e;
  }
  const CRenameEntry& GetAt(POSITION pos) const {
    // Chunk 0 holds entries [0, 64); chunk k, up to the last growing one,
    // [64 << (k - 1), 64 << k); then every chunk holds kFullChunk entries.
    if (pos < kFirstChunk) return chunks_[0][pos];
    if (pos < kFullChunk) {
      const int k = std::bit_width(pos) - std::bit_width(kFirstChunk) + 1;
      return chunks_[k][pos - (kFirstChunk << (k - 1))];
    }
    return chunks_[kGrowingChunks + pos / kFullChunk - 1][pos % kFullChunk];
  }

  // Appends one entry per line of a record's bytes (flags 0, directory "",
  // old = first column, new = second column), read as ReadRecordLines does.
  InfoParseReport AppendInfoLines(std::string_view data);
  // The same, keeping `data` itself as the entries' storage instead of
  // copying their texts out of it: a record of a million lines is held once.
  InfoParseReport AdoptInfoLines(std::string data);

 private:
  // Entries live in chunks that never move (an entry handed out stays where
  // it is while the list grows); the chunks double from a small first one,
  // so that the many small lists of a restore stay small, up to a size
  // that fills a huge page.
  static constexpr size_t kFirstChunk = 64;
  static constexpr size_t kFullChunk = 32768;
  static constexpr size_t kGrowingChunks = 10;  // 64, 64, 128, ..., 16384
  static_assert(kFirstChunk << (kGrowingChunks - 1) == kFullChunk);
  static size_t ChunkCapacity(size_t k) {
    return k == 0 ? kFirstChunk : k < kGrowingChunks ? kFirstChunk << (k - 1) : kFullChunk;
  }

  void Append(const CRenameEntry& e);
  void FreeAll();

  std::vector<CRenameEntry*> chunks_;
  size_t count_ = 0;
  size_t capacity_ = 0;  // entries the chunks hold
  TextArena texts_;
  // Buffers taken over by AdoptInfoLines; each stays where it is.
  std::vector<std::unique_ptr<std::string>> adopted_;
};

}  // namespace rnmap
