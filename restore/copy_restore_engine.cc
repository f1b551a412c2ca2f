// The restore into a copy of copy_restore_engine.h. The source is only ever
// read; everything written lies beneath the destination, which was empty or
// made by this run, and the copy's objects are all new ones (tree_copy.h).
#include "restore/copy_paths.h"
#include "restore/copy_restore_engine.h"

#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "naming/names.h"
#include "walk/tree_walker.h"

namespace rnmap {
namespace {

// Looks at a path the user gave; a link there is the user's choice, and
// what it names is looked at.

// The copy's log: its first line names the source; then, once the copy
// is whole, a line per directory with its time ("dir", inode, seconds,
// nanoseconds), a line per object copied under a name already of the page
// asked for ("kept", inode), and "copied"; then "restored" once the records are
// applied. A line is in force only with its CR LF. A run stopped after the
// copy restores it again: what is restored is found so, and the records
// stay until the last pass has read them.
constexpr std::string_view kLogHead = "rnmap copy of\t";

std::string WithoutTrailingSlash(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return std::string(path);
}

}  // namespace

// The engine's state, and the sink it puts between the inner restore and
// the user's: it learns from each restored entry which objects got their
// names from a record.
struct CCopyRestoreEngine::Impl : public RestoreSink, public CopyReporter {
  Impl(FileSystem& fs, RestoreSink& user) : fs(fs), user(user) {}

  FileSystem& fs;
  RestoreSink& user;
  CopyRestoreOptions o;
  Counts counts;
  bool refused = false, refusedToStart = false;
  // Where a missing destination is made, once the source is known to be
  // readable.
  bool destMissing = false;
  std::string destParent, destName;
  // The source directory and the destination, held from the moment they
  // were looked at: whatever is moved or linked into their places later,
  // the copy reads and writes these very directories.
  std::unique_ptr<BaseHold> sourceHold, destHold;
  FileStatus destId;
  std::unique_ptr<IsoImage> image;
  bool unicodeNames = false;  // the image's names are its Unicode ones
  std::unique_ptr<IsoImage::Reader> reader;
  std::unique_ptr<DirectoryWalker> counter, walker;
  std::unique_ptr<TreeCopy> copy;
  std::unique_ptr<CRestoreEngine> restore;
  FinishOptions finishOptions;
  std::unique_ptr<CopyFinisher> finisher;
  std::vector<TreeCopy::DirTime> dirTimes;
  // The records go after the last pass, by a second restore of the copy
  // that finds every name given and deletes each record it finished.
  std::unique_ptr<CRestoreEngine> dropper;
  // The records' deletion says only what the restore before did not: a
  // record that cannot go.
  struct DropSink : RestoreSink {
    explicit DropSink(Impl& m) : m(m) {}
    void OnRestored(std::string_view from, std::string_view to) override {
      m.OnRestored(from, to);
    }
    void OnReport(Kind kind, const Report& report) override {
      if (report.Is<report::RecordDeleteNoWrite>() || report.Is<report::RecordDeleteChanged>()) {
        m.OnReport(Kind::kFailure, report);
      }
    }
    Impl& m;
  } quiet{*this};
  // Where a stopped run left off, read from its log.
  Phase continueAt = Phase::kNone;
  bool logFailed = false;
  std::unordered_set<ino_t> restored;
  // Objects copied under a source name already valid in the page asked
  // for: the last pass says those that read as the records' page too.
  std::unordered_set<ino_t> keptFromSource;
  // The restore runs over the copy: collect what it names.
  bool collect = false;
  // Reports passed on: failures of every phase, warnings before the restore.
  uint64_t failures = 0, copyWarnings = 0;

