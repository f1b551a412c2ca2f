// The lookup of one record line in the tree: where its directory is, which
// name stands for its new name, and what is to be done about it. The run
// applies the decision to the disk; the dry run applies the very same
// decision to an overlay view that holds its renames in memory, so that
// both see the tree alike line after line.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "naming/codepage.h"
#include "platform/file_system.h"
#include "record/record.h"
#include "report/report.h"
#include "restore/dir_index.h"
#include "restore/restore_engine.h"

namespace rnmap {

struct EntryDecision {
  enum class Kind {
    kDone,    // restored already (or never renamed): nothing to do
    kRename,  // rename `from` to `to` in `dir`
    kReport,  // not restored: `report` says why
  };
  Kind kind = Kind::kDone;
  std::string dir;  // beneath the target, '/' between components
  std::string from, to;
  // Whether `from` is a directory, when the lookup knows (`knownType`).
  bool isDir = false;
  bool knownType = false;
  // The rename is of the name exactly as the record spells it, not looked
  // for first: the common case costs one call. When it meets nothing,
  // AfterRename looks for the name as a medium left it.
  bool exact = false;
  RestoreSink::Kind reportKind = RestoreSink::Kind::kFailure;
  Report report;
};

class EntryResolver {
 public:
  // `view` is the tree as the run sees it (the disk, or the dry run's
  // overlay) and must outlive the resolver; `target` is the base of every
  // call.
  EntryResolver(FileSystem& view, std::string target, std::optional<CodePage> recode,
                CodePage codepage);

  // The lines that follow are those of the record `infoRel` of the
  // directory `levelRel`, read with `cp`.
  void StartRecord(const std::string& levelRel, const std::string& infoRel, const CodePage& cp);
  // The decision for one line.
  const EntryDecision& Resolve(std::string_view oldName, std::string_view newName);
  // The rename the last decision asked for failed with `s` (`liftRefused`:
  // the write permission it needed could not be granted): what then.
  const EntryDecision& AfterRename(const Status& s, bool liftRefused);
  // The rename of the last decision was carried out.
  void Applied();
  // With recode, the last line's old name could not be converted: it is
  // restored with the bytes it has.
  bool notConverted() const { return notConverted_; }
  // The last line's old name as the record spells it.
  std::string_view recordOld() const { return recordOld_; }
  // Lets go of every listing kept (the tree may change before the next use).
  void ForgetCaches();

 private:
  void Done() { d_.kind = EntryDecision::Kind::kDone; }
  void Rename(const std::string& dir, std::string_view from, std::string_view to, bool exact,
              bool isDir, bool knownType);
  void Fail(Report report);
  void Failed(const Status& s, bool liftRefused, const std::string& fromRel,
              const std::string& toRel);
  void Changed(std::string_view newLast, std::string_view oldLast);
  bool ResolveRecordDir(std::string* dir);
  void NeitherName(const std::string& dir, DirIndex* index, std::string_view newLast,
                   std::string_view oldLast);
  void EntryInConvertedDir(const DirIndex* index, std::string_view oldLast);
  bool OldNameThere(const DirIndex* index, std::string_view oldLast) const;
  std::vector<std::string> ConvertedForms(std::string_view name) const;
  int FindConverted(const DirIndex* index, std::string_view name, bool dirsOnly,
                    std::string_view* first, std::string_view* second) const;
  std::string_view OldNameToWrite(std::string_view oldLast);
  std::string Full(std::string_view relPath) const;

  FileSystem& view_;
  const std::string target_;
  const std::optional<CodePage> recode_;
  const CodePage codepage_;
  DirIndexCache indexes_;

  // The record whose lines are resolved.
  std::string levelRel_, infoRel_;
  CodePage cp_;
  // Its lines, checked as outside input, and the directory that the last
  // line to pass names beneath the target.
  RecordLineChecker lineChecker_;
  std::string recDirRel_;

  // The line being resolved.
  EntryDecision d_;
  std::string newLast_, oldLast_;
  std::string recordOld_, recodedOld_;
  bool notConverted_ = false;

  // The last record directory that had to be found as a medium left it.
  bool prefixValid_ = false;
  std::string prefixKey_, prefixResolved_;
  bool prefixByConversion_ = false;
  // The directory of the entry was found only as a name converted to
  // another code page, which no rename of this run explains: a restore
  // with converted names left it (see ConvertedForms). In it an entry can
  // only be found done; nothing is renamed there.
  bool dirByConversion_ = false;
  // With recode: the names this run gave converted, keyed by the directory
  // they are in and the name as the record spells it. Later lines find a
  // directory under its converted name only through here.
  std::unordered_map<std::string, std::string> recodedNames_;
};

}  // namespace rnmap
