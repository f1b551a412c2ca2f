// The copy of tree_copy.h. The destination was empty when the copy began,
// so every object it makes is new: a call that meets something in the way
// fails rather than replace it, and nothing is ever written through a link.
#include "restore/tree_copy.h"

#include <cerrno>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "naming/names.h"
#include "plan/rename_list.h"

namespace rnmap {
namespace {

constexpr size_t kChunk = 1 << 18;

std::string Join(std::string_view rel, std::string_view name) {
  std::string out(rel);
  if (!out.empty()) out.push_back('/');
  out.append(name);
  return out;
}

std::string Reason(const Status& s) { return s.Reason(); }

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

Status WalkDirectory(FileSystem& fs, const std::string& src, bool contents, CopyReporter& reporter,
                     const IsoImage::Visitor& visit) {
  // Depth first with an explicit stack of open listings: a directory's
  // entries before the next of its siblings, and no recursion however deep
  // the tree.
  struct Level {
    std::string rel;
    std::unique_ptr<DirHandle> handle;
  };
  std::vector<Level> stack;
  Level top;
  Status s = fs.OpenDirBeneath(src, "", &top.handle);
  if (!s.ok()) return s;
  stack.push_back(std::move(top));
  FindData fd;
  TreeEntry entry;
  while (!stack.empty()) {
    Status err;
    if (!stack.back().handle->Next(&fd, &err)) {
      if (!err.ok()) {
        reporter.OnCopyFailure(BeneathPath(src, stack.back().rel) + ": the listing broke off: " +
                               err.Reason() + "; the rest is not copied");
      }
      stack.pop_back();
      continue;
    }
    if (fd.name == "." || fd.name == "..") continue;
    entry = TreeEntry();
    entry.rel = Join(stack.back().rel, fd.name);
    FileStatus st;
    s = fs.GetStatusBeneath(src, entry.rel, &st);
    if (!s.ok()) {
      reporter.OnCopyFailure(BeneathPath(src, entry.rel) + ": " + s.Reason() + "; not copied");
      continue;
    }
    entry.mtime = st.mtime;
    entry.executable = (st.mode & 0111) != 0;
    std::unique_ptr<ReadableFile> file;
    if (st.is_dir) {
      entry.type = TreeEntry::Type::kDir;
    } else if (st.is_link) {
      entry.type = TreeEntry::Type::kSymlink;
      s = fs.ReadLinkBeneath(src, entry.rel, &entry.link);
      if (!s.ok()) {
        reporter.OnCopyFailure(BeneathPath(src, entry.rel) + ": " + s.Reason() + "; not copied");
        continue;
      }
    } else if (st.is_file) {
      entry.type = TreeEntry::Type::kFile;
      entry.size = static_cast<uint64_t>(st.size);
      if (contents) {
        s = fs.OpenFileBeneath(src, entry.rel, &file);
        if (!s.ok()) {
          reporter.OnCopyFailure(BeneathPath(src, entry.rel) + ": " + s.Reason() + "; not copied");
          continue;
        }
      }
    } else {
      entry.type = TreeEntry::Type::kOther;
    }
    s = visit(entry, file.get());
    if (!s.ok()) return s;
    if (st.is_dir) {
      Level next;
      next.rel = entry.rel;
      s = fs.OpenDirBeneath(src, next.rel, &next.handle);
      if (!s.ok()) {
        reporter.OnCopyFailure(BeneathPath(src, entry.rel) + ": cannot list: " + s.Reason() +
                               "; its contents are not copied");
        continue;
      }
      stack.push_back(std::move(next));
    }
  }
  return Status::OK();
}

TreeCopy::TreeCopy(FileSystem& fs, const std::string& dest, CopyReporter& reporter)
    : fs_(fs), dest_(dest), reporter_(reporter) {}

Status TreeCopy::Failed(const std::string& rel, const Status& s, const char* what) {
  ++counts_.failed;
  reporter_.OnCopyFailure(BeneathPath(dest_, rel) + ": " + what + ": " + Reason(s));
  return StopsTheCopy(s) ? s : Status::OK();
}

// An image may list an object before the directory it lies in; the
// directory is then made first, and its own entry finds it there.
Status TreeCopy::MakeParents(const std::string& rel) {
  size_t slash = 0;
  while ((slash = rel.find('/', slash)) != std::string::npos) {
    Status s = fs_.MakeDirBeneath(dest_, rel.substr(0, slash));
    if (!s.ok() && s.code() != EEXIST) return s;
    ++slash;
  }
  return Status::OK();
}

Status TreeCopy::Add(const TreeEntry& entry, ReadableFile* contents) {
  const std::string& rel = entry.rel;
  Status s;
  for (int attempt = 0; attempt < 2; ++attempt) {
    switch (entry.type) {
      case TreeEntry::Type::kDir: {
        s = fs_.MakeDirBeneath(dest_, rel);
        FileStatus st;
        // Made already as the parent of an earlier entry: it is ours.
        if (s.code() == EEXIST && fs_.GetStatusBeneath(dest_, rel, &st).ok() && st.is_dir) {
          s = Status::OK();
        }
        if (s.ok()) {
          Status got = fs_.GetStatusBeneath(dest_, rel, &st);
          if (got.ok()) {
            dirTimes_.push_back({st.ino, entry.mtime});
            ++counts_.dirs;
          }
        }
        break;
      }
      case TreeEntry::Type::kSymlink:
        s = fs_.SymlinkBeneath(dest_, rel, entry.link);
        if (s.ok()) {
          // A link's own time; its target is never looked at.
          fs_.SetTimeBeneath(dest_, rel, entry.mtime).ok();
          ++counts_.links;
        }
        break;
      case TreeEntry::Type::kFile:
        s = CopyFile(entry, contents);
        break;
      case TreeEntry::Type::kOther:
        ++counts_.failed;
        reporter_.OnCopyFailure(BeneathPath(dest_, rel) +
                                ": not a file, directory or link; not copied");
        return Status::OK();
    }
    if (s.code() != ENOENT || attempt == 1) break;
    Status p = MakeParents(rel);
    if (!p.ok()) return Failed(rel, p, "cannot make its directory");
  }
  if (s.ok()) return s;
  return Failed(rel, s, "not copied");
}

Status TreeCopy::CopyFile(const TreeEntry& entry, ReadableFile* contents) {
  const std::string& rel = entry.rel;
  // A second name of a file copied before: its contents from the copy.
  std::unique_ptr<ReadableFile> earlier;
  if (contents == nullptr && !entry.hardlink.empty()) {
    Status s = fs_.OpenFileBeneath(dest_, entry.hardlink, &earlier);
    if (!s.ok()) return s;
    contents = earlier.get();
  }
  std::unique_ptr<WritableFile> out;
  Status s = fs_.NewFileBeneath(dest_, rel, entry.executable, &out);
  if (!s.ok()) return s;
  buf_.resize(kChunk);
  Status failure;
  while (contents != nullptr) {
    size_t got = 0;
    Status r = contents->Read(buf_.data(), buf_.size(), &got);
    if (!r.ok()) {
      failure = r;
      break;
    }
    if (got == 0) break;
    Status w = out->Append(std::string_view(buf_.data(), got));
    if (!w.ok()) {
      failure = w;
      break;
    }
    counts_.bytes += got;
    reporter_.OnCopyProgress(counts_.bytes);
  }
  Status c = out->Close();
  if (failure.ok() && !c.ok()) failure = c;
  if (!failure.ok()) {
    // Half a file is not a copy: it goes, and the failure says why.
    fs_.RemoveBeneath(dest_, rel).ok();
    return failure;
  }
  fs_.SetTimeBeneath(dest_, rel, entry.mtime).ok();
  ++counts_.files;
  return Status::OK();
}

namespace {

class Finisher {
 public:
  Finisher(FileSystem& fs, const std::string& dest, const FinishOptions& options,
           CopyReporter& reporter)
      : fs_(fs), dest_(dest), options_(options), reporter_(reporter) {}