  // The log written anew, whole: the source, and with `phase` past the
  // copy, the directories' times and the phases ended. Written by removing
  // the old one first, as nothing here replaces a file.
  bool WriteLog(Phase phase) {
    std::string log = std::string(kLogHead) + WithoutTrailingSlash(o.source) + "\r\n";
    if (phase != Phase::kCopy) {
      for (const TreeCopy::DirTime& t : dirTimes) {
        log += "dir\t" + std::to_string(t.ino) + "\t" + std::to_string(t.mtime.sec) + "\t" +
               std::to_string(t.mtime.nsec) + "\r\n";
      }
      for (ino_t ino : keptFromSource) log += "kept\t" + std::to_string(ino) + "\r\n";
      log += "copied\r\n";
    }
    if (phase == Phase::kFinish) log += "restored\r\n";
    Status s = fs.RemoveBeneath(o.dest, kCopyLogName);
    if (s.ok() || s.IsNotFound()) {
      std::unique_ptr<WritableFile> f;
      s = fs.CreateNewFileBeneath(o.dest, kCopyLogName, &f);
      if (s.ok()) s = f->Append(log);
      if (s.ok()) s = f->Close();
    }
    if (!s.ok()) {
      logFailed = true;
      OnReport(Kind::kFailure,
               report::CopyLogNotWritten{.log = BeneathPath(o.dest, kCopyLogName), .status = s});
    }
    return s.ok();
  }

  // Whether the destination holds the log of a run from this source; sets
  // where to continue.
  bool ReadLog() {
    // A few lines; a larger file under its name is no log of ours.
    constexpr off_t kMaxLogSize = off_t{1} << 20;
    std::string data;
    if (!fs.ReadFileBeneath(o.dest, kCopyLogName, kMaxLogSize, &data, nullptr).ok()) return false;
    const std::string head =
        std::string(kLogHead) + WithoutTrailingSlash(o.source) + "\r\n";
    if (data.compare(0, head.size(), head) != 0) return false;
    continueAt = Phase::kCopy;
    std::vector<TreeCopy::DirTime> times;
    std::unordered_set<ino_t> kept;
    size_t at = head.size(), end;
    while ((end = data.find("\r\n", at)) != std::string::npos) {
      const std::string line = data.substr(at, end - at);
      at = end + 2;
      if (line == "copied") {
        continueAt = Phase::kRestore;
        dirTimes = times;
        keptFromSource = kept;
      } else if (line.rfind("kept\t", 0) == 0) {
        unsigned long long ino = 0;
        if (std::sscanf(line.c_str() + 5, "%llu", &ino) == 1) kept.insert(static_cast<ino_t>(ino));
      } else if (line.rfind("dir\t", 0) == 0) {
        TreeCopy::DirTime t{};
        unsigned long long ino = 0;
        long long sec = 0;
        int nsec = 0;
        if (std::sscanf(line.c_str() + 4, "%llu\t%lld\t%d", &ino, &sec, &nsec) == 3) {
          t.ino = static_cast<ino_t>(ino);
          t.mtime = {sec, nsec};
          times.push_back(t);
        }
      }
    }
    return true;
  }

  // The restore of the copy, once it is whole: the records stay until the
  // last pass is done, so that a stop anywhere before leaves a run that
  // can be continued.
  void StartRestore() {
    reader.reset();
    walker.reset();
    // The image's index is as large as its directory: the restore of the
    // copy needs nothing of it but what its names are.
    if (image) {
      unicodeNames = image->UnicodeNames();
      image.reset();
    }
    collect = true;
    RestoreOptions r = o.restore;
    r.m_bDeleteInfo = 0;
    restore = std::make_unique<CRestoreEngine>(fs, *this);
    restore->Begin(o.dest, r);
  }

  void StartFinish() {
    // Names no record changed are read with the page the records were
    // found in (the one most of them were, should they differ); an
    // image's Unicode names are UTF-8.
    FinishOptions& f = finishOptions;
    f.recodeTo = o.restore.recode;
    f.namesFrom = o.restore.codepage;
    uint64_t most = 0;
    for (const auto& [name, records] : counts.restore.codepages) {
      if (records > most) {
        most = records;
        if (std::optional<CodePage> page = CodePage::FromName(name)) f.namesFrom = *page;
      }
    }
    if (unicodeNames) f.namesFrom = CodePage(CodePage::Kind::kUtf8);
    f.restored = &restored;
    f.keptFromSource = &keptFromSource;
    finisher = std::make_unique<CopyFinisher>(fs, o.dest, dirTimes, f, *this);
  }

