// The replacement into a directory or an image of replace_to_engine.h. The
// replacement engine runs unchanged on a staging view of the source, which
// keeps its renames and records in memory; then the source is walked once
// more and every object goes to the destination under the name the run gave
// it, with the records where the run made them.
#include "restore/copy_paths.h"
#include "replace/replace_to_engine.h"

#include <cerrno>
#include <ctime>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "naming/names.h"
#include "platform/iso_writer.h"
#include "replace/staging_file_system.h"
#include "walk/tree_walker.h"

namespace rnmap {

namespace {

// ISO 9660 holds eight levels of directories, the root being the first: a
// directory eight levels below the root is left out by libisofs.
constexpr int kImageMaxDirDepth = 7;
// The image is written this much per step.
constexpr size_t kImagePiece = size_t{1} << 20;

// Looks at a path the user gave; a link there is the user's choice, and
// what it names is looked at.

std::string_view ParentOf(std::string_view rel) {
  const size_t slash = rel.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : rel.substr(0, slash);
}

std::string_view LastOf(std::string_view rel) {
  const size_t slash = rel.rfind('/');
  return slash == std::string_view::npos ? rel : rel.substr(slash + 1);
}

std::string JoinBelow(std::string_view dir, std::string_view name) {
  std::string out(dir);
  if (!out.empty()) out.push_back('/');
  out.append(name);
  return out;
}

std::string AsciiUpper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

bool DChars(std::string_view s) {
  for (char c : s) {
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
  }
  return true;
}

// Whether `name` is a Level 1 name that every reader gives back as it is:
// a directory of one to eight d-characters; a file of at most eight before
// one dot and at most three after it. A file whose name ends in its dot
// would read back without it, and is no such name.
bool IsLevel1(std::string_view name, bool dir) {
  if (dir) return !name.empty() && name.size() <= 8 && DChars(name);
  const size_t dot = name.find('.');
  if (dot == std::string_view::npos) return !name.empty() && name.size() <= 8 && DChars(name);
  std::string_view base = name.substr(0, dot), ext = name.substr(dot + 1);
  return base.size() <= 8 && !ext.empty() && ext.size() <= 3 && DChars(base) && DChars(ext);
}

// The identifier libisofs writes for a Level 1 name.
std::string ExpectedIdentifier(std::string_view name, bool dir) {
  std::string id(name);
  if (dir) return id;
  if (id.find('.') == std::string::npos) id.push_back('.');
  id.append(";1");
  return id;
}

FileTime Now() {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return FileTime{ts.tv_sec, static_cast<int32_t>(ts.tv_nsec)};
}

}  // namespace

bool IsImageDestination(std::string_view dest) {
  // "disc.iso/" names a directory.
  if (!dest.empty() && dest.back() == '/') return false;
  return dest.size() > 4 && FoldEqual(dest.substr(dest.size() - 4), ".ISO");
}

struct CReplaceToEngine::Impl : public ReplaceSink, public CopyReporter {
  Impl(FileSystem& fs, ReplaceSink& user) : fs(fs), user(user) {}

  FileSystem& fs;
  ReplaceSink& user;
  ReplaceToOptions o;
  bool image = false;
  bool refused = false;
  bool finished = false;  // DEST holds the whole result
  bool stopped = false;   // the run stopped before its end
  Counts counts;
  std::unique_ptr<StagingFileSystem> staging;
  std::unique_ptr<CReplaceEngine> inner;
  CRenameList emptyPlan;
  std::unique_ptr<DirectoryWalker> walker;

  // Into a directory.
  bool destMade = false;
  std::unique_ptr<TreeCopy> copy;
  // The source's directories by their path below the top, and where each
  // went; and the directories' times, set once nothing more changes in them.
  std::unordered_map<std::string, std::string> destDirs;
  std::vector<std::pair<std::string, FileTime>> dirTimes;
  size_t nextRecord = 0;
  std::vector<std::pair<std::string, std::string>> records;
  size_t nextTime = 0;

