// The replacement engine's run, in its sequence: the search (its steps in
// replace_scan.cc), the check of the records' places, the start that takes
// the top record as the run's lock, the steps that carry the plan out (the
// executor and record writer in record_writer.cc), and the end.
#include "replace/replace_engine.h"

#include <cerrno>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "record/record.h"
#include "replace/replace_engine_impl.h"

namespace rnmap {

using namespace replace_internal;

CReplaceEngine::CReplaceEngine(FileSystem& fs, ReplaceSink& sink)
    : fs_(fs), sink_(sink), impl_(std::make_unique<Impl>()) {}

CReplaceEngine::~CReplaceEngine() {
  if (impl_->walker) impl_->walker->Close();
  EndExecute();
}

bool CReplaceEngine::blocked() const { return impl_->blocked; }

bool CReplaceEngine::namesFitNoPage() const { return impl_->noPage; }

void CReplaceEngine::Say(ReplaceSink::Kind kind, rnmap::Report report) {
  if (impl_->muted) return;
  if (kind == ReplaceSink::Kind::kWarning) ++counts_.warnings;
  sink_.OnReport(kind, report);
}

// ---------------------------------------------------------------------------
// The places of the records

namespace {

// The directories whose info file the run would create: the target, and
// with one file per directory every directory that gets a line.
std::vector<std::string> InfoDirectories(const CRenameList& plan, const std::string& target,
                                         bool perDir) {
  std::vector<std::string> dirs{target};
  if (!perDir) return dirs;
  int depth = 0;
  for (POSITION pos = plan.GetHeadPosition(); pos != kNoPos;) {
    const CRenameEntry& e = plan.GetNext(pos);
    if ((e.m_nFlags & RF_FIRST_IN_DIR) && depth > 0) {
      dirs.emplace_back(DirectoryOf(e.m_strOld));
    }
    if (e.m_nFlags & RF_ENTER_DIR) ++depth;
    if (e.m_nFlags & RF_LEAVE_DIR) --depth;
  }
  return dirs;
}

}  // namespace

std::string_view CReplaceEngine::Rel(std::string_view path) const {
  const size_t start = impl_->relStart;
  return path.size() > start ? path.substr(start) : std::string_view();
}

// A record is only ever created, never written over: whatever already lies
// where the run would create one (a record, restored or not, someone's own
// file, a hard link to a file elsewhere, a link, a fifo, a directory) stops
// the replacement before anything is renamed. Only its status is looked at;
// nothing there is opened, so nothing can block or be changed.
bool CReplaceEngine::CheckRecordPlaces(rnmap::Report* why) {
  const Impl& s = *impl_;
  const std::string& target = s.m_szDirPath[0];
  for (const std::string& dir : InfoDirectories(m_list, target, m_options.m_bPerDirInfo != 0)) {
    const std::string info = JoinPath(dir, kInfoFileName);
    FileStatus st;
    Status gs = fs_.GetStatusBeneath(target, std::string(Rel(info)), &st);
    if (gs.IsNotFound()) continue;
    if (!gs.ok()) {
      *why = report::RecordPlaceUnseen{.status = gs};
      return false;
    }
    *why = report::RecordPlaceTaken{
        .place = info, .kind = std::string(1, st.kind), .links = static_cast<uint64_t>(st.nlink)};
    return false;
  }
  if (s.recordsBelow > 0) {
    *why = report::RecordBelow{
        .first = s.recordBelow, .kind = s.recordBelowIsDir ? "d" : "f", .count = s.recordsBelow};
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// The execution

bool CReplaceEngine::BeginExecute() {
  EndExecute();
  Impl& s = *impl_;
  stopped_on_error_ = false;
  counts_.executed = counts_.renamed = counts_.caseRecords = counts_.failed = 0;
  if (s.noPage) {
    ++counts_.failed;
    Say(ReplaceSink::Kind::kFailure, s.noPageReport);
    return false;
  }
  rnmap::Report why{};
  if (!CheckRecordPlaces(&why)) {
    // Said once: the search's end has said it already unless it changed.
    if (!s.blocked || why.id() != s.blockedReport.id() ||
        ReportPlace(why) != ReportPlace(s.blockedReport)) {
      Say(ReplaceSink::Kind::kBlocked, why);
    }
    s.blocked = true;
    s.blockedReport = why;
    return false;
  }
  s.blocked = false;
  s.m_nLevel = 0;
  s.m_nDepth = 0;
  for (int i = 0; i < kWalkLevels; ++i) {
    s.m_bInfoOpen[i] = 0;
    s.m_bDirRecorded[i] = 0;
    s.m_bDirty[i] = 0;
  }
  s.pending.clear();
  // Held from here to the end of the run, as for the search.
  if (!fs_.HoldBase(s.m_szDirPath[0], &s.baseHold).ok()) s.baseHold.reset();
  s.m_szInfoPath[0] = JoinPath(s.m_szDirPath[0], kInfoFileName);
  // Created only if nothing is there, and locked while the run lasts: the
  // top record is the run's lock. A second replacement of the tree (or a
  // restore) started meanwhile finds it and refuses before renaming
  // anything.
  Status st = fs_.CreateNewFileBeneath(s.m_szDirPath[0], std::string(Rel(s.m_szInfoPath[0])),
                                       &s.m_infoFile[0]);
  if (!st.ok()) {
    s.m_infoFile[0].reset();
    s.baseHold.reset();
    if (st.IsExists() || st.code() == EWOULDBLOCK) {
      s.blocked = true;
      s.blockedReport = report::RecordAppeared{.place = s.m_szInfoPath[0]};
      Say(ReplaceSink::Kind::kBlocked, s.blockedReport);
    } else {
      Say(ReplaceSink::Kind::kFailure,
          report::RecordNotCreated{.directory = s.m_szDirPath[0], .status = st, .at_target = 1});
    }
    return false;
  }
  s.m_bInfoOpen[0] = 1;
  NoteCreated(0);
  s.executing = true;
  m_posNext = m_list.GetHeadPosition();
  return true;
}

int CReplaceEngine::ExecuteStep() {
  Impl& s = *impl_;
  if (!s.executing || stopped_on_error_) return 0;
  if (m_posNext == kNoPos) return 0;
  try {
    const CRenameEntry& e = m_list.GetNext(m_posNext);
    ++counts_.executed;
    // At the end, every record on the medium before the run reports success.
    if (!ExecuteOne(e) || (m_posNext == kNoPos && !SyncDirty())) {
      stopped_on_error_ = true;
      return 0;
    }
  } catch (const std::exception& e) {
    Say(ReplaceSink::Kind::kFailure, report::RunStopped{.what = e.what()});
    stopped_on_error_ = true;
    return 0;
  }
  return m_posNext != kNoPos ? 1 : 0;
}

void CReplaceEngine::EndExecute() {
  Impl& s = *impl_;
  // Stopped with lines written ahead: their renames were not made.
  if (!TakeBackPending()) stopped_on_error_ = true;
  for (int k = kWalkLevels - 1; k >= 1; --k) CloseInfo(k);
  while (!s.m_heldRecords.empty()) {
    CloseRecord(std::move(s.m_heldRecords.front()));
    s.m_heldRecords.pop_front();
  }
  // The top record last: it is the run's lock.
  CloseInfo(0);
  s.executing = false;
  s.baseHold.reset();
}

}  // namespace rnmap