  void OnRestored(std::string_view from, std::string_view to) override {
    if (collect) {
      FileStatus st;
      if (fs.GetStatusBeneath(o.dest, RelInDest(to), &st).ok()) restored.insert(st.ino);
    }
    if (o.restore.dryRun != 0) {
      // Seen on the source, said as the copy would have it.
      user.OnRestored(InDest(from), InDest(to));
      return;
    }
    user.OnRestored(from, to);
  }
  // Every report passes here, and is counted: a run is complete only when
  // nothing was said (the restore's own warnings are in its counts).
  void OnReport(Kind kind, const Report& report) override {
    if (kind == Kind::kFailure) {
      ++failures;
    } else if (!restore) {
      ++copyWarnings;  // the restore counts its own
    }
    user.OnReport(kind, report);
  }
  void OnCopyFailure(const Report& report) override { OnReport(Kind::kFailure, report); }
  void OnCopyWarning(const Report& report) override { OnReport(Kind::kWarning, report); }

  // An entry the copy made (or found made by the run before): a name of
  // the source that is already one of the page asked for is noted, for the
  // last pass to judge once the records' page is known.
  void Copied(const TreeEntry& entry) {
    if (!o.restore.recode) return;
    const size_t slash = entry.rel.rfind('/');
    const std::string_view name =
        slash == std::string::npos ? std::string_view(entry.rel)
                                   : std::string_view(entry.rel).substr(slash + 1);
    bool ascii = true;
    for (char c : name) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (ascii || !IsValidIn(name, *o.restore.recode)) return;
    FileStatus st;
    if (fs.GetStatusBeneath(o.dest, entry.rel, &st).ok()) keptFromSource.insert(st.ino);
  }

  // A path beneath the source as the same path beneath the destination,
  // whichever of the two was given with a trailing '/'.
  std::string InDest(std::string_view path) const {
    std::string_view src = o.source, dest = o.dest;
    while (src.size() > 1 && src.back() == '/') src.remove_suffix(1);
    while (dest.size() > 1 && dest.back() == '/') dest.remove_suffix(1);
    if (path.substr(0, src.size()) != src) return std::string(path);
    std::string_view rest = path.substr(src.size());
    if (!rest.empty() && rest.front() != '/' && src.back() != '/') return std::string(path);
    while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
    std::string out(dest);
    if (!rest.empty()) {
      if (out.back() != '/') out.push_back('/');
      out.append(rest);
    }
    return out;
  }

  // A path the restore of the copy names, beneath the destination.
  std::string RelInDest(std::string_view path) const {
    std::string_view dest = o.dest;
    while (dest.size() > 1 && dest.back() == '/') dest.remove_suffix(1);
    if (path.substr(0, dest.size()) != dest) return std::string(path);  // refused as absolute
    path.remove_prefix(dest.size());
    while (!path.empty() && path.front() == '/') path.remove_prefix(1);
    return std::string(path);
  }

  bool Refuse(const Report& why) {
    refused = refusedToStart = true;
    OnReport(Kind::kFailure, why);
    return false;
  }

  // Whether the held destination is empty: refused otherwise.
  bool DestEmpty() {
    bool any = false;
    Status s = AnyEntry(fs, o.dest, "", &any);
    if (!s.ok()) return Refuse(report::CopyDestUnseen{.dest = o.dest, .status = s});
    if (any) return Refuse(report::CopyDestNotEmpty{.dest = o.dest});
    return true;
  }

  // What the image's index passed over, each said once.
  void SayRefused() {
    for (const IsoImage::Refusal& r : image->Refused()) {
      using Why = IsoImage::Refusal::Why;
      Report report;
      switch (r.why) {
        case Why::kNotAName:
          report = report::CopyImageNameRefused{.name = r.name};
          break;
        case Why::kUnderFile:
          report = report::CopyImageUnderFile{.name = r.name};
          break;
        case Why::kSecondEntry:
          report = report::CopyImageEntryTwice{.name = r.name};
          break;
        case Why::kLinkToNothing:
          report = report::CopyImageLinkToNothing{.name = r.name};
          break;
        case Why::kUnreadable:
          report =
              report::CopyImageEntryUnreadable{.image = o.source, .name = r.name, .why = r.words};
          break;
      }
      OnReport(RestoreSink::Kind::kWarning, report);
    }
  }

