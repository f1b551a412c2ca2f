// The rename list and the info-file line format.
#include "plan/rename_list.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <type_traits>

#include "platform/big_memory.h"

namespace rnmap {

namespace {
static_assert(std::is_trivially_destructible_v<CRenameEntry>);
}  // namespace

CRenameList::~CRenameList() { FreeAll(); }

void CRenameList::Append(const CRenameEntry& e) {
  if (count_ == capacity_) {
    const size_t n = ChunkCapacity(chunks_.size());
    chunks_.reserve(chunks_.size() + 1);
    chunks_.push_back(static_cast<CRenameEntry*>(AllocateBig(n * sizeof(CRenameEntry))));
    capacity_ += n;
  }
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
  return ParseInfoLines(data, /*copy=*/true);
}

InfoParseReport CRenameList::AdoptInfoLines(std::string data) {
  adopted_.push_back(std::make_unique<std::string>(std::move(data)));
  return ParseInfoLines(*adopted_.back(), /*copy=*/false);
}

InfoParseReport CRenameList::ParseInfoLines(std::string_view data, bool copy) {
  // Line by line rather than byte by byte: a record of a million lines is
  // read in one go, and its columns are stored straight from the file's
  // bytes.
  InfoParseReport report;
  size_t line = 1;
  size_t start = 0;
  const size_t n = data.size();
  for (;;) {
    // The line ends at its first CR or LF, whichever comes first.
    const char* lf = static_cast<const char*>(std::memchr(data.data() + start, '\n', n - start));
    const size_t lfPos = lf != nullptr ? static_cast<size_t>(lf - data.data()) : n;
    const char* cr =
        static_cast<const char*>(std::memchr(data.data() + start, '\r', lfPos - start));
    const size_t end = cr != nullptr ? static_cast<size_t>(cr - data.data()) : lfPos;
    if (end == n) break;
    const std::string_view text = data.substr(start, end - start);
    const char* tab = static_cast<const char*>(std::memchr(text.data(), '\t', text.size()));
    if (text.empty()) {
      ++report.empty_lines;
    } else if (tab == nullptr) {
      report.bad_lines.push_back(line);
    } else {
      // A second TAB starts the second column afresh: it is what follows
      // the last one.
      const char* lastTab = static_cast<const char*>(memrchr(text.data(), '\t', text.size()));
      const std::string_view oldName = text.substr(0, static_cast<size_t>(tab - text.data()));
      const std::string_view newName = text.substr(static_cast<size_t>(lastTab - text.data()) + 1);
      if (copy) {
        AddEntry(0, {}, oldName, newName);
      } else {
        Append(CRenameEntry{0, {}, oldName, newName});
      }
      ++report.entries;
    }
    ++line;
    // CR LF is one line end (the LF after a CR is skipped). An LF that
    // follows anything else ends the line too: a text-mode copy turns CR LF
    // into LF, and such a record must still be read.
    start = (data[end] == '\r' && end + 1 < n && data[end + 1] == '\n') ? end + 2 : end + 1;
  }
  report.trailing_text = start < n;
  return report;
}

std::string FormatInfoLine(std::string_view oldName, std::string_view newName) {
  std::string line;
  line.reserve(oldName.size() + newName.size() + 3);
  line.append(oldName);
  line.push_back('\t');
  line.append(newName);
  line.append("\r\n");
  return line;
}

std::string MakeRecordedName(std::string_view relDir, std::string_view name) {
  std::string out;
  out.reserve(relDir.size() + 1 + name.size());
  out.append(relDir);
  if (!relDir.empty()) out.push_back('\\');
  out.append(name);
  return out;
}

}  // namespace rnmap
