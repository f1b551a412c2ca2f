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
    blocks_.push_back(std::make_unique<char[]>(size));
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
  InfoParseReport report;
  std::string cols[2];
  int col = 0;
  bool sawTab = false;
  size_t line = 1;
  bool lineHasText = false;
  auto endLine = [&]() {
    if (sawTab) {
      AddEntry(0, {}, cols[0], cols[1]);
      ++report.entries;
    } else if (lineHasText) {
      report.bad_lines.push_back(line);
    } else {
      ++report.empty_lines;
    }
    cols[0].clear();
    cols[1].clear();
    col = 0;
    sawTab = false;
    lineHasText = false;
    ++line;
  };
  for (size_t i = 0; i < data.size(); ++i) {
    char c = data[i];
    if (c == '\r') {
      endLine();
    } else if (c == '\n') {
      // CR LF is one line end (the LF after a CR is skipped). An LF that
      // follows anything else ends the line too: a text-mode copy turns
      // CR LF into LF, and such a record must still be read.
      if (i == 0 || data[i - 1] != '\r') endLine();
    } else if (c == '\t') {
      col = 1;
      sawTab = true;
      lineHasText = true;
      cols[1].clear();
    } else {
      cols[col].push_back(c);
      lineHasText = true;
    }
  }
  report.trailing_text = lineHasText;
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
