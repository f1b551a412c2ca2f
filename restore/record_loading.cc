// The record loading and code-page detection of record_loading.h.
#include "restore/record_loading.h"

#include <iconv.h>

#include <cerrno>
#include <utility>

#include "naming/names.h"
#include "record/record.h"
#include "walk/tree_walker.h"

namespace rnmap {
namespace {

// Whether a separator byte occurs at all; only then is a code-page-aware
// split needed.
bool HasSeparatorByte(std::string_view s) {
  return s.find('\\') != std::string_view::npos || s.find('/') != std::string_view::npos;
}

// Whether every code page reads `name` alike: they differ only where a '\'
// follows a byte that some of them take for the first of two.
bool ReadAlike(std::string_view s) {
  for (size_t i = s.find('\\'); i != std::string_view::npos; i = s.find('\\', i + 1)) {
    if (i > 0 && static_cast<unsigned char>(s[i - 1]) >= 0x80) return false;
  }
  return true;
}

// Lines sorted per step while the detection prepares: enough to make a
// step cost about what one listing does.
constexpr int kLinesPerStep = 4096;

}  // namespace

Status ReadDirRecord(FileSystem& fs, const std::string& target, const std::string& dirRel,
                     FoundRecord* out, std::unique_ptr<DirHandle>* listing) {
  *out = FoundRecord();
  if (listing != nullptr) listing->reset();
  out->infoRel = JoinRel(dirRel, kInfoFileName);
  Status s = fs.ReadFileBeneath(target, out->infoRel, kMaxRecordSize, &out->data,
                           &out->identity);
  if (!s.IsNotFound()) return s;
  // Not there exactly: a medium may have changed its case or added a
  // version, as it did to every other name.
  // A plain scan: most directories have no record at all, and an index
  // of the listing would cost more than the walk itself. What it read is
  // kept for the walk, which would otherwise read the directory again.
  std::vector<std::string> found;
  auto saved = listing != nullptr ? std::make_unique<SavedListing>() : nullptr;
  Status ls = ListDirectory(fs, target, dirRel, [&](const FindData& fd) {
    if (saved) saved->Add(fd);
    if (!fd.is_dir && IsRecordName(fd.name)) found.push_back(fd.name);
    return true;
  });
  if (found.empty()) {
    out->none = true;
    // One that cannot be listed, or broke off, is reported by the walk.
    if (saved && ls.ok()) *listing = std::move(saved);
    return Status::OK();
  }
  out->infoRel = JoinRel(dirRel, found[0]);
  if (found.size() > 1) {
    out->second = found[1];
    return Status::OK();
  }
  return fs.ReadFileBeneath(target, out->infoRel, kMaxRecordSize, &out->data,
                           &out->identity);
}

bool HoldsPaths(const CRenameList& list) {
  for (POSITION p = list.GetHeadPosition(); p != kNoPos;) {
    if (HasSeparatorByte(list.GetNext(p).m_strNew)) return true;
  }
  return false;
}

bool CodePageMatters(const CRenameList& list) {
  for (POSITION p = list.GetHeadPosition(); p != kNoPos;) {
    const CRenameEntry& e = list.GetNext(p);
    if (!ReadAlike(e.m_strNew) || !ReadAlike(e.m_strOld)) return true;
  }
  return false;
}

// Several code pages may split a record's paths alike; the one whose text
// they are is the one to name.
bool DecodesCleanly(const CRenameList& list, const CodePage& page) {
  iconv_t cd = iconv_open("UTF-8", page.IconvName());
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  bool clean = true;
  int looked = 0;
  char out[1024];
  auto decodes = [&](std::string_view name) {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    // iconv takes a non-const input pointer but does not write through it.
    char* in = const_cast<char*>(name.data());
    size_t inLeft = name.size();
    while (inLeft > 0) {
      char* outPtr = out;
      size_t outLeft = sizeof out;
      if (iconv(cd, &in, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1) && errno != E2BIG) {
        return false;
      }
      // Some converters pass stray bytes as C1 controls (U+0080-U+009F),
      // which no name is made of.
      for (const char* c = out; c + 1 < outPtr; ++c) {
        if (static_cast<unsigned char>(c[0]) == 0xC2 && static_cast<unsigned char>(c[1]) < 0xA0) {
          return false;
        }
      }
    }
    return true;
  };
  auto high = [](std::string_view n) {
    for (char c : n) {
      if (static_cast<unsigned char>(c) >= 0x80) return true;
    }
    return false;
  };
  for (POSITION p = list.GetHeadPosition(); p != kNoPos && clean && looked < 256;) {
    const CRenameEntry& e = list.GetNext(p);
    for (std::string_view n : {e.m_strOld, e.m_strNew}) {
      if (!high(n)) continue;
      ++looked;
      if (!decodes(n)) clean = false;
    }
  }
  iconv_close(cd);
  return clean;
}

// The first page the old names are all valid in, the preferred one first;
// then UTF-8 and EUC-JP, whose rules few names of other pages pass by
// chance, before Shift-JIS, which reads most EUC-JP names too.
CodePage PageOfOldNames(const CRenameList& list, const CodePage& preferred) {
  static const CodePage::Kind kOrder[] = {CodePage::Kind::kUtf8,     CodePage::Kind::kEucJp,
                                          CodePage::Kind::kShiftJis, CodePage::Kind::kGbk,
                                          CodePage::Kind::kUhc,      CodePage::Kind::kBig5};
  std::vector<CodePage> pages = {preferred};
  for (CodePage::Kind k : kOrder) {
    if (k != preferred.kind()) pages.emplace_back(k);
  }
  for (const CodePage& page : pages) {
    bool all = true;
    for (POSITION p = list.GetHeadPosition(); all && p != kNoPos;) {
      all = IsValidIn(list.GetNext(p).m_strOld, page);
    }
    if (all) return page;
  }
  return preferred;
}

CodePageDetector::CodePageDetector(FileSystem& fs, std::string target, std::string dirRel,
                                   const CRenameList& list, const CodePage& preferred)
    : fs_(fs), target_(std::move(target)), dirRel_(std::move(dirRel)), list_(list) {
  static const CodePage::Kind kOrder[] = {CodePage::Kind::kShiftJis, CodePage::Kind::kEucJp,
                                          CodePage::Kind::kUtf8,     CodePage::Kind::kGbk,
                                          CodePage::Kind::kUhc,      CodePage::Kind::kBig5};
  pages_ = {preferred};
  for (CodePage::Kind k : kOrder) {
    if (k != preferred.kind()) pages_.emplace_back(k);
  }
  chosen_ = pages_.front();
  pos_ = list_.GetHeadPosition();
}

bool CodePageDetector::Step() {
  switch (stage_) {
    case Stage::kLines:
      for (int n = 0; n < kLinesPerStep && pos_ != kNoPos; ++n) {
        const CRenameEntry& e = list_.GetNext(pos_);
        if (ReadAlike(e.m_strNew) && ReadAlike(e.m_strOld)) continue;
        lines_.push_back(&e);
        // The directories the line names under any of the code pages: their
        // own lines tell where they are before the restore.
        for (const CodePage& page : pages_) {
          size_t end = 0;
          const std::vector<std::string> parts = SplitRecordedName(e.m_strNew, page);
          for (size_t i = 0; i + 1 < parts.size(); ++i) {
            end += parts[i].size();
            dirLines_.emplace(e.m_strNew.substr(0, end), std::string_view());
            ++end;
          }
        }
      }
      if (pos_ == kNoPos) {
        stage_ = Stage::kDirLines;
        pos_ = list_.GetHeadPosition();
      }
      return true;
    case Stage::kDirLines:
      for (int n = 0; n < kLinesPerStep && pos_ != kNoPos; ++n) {
        const CRenameEntry& e = list_.GetNext(pos_);
        auto it = dirLines_.find(e.m_strOld);
        if (it != dirLines_.end() && it->second.empty()) it->second = e.m_strNew;
      }
      if (pos_ == kNoPos) {
        stage_ = Stage::kCount;
        page_ = 0;
        StartPage();
      }
      return true;
    case Stage::kCount:
      // Stops early once the page cannot find more than the limit.
      if (line_ < lines_.size() && found_ + left_ > limit_) {
        --left_;
        if (CountLine(*lines_[line_++])) ++found_;
        return true;
      }
      if (EndPage()) {
        stage_ = Stage::kDone;
        listed_.clear();
        return false;
      }
      return true;
    case Stage::kDone:
      break;
  }
  return false;
}

void CodePageDetector::StartPage() {
  const uint64_t total = lines_.size();
  // Once one finds every name, only another that does too is looked at.
  limit_ = all_ ? total - 1 : any_ ? best_ : 0;
  line_ = 0;
  found_ = 0;
  left_ = total;
  where_.clear();
}

bool CodePageDetector::EndPage() {
  const CodePage& page = pages_[page_];
  const uint64_t total = lines_.size();
  if (found_ == total) {
    // Those that find every name read the record alike; the first whose
    // text the names are is the one the summary names.
    if (DecodesCleanly(list_, page)) {
      chosen_ = page;
      return true;
    }
    if (!all_) chosen_ = page;
    all_ = true;
  } else if (!all_ && (!any_ || found_ > best_)) {
    best_ = found_;
    chosen_ = page;
  }
  any_ = true;
  if (++page_ == pages_.size()) return true;
  StartPage();
  return false;
}

DirIndex* CodePageDetector::Listed(const std::string& dir) {
  auto it = listed_.find(dir);
  if (it != listed_.end()) return it->second.get();
  std::unique_ptr<DirIndex> index;
  // Names under a directory that cannot be listed whole are not found.
  (void)ListIndexed(fs_, target_, dir, &index);
  return listed_.emplace(dir, std::move(index)).first->second.get();
}

// Whether the line is found under the page being looked at: its names split
// and checked as the restore would, each directory found under its old
// name or, not restored yet, under the new name its own line gives.
bool CodePageDetector::CountLine(const CRenameEntry& e) {
  const CodePage& page = pages_[page_];
  auto bad = [](std::string_view c) { return c.empty() || c == "." || c == ".."; };
  std::string_view first, second;
  bool isDir = false;
  const std::string_view newName = e.m_strNew, oldName = e.m_strOld;
  if (newName.empty() || oldName.empty()) return false;
  const std::vector<std::string> parts = SplitRecordedName(newName, page);
  const size_t start = newName.size() - parts.back().size();
  if (oldName.size() <= start || oldName.compare(0, start, newName, 0, start) != 0) return false;
  const std::string_view newLast = parts.back();
  const std::string_view oldLast = oldName.substr(start);
  bool ok = !bad(newLast);
  for (size_t i = 0; ok && i + 1 < parts.size(); ++i) ok = !bad(parts[i]);
  if (ok && HasSeparatorByte(oldLast)) {
    for (const std::string& c : SplitRecordedName(oldLast, page)) ok = ok && !bad(c);
  }
  if (!ok) return false;
  std::string disk = dirRel_;
  size_t end = 0, prevEnd = 0;
  for (size_t i = 0; ok && i + 1 < parts.size(); ++i) {
    end += parts[i].size();
    const std::string_view raw = newName.substr(0, end);
    auto [it, fresh] = where_.try_emplace(raw);
    if (fresh) {
      DirIndex* index = Listed(disk);
      if (index != nullptr && index->Find(parts[i], true, &first, &second, &isDir) != 1) {
        // Not restored yet: under the new name of its own line.
        auto line = dirLines_.find(raw);
        const std::string_view own = line != dirLines_.end() ? line->second : "";
        const std::string_view name =
            own.size() > prevEnd && own.compare(0, prevEnd, newName, 0, prevEnd) == 0
                ? own.substr(prevEnd)
                : std::string_view();
        if (name.empty() || index->Find(name, true, &first, &second, &isDir) != 1) {
          index = nullptr;
        }
      }
      if (index != nullptr) it->second = JoinRel(disk, first);
    }
    ok = it->second.has_value();
    if (ok) disk = *it->second;
    prevEnd = ++end;
  }
  DirIndex* index = ok ? Listed(disk) : nullptr;
  if (index == nullptr) return false;
  return index->Find(newLast, false, &first, &second, &isDir) > 0 ||
         index->Find(oldLast, false, &first, &second, &isDir) > 0;
}

}  // namespace rnmap
