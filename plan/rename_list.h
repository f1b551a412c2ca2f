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

// Result of reading an info file's bytes.
struct InfoParseReport {
  size_t entries = 0;             // entries appended
  std::vector<size_t> bad_lines;  // 1-based numbers of non-empty lines without a TAB
  size_t empty_lines = 0;         // empty lines passed over
  bool trailing_text = false;     // text after the last line end was ignored
};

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

  // Appends one entry per line of an info file's bytes (flags 0, directory
  // "", old = first column, new = second column). A line ends at CR, or at an
  // LF not preceded by CR (CR LF is one line end); TAB switches to the second
  // column and starts it afresh; text after the last line end is ignored. A
  // line without a TAB, and an empty line, yield no entry (reported).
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
  InfoParseReport ParseInfoLines(std::string_view data, bool copy);
  void FreeAll();

  std::vector<CRenameEntry*> chunks_;
  size_t count_ = 0;
  size_t capacity_ = 0;  // entries the chunks hold
  TextArena texts_;
  // Buffers taken over by AdoptInfoLines; each stays where it is.
  std::vector<std::unique_ptr<std::string>> adopted_;
};

// The literal name of every info file.
inline constexpr std::string_view kInfoFileName = "___RNMAP.INF";

// "%s\t%s\r\n".
std::string FormatInfoLine(std::string_view oldName, std::string_view newName);

// The name a one-file record gives an entry: the relative directory (old
// names joined by '\'), exactly one '\', then the name; just the name when
// the directory is empty. One '\' always, also after a name that ends in a
// Shift-JIS trail byte 0x5C: the format separates with '\' whatever the code
// page.
std::string MakeRecordedName(std::string_view relDir, std::string_view name);
// The relative directory of a subdirectory: parent, '\', name.
inline std::string JoinRelDir(std::string_view relDir, std::string_view name) {
  return MakeRecordedName(relDir, name);
}

}  // namespace rnmap
