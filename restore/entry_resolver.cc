// The lookup of a record line of entry_resolver.h. Every name a record gives
// is outside input: it is checked, and resolved beneath the target without
// following links, before anything is renamed.
#include "restore/entry_resolver.h"

#include <algorithm>
#include <cerrno>
#include <utility>

#include "naming/names.h"
#include "walk/tree_walker.h"

namespace rnmap {
namespace {

// `rel` joined with `name`; `rel` empty stands for the target itself.
void AppendRel(std::string* out, std::string_view name) {
  if (!out->empty()) out->push_back('/');
  out->append(name);
}

// A case record whose old name is taken is done already: the name, in its
// old case, is there (a second run over a directory that also holds the
// name's case twin, which the replacement had to rename).
bool CaseRecordDone(int err, std::string_view newName, std::string_view oldName) {
  return err == EEXIST && FoldEqual(newName, oldName);
}

// A case record (its new name the old one upper-cased) whose old name is
// there exactly is done: the name has its case. Any other form of the new
// name beside it is a case twin, which has a line of its own; looking for
// the forms first would find both and call the line ambiguous.
bool CaseRecordThere(const DirIndex* index, std::string_view newLast, std::string_view oldLast) {
  return FoldEqual(newLast, oldLast) && index->Has(oldLast);
}

}  // namespace

EntryResolver::EntryResolver(FileSystem& view, std::string target, std::optional<CodePage> recode,
                             CodePage codepage)
    : view_(view),
      target_(std::move(target)),
      recode_(std::move(recode)),
      codepage_(codepage),
      indexes_(view, target_) {}

void EntryResolver::StartRecord(const std::string& levelRel, const std::string& infoRel,
                                const CodePage& cp) {
  levelRel_ = levelRel;
  infoRel_ = infoRel;
  cp_ = cp;
  lineChecker_.Reset();
}

void EntryResolver::ForgetCaches() {
  indexes_.Clear();
  prefixValid_ = false;
}

std::string EntryResolver::Full(std::string_view relPath) const {
  return relPath.empty() ? target_ : JoinPath(target_, relPath);
}

void EntryResolver::Fail(Report report) {
  d_.kind = EntryDecision::Kind::kReport;
  d_.reportKind = RestoreSink::Kind::kFailure;
  d_.report = std::move(report);
}

// The decision's strings keep their room from line to line: a record of a
// million lines costs no allocation per line for them.
void EntryResolver::Rename(const std::string& dir, std::string_view from, std::string_view to,
                           bool exact, bool isDir, bool knownType) {
  d_.kind = EntryDecision::Kind::kRename;
  d_.dir.assign(dir);
  d_.from.assign(from);
  d_.to.assign(to);
  d_.exact = exact;
  d_.isDir = isDir;
  d_.knownType = knownType;
}

const EntryDecision& EntryResolver::Resolve(std::string_view oldName, std::string_view newName) {
  notConverted_ = false;
  recordOld_.clear();
  if (NamesARecord(oldName) || NamesARecord(newName)) {
    // The tool never replaces a record nor gives a name the record's: such
    // a line was written by someone else, and carrying it out would rename
    // a record away (its names lost) or put a file in a record's place,
    // which --delete-info would then remove.
    Fail(report::LineNamesRecord{.record = Full(infoRel_),
                                 .old_name = std::string(oldName),
                                 .new_name = std::string(newName)});
    d_.reportKind = RestoreSink::Kind::kWarning;
    return d_;
  }
  RecordLineChecker::Checked line;
  ReportId why = ReportId::kLineEmptyName;
  if (!lineChecker_.Check(oldName, newName, cp_, &line, &why)) {
    Fail(RejectedLine(why, Full(infoRel_), std::string(oldName), std::string(newName)));
    return d_;
  }
  // The record's directory, spelled with '/', beneath the target.
  if (line.newDirectory) {
    recDirRel_ = levelRel_;
    for (const std::string& c : lineChecker_.directory()) AppendRel(&recDirRel_, c);
  }
  newLast_ = newName.substr(line.lastStart);
  recordOld_ = oldName.substr(line.lastStart);
  oldLast_ = OldNameToWrite(recordOld_);

  if (newLast_ == oldLast_) {
    // A case record of a name that was upper case already: nothing to do
    // unless a medium changed it.
    FileStatus st;
    const std::string fromRel = JoinRel(recDirRel_, newLast_);
    Status s = view_.GetStatusBeneath(target_, fromRel, &st);
    if (s.ok()) {
      Done();
    } else if (s.code() != ENOENT && s.code() != ENOTDIR) {
      Failed(s, false, fromRel, fromRel);
    } else {
      Changed(newLast_, oldLast_);
    }
    return d_;
  }
  Rename(recDirRel_, newLast_, oldLast_, /*exact=*/true, /*isDir=*/false, /*knownType=*/false);
  return d_;
}

const EntryDecision& EntryResolver::AfterRename(const Status& s, bool liftRefused) {
  if (CaseRecordDone(s.code(), d_.from, d_.to)) {
    Done();
  } else if (d_.exact && !liftRefused && (s.code() == ENOENT || s.code() == ENOTDIR)) {
    // The new name is not there exactly.
    Changed(newLast_, oldLast_);
  } else {
    Failed(s, liftRefused, JoinRel(d_.dir, d_.from), JoinRel(d_.dir, d_.to));
  }
  return d_;
}

void EntryResolver::Applied() {
  const std::string fromRel = JoinRel(d_.dir, d_.from);
  indexes_.Renamed(d_.dir, fromRel, d_.from, d_.to, d_.isDir, d_.knownType);
  if (prefixValid_ && PathUnder(prefixResolved_, fromRel)) prefixValid_ = false;
  if (recode_ && d_.to != recordOld_) recodedNames_[JoinRel(d_.dir, recordOld_)] = JoinRel(d_.dir, d_.to);
}

// The new name is not there exactly: find the directory and the name as a
// medium left them, and rename that one form when it is the only one.
void EntryResolver::Changed(std::string_view newLast, std::string_view oldLast) {
  std::string dir;
  if (!ResolveRecordDir(&dir)) return;
  DirIndex* index = nullptr;
  Status s = indexes_.Get(dir, &index);
  if (!s.ok()) {
    Fail(report::CannotList{.directory = Full(dir), .status = s});
    return;
  }
  if (dirByConversion_) {
    EntryInConvertedDir(index, oldLast);
    return;
  }
  if (CaseRecordThere(index, newLast, oldLast)) {
    Done();
    return;
  }
  std::string_view first, second;
  bool isDir = false;
  int n = index->Find(newLast, false, &first, &second, &isDir);
  if (n == 0) {
    NeitherName(dir, index, newLast, oldLast);
    return;
  }
  if (n > 1) {
    Fail(report::EntryAmbiguous{.entry = Full(JoinRel(dir, newLast)),
                                .first = std::string(first),
                                .second = std::string(second)});
    return;
  }
  if (first == oldLast) {
    Done();
    return;
  }
  Rename(dir, first, oldLast, /*exact=*/false, isDir, /*knownType=*/true);
}

// The directory a record names, beneath the target: exactly as spelled, or
// else component by component as a medium left the names (a single match
// each). False when it cannot be found; the entry is then reported.
bool EntryResolver::ResolveRecordDir(std::string* dir) {
  if (prefixValid_ && prefixKey_ == recDirRel_) {
    *dir = prefixResolved_;
    dirByConversion_ = prefixByConversion_;
    return true;
  }
  dirByConversion_ = false;
  DirIndex* index = nullptr;
  Status s = indexes_.Get(recDirRel_, &index);
  if (s.ok()) {
    *dir = recDirRel_;
    return true;
  }
  if (s.code() != ENOENT && s.code() != ENOTDIR) {
    Fail(report::CannotList{.directory = Full(recDirRel_), .status = s});
    return false;
  }
  std::string cur = levelRel_;
  for (const std::string& c : lineChecker_.directory()) {
    std::string next = JoinRel(cur, c);
    s = indexes_.Get(cur, &index);
    std::string_view first, second;
    bool isDir = false;
    int n = s.ok() ? index->Find(c, true, &first, &second, &isDir) : 0;
    if (n == 0 && s.ok()) {
      auto given = recodedNames_.find(next);
      if (given != recodedNames_.end()) {
        // Restored by this run, under its name converted.
        cur = given->second;
        continue;
      }
      n = FindConverted(index, c, true, &first, &second);
      if (n == 1) dirByConversion_ = true;
    }
    if (n != 1) {
      if (n == 0) {
        Fail(report::RecordDirMissing{.directory = Full(next)});
      } else {
        Fail(report::RecordDirAmbiguous{
            .directory = Full(next), .first = std::string(first), .second = std::string(second)});
      }
      return false;
    }
    cur = JoinRel(cur, first);
  }
  prefixValid_ = true;
  prefixKey_ = recDirRel_;
  prefixResolved_ = cur;
  prefixByConversion_ = dirByConversion_;
  *dir = cur;
  return true;
}

// What `name` of the record may have become in a restore that wrote names
// in another code page: converted from any page it reads whole in to one a
// restore writes (the one asked for, the session's, UTF-8). Only looked at
// when a name is missing as it is.
std::vector<std::string> EntryResolver::ConvertedForms(std::string_view name) const {
  static const CodePage::Kind kFrom[] = {CodePage::Kind::kShiftJis, CodePage::Kind::kEucJp,
                                         CodePage::Kind::kUtf8,     CodePage::Kind::kGbk,
                                         CodePage::Kind::kUhc,      CodePage::Kind::kBig5};
  std::vector<CodePage> to;
  if (recode_) to.push_back(*recode_);
  to.push_back(codepage_);
  to.emplace_back(CodePage::Kind::kUtf8);
  std::vector<CodePage> from = {cp_};
  for (CodePage::Kind k : kFrom) from.emplace_back(k);
  std::vector<std::string> forms;
  std::string out;
  for (size_t t = 0; t < to.size(); ++t) {
    if (std::any_of(to.begin(), to.begin() + t, [&](const CodePage& p) {
          return p.kind() == to[t].kind();
        })) {
      continue;
    }
    for (const CodePage& f : from) {
      if (f.kind() == to[t].kind() || f.kind() == CodePage::Kind::kSingleByte) continue;
      if (!RecodeName(name, f, to[t], &out) || out == name) continue;
      if (std::find(forms.begin(), forms.end(), out) == forms.end()) forms.push_back(out);
    }
  }
  return forms;
}

// How many names of `index` (0-2, as DirIndex::Find) stand for a converted
// form of `name`.
int EntryResolver::FindConverted(const DirIndex* index, std::string_view name, bool dirsOnly,
                                 std::string_view* first, std::string_view* second) const {
  int found = 0;
  for (const std::string& form : ConvertedForms(name)) {
    std::string_view a, b;
    bool isDir = false;
    const int n = index->Find(form, dirsOnly, &a, &b, &isDir);
    for (std::string_view listed : {a, b}) {
      if (n == 0 || listed.empty() || (found > 0 && listed == *first)) continue;
      if (found == 0) {
        *first = listed;
      } else if (found == 1) {
        *second = listed;
      }
      found = std::min(found + 1, 2);
    }
  }
  return found;
}

// Whether the old name is in the listing, as it is (in any form a medium
// leaves) or converted.
bool EntryResolver::OldNameThere(const DirIndex* index, std::string_view oldLast) const {
  std::string_view first, second;
  bool isDir = false;
  return index->Find(oldLast, false, &first, &second, &isDir) > 0 ||
         FindConverted(index, oldLast, false, &first, &second) > 0;
}

// In a directory found by conversion: done when the old name is there, as
// it is or converted; else the directory is not the record's.
void EntryResolver::EntryInConvertedDir(const DirIndex* index, std::string_view oldLast) {
  if (OldNameThere(index, oldLast)) {
    Done();
    return;
  }
  Fail(report::RecordDirMissing{.directory = Full(recDirRel_)});
}

void EntryResolver::Failed(const Status& s, bool liftRefused, const std::string& fromRel,
                           const std::string& toRel) {
  const std::string from = Full(fromRel);
  const std::string to = toRel != fromRel ? Full(toRel) : std::string();
  if (s.code() == EEXIST) {
    // With recode the name in the way may be one the record never spelled.
    const size_t slash = toRel.rfind('/');
    const std::string_view toLast =
        std::string_view(toRel).substr(slash == std::string::npos ? 0 : slash + 1);
    if (recode_ && toLast != recordOld_) {
      Fail(report::ConvertedNameTaken{.from = from, .to = to});
    } else {
      Fail(report::OldNameTaken{.from = from, .to = to});
    }
  } else if (liftRefused) {
    Fail(report::RenameNoWrite{.from = from, .to = to, .status = s});
  } else {
    Fail(report::RenameBackFailed{.from = from, .to = to, .status = s});
  }
}

// The new name is not in `dir`. Only the old name being there proves the
// entry restored (or never renamed, by a run stopped before); with neither,
// the record does not describe this tree as it is (a name removed, a record
// read with another code page than the one that wrote it), and passing the
// entry over as done would let --delete-info drop the one record of it.
void EntryResolver::NeitherName(const std::string& dir, DirIndex* index, std::string_view newLast,
                                std::string_view oldLast) {
  if (OldNameThere(index, oldLast)) {
    Done();
    return;
  }
  Fail(report::NeitherName{.entry = Full(JoinRel(dir, newLast)), .old_name = std::string(oldLast)});
}

std::string_view EntryResolver::OldNameToWrite(std::string_view oldLast) {
  if (!recode_) return oldLast;
  if (RecodeName(oldLast, cp_, *recode_, &recodedOld_)) return recodedOld_;
  notConverted_ = true;
  return oldLast;
}

}  // namespace rnmap