  std::unordered_map<ino_t, FileTime> times;
  FinishCounts counts;

  void Dir(const std::string& rel, ino_t ino) {
    std::unique_ptr<DirHandle> h;
    Status s = fs_.OpenDirBeneath(dest_, rel, &h);
    if (!s.ok()) {
      reporter_.OnCopyFailure(BeneathPath(dest_, rel) + ": cannot list: " + s.Reason());
      ++counts.failed;
      return;
    }
    std::vector<FindData> entries;
    FindData fd;
    Status err;
    while (h->Next(&fd, &err)) {
      if (fd.name != "." && fd.name != "..") entries.push_back(fd);
    }
    h.reset();
    for (const FindData& e : entries) {
      if (e.is_dir) Dir(Join(rel, e.name), e.ino);
    }
    for (const FindData& e : entries) Name(rel, e);
    auto t = times.find(ino);
    if (t != times.end() && !rel.empty()) {
      Status set = fs_.SetTimeBeneath(dest_, rel, t->second);
      if (!set.ok()) {
        reporter_.OnCopyFailure(BeneathPath(dest_, rel) + ": cannot set its time: " + set.Reason());
        ++counts.failed;
      }
    }
  }

 private:
  void Name(const std::string& rel, const FindData& e) {
    const bool restored = options_.restored != nullptr && options_.restored->count(e.ino) > 0;
    if (restored || IsRecordForm(e.name)) return;
    ++counts.uncovered;
    if (!options_.recodeTo || IsAscii(e.name)) return;
    std::string converted;
    if (!RecodeName(e.name, options_.namesFrom, *options_.recodeTo, &converted)) {
      // Already a name of the page asked for (a Unicode name of the image):
      // nothing to do. Anything else stays as it is, and is said.
      if (RecodeName(e.name, *options_.recodeTo, *options_.recodeTo, &converted)) return;
      ++counts.notRecoded;
      reporter_.OnCopyFailure(BeneathPath(dest_, Join(rel, e.name)) + ": not a name of code page " +
                              options_.namesFrom.Name() + "; kept as it is");
      return;
    }
    if (converted == e.name) return;
    Status s = fs_.RenameBeneath(dest_, Join(rel, e.name), Join(rel, converted));
    if (!s.ok()) {
      ++counts.notRecoded;
      reporter_.OnCopyFailure(BeneathPath(dest_, Join(rel, e.name)) + " -> " +
                              BeneathPath(dest_, Join(rel, converted)) + ": " +
                              (s.code() == EEXIST ? "the converted name is taken" : s.Reason()) +
                              "; kept as it is");
      return;
    }
    ++counts.recoded;
  }

  static bool IsRecordForm(std::string_view name) {
    if (name.size() >= 2 && name.substr(name.size() - 2) == ";1") name.remove_suffix(2);
    if (!name.empty() && name.back() == '.') name.remove_suffix(1);
    return FoldEqual(name, kInfoFileName);
  }

  FileSystem& fs_;
  const std::string& dest_;
  const FinishOptions& options_;
  CopyReporter& reporter_;
};

}  // namespace

FinishCounts FinishCopy(FileSystem& fs, const std::string& dest,
                        const std::vector<TreeCopy::DirTime>& dirTimes,
                        const FinishOptions& options, CopyReporter& reporter) {
  Finisher f(fs, dest, options, reporter);
  for (const TreeCopy::DirTime& t : dirTimes) f.times[t.ino] = t.mtime;
  f.Dir("", 0);
  return f.counts;
}

}  // namespace rnmap
