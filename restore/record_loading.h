// Finding a directory's record, reading it, and the code page its names are
// read with: everything a restore knows of a record before its first line
// is carried out.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "naming/codepage.h"
#include "plan/rename_list.h"
#include "platform/file_system.h"
#include "restore/dir_index.h"

namespace rnmap {

// The record of the directory `dirRel` beneath `target`, read: under its own
// name, or else under the one name a medium left it (case, ";1", a trailing
// '.'). With none, `none` is set and the result is OK; with two candidates
// nothing is read: `second` then holds the other, `infoRel` the first.
// `listing` (may be null): with none, the directory's listing as read to
// find it, for the walk, when it could be read whole; else null.
struct FoundRecord {
  bool none = false;
  std::string infoRel;  // where it is, beneath the target
  std::string data;
  FileStatus identity;  // the very file read, for --delete-info
  std::string second;   // a second candidate's name: nothing was read
};
Status ReadDirRecord(FileSystem& fs, const std::string& target, const std::string& dirRel,
                     FoundRecord* out, std::unique_ptr<DirHandle>* listing = nullptr);

// Whether a record names anything below its own directory: only a record
// written as one file for the whole tree does.
bool HoldsPaths(const CRenameList& list);

// Whether code pages may split the record's paths differently: they do only
// where a '\' follows a byte that some of them take for the first of two.
bool CodePageMatters(const CRenameList& list);

// Whether the names of the record that hold bytes above 0x7F (a few hundred
// at most) are all text in `page`.
bool DecodesCleanly(const CRenameList& list, const CodePage& page);

// A record whose names are found alike under every code page, restored with
// --recode: its old names are converted, so they decide.
CodePage PageOfOldNames(const CRenameList& list, const CodePage& preferred);

// The detection of the code page that wrote a record, one piece per Step:
// tries the preferred code page, then those the tool is used with, and
// keeps the first under which every name of the record is found (its new
// name or its old one), or else the one that finds most: the names it does
// not find are then reported by the restore. Only the lines that code
// pages can read differently are looked at, and the listings they need are
// read once for all the code pages. A step looks at one line, or sorts a
// slice of the record; a large tree's detection takes many, so a stop
// between them is heard.
class CodePageDetector {
 public:
  // `fs` and `list` must outlive the detector; `dirRel` is the record's
  // directory beneath `target`.
  CodePageDetector(FileSystem& fs, std::string target, std::string dirRel,
                   const CRenameList& list, const CodePage& preferred);
  // One piece of the work: true while some remains.
  bool Step();
  // The code page chosen, once Step returned false.
  const CodePage& result() const { return chosen_; }

 private:
  void StartPage();
  // Ends the count of one page: true when the detection is over.
  bool EndPage();
  bool CountLine(const CRenameEntry& e);
  DirIndex* Listed(const std::string& dir);

  FileSystem& fs_;
  const std::string target_, dirRel_;
  const CRenameList& list_;
  std::vector<CodePage> pages_;
  enum class Stage { kLines, kDirLines, kCount, kDone } stage_ = Stage::kLines;
  POSITION pos_ = kNoPos;
  // The lines code pages may read apart.
  std::vector<const CRenameEntry*> lines_;
  // A directory such a line names (its bytes) -> the new name its own line
  // gives it, or "" when the record has no line for it.
  std::unordered_map<std::string_view, std::string_view> dirLines_;
  std::unordered_map<std::string, std::unique_ptr<DirIndex>> listed_;
  // The count of the page being looked at.
  size_t page_ = 0, line_ = 0;
  uint64_t found_ = 0, left_ = 0, limit_ = 0;
  // A recorded directory (its bytes in the record) -> where it is on disk,
  // or nothing when it cannot be found; for the page being looked at.
  std::unordered_map<std::string_view, std::optional<std::string>> where_;
  CodePage chosen_;
  uint64_t best_ = 0;
  bool any_ = false, all_ = false;
};

}  // namespace rnmap