  // Into an image.
  std::string volume;
  std::string imageDir, imageName, tempName;
  std::unique_ptr<IsoWriter> writer;
  std::unique_ptr<WritableFile> out;
  std::unordered_map<std::string, IsoWriter::DirId> dirIds;
  std::unordered_set<std::string> leftOutDirs;
  std::unordered_map<IsoWriter::DirId, std::unordered_set<std::string>> identifiers;
  std::string piece;

  void OnPreview(std::string_view oldPath, std::string_view newPath) override {
    user.OnPreview(oldPath, newPath);
  }
  void OnSearchRestart(const CodePage& page) override { user.OnSearchRestart(page); }
  void OnReport(Kind kind, const Report& report) override { user.OnReport(kind, report); }
  void OnCopyFailure(const Report& report) override { user.OnReport(Kind::kFailure, report); }
  void OnCopyWarning(const Report& report) override { user.OnReport(Kind::kWarning, report); }

  bool Refuse(const Report& why) {
    refused = true;
    user.OnReport(Kind::kBlocked, why);
    return false;
  }
  void Fail(const Report& what) {
    ++counts.failed;
    user.OnReport(Kind::kFailure, what);
  }
  void LeftOut(const Report& what) {
    ++counts.leftOut;
    user.OnReport(Kind::kFailure, what);
  }
  std::string SourcePath(const std::string& rel) const { return BeneathPath(o.source, rel); }
  std::string NameAfterRun(const std::string& rel) const {
    const std::string* renamed = staging->NewNameOf(rel);
    return renamed != nullptr ? *renamed : std::string(LastOf(rel));
  }

