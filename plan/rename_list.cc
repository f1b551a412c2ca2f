// The rename list and the info-file line format.
#include "plan/rename_list.h"

#include <algorithm>
#include <cstring>

namespace rnmap {

namespace {
// Texts are packed into blocks of this size; a longer text gets a block of
// its own. Blocks never move, so the entries' views stay valid.
constexpr size_t kBlockSize = 64 * 1024;
}  // namespace

std::string_view CRenameList::Store(std::string_view s) {
  if (s.empty()) return {};
  if (block_size_ - block_used_ < s.size()) {
    size_t size = std::max(kBlockSize, s.size());
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(size));  // filled by Store
    block_size_ = size;
    block_used_ = 0;
  }
  char* dst = blocks_.back().get() + block_used_;
  std::memcpy(dst, s.data(), s.size());
  block_used_ += s.size();
  return std::string_view(dst, s.size());
}

void CRenameList::AddEntry(int flags, std::string_view dir, std::string_view oldName,
                           std::string_view newName) {
  CRenameEntry e;
  e.m_nFlags = flags;
  e.m_strDir = Store(dir);
  e.m_strOld = Store(oldName);
  e.m_strNew = Store(newName);
  entries_.push_back(e);
}

void CRenameList::RemoveAllEntries() {
  entries_.clear();
  entries_.shrink_to_fit();
  blocks_.clear();
  adopted_.clear();
  block_used_ = 0;
  block_size_ = 0;
}

const CRenameEntry& CRenameList::GetNext(POSITION& pos) const {
  const CRenameEntry& e = entries_[pos];
  ++pos;
  if (pos >= entries_.size()) pos = kNoPos;
  return e;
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
    const size_t tab = text.find('\t');
    if (text.empty()) {
      ++report.empty_lines;
    } else if (tab == std::string_view::npos) {
      report.bad_lines.push_back(line);
    } else {
      // A second TAB starts the second column afresh: it is what follows
      // the last one.
      const std::string_view oldName = text.substr(0, tab);
      const std::string_view newName = text.substr(text.rfind('\t') + 1);
      if (copy) {
        AddEntry(0, {}, oldName, newName);
      } else {
        entries_.push_back(CRenameEntry{0, {}, oldName, newName});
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
