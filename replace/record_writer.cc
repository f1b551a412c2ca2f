// The replacement engine's executor and record writer: each plan entry
// carried out, its line written to the record of its directory and on the
// medium before its rename, and the records closed (or removed when they
// hold nothing).
#include "replace/replace_engine_impl.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "record/record.h"
#include "record/record_name.h"

namespace rnmap {

using namespace replace_internal;

void CReplaceEngine::CloseInfo(int level) {
  Impl& s = *impl_;
  if (!s.m_infoFile[level]) return;
  const bool empty = s.m_infoFile[level]->Size() == 0;
  // Its last lines (a case record's) on the medium too.
  if (!empty && s.m_bDirty[level]) (void)SyncRecord(level);  // a failure is said there
  s.m_bDirty[level] = 0;
  CloseRecord(std::move(s.m_infoFile[level]));
  s.m_bInfoOpen[level] = 0;
  if (empty) RemoveEmptyRecord(level);
}

// What was just created at the level's record place, while the run holds it
// locked: the file a removal at the end must still find there.
void CReplaceEngine::NoteCreated(int level) {
  Impl& s = *impl_;
  s.m_bRecordDirSynced[level] = 0;
  FileStatus& id = s.m_infoIdentity[level];
  id = FileStatus();
  if (!fs_.GetStatusBeneath(s.m_szDirPath[0], std::string(Rel(s.m_szInfoPath[level])), &id).ok()) {
    id = FileStatus();
  }
}

// A record without a line records nothing, and would only stand in the way
// of the next replacement: it goes once closed, but only while it is still
// the very file this run created, empty, and nobody holds it (a restore
// reading it keeps it). One that must stay is said.
void CReplaceEngine::RemoveEmptyRecord(int level) {
  Impl& s = *impl_;
  const std::string& info = s.m_szInfoPath[level];
  const FileStatus& id = s.m_infoIdentity[level];
  Status st = id.is_file ? fs_.RemoveBeneathIfUnchanged(s.m_szDirPath[0], std::string(Rel(info)), id)
                         : Status::FromErrno("remove", info, ESTALE);
  if (!st.ok()) {
    Say(ReplaceSink::Kind::kWarning, report::EmptyRecordStays{.record = info, .status = st});
  }
}

void CReplaceEngine::CloseRecord(std::unique_ptr<WritableFile> file) {
  Status st = file->Close();
  if (!st.ok()) {
    ++counts_.failed;
    Say(ReplaceSink::Kind::kFailure, report::RecordCloseFailed{.status = st});
  }
}

// A directory's record is finished at its leave entry, but stays open, and so
// locked, until the run ends: a restore started meanwhile finds every record
// of the run held, not only those in progress. The number held is bounded,
// for a tree of 100,000 directories would need as many descriptors; past the
// bound the oldest finished record is closed (the top one is held to the
// end in any case, and a restore of the tree reads it first).
void CReplaceEngine::HoldInfo(int level) {
  Impl& s = *impl_;
  if (!s.m_infoFile[level]) return;
  // An empty one is not held: it goes now, under the name its directory
  // still has.
  if (s.m_infoFile[level]->Size() == 0) return CloseInfo(level);
  if (s.m_bDirty[level]) (void)SyncRecord(level);  // a failure is said there
  s.m_bDirty[level] = 0;
  s.m_heldRecords.push_back(std::move(s.m_infoFile[level]));
  s.m_bInfoOpen[level] = 0;
  if (s.m_heldRecords.size() > kMaxHeldRecords) {
    CloseRecord(std::move(s.m_heldRecords.front()));
    s.m_heldRecords.pop_front();
  }
}

// Carries out one entry. False when the run cannot go on (a record line could
// not be written, or taken back).
bool CReplaceEngine::ExecuteOne(const CRenameEntry& e) {
  Impl& s = *impl_;
  const int flags = e.m_nFlags;
  const bool perDir = m_options.m_bPerDirInfo != 0;
  const bool enter = flags & RF_ENTER_DIR;
  const bool leave = flags & RF_LEAVE_DIR;

  // The info-file stack.
  if (perDir) {
    if (s.m_nLevel != 0 && (flags & RF_FIRST_IN_DIR)) {
      // The directory holding the entry, under its old name: it is renamed
      // only at its leave entry, after this file has been closed.
      const std::string& info = s.m_szInfoPath[s.m_nLevel] =
          JoinPath(DirectoryOf(e.m_strOld), kInfoFileName);
      Status st = fs_.CreateNewFileBeneath(s.m_szDirPath[0], std::string(Rel(info)),
                                           &s.m_infoFile[s.m_nLevel]);
      if (st.ok()) {
        s.m_bInfoOpen[s.m_nLevel] = 1;
        NoteCreated(s.m_nLevel);
      } else {
        s.m_infoFile[s.m_nLevel].reset();
        Say(ReplaceSink::Kind::kFailure,
            report::RecordNotCreated{.directory = std::string(DirectoryOf(e.m_strOld)),
                                     .status = st});
      }
    } else if (leave) {
      if (s.m_nLevel == 0) {
        Say(ReplaceSink::Kind::kFailure, report::PlanUnbalanced{.entry = std::string(e.m_strOld)});
        return false;
      }
      HoldInfo(s.m_nLevel);
      --s.m_nLevel;
    }
  }

  if (leave) {
    if (s.m_nDepth == 0) {
      Say(ReplaceSink::Kind::kFailure, report::PlanUnbalanced{.entry = std::string(e.m_strOld)});
      return false;
    }
    bool recorded = s.m_bDirRecorded[s.m_nDepth];
    --s.m_nDepth;
    if ((flags & RF_RENAME) && recorded) {
      s.from.assign(Rel(e.m_strOld));
      s.to.assign(Rel(e.m_strNew));
      // What the search entered as a directory may have been swapped for
      // a link or a file since: that is reported and left, not renamed in
      // its place. (Its line names it; the restore passes over a line whose
      // new name nothing bears.)
      FileStatus ds;
      Status gs = fs_.GetStatusBeneath(s.m_szDirPath[0], s.from, &ds);
      if (gs.ok() && !ds.is_dir) gs = Status::FromErrno("rename", e.m_strOld, ENOTDIR);
      if (!gs.ok()) {
        ++counts_.failed;
        Say(ReplaceSink::Kind::kFailure,
            report::DirChanged{.entry = std::string(e.m_strOld), .status = gs});
        return true;
      }
      // Its line, written at its enter entry, on the medium first.
      if (!SyncDirty()) return false;
      Status st = fs_.RenameBeneath(s.m_szDirPath[0], s.from, s.to);
      if (st.ok()) {
        ++counts_.renamed;
        sink_.OnRenamed(e.m_strOld, e.m_strNew);
      } else {
        ++counts_.failed;
        // Its line was written at the enter entry and lines of its contents
        // follow it; it cannot be taken back. The restore passes over a line
        // whose new name nothing bears, but not when another object has it.
        if (st.IsExists()) {
          Say(ReplaceSink::Kind::kFailure,
              report::DirRenameLineStays{
                  .record = CurrentInfoPath(), .old_name = RecordedOldName(e), .status = st});
        } else {
          Say(ReplaceSink::Kind::kFailure, report::RenameFailed{.status = st});
        }
      }
    }
    return true;
  }

  bool writesLine = flags & (RF_RENAME | RF_CASE_RECORD);
  bool recorded = false;
  if (writesLine) {
    int r = RecordAndRename(e);
    if (r < 0) return false;
    recorded = r > 0;
  }

  if (enter) {
    if (s.m_nDepth + 1 >= kWalkLevels) {
      Say(ReplaceSink::Kind::kFailure,
          report::PlanTooDeep{.entry = std::string(e.m_strOld), .levels = kWalkLevels - 1});
      return false;
    }
    ++s.m_nDepth;
    s.m_bDirRecorded[s.m_nDepth] = (flags & RF_RENAME) && recorded;
    if (perDir) {
      ++s.m_nLevel;
      s.m_bInfoOpen[s.m_nLevel] = 0;
    }
  }
  return true;
}

// The first column of the entry's line, as the record holds it.
std::string CReplaceEngine::RecordedOldName(const CRenameEntry& e) const {
  std::string line;
  AppendRecordLine(&line, m_options.m_bPerDirInfo ? std::string_view() : e.m_strDir,
                   LastComponent(e.m_strOld), {});
  return line.substr(0, line.find('\t'));
}

std::string CReplaceEngine::CurrentInfoPath() const {
  const Impl& s = *impl_;
  return s.m_szInfoPath[m_options.m_bPerDirInfo ? s.m_nLevel : 0];
}

// Writes the entry's line, then renames (a file; a directory waits for its
// leave entry). 1: on record (and renamed); 0: not done, reported, the run
// goes on; -1: the run must stop.
int CReplaceEngine::RecordAndRename(const CRenameEntry& e) {
  Impl& s = *impl_;
  const int flags = e.m_nFlags;
  const int level = m_options.m_bPerDirInfo ? s.m_nLevel : 0;
  WritableFile* file = s.m_bInfoOpen[level] ? s.m_infoFile[level].get() : nullptr;
  if (!file) {
    // Its info file could not be created (reported then): no rename without
    // its record.
    ++counts_.failed;
    return 0;
  }
  const bool renameNow = (flags & RF_RENAME) && !(flags & RF_ENTER_DIR);
  s.from.assign(Rel(e.m_strOld));
  s.to.assign(Rel(e.m_strNew));

  if ((flags & RF_RENAME) && (flags & RF_ENTER_DIR)) {
    // A directory's line cannot be taken back once the lines of its contents
    // follow it, so a name that is taken is found now, before the line.
    FileStatus st;
    Status gs = fs_.GetStatusBeneath(s.m_szDirPath[0], s.to, &st);
    if (!gs.IsNotFound()) {
      ++counts_.failed;
      Say(ReplaceSink::Kind::kFailure,
          report::NewNameTaken{
              .from = std::string(e.m_strOld),
              .to = std::string(e.m_strNew),
              .status =
                  gs.ok() ? Status::FromErrno("rename", e.m_strOld, EEXIST, e.m_strNew) : gs});
      return 0;
    }
  }

  // A line written ahead, with the batch before it: a file's rename is
  // made now, a directory's waits for its leave entry.
  if (!s.pending.empty()) {
    if (s.pending.front().entry == &e && s.pendingLevel == level) {
      const uint64_t offset = s.pending.front().offset;
      s.pending.pop_front();
      return renameNow ? RenameOnRecord(e, offset) : 1;
    }
    if (!TakeBackPending()) return -1;
  }

  // The line: old name, TAB, new name, CR, LF; one write, before the rename.
  std::string& line = s.line;
  line.clear();
  AppendRecordLine(&line, m_options.m_bPerDirInfo ? std::string_view() : e.m_strDir,
                   LastComponent(e.m_strOld), LastComponent(e.m_strNew));
  const uint64_t before = file->Size();
  Status ws = file->Append(line);
  if (!ws.ok()) {
    ++counts_.failed;
    Status ts = file->Truncate(before);
    Say(ReplaceSink::Kind::kFailure,
        report::RecordWriteFailed{.entry = std::string(e.m_strOld),
                                  .status = ws,
                                  .take_back_errno = static_cast<uint64_t>(ts.code())});
    return -1;
  }
  s.m_bDirty[level] = 1;

  if (!renameNow) {
    if (flags & RF_CASE_RECORD) ++counts_.caseRecords;
    return 1;
  }
  // The lines of the file renames that follow in this record go with it,
  // and the record reaches the medium once for all of them.
  if (!WriteAhead(level) || !SyncRecord(level).ok()) {
    // Nothing of the batch is renamed: its lines go.
    s.pendingLevel = level;
    s.pending.push_front({&e, before});
    TakeBackPending();
    return -1;
  }
  return RenameOnRecord(e, before);
}

// Writes the lines of the plain file renames that follow the current entry
// in the same record, up to a batch, for the steps that make them: in one
// write, as they lie one after another in the record (a write per line
// would cost a call per rename more). A batch that cannot be written is
// taken back whole; each of its steps then writes its own line again and
// says why it cannot. False when it could not be taken back either (said):
// the record would go on after part of a line.
bool CReplaceEngine::WriteAhead(int level) {
  Impl& s = *impl_;
  WritableFile* file = s.m_infoFile[level].get();
  const bool perDir = m_options.m_bPerDirInfo != 0;
  s.pendingLevel = level;
  POSITION pos = m_posNext;
  std::string& batch = s.batch;
  batch.clear();
  const uint64_t start = file->Size();
  for (size_t n = 1; n < kRenamesPerSync && pos != kNoPos;) {
    const CRenameEntry& next = m_list.GetNext(pos);
    const int f = next.m_nFlags;
    if (!perDir) {
      // With one record the batch goes on through the directories: a leave
      // entry writes nothing (a directory's rename there syncs its line
      // first), nor does the enter entry of one that keeps its name; the
      // enter entry of one renamed writes its line ahead too, unless its new
      // name is taken (its own step then says so).
      if ((f & RF_LEAVE_DIR) || !(f & (RF_RENAME | RF_CASE_RECORD))) continue;
      if (f == (f & (RF_RENAME | RF_ENTER_DIR | RF_FIRST_IN_DIR)) && (f & RF_ENTER_DIR)) {
        FileStatus st;
        if (!fs_.GetStatusBeneath(s.m_szDirPath[0], std::string(Rel(next.m_strNew)), &st)
                 .IsNotFound()) {
          break;
        }
      } else if ((f & (RF_RENAME | RF_ENTER_DIR | RF_CASE_RECORD)) != RF_RENAME) {
        break;
      }
    } else if ((f & (RF_RENAME | RF_ENTER_DIR | RF_LEAVE_DIR | RF_CASE_RECORD)) != RF_RENAME ||
               (f & RF_FIRST_IN_DIR)) {
      break;
    }
    ++n;
    s.pending.push_back({&next, start + batch.size()});
    AppendRecordLine(&batch, perDir ? std::string_view() : next.m_strDir,
                     LastComponent(next.m_strOld), LastComponent(next.m_strNew));
  }
  if (batch.empty()) return true;
  Status ws = file->Append(batch);
  if (ws.ok()) return true;
  const CRenameEntry& first = *s.pending.front().entry;
  s.pending.clear();
  Status ts = file->Truncate(start);
  if (ts.ok()) return true;
  ++counts_.failed;
  Say(ReplaceSink::Kind::kFailure,
      report::RecordWriteFailed{.entry = std::string(first.m_strOld),
                                .status = ws,
                                .take_back_errno = static_cast<uint64_t>(ts.code())});
  return false;
}

// Renames a file whose line is on the medium. A rename that fails takes its
// line back, and the lines written ahead after it are written again and
// synced. 1: renamed; 0: not, said; -1: the run must stop.
int CReplaceEngine::RenameOnRecord(const CRenameEntry& e, uint64_t offset) {
  Impl& s = *impl_;
  const int level = s.pendingLevel;
  WritableFile* file = s.m_infoFile[level].get();
  s.from.assign(Rel(e.m_strOld));
  s.to.assign(Rel(e.m_strNew));
  Status rs = fs_.RenameBeneath(s.m_szDirPath[0], s.from, s.to);
  if (rs.ok()) {
    ++counts_.renamed;
    sink_.OnRenamed(e.m_strOld, e.m_strNew);
    return 1;
  }
  ++counts_.failed;
  // No line may stay for a rename that did not happen: a restore would
  // give the old name to whatever bears the new one.
  Status ts = file->Truncate(offset);
  if (!ts.ok()) {
    Say(ReplaceSink::Kind::kFailure,
        report::RenameLineStays{.record = CurrentInfoPath(),
                                .status = rs,
                                .take_back_errno = static_cast<uint64_t>(ts.code())});
    s.pending.clear();
    return -1;
  }
  Say(ReplaceSink::Kind::kFailure, report::RenameFailed{.status = rs});
  for (size_t k = 0; k < s.pending.size(); ++k) {
    Impl::Pending& q = s.pending[k];
    q.offset = file->Size();
    s.line.clear();
    AppendRecordLine(&s.line, m_options.m_bPerDirInfo ? std::string_view() : q.entry->m_strDir,
                     LastComponent(q.entry->m_strOld), LastComponent(q.entry->m_strNew));
    Status ws = file->Append(s.line);
    if (!ws.ok()) {
      // Those from it on are written by their own steps.
      Status ts = file->Truncate(q.offset);
      if (!ts.ok()) {
        ++counts_.failed;
        Say(ReplaceSink::Kind::kFailure,
            report::RecordWriteFailed{.entry = std::string(q.entry->m_strOld),
                                      .status = ws,
                                      .take_back_errno = static_cast<uint64_t>(ts.code())});
        s.pending.clear();
        return -1;
      }
      s.pending.resize(k);
      break;
    }
  }
  if (!s.pending.empty()) {
    s.m_bDirty[level] = 1;
    if (!SyncRecord(level).ok()) {
      TakeBackPending();
      return -1;
    }
  }
  return 0;
}

// The record of the level on the medium: its lines, and once after its
// creation the directory that holds it, so that its name survives too.
Status CReplaceEngine::SyncRecord(int level) {
  Impl& s = *impl_;
  WritableFile* file = s.m_infoFile[level].get();
  if (file == nullptr) return Status::OK();
  Status st = file->Sync();
  if (st.ok() && !s.m_bRecordDirSynced[level]) {
    st = fs_.SyncDirBeneath(s.m_szDirPath[0],
                            std::string(Rel(DirectoryOf(s.m_szInfoPath[level]))));
    if (st.ok()) s.m_bRecordDirSynced[level] = 1;
  }
  if (!st.ok()) {
    ++counts_.failed;
    Say(ReplaceSink::Kind::kFailure,
        report::RecordSyncFailed{.record = s.m_szInfoPath[level], .status = st});
    return st;
  }
  s.m_bDirty[level] = 0;
  return st;
}

// Every open record with lines not yet on the medium, synced. False when
// one cannot be (said).
bool CReplaceEngine::SyncDirty() {
  Impl& s = *impl_;
  bool ok = true;
  for (int k = 0; k < kWalkLevels; ++k) {
    if (s.m_bDirty[k] && s.m_infoFile[k] && !SyncRecord(k).ok()) ok = false;
  }
  return ok;
}

// Takes back the lines written ahead (their renames were not made): they
// are the record's last lines. False when they stay: said, and the run must
// stop.
bool CReplaceEngine::TakeBackPending() {
  Impl& s = *impl_;
  if (s.pending.empty()) return true;
  WritableFile* file = s.m_infoFile[s.pendingLevel].get();
  const Impl::Pending first = s.pending.front();
  s.pending.clear();
  if (file == nullptr) return true;
  Status ts = file->Truncate(first.offset);
  if (ts.ok()) return true;
  ++counts_.failed;
  Say(ReplaceSink::Kind::kFailure,
      report::RenameLineStays{
          .record = s.m_szInfoPath[s.pendingLevel],
          .status = Status::FromErrno("rename", first.entry->m_strOld, ECANCELED),
          .take_back_errno = static_cast<uint64_t>(ts.code())});
  return false;
}

}  // namespace rnmap