  // The source looked at (an image: its directory read): the run proper
  // starts, in the phase this returns (kDone when it cannot).
  Phase Proceed();

  void Sync() {
    if (copy) counts.copy = copy->counts();
    if (restore) counts.restore = restore->counts();
    if (finisher) counts.finish = finisher->counts();
    counts.warnings = copyWarnings;
  }

  // The restore done, or stopped: its counts kept.
  void EndRestore() {
    restore->End();
    counts.restore = restore->counts();
    if (restore->refusedToStart()) refused = true;
    restore.reset();
  }
};

CCopyRestoreEngine::CCopyRestoreEngine(FileSystem& fs, RestoreSink& sink)
    : impl_(std::make_unique<Impl>(fs, sink)) {}

CCopyRestoreEngine::~CCopyRestoreEngine() { End(); }

bool CCopyRestoreEngine::Begin(const CopyRestoreOptions& options) {
  End();
  impl_ = std::make_unique<Impl>(impl_->fs, impl_->user);
  phase_ = Phase::kNone;
  Impl& m = *impl_;
  m.o = options;
  m.o.restore.m_bSubdirs = 1;
  FileSystem& fs = m.fs;
  const std::string& source = m.o.source;
  const std::string& dest = m.o.dest;

  // The source: a directory, or an image file. Nothing is written to it.
  FileStatus src;
  Status s = StatusOfGiven(fs, source, &src);
  if (!s.ok()) return m.Refuse(report::CopySourceUnseen{.source = source, .status = s});
  if (src.is_file) {
    std::string why;
    s = IsoImage::Start(source, &m.image, &why);
    if (!s.ok())
      return m.Refuse(report::CopyImageUnreadable{.image = source, .why = why, .status = s});
  } else if (!src.is_dir) {
    return m.Refuse(report::CopySourceNotTree{.source = source});
  } else {
    s = fs.HoldBase(source, &m.sourceHold);
    if (s.ok()) s = fs.GetStatusBeneath(source, "", &src);
    if (!s.ok()) return m.Refuse(report::CopySourceUnseen{.source = source, .status = s});
  }

  // The destination: absent (made here) or an empty directory, never within
  // the source.
  FileStatus dst;
  s = StatusOfGiven(fs, dest, &dst);
  const bool destMissing = s.IsNotFound();
  if (!s.ok() && !destMissing) return m.Refuse(report::CopyDestUnseen{.dest = dest, .status = s});
  m.destMissing = destMissing;
  SplitLast(dest, &m.destParent, &m.destName);
  if (!destMissing) {
    if (!dst.is_dir) return m.Refuse(report::CopyDestNotDirectory{.dest = dest});
    s = fs.HoldBase(dest, &m.destHold);
    if (s.ok()) s = fs.GetStatusBeneath(dest, "", &m.destId);
    if (!s.ok()) return m.Refuse(report::CopyDestUnseen{.dest = dest, .status = s});
    // A run from this source that stopped is continued; anything else in
    // the destination refuses the run.
    if (!m.ReadLog() && !m.DestEmpty()) return false;
  }
  if (src.is_dir && LiesWithin(fs, destMissing ? m.destParent : dest, src)) {
    return m.Refuse(report::CopyDestWithinSource{.dest = dest});
  }
  // Known before an image's directory is read, for what a front end says
  // first.
  if (m.o.restore.dryRun == 0) m.counts.continued = m.continueAt;
  // A large image's directory takes a while: read in steps, so that a stop
  // is heard.
  phase_ = m.image ? Phase::kIndex : m.Proceed();
  if (phase_ == Phase::kDone) phase_ = Phase::kNone;
  return phase_ != Phase::kNone;
}

CCopyRestoreEngine::Phase CCopyRestoreEngine::Impl::Proceed() {
  Impl& m = *this;
  const std::string& source = m.o.source;
  const std::string& dest = m.o.dest;
  Status s;
  if (m.o.restore.dryRun != 0) {
    m.continueAt = Phase::kNone;
    // What the copy would restore, seen on the source itself.
    m.restore = std::make_unique<CRestoreEngine>(m.image ? m.image->fs() : fs, m);
    m.restore->Begin(source, m.o.restore);
    return Phase::kRestore;
  }

  // The source opened for reading before anything is written.
  if (m.image) {
    std::string why;
    s = m.image->OpenReader(&m.reader, &why);
    if (!s.ok()) {
      m.Refuse(report::CopyImageUnreadable{.image = source, .why = why, .status = s});
      return Phase::kDone;
    }
    m.counts.totalBytes = m.image->TotalBytes();
  } else {
    m.walker = std::make_unique<DirectoryWalker>(fs, source, true, &m);
    s = m.walker->Open();
    if (!s.ok()) {
      m.Refuse(report::CopySourceUnseen{.source = source, .status = s});
      return Phase::kDone;
    }
    if (m.o.countTotal) {
      // The count says nothing: the copy's walk says what it meets.
      m.counter = std::make_unique<DirectoryWalker>(fs, source, false, nullptr);
      if (!m.counter->Open().ok()) m.counter.reset();
    }
  }
  if (m.destMissing) {
    s = fs.MakeDirBeneath(m.destParent, m.destName);
    if (!s.ok()) {
      m.Refuse(report::CopyDestNotMade{.dest = dest, .status = s});
      return Phase::kDone;
    }
    // Held as made: the directory just made, and still empty.
    FileStatus made;
    s = fs.GetStatusBeneath(m.destParent, m.destName, &made);
    if (s.ok()) s = fs.HoldBase(dest, &m.destHold);
    if (s.ok()) s = fs.GetStatusBeneath(dest, "", &m.destId);
    if (s.ok() && (made.dev != m.destId.dev || made.ino != m.destId.ino)) {
      s = Status::FromErrno("open", dest, ESTALE);
    }
    if (!s.ok()) {
      m.Refuse(report::CopyDestNotMade{.dest = dest, .status = s});
      return Phase::kDone;
    }
    if (!m.DestEmpty()) return Phase::kDone;
  }
  if (m.walker) m.walker->Avoid(m.destId.dev, m.destId.ino);
  if (m.counter) m.counter->Avoid(m.destId.dev, m.destId.ino);
  m.copy = std::make_unique<TreeCopy>(fs, dest, m);
  m.counts.continued = m.continueAt;
  switch (m.continueAt) {
    case Phase::kRestore:
      m.StartRestore();
      return Phase::kRestore;
    case Phase::kCopy:
      m.copy->Continue(true);
      break;
    default:
      if (!m.WriteLog(Phase::kCopy)) return Phase::kDone;
      break;
  }
  return m.counter ? Phase::kCount : Phase::kCopy;
}

int CCopyRestoreEngine::Step() {
  Impl& m = *impl_;
  TreeEntry entry;
  ReadableFile* contents = nullptr;
  // The copy ends with everything: its log says so before the restore.
  auto startRestore = [&] {
    m.dirTimes = m.copy->dirTimes();
    if (!m.WriteLog(Phase::kRestore)) {
      phase_ = Phase::kDone;
      return;
    }
    m.StartRestore();
    phase_ = Phase::kRestore;
  };
  auto brokeOff = [&](const Status& s) {
    if (m.reader && !m.reader->why().empty()) {
      m.OnReport(
          RestoreSink::Kind::kFailure,
          report::CopyImageBrokeOff{.image = m.o.source, .why = m.reader->why(), .status = s});
    } else {
      m.OnReport(RestoreSink::Kind::kFailure, report::CopyBrokeOff{.dest = m.o.dest, .status = s});
    }
    m.counts.copyBrokeOff = true;
    m.reader.reset();
    m.walker.reset();
    phase_ = Phase::kDone;
  };

  switch (phase_) {
    case Phase::kNone:
    case Phase::kDone:
      return 0;

    case Phase::kIndex: {
      Status s;
      std::string why;
      if (m.image->Index(&s, &why)) break;
      if (!s.ok()) {
        m.Refuse(report::CopyImageUnreadable{.image = m.o.source, .why = why, .status = s});
        m.image.reset();
        phase_ = Phase::kDone;
        break;
      }
      m.SayRefused();
      phase_ = m.Proceed();
      break;
    }

    case Phase::kCount:
      switch (m.counter->Next(&entry, &contents)) {
        case DirectoryWalker::Step::kEntry:
          // A second name of a file is no more bytes to copy.
          if (entry.type == TreeEntry::Type::kFile && entry.hardlink.empty()) {
            m.counts.totalBytes += entry.size;
          }
          break;
        case DirectoryWalker::Step::kPassed:
          break;
        case DirectoryWalker::Step::kEnd:
          m.counter.reset();
          phase_ = Phase::kCopy;
          break;
      }
      break;

    case Phase::kCopy: {
      Status s;
      if (m.copy->busy()) {
        s = m.copy->Continue();
      } else if (m.reader) {
        Status err;
        if (m.reader->Next(&entry, &contents, &err)) {
          s = m.copy->Start(entry, contents);
          if (s.ok()) m.Copied(entry);
        } else if (err.ok()) {
          startRestore();
        } else {
          s = err;
        }
      } else {
        switch (m.walker->Next(&entry, &contents)) {
          case DirectoryWalker::Step::kEntry:
            s = m.copy->Start(entry, contents);
            if (s.ok()) m.Copied(entry);
            break;
          case DirectoryWalker::Step::kPassed:
            break;
          case DirectoryWalker::Step::kEnd:
            startRestore();
            break;
        }
      }
      if (!s.ok()) brokeOff(s);
      break;
    }

    case Phase::kRestore:
      if (m.restore->Step() == 0) {
        m.EndRestore();
        if (m.o.restore.dryRun != 0) {
          phase_ = Phase::kDone;
          break;
        }
        if (!m.WriteLog(Phase::kFinish)) {
          phase_ = Phase::kDone;
          break;
        }
        m.StartFinish();
        phase_ = Phase::kFinish;
      }
      break;

    case Phase::kFinish:
      if (m.finisher) {
        if (m.finisher->Step() != 0) break;
        m.counts.finish = m.finisher->counts();
        m.finisher.reset();
        if (m.o.restore.m_bDeleteInfo != 0) {
          RestoreOptions r = m.o.restore;
          r.m_bSubdirs = 1;
          m.dropper = std::make_unique<CRestoreEngine>(m.fs, m.quiet);
          m.dropper->Begin(m.o.dest, r);
        }
        break;
      }
      if (m.dropper) {
        if (m.dropper->Step() != 0) break;
        m.dropper->End();
        m.counts.restore.infoFilesDeleted += m.dropper->counts().infoFilesDeleted;
        m.dropper.reset();
        break;
      }
      // Finished: the log goes last.
      if (Status r = m.fs.RemoveBeneath(m.o.dest, kCopyLogName); !r.ok()) {
        m.OnReport(
            RestoreSink::Kind::kFailure,
            report::CopyLogNotWritten{.log = BeneathPath(m.o.dest, kCopyLogName), .status = r});
      }
      phase_ = Phase::kDone;
      break;
  }
  return phase_ == Phase::kDone ? 0 : 1;
}

void CCopyRestoreEngine::End() {
  if (!impl_) return;
  Impl& m = *impl_;
  // Half a file is not a copy; what is whole stays with its records, for a
  // restore in place to finish.
  if (m.copy) m.copy->Abandon();
  m.Sync();
  m.counter.reset();
  m.walker.reset();
  m.reader.reset();
  if (m.restore) m.EndRestore();
  m.finisher.reset();
  if (m.dropper) m.dropper->End();
  m.dropper.reset();
  m.sourceHold.reset();
  m.destHold.reset();
}

// Gathered when asked, not on every step: the restore's counts hold a map.
const CCopyRestoreEngine::Counts& CCopyRestoreEngine::counts() const {
  impl_->Sync();
  return impl_->counts;
}

bool CCopyRestoreEngine::refused() const { return impl_->refused; }

bool CCopyRestoreEngine::refusedToStart() const { return impl_->refusedToStart; }

bool CCopyRestoreEngine::complete() const {
  const Counts& c = impl_->counts;
  // Whatever was not done as asked was said: the restore keeps some of
  // its warnings in its counts only.
  return phase_ == Phase::kDone && !impl_->refused && impl_->failures == 0 &&
         impl_->copyWarnings == 0 && c.restore.warnings == 0 && c.restore.notRecoded == 0;
}

}  // namespace rnmap