  bool CheckDestination(const FileStatus& src);
  int CopyStep();
  int FinishStep();
  int BuildStep();
  int WriteStep();
  void AddToImage(const TreeEntry& entry);
  void AddRecordsToImage();
  void RemoveTemp();
};

bool CReplaceToEngine::toImage() const { return impl_->image; }

CReplaceToEngine::CReplaceToEngine(FileSystem& fs, ReplaceSink& sink)
    : impl_(std::make_unique<Impl>(fs, sink)) {}

CReplaceToEngine::~CReplaceToEngine() { EndExecute(); }

bool CReplaceToEngine::Impl::CheckDestination(const FileStatus& src) {
  const std::string& dest = o.dest;
  FileStatus dst;
  Status s = image ? fs.GetStatus(dest, &dst) : StatusOfGiven(fs, dest, &dst);
  const bool missing = s.IsNotFound();
  if (!s.ok() && !missing) return Refuse(report::CopyDestUnseen{.dest = dest, .status = s});
  std::string parent, name;
  SplitLast(dest, &parent, &name);
  if (image) {
    // Never over anything: not a file, not a link, not a directory.
    if (!missing) return Refuse(report::ToImageExists{.image = dest});
    FileStatus ps;
    s = StatusOfGiven(fs, parent, &ps);
    if (s.ok() && !ps.is_dir) s = Status::FromErrno("stat", parent, ENOTDIR);
    if (!s.ok()) return Refuse(report::CopyDestUnseen{.dest = dest, .status = s});
    if (LiesWithin(fs, parent, src)) return Refuse(report::CopyDestWithinSource{.dest = dest});
    imageDir = parent;
    imageName = name;
    return true;
  }
  if (!missing) {
    if (!dst.is_dir) return Refuse(report::CopyDestNotDirectory{.dest = dest});
    bool any = false;
    s = AnyEntry(fs, dest, "", &any);
    if (!s.ok()) return Refuse(report::CopyDestUnseen{.dest = dest, .status = s});
    if (any) return Refuse(report::CopyDestNotEmpty{.dest = dest});
  }
  if (LiesWithin(fs, missing ? parent : dest, src)) {
    return Refuse(report::CopyDestWithinSource{.dest = dest});
  }
  return true;
}

bool CReplaceToEngine::BeginScan(const ReplaceToOptions& options) {
  EndExecute();
  Impl& m = *impl_;
  m.o = options;
  m.image = IsImageDestination(options.dest);
  m.refused = m.finished = m.stopped = m.destMade = false;
  m.counts = Counts{};
  m.inner.reset();
  m.staging.reset();
  phase_ = Phase::kNone;

  if (m.image) {
    // The image holds Level 1 names: the one rule that makes them, and the
    // letter case of every name it keeps on record, for the image holds
    // them in upper case.
    if (m.o.replace.m_nMode != MODE_ISO9660) {
      return m.Refuse(report::ToImageNeedsIsoRule{.image = options.dest,
                                                  .rule = std::to_string(m.o.replace.m_nMode)});
    }
    m.o.replace.m_bKeepFullName = 1;
    m.o.replace.m_bDirNoExtension = 1;
    if (!m.o.volume.empty()) {
      m.volume = AsciiUpper(m.o.volume);
      if (!IsoWriter::IsValidVolume(m.volume)) {
        return m.Refuse(report::ToVolumeInvalid{.image = options.dest, .volume = m.o.volume});
      }
    } else {
      std::string dir, name;
      SplitLast(m.o.source, &dir, &name);
      m.volume = AsciiUpper(name);
      if (!IsoWriter::IsValidVolume(m.volume)) m.volume = "RNMAP";
    }
  }

  FileStatus src;
  Status s = StatusOfGiven(m.fs, m.o.source, &src);
  if (!s.ok()) return m.Refuse(report::CopySourceUnseen{.source = m.o.source, .status = s});
  if (!src.is_dir) return m.Refuse(report::ToSourceNotDirectory{.source = m.o.source});
  if (!m.CheckDestination(src)) return false;

  m.staging = std::make_unique<StagingFileSystem>(m.fs, m.o.source);
  m.inner = std::make_unique<CReplaceEngine>(*m.staging, m);
  m.inner->BeginScan(m.o.source, m.o.replace);
  phase_ = Phase::kScan;
  return true;
}

int CReplaceToEngine::ScanStep() {
  if (phase_ != Phase::kScan) return 0;
  return impl_->inner->ScanStep();
}

void CReplaceToEngine::EndScan() {
  if (impl_->inner) impl_->inner->EndScan();
}

bool CReplaceToEngine::blocked() const {
  return impl_->refused || (impl_->inner && impl_->inner->blocked());
}

const CRenameList& CReplaceToEngine::plan() const {
  return impl_->inner ? impl_->inner->plan() : impl_->emptyPlan;
}

CReplaceToEngine::Counts CReplaceToEngine::counts() const {
  Counts c = impl_->counts;
  if (impl_->inner) c.replace = impl_->inner->counts();
  if (impl_->copy) c.copy = impl_->copy->counts();
  return c;
}

bool CReplaceToEngine::complete() const {
  const Counts c = counts();
  return impl_->finished && !impl_->stopped && c.replace.failed == 0 &&
         c.replace.notHandled == 0 && c.copy.failed == 0 && c.leftOut == 0 && c.failed == 0;
}

bool CReplaceToEngine::BeginExecute() {
  Impl& m = *impl_;
  if (phase_ != Phase::kScan || m.refused) return false;
  // The run on the staging view first: its record is made there.
  if (!m.inner->BeginExecute()) return false;
  Status s;
  if (m.image) {
    std::string why;
    s = IsoWriter::Create(m.volume, &m.writer, &why);
    if (!s.ok()) {
      m.Fail(report::ToImageNotWritten{.image = m.o.dest, .why = why, .status = s});
      return false;
    }
    // The image is made under a name of its own beside DEST, and takes
    // DEST's name only once it is whole.
    for (int attempt = 0; attempt < 100; ++attempt) {
      m.tempName = "." + m.imageName + ".part" + (attempt ? std::to_string(attempt) : "");
      s = m.fs.NewFileBeneath(m.imageDir, m.tempName, false, &m.out);
      if (!s.IsExists()) break;
    }
    if (!s.ok()) {
      m.out.reset();
      m.tempName.clear();
      m.Fail(report::ToImageNotWritten{.image = m.o.dest, .status = s});
      return false;
    }
  } else {
    FileStatus st;
    if (m.fs.GetStatus(m.o.dest, &st).IsNotFound()) {
      std::string parent, name;
      SplitLast(m.o.dest, &parent, &name);
      s = m.fs.MakeDirBeneath(parent, name);
      if (!s.ok()) {
        m.Fail(report::CopyDestNotMade{.dest = m.o.dest, .status = s});
        return false;
      }
      m.destMade = true;
    }
  }
  phase_ = Phase::kStage;
  return true;
}

int CReplaceToEngine::ExecuteStep() {
  Impl& m = *impl_;
  try {
    switch (phase_) {
      case Phase::kStage: {
        if (m.inner->ExecuteStep() != 0) return 1;
        m.inner->EndExecute();
        if (m.inner->stoppedOnError()) {
          // What the run could not record is not written anywhere.
          m.stopped = true;
          EndExecute();
          return 0;
        }
        m.walker = std::make_unique<DirectoryWalker>(m.fs, m.o.source, !m.image, &m);
        Status s = m.walker->Open();
        if (!s.ok()) {
          m.Fail(report::CopySourceUnseen{.source = m.o.source, .status = s});
          m.stopped = true;
          EndExecute();
          return 0;
        }
        if (m.image) {
          phase_ = Phase::kBuild;
        } else {
          m.copy = std::make_unique<TreeCopy>(m.fs, m.o.dest, m);
          phase_ = Phase::kCopy;
        }
        return 1;
      }
      case Phase::kCopy:
        if (m.CopyStep() != 0) return 1;
        if (m.stopped) {
          phase_ = Phase::kDone;
          return 0;
        }
        m.records.assign(m.staging->records().begin(), m.staging->records().end());
        phase_ = Phase::kFinish;
        return 1;
      case Phase::kFinish:
        if (m.FinishStep() != 0) return 1;
        m.finished = true;
        phase_ = Phase::kDone;
        return 0;
      case Phase::kBuild:
        if (m.BuildStep() != 0) return 1;
        if (m.stopped) {
          EndExecute();
          return 0;
        }
        phase_ = Phase::kWrite;
        return 1;
      case Phase::kWrite:
        if (m.WriteStep() != 0) return 1;
        if (!m.finished) m.stopped = true;
        EndExecute();
        return 0;
      default:
        return 0;
    }
  } catch (const std::exception& e) {
    m.Fail(report::RunStopped{.what = e.what()});
    m.stopped = true;
    EndExecute();
    return 0;
  }
}

// --- Into a directory -------------------------------------------------------

int CReplaceToEngine::Impl::CopyStep() {
  Status s;
  if (copy->busy()) {
    s = copy->Continue();
  } else {
    TreeEntry entry;
    ReadableFile* contents = nullptr;
    DirectoryWalker::Step step = walker->Next(&entry, &contents);
    if (step == DirectoryWalker::Step::kEnd) {
      walker.reset();
      return 0;
    }
    if (step == DirectoryWalker::Step::kPassed) return 1;
    const std::string_view parent = ParentOf(entry.rel);
    std::string placed;
    if (!parent.empty()) {
      auto it = destDirs.find(std::string(parent));
      placed = it != destDirs.end() ? it->second : std::string(parent);
    }
    placed = JoinBelow(placed, NameAfterRun(entry.rel));
    if (entry.type == TreeEntry::Type::kDir) {
      destDirs[entry.rel] = placed;
      dirTimes.emplace_back(placed, entry.mtime);
    }
    entry.rel = std::move(placed);
    s = copy->Start(entry, contents);
  }
  if (!s.ok()) {
    // Every later write would fail as well (no space left, a failing disk).
    Fail(report::ToCopyStopped{.dest = o.dest, .status = s});
    copy->Abandon();
    walker.reset();
    stopped = true;
    return 0;
  }
  return 1;
}

// The records first, each where the run made it, then the directories'
// times, the deepest first: a directory's time is set once nothing more
// changes inside it.
int CReplaceToEngine::Impl::FinishStep() {
  if (nextRecord < records.size()) {
    const auto& [dir, bytes] = records[nextRecord++];
    std::string placed;
    if (!dir.empty()) {
      auto it = destDirs.find(dir);
      if (it == destDirs.end()) {
        Fail(report::ToRecordNotWritten{
            .record = BeneathPath(o.dest, JoinBelow(dir, kInfoFileName)),
            .status = Status::FromErrno("create", BeneathPath(o.dest, dir), ENOENT)});
        return 1;
      }
      placed = it->second;
    }
    const std::string rel = JoinBelow(placed, kInfoFileName);
    std::unique_ptr<WritableFile> file;
    Status s = fs.NewFileBeneath(o.dest, rel, false, &file);
    if (s.ok()) s = file->Append(bytes);
    if (file) {
      Status c = file->Close();
      if (s.ok()) s = c;
    }
    if (!s.ok()) Fail(report::ToRecordNotWritten{.record = BeneathPath(o.dest, rel), .status = s});
    return 1;
  }
  if (nextTime < dirTimes.size()) {
    const auto& [rel, mtime] = dirTimes[dirTimes.size() - 1 - nextTime++];
    Status s = fs.SetTimeBeneath(o.dest, rel, mtime);
    if (!s.ok()) Fail(report::FinishTimeNotSet{.entry = BeneathPath(o.dest, rel), .status = s});
    return 1;
  }
  return 0;
}

// --- Into an image ----------------------------------------------------------

int CReplaceToEngine::Impl::BuildStep() {
  TreeEntry entry;
  ReadableFile* contents = nullptr;
  DirectoryWalker::Step step = walker->Next(&entry, &contents);
  if (step == DirectoryWalker::Step::kPassed) return 1;
  if (step == DirectoryWalker::Step::kEntry) {
    AddToImage(entry);
    return 1;
  }
  walker.reset();
  AddRecordsToImage();
  std::string why;
  Status s = writer->Start(&why);
  if (!s.ok()) {
    Fail(report::ToImageNotWritten{.image = o.dest, .why = why, .status = s});
    stopped = true;
    return 0;
  }
  counts.imageTotal = writer->Size();
  return 0;
}

// Puts one object of the source in the image under the name the run gave
// it, in upper case, or says why it cannot be there. Nothing is left to
// libisofs's own judgement: a name it would change is not handed to it.
void CReplaceToEngine::Impl::AddToImage(const TreeEntry& entry) {
  const std::string parent(ParentOf(entry.rel));
  const bool dir = entry.type == TreeEntry::Type::kDir;
  if (leftOutDirs.count(parent) > 0) {
    // Said with its directory.
    ++counts.leftOut;
    if (dir) leftOutDirs.insert(entry.rel);
    return;
  }
  const std::string path = SourcePath(entry.rel);
  if (entry.type == TreeEntry::Type::kSymlink || entry.type == TreeEntry::Type::kOther) {
    LeftOut(report::ToImageNotFileOrDir{
        .entry = path, .kind = entry.type == TreeEntry::Type::kSymlink ? "l" : "?"});
    return;
  }
  const IsoWriter::DirId parentId = parent.empty() ? 0 : dirIds.at(parent);
  const std::string name = AsciiUpper(NameAfterRun(entry.rel));
  int depth = 1;
  for (char c : entry.rel) depth += c == '/';
  if (dir && depth > kImageMaxDirDepth) {
    leftOutDirs.insert(entry.rel);
    LeftOut(report::ToImageTooDeep{.directory = path, .level = static_cast<uint64_t>(depth)});
    return;
  }
  const std::string id = writer->Identifier(name, dir);
  if (!IsLevel1(name, dir) || id != ExpectedIdentifier(name, dir)) {
    if (dir) leftOutDirs.insert(entry.rel);
    LeftOut(report::ToImageNotLevel1{.entry = path, .name = name, .identifier = id});
    return;
  }
  if (!identifiers[parentId].insert(id).second) {
    if (dir) leftOutDirs.insert(entry.rel);
    LeftOut(report::ToImageNameTwice{.entry = path, .name = name});
    return;
  }
  std::string why;
  Status s;
  if (dir) {
    IsoWriter::DirId made = 0;
    s = writer->AddDir(parentId, name, entry.mtime, &made, &why);
    if (s.ok()) dirIds[entry.rel] = made;
  } else {
    s = writer->AddFile(parentId, name, entry.mtime, entry.size, fs, o.source, entry.rel, &why);
  }
  if (!s.ok()) {
    if (dir) leftOutDirs.insert(entry.rel);
    LeftOut(report::ToImageNotAdded{.entry = path, .name = name, .why = why});
    return;
  }
  ++counts.imageEntries;
}

void CReplaceToEngine::Impl::AddRecordsToImage() {
  const FileTime now = Now();
  for (const auto& [dir, bytes] : staging->records()) {
    const std::string path = SourcePath(JoinBelow(dir, kInfoFileName));
    auto it = dirIds.find(dir);
    if (!dir.empty() && it == dirIds.end()) {
      // Its directory is not in the image (said): nor are the names it holds.
      Fail(report::ToRecordNotWritten{.record = path,
                                      .status = Status::FromErrno("add", path, ENOENT)});
      continue;
    }
    std::string why;
    Status s = writer->AddBytes(dir.empty() ? 0 : it->second, std::string(kInfoFileName), now,
                                bytes, &why);
    if (!s.ok()) Fail(report::ToRecordNotWritten{.record = path, .why = why, .status = s});
  }
}

int CReplaceToEngine::Impl::WriteStep() {
  // What libisofs says is ours to say: it changes or leaves out nothing
  // without a report.
  for (const IsoWriter::Message& msg : writer->TakeMessages()) {
    Fail(report::ToImageWriterSaid{.image = o.dest, .text = msg.text, .severity = msg.severity});
  }
  Status s = writer->Read(kImagePiece, &piece);
  if (!s.ok()) {
    for (const IsoWriter::Message& msg : writer->TakeMessages()) {
      Fail(report::ToImageWriterSaid{.image = o.dest, .text = msg.text, .severity = msg.severity});
    }
    Fail(report::ToImageNotWritten{.image = o.dest, .status = s});
    return 0;
  }
  if (!piece.empty()) {
    s = out->Append(piece);
    if (!s.ok()) {
      Fail(report::ToImageNotWritten{.image = o.dest, .status = s});
      writer->Cancel();
      return 0;
    }
    counts.imageBytes += piece.size();
    return 1;
  }
  for (const IsoWriter::Message& msg : writer->TakeMessages()) {
    Fail(report::ToImageWriterSaid{.image = o.dest, .text = msg.text, .severity = msg.severity});
  }
  if (counts.imageBytes != counts.imageTotal) {
    Fail(report::ToImageNotWritten{.image = o.dest,
                                   .status = Status::FromErrno("write", o.dest, EIO)});
    return 0;
  }
  // On the medium before it takes DEST's name: after a power cut DEST is
  // the whole image or nothing, never a name over missing blocks.
  s = out->Sync();
  if (s.ok()) s = out->Close();
  out.reset();
  if (!s.ok()) {
    Fail(report::ToImageNotWritten{.image = o.dest, .status = s});
    return 0;
  }
  // Whole: it takes DEST's name, unless something took it meanwhile.
  s = fs.RenameBeneath(imageDir, tempName, imageName);
  if (!s.ok()) {
    if (s.IsExists()) {
      Fail(report::ToImageExists{.image = o.dest});
    } else {
      Fail(report::ToImageNotWritten{.image = o.dest, .status = s});
    }
    return 0;
  }
  tempName.clear();
  s = fs.SyncDirBeneath(imageDir, "");
  if (!s.ok()) {
    Fail(report::ToImageNotWritten{.image = o.dest, .status = s});
    return 0;
  }
  finished = true;
  return 0;
}

void CReplaceToEngine::Impl::RemoveTemp() {
  if (tempName.empty()) return;
  out.reset();
  Status s = fs.RemoveBeneath(imageDir, tempName);
  if (!s.ok() && !s.IsNotFound()) {
    user.OnReport(Kind::kFailure,
                  report::CopyPartLeft{.file = BeneathPath(imageDir, tempName), .status = s});
  }
  tempName.clear();
}

void CReplaceToEngine::EndExecute() {
  Impl& m = *impl_;
  if (m.inner) m.inner->EndExecute();
  if (m.copy) m.copy->Abandon();
  m.walker.reset();
  if (m.writer) {
    m.writer->Cancel();
    m.writer.reset();
  }
  // An image not whole is not left anywhere.
  m.RemoveTemp();
  if (phase_ != Phase::kNone && phase_ != Phase::kScan) {
    if (!m.finished) m.stopped = true;
    phase_ = Phase::kDone;
  }
}

}  // namespace rnmap
