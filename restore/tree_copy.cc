// The copy of tree_copy.h. The destination was empty when the copy began,
// so every object it makes is new: a call that meets something in the way
// fails rather than replace it, and nothing is ever written through a link.
#include "restore/tree_copy.h"

#include <cerrno>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "naming/names.h"
#include "plan/rename_list.h"
#include "record/record_name.h"
#include "walk/tree_walker.h"

namespace rnmap {
namespace {


bool IsAscii(std::string_view s) {
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

}  // namespace

bool StopsTheCopy(const Status& s) {
  switch (s.code()) {
    case ENOSPC:
    case EDQUOT:
    case EROFS:
    case EIO:
    case EFBIG:
      return true;
    default:
      return false;
  }
}

// --- The walk ---------------------------------------------------------------

DirectoryWalker::DirectoryWalker(ReadOnlyFileSystem& fs, const std::string& src, bool contents,
                                 CopyReporter* reporter)
    : fs_(fs),
      src_(src),
      contents_(contents),
      reporter_(reporter),
      walk_(fs, src, kCopyWalkLevels) {}

void DirectoryWalker::Say(const Report& r) {
  if (reporter_ != nullptr) reporter_->OnCopyFailure(r);
}

Status DirectoryWalker::Open() {
  FileStatus st;
  Status s = fs_.GetStatusBeneath(src_, "", &st);
  if (!s.ok()) return s;
  walk_.Start("", &st);
  return walk_.Open();
}

DirectoryWalker::Step DirectoryWalker::Next(TreeEntry* entry, ReadableFile** contents) {
  *contents = nullptr;
  file_.reset();
  if (ended_) return Step::kEnd;
  const TreeWalker::Event event = walk_.Step();
  if (event != TreeWalker::Event::kEntry) {
    if (!walk_.listed()) {
      Say(report::CopyCannotList{.directory = Source(walk_.dir()), .status = walk_.status()});
    } else if (!walk_.status().ok()) {
      Say(report::CopyListingBrokeOff{.directory = Source(walk_.dir()), .status = walk_.status()});
    }
    if (event == TreeWalker::Event::kLeft) return Step::kPassed;
    ended_ = true;
    return Step::kEnd;
  }
  *entry = TreeEntry();
  entry->rel = walk_.entryRel();
  FileStatus st;
  Status s = fs_.GetStatusBeneath(src_, entry->rel, &st);
  if (!s.ok()) {
    Say(report::CopySourceEntryUnseen{.entry = Source(entry->rel), .status = s});
    return Step::kPassed;
  }
  entry->mtime = st.mtime;
  entry->executable = (st.mode & 0111) != 0;
  if (st.is_dir) {
    if (avoid_ && Identity{st.dev, st.ino} == *avoid_) {
      Say(report::CopyDestMetInSource{.directory = Source(entry->rel)});
      return Step::kPassed;
    }
    switch (walk_.Enter(&st)) {
      case TreeWalker::EnterResult::kEntered:
        break;
      case TreeWalker::EnterResult::kOnPath:
        Say(report::CopyLoopPassed{.directory = Source(entry->rel)});
        return Step::kPassed;
      case TreeWalker::EnterResult::kTooDeep:
        Say(report::CopyTooDeep{.directory = Source(entry->rel),
                                .levels = static_cast<uint64_t>(walk_.levels())});
        return Step::kPassed;
    }
    entry->type = TreeEntry::Type::kDir;
  } else if (st.is_link) {
    entry->type = TreeEntry::Type::kSymlink;
    s = fs_.ReadLinkBeneath(src_, entry->rel, &entry->link);
    if (!s.ok()) {
      Say(report::CopySourceEntryUnseen{.entry = Source(entry->rel), .status = s});
      return Step::kPassed;
    }
  } else if (st.is_file) {
    entry->type = TreeEntry::Type::kFile;
    entry->size = static_cast<uint64_t>(st.size);
    if (st.nlink > 1) {
      // One file under several names is copied once and linked again.
      auto [first, isNew] = linked_.try_emplace(Identity{st.dev, st.ino}, entry->rel);
      if (!isNew) entry->hardlink = first->second;
    }
    if (contents_) {
      s = fs_.OpenFileBeneath(src_, entry->rel, &file_);
      if (!s.ok()) {
        Say(report::CopySourceEntryUnseen{.entry = Source(entry->rel), .status = s});
        return Step::kPassed;
      }
      *contents = file_.get();
    }
  } else {
    entry->type = TreeEntry::Type::kOther;
  }
  return Step::kEntry;
}

// --- The copy ---------------------------------------------------------------

TreeCopy::TreeCopy(FileSystem& fs, const std::string& dest, CopyReporter& reporter)
    : fs_(fs), dest_(dest), reporter_(reporter) {}

TreeCopy::~TreeCopy() { Abandon(); }

template <typename Kind>
Status TreeCopy::Failed(const std::string& rel, const Status& s) {
  ++counts_.failed;
  reporter_.OnCopyFailure(Kind{.entry = BeneathPath(dest_, rel), .status = s});
  return StopsTheCopy(s) ? s : Status::OK();
}

// An image may list an object before the directory it lies in; the
// directory is then made first, and its own entry finds it there.
Status TreeCopy::MakeParents(const std::string& rel) {
  size_t slash = 0;
  while ((slash = rel.find('/', slash)) != std::string::npos) {
    Status s = fs_.MakeDirBeneath(dest_, rel.substr(0, slash));
    if (s.ok()) {
      ++counts_.dirs;
    } else if (s.code() != EEXIST) {
      return s;
    }
    ++slash;
  }
  return Status::OK();
}

Status TreeCopy::Start(const TreeEntry& entry, ReadableFile* contents) {
  Abandon();
  const std::string& rel = entry.rel;
  Status s;
  for (int attempt = 0; attempt < 2; ++attempt) {
    switch (entry.type) {
      case TreeEntry::Type::kDir: {
        s = fs_.MakeDirBeneath(dest_, rel);
        if (!s.ok() && s.code() != EEXIST) break;
        // Made already as the parent of an earlier entry (and counted
        // then), it is ours. Its inode finds it for its time once the
        // restore has renamed it.
        FileStatus st;
        Status got = fs_.GetStatusBeneath(dest_, rel, &st);
        if (got.ok() && st.is_dir) {
          dirTimes_.push_back({st.ino, entry.mtime});
          if (s.ok()) ++counts_.dirs;
          return Status::OK();
        }
        if (s.ok()) return Failed<report::FinishTimeNotSet>(rel, got);
        break;  // something else is in the way: not copied
      }
      case TreeEntry::Type::kSymlink:
        s = fs_.SymlinkBeneath(dest_, rel, entry.link);
        if (s.code() == EEXIST && continuing_ && Present(entry, false)) return Status::OK();
        if (!s.ok()) break;
        ++counts_.links;
        // A link's own time; its target is never looked at.
        return SetTime(rel, entry.mtime);
      case TreeEntry::Type::kFile:
        s = OpenFile(entry, contents);
        if (s.code() == EEXIST && continuing_) {
          if (Present(entry, true)) return Status::OK();
          s = OpenFile(entry, contents);
        }
        if (s.ok() && linked_) {
          ++counts_.files;
          ++counts_.hardlinks;
          return Status::OK();
        }
        break;
      case TreeEntry::Type::kOther:
        ++counts_.failed;
        reporter_.OnCopyFailure(report::CopyNotFileDirLink{.entry = BeneathPath(dest_, rel)});
        return Status::OK();
    }
    if (s.code() != ENOENT || attempt == 1) break;
    Status p = MakeParents(rel);
    if (!p.ok()) return Failed<report::CopyDirNotMade>(rel, p);
  }
  if (!s.ok()) return Failed<report::CopyEntryNotCopied>(rel, s);
  // A file with nothing to read is whole at once.
  if (out_ != nullptr && contents_ == nullptr) return EndFile(Status::OK());
  return Status::OK();
}

namespace {

// Whether a hard link failed only because this file system cannot make it
// (or the file copied first is not there): the file is then copied again.
bool CopyInstead(const Status& s) {
  switch (s.code()) {
    case EOPNOTSUPP:
    case EPERM:
    case EMLINK:
    case EXDEV:
    case ENOENT:
      return true;
    default:
      return false;
  }
}

}  // namespace

bool TreeCopy::Present(const TreeEntry& entry, bool removePart) {
  if (entry.rel == kCopyLogName) return false;
  FileStatus st;
  if (!fs_.GetStatusBeneath(dest_, entry.rel, &st).ok()) return false;
  bool same = false;
  if (entry.type == TreeEntry::Type::kSymlink) {
    std::string target;
    same = st.is_link && fs_.ReadLinkBeneath(dest_, entry.rel, &target).ok() &&
           target == entry.link;
  } else if (st.is_file) {
    // A file gets its time once it is whole: one of the source's size and
    // time is the copy made before, and so is a second name linked to it.
    FileStatus first;
    same = (static_cast<uint64_t>(st.size) == entry.size && st.mtime.sec == entry.mtime.sec &&
            st.mtime.nsec == entry.mtime.nsec) ||
           (!entry.hardlink.empty() && fs_.GetStatusBeneath(dest_, entry.hardlink, &first).ok() &&
            first.dev == st.dev && first.ino == st.ino);
  }
  if (same) {
    ++counts_.present;
    if (entry.type == TreeEntry::Type::kFile && entry.hardlink.empty()) {
      counts_.presentBytes += entry.size;
    }
    return true;
  }
  if (removePart && st.is_file) {
    // Only this run's log says the destination is the copy's own: what a
    // killed run left of a file is no one else's.
    Status r = fs_.RemoveBeneath(dest_, entry.rel);
    if (!r.ok()) {
      reporter_.OnCopyFailure(
          report::CopyPartLeft{.file = BeneathPath(dest_, entry.rel), .status = r});
    }
  }
  return false;
}

Status TreeCopy::OpenFile(const TreeEntry& entry, ReadableFile* contents) {
  earlier_.reset();
  linked_ = false;
  // A second name of a file copied before stays one file, as it was.
  if (!entry.hardlink.empty()) {
    Status l = fs_.LinkBeneath(dest_, entry.hardlink, entry.rel);
    if (l.ok()) {
      linked_ = true;
      return l;
    }
    if (!CopyInstead(l)) return l;
  }
  // Or its contents from the copy, where the source gives none.
  if (contents == nullptr && !entry.hardlink.empty()) {
    Status s = fs_.OpenFileBeneath(dest_, entry.hardlink, &earlier_);
    if (!s.ok()) return s;
    contents = earlier_.get();
  }
  Status s = fs_.NewFileBeneath(dest_, entry.rel, entry.executable, &out_);
  if (!s.ok()) {
    out_.reset();
    earlier_.reset();
    return s;
  }
  rel_ = entry.rel;
  mtime_ = entry.mtime;
  contents_ = contents;
  fileBytes_ = 0;
  const size_t slash = entry.rel.rfind('/');
  record_ = IsRecordName(slash == std::string::npos ? entry.rel : entry.rel.substr(slash + 1));
  return Status::OK();
}

Status TreeCopy::Continue() {
  if (out_ == nullptr) return Status::OK();
  size_t got = 0;
  bool readFailed = false;
  // A record's lines are counted as they pass, so a record comes through
  // the buffer.
  Status w = record_ ? out_->WritableFile::AppendFrom(*contents_, kCopyChunk, &buf_, &got,
                                                      &readFailed)
                     : out_->AppendFrom(*contents_, kCopyChunk, &buf_, &got, &readFailed);
  if (!w.ok() && readFailed) {
    // The source's failure is this file's alone: the destination takes
    // the next one as well (an image that cannot be read further says so
    // at its next entry).
    EndFile(w).ok();
    return Status::OK();
  }
  if (!w.ok()) return EndFile(w);
  if (got == 0) return EndFile(Status::OK());
  counts_.bytes += got;
  fileBytes_ += got;
  if (record_) {
    for (size_t i = 0; i < got; ++i) counts_.recordLines += buf_[i] == '\n';
  }
  return Status::OK();
}

Status TreeCopy::EndFile(Status failure) {
  Status c = out_->Close();
  out_.reset();
  earlier_.reset();
  contents_ = nullptr;
  if (failure.ok() && !c.ok()) failure = c;
  if (!failure.ok()) {
    // Half a file is not a copy: it goes, and the failure says why.
    RemovePart();
    return Failed<report::CopyEntryNotCopied>(rel_, failure);
  }
  ++counts_.files;
  return SetTime(rel_, mtime_);
}

Status TreeCopy::SetTime(const std::string& rel, const FileTime& mtime) {
  Status s = fs_.SetTimeBeneath(dest_, rel, mtime);
  return s.ok() ? s : Failed<report::FinishTimeNotSet>(rel, s);
}

void TreeCopy::RemovePart() {
  // Its bytes were counted as they went; what goes is no copy.
  counts_.bytes -= fileBytes_;
  fileBytes_ = 0;
  Status s = fs_.RemoveBeneath(dest_, rel_);
  if (!s.ok())
    reporter_.OnCopyFailure(report::CopyPartLeft{.file = BeneathPath(dest_, rel_), .status = s});
}

void TreeCopy::Abandon() {
  if (out_ == nullptr) return;
  out_->Close().ok();
  out_.reset();
  earlier_.reset();
  contents_ = nullptr;
  RemovePart();
}

Status TreeCopy::Add(const TreeEntry& entry, ReadableFile* contents) {
  Status s = Start(entry, contents);
  while (s.ok() && busy()) s = Continue();
  return s;
}

// --- The last pass ----------------------------------------------------------

CopyFinisher::CopyFinisher(FileSystem& fs, const std::string& dest,
                           const std::vector<TreeCopy::DirTime>& dirTimes,
                           const FinishOptions& options, CopyReporter& reporter)
    : fs_(fs),
      dest_(dest),
      options_(options),
      reporter_(reporter),
      walk_(fs, dest, kCopyWalkLevels),
      inos_(1, 0) {
  for (const TreeCopy::DirTime& t : dirTimes) times_[t.ino] = t.mtime;
  walk_.ListWhole();
}

CopyFinisher::~CopyFinisher() = default;

int CopyFinisher::Step() {
  if (naming_) {
    const std::vector<FindData>& names = walk_.listing();
    if (nextName_ < names.size()) {
      Name(walk_.dir(), names[nextName_++]);
      return 1;
    }
    naming_ = false;
    SetTime();
    return ended_ ? 0 : 1;
  }
  if (ended_) return 0;
  for (;;) {
    const TreeWalker::Event event = walk_.Step();
    switch (event) {
      case TreeWalker::Event::kRead:
        return 1;
      case TreeWalker::Event::kListed:
        if (!walk_.status().ok()) {
          // What the listing did not give keeps its name and its time.
          reporter_.OnCopyFailure(report::FinishCannotList{
              .directory = BeneathPath(dest_, walk_.dir()), .status = walk_.status()});
          ++counts_.failed;
        }
        continue;
      case TreeWalker::Event::kEntry: {
        // The subdirectories first, each to its end; every name after them.
        if (!walk_.entry().is_dir) return 1;
        const ino_t ino = walk_.entry().ino;
        if (walk_.Enter() == TreeWalker::EnterResult::kEntered) {
          const size_t level = static_cast<size_t>(walk_.depth()) + 1;
          if (inos_.size() <= level) inos_.resize(level + 1);
          inos_[level] = ino;
        } else {
          // Deeper than a copy's walk goes (an image's tree is copied
          // whole): its names and time are left, as where a listing fails.
          const std::string deep = BeneathPath(dest_, walk_.entryRel());
          reporter_.OnCopyFailure(report::FinishCannotList{
              .directory = deep, .status = Status::FromErrno("open", deep, ENAMETOOLONG)});
          ++counts_.failed;
        }
        return 1;
      }
      case TreeWalker::Event::kLeft:
      case TreeWalker::Event::kEnd:
        ended_ = event == TreeWalker::Event::kEnd;
        // A listing that gave nothing leaves the directory's time as well.
        if (!walk_.status().ok() && walk_.listing().empty()) return ended_ ? 0 : 1;
        naming_ = true;
        nextName_ = 0;
        return 1;
    }
  }
}

void CopyFinisher::SetTime() {
  if (walk_.dir().empty()) return;
  auto t = times_.find(inos_[static_cast<size_t>(walk_.depth())]);
  if (t == times_.end()) return;
  Status set = fs_.SetTimeBeneath(dest_, walk_.dir(), t->second);
  if (!set.ok()) {
    reporter_.OnCopyFailure(
        report::FinishTimeNotSet{.entry = BeneathPath(dest_, walk_.dir()), .status = set});
    ++counts_.failed;
  }
}

void CopyFinisher::Name(const std::string& rel, const FindData& e) {
  const bool restored = options_.restored != nullptr && options_.restored->count(e.ino) > 0;
  if (restored || IsRecordName(e.name) || (rel.empty() && e.name == kCopyLogName)) return;
  ++counts_.uncovered;
  if (!options_.recodeTo || IsAscii(e.name)) return;
  const std::string from = JoinRel(rel, e.name);
  // Already a name of the page asked for (a Unicode name of the image, a
  // name the restore or an earlier pass gave): converted again it would
  // be garbled.
  if (IsValidIn(e.name, *options_.recodeTo)) {
    if (options_.keptFromSource != nullptr && options_.keptFromSource->count(e.ino) > 0 &&
        options_.namesFrom.Name() != options_.recodeTo->Name() &&
        IsValidIn(e.name, options_.namesFrom)) {
      ++counts_.ambiguous;
      reporter_.OnCopyWarning(report::FinishNameAmbiguous{.entry = BeneathPath(dest_, from),
                                                          .read_page = options_.namesFrom.Name(),
                                                          .asked_page = options_.recodeTo->Name()});
    }
    return;
  }
  std::string converted;
  if (!RecodeName(e.name, options_.namesFrom, *options_.recodeTo, &converted)) {
    // Anything else stays as it is, and is said.
    ++counts_.notRecoded;
    reporter_.OnCopyFailure(report::FinishNameNotOfPage{.entry = BeneathPath(dest_, from),
                                                        .page = options_.namesFrom.Name()});
    return;
  }
  if (converted == e.name) return;
  const std::string to = JoinRel(rel, converted);
  Status s = fs_.RenameBeneath(dest_, from, to);
  if (!s.ok()) {
    ++counts_.notRecoded;
    const std::string path = BeneathPath(dest_, from);
    const std::string converted = BeneathPath(dest_, to);
    if (s.code() == EEXIST) {
      reporter_.OnCopyFailure(
          report::FinishConvertedNameTaken{.entry = path, .converted = converted, .status = s});
    } else {
      reporter_.OnCopyFailure(
          report::FinishRenameFailed{.entry = path, .converted = converted, .status = s});
    }
    return;
  }
  ++counts_.recoded;
}

FinishCounts FinishCopy(FileSystem& fs, const std::string& dest,
                        const std::vector<TreeCopy::DirTime>& dirTimes,
                        const FinishOptions& options, CopyReporter& reporter) {
  CopyFinisher f(fs, dest, dirTimes, options, reporter);
  while (f.Step() != 0) {
  }
  return f.counts();
}

}  // namespace rnmap
