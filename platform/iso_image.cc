// The ISO 9660 image of iso_image.h over libarchive. The image is never
// written: the file is opened for reading only, and the file system view
// refuses every change.
#include "platform/iso_image.h"

#include <archive.h>
#include <archive_entry.h>
#include <locale.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace rnmap {
namespace {

using Type = TreeEntry::Type;

// libarchive gives Joliet names (UTF-16 in the image) in the current
// locale's encoding, and fails on them in the C locale. Reading under
// C.UTF-8 gives them as UTF-8 whatever the user's locale; names of Rock
// Ridge and plain ISO 9660 come as the bytes they are under either.
class ThreadLocale {
 public:
  explicit ThreadLocale(const char* name) {
    loc_ = newlocale(LC_ALL_MASK, name, static_cast<locale_t>(nullptr));
    if (loc_ != static_cast<locale_t>(nullptr)) old_ = uselocale(loc_);
  }
  ~ThreadLocale() {
    if (loc_ == static_cast<locale_t>(nullptr)) return;
    uselocale(old_);
    freelocale(loc_);
  }
  ThreadLocale(const ThreadLocale&) = delete;
  ThreadLocale& operator=(const ThreadLocale&) = delete;

 private:
  locale_t loc_ = static_cast<locale_t>(nullptr);
  locale_t old_ = static_cast<locale_t>(nullptr);
};

// A locale made once and put in force around each call into libarchive by
// a reader that lives across many calls (and whose caller may have another
// locale in force between them).
class HeldLocale {
 public:
  explicit HeldLocale(const char* name)
      : loc_(newlocale(LC_ALL_MASK, name, static_cast<locale_t>(nullptr))) {}
  ~HeldLocale() {
    if (loc_ != static_cast<locale_t>(nullptr)) freelocale(loc_);
  }
  HeldLocale(const HeldLocale&) = delete;
  HeldLocale& operator=(const HeldLocale&) = delete;

  class InForce {
   public:
    explicit InForce(const HeldLocale& held) : loc_(held.loc_) {
      if (loc_ != static_cast<locale_t>(nullptr)) old_ = uselocale(loc_);
    }
    ~InForce() {
      if (loc_ != static_cast<locale_t>(nullptr)) uselocale(old_);
    }
    InForce(const InForce&) = delete;
    InForce& operator=(const InForce&) = delete;

   private:
    locale_t loc_;
    locale_t old_ = static_cast<locale_t>(nullptr);
  };

 private:
  locale_t loc_;
};

struct ArchiveCloser {
  void operator()(struct archive* a) const { archive_read_free(a); }
};
using Archive = std::unique_ptr<struct archive, ArchiveCloser>;

// Each read goes straight to the file; libarchive asks for the blocks of
// the directory and of each file as it needs them.
constexpr size_t kBlock = 1 << 16;

Archive OpenArchive(const std::string& path, std::string* why) {
  Archive a(archive_read_new());
  if (!a) {
    *why = "out of memory";
    return nullptr;
  }
  archive_read_support_format_iso9660(a.get());
  if (archive_read_open_filename(a.get(), path.c_str(), kBlock) != ARCHIVE_OK) {
    const char* e = archive_error_string(a.get());
    *why = e != nullptr ? e : "cannot be opened";
    return nullptr;
  }
  return a;
}

std::string ErrorOf(struct archive* a, const char* fallback) {
  const char* e = archive_error_string(a);
  return e != nullptr ? e : fallback;
}

// The path an archive entry names, as a relative path with '/' between
// names: "" for the top, false when it cannot be one.
bool RelOfEntry(std::string_view p, std::string* rel) {
  while (p.size() >= 2 && p.substr(0, 2) == "./") p.remove_prefix(2);
  while (!p.empty() && p.front() == '/') p.remove_prefix(1);
  while (!p.empty() && p.back() == '/') p.remove_suffix(1);
  if (p == ".") p = {};
  size_t start = 0;
  while (start < p.size()) {
    size_t slash = p.find('/', start);
    std::string_view c = p.substr(start, slash == std::string_view::npos ? slash : slash - start);
    if (c.empty() || c == "." || c == "..") return false;
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  rel->assign(p);
  return true;
}

std::string ParentOf(const std::string& rel) {
  size_t slash = rel.rfind('/');
  return slash == std::string::npos ? std::string() : rel.substr(0, slash);
}

std::string NameOf(const std::string& rel) {
  size_t slash = rel.rfind('/');
  return slash == std::string::npos ? rel : rel.substr(slash + 1);
}

// A record's name as any medium may leave it: letters in either case, a
// version ";1". Records are read while the directory is, so that looking at
// the image as a file system never needs a second pass.
bool IsRecordName(std::string_view name) {
  if (name.size() >= 2 && name.substr(name.size() - 2) == ";1") name.remove_suffix(2);
  if (!name.empty() && name.back() == '.') name.remove_suffix(1);
  static constexpr std::string_view kRecord = "___RNMAP.INF";
  if (name.size() != kRecord.size()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != kRecord[i]) return false;
  }
  return true;
}

Status ReadAllData(struct archive* a, const std::string& path, std::string* out) {
  std::string data;
  char buf[kBlock];
  for (;;) {
    la_ssize_t n = archive_read_data(a, buf, sizeof buf);
    if (n < 0) return Status::FromErrno("read", path, EIO);
    if (n == 0) break;
    data.append(buf, static_cast<size_t>(n));
  }
  *out = std::move(data);
  return Status::OK();
}

class EntryReader : public ReadableFile {
 public:
  EntryReader(struct archive* a, const std::string* path, std::string* why,
              const HeldLocale* locale)
      : a_(a), path_(path), why_(why), locale_(locale) {}
  Status Read(char* buf, size_t size, size_t* got) override {
    *got = 0;
    HeldLocale::InForce inForce(*locale_);
    la_ssize_t n = archive_read_data(a_, buf, size);
    if (n < 0) {
      *why_ = ErrorOf(a_, "the image cannot be read");
      return Status::FromErrno("read", *path_, EIO);
    }
    *got = static_cast<size_t>(n);
    return Status::OK();
  }

 private:
  struct archive* a_;
  const std::string* path_;
  std::string* why_;
  const HeldLocale* locale_;
};

}  // namespace

struct IsoImage::Impl {
  struct Node {
    Type type = Type::kDir;
    mode_t mode = 0555;
    FileTime mtime;
    uint64_t size = 0;
    std::string link;
    std::string hardlink;
    uint64_t ino = 0;
    std::vector<std::string> children;
    bool haveData = false;
    std::string data;
  };

  std::string path;
  bool unicode = false;
  uint64_t totalBytes = 0;
  std::vector<std::string> refused;
  std::unordered_map<std::string, Node> nodes;
  std::unique_ptr<FileSystem> view;

  // The node of `rel`, with its parents made as directories where the image
  // names them only later (or never).
  Node* Ensure(const std::string& rel, bool* made) {
    auto it = nodes.find(rel);
    *made = it == nodes.end();
    if (!*made) return &it->second;
    if (!rel.empty()) {
      bool parentMade;
      Node* parent = Ensure(ParentOf(rel), &parentMade);
      parent->children.push_back(NameOf(rel));
    }
    Node& n = nodes[rel];
    n.ino = nodes.size();
    return &n;
  }

  // One pass over the headers. Not `underUtf8`: fails with EILSEQ as soon
  // as a name does not convert, which means Joliet names the C locale
  // cannot hold.
  Status Index(bool underUtf8, std::string* why);

  // The entry to visit for an archive header; false to pass it over.
  bool EntryOf(struct archive_entry* e, TreeEntry* out);
};

bool IsoImage::Impl::EntryOf(struct archive_entry* e, TreeEntry* out) {
  const char* p = archive_entry_pathname(e);
  if (p == nullptr || !RelOfEntry(p, &out->rel)) {
    return false;
  }
  const mode_t mode = archive_entry_mode(e);
  out->type = S_ISDIR(mode)   ? Type::kDir
              : S_ISREG(mode) ? Type::kFile
              : S_ISLNK(mode) ? Type::kSymlink
                              : Type::kOther;
  out->executable = (mode & 0111) != 0;
  out->mtime.sec = archive_entry_mtime(e);
  out->mtime.nsec = static_cast<int32_t>(archive_entry_mtime_nsec(e));
  out->size = out->type == Type::kFile ? static_cast<uint64_t>(archive_entry_size(e)) : 0;
  const char* link = archive_entry_symlink(e);
  out->link = link != nullptr ? link : "";
  out->hardlink.clear();
  if (const char* hard = archive_entry_hardlink(e)) {
    std::string target;
    if (RelOfEntry(hard, &target) && !target.empty()) {
      out->hardlink = target;
      out->type = Type::kFile;
    }
  }
  return true;
}

Status IsoImage::Impl::Index(bool underUtf8, std::string* why) {
  ThreadLocale locale(underUtf8 ? "C.UTF-8" : "C");
  nodes.clear();
  refused.clear();
  totalBytes = 0;
  Archive a = OpenArchive(path, why);
  if (!a) return Status::FromErrno("open", path, EIO);
  bool topMade;
  Ensure("", &topMade);
  struct archive_entry* e;
  TreeEntry entry;
  for (;;) {
    int r = archive_read_next_header(a.get(), &e);
    if (r == ARCHIVE_EOF) break;
    if (r == ARCHIVE_WARN && !underUtf8 && archive_entry_pathname(e) == nullptr) {
      return Status::FromErrno("read", path, EILSEQ);
    }
    if (r != ARCHIVE_OK && r != ARCHIVE_WARN) {
      *why = ErrorOf(a.get(), "the image cannot be read");
      return Status::FromErrno("read", path, EIO);
    }
    if (!EntryOf(e, &entry)) {
      const char* p = archive_entry_pathname(e);
      refused.push_back(p != nullptr ? p : "");
      continue;
    }
    // Every directory on the way must be one: a file or link there would
    // make the entry unreachable, and it is passed over.
    bool reachable = true;
    for (std::string up = ParentOf(entry.rel); reachable && !up.empty(); up = ParentOf(up)) {
      auto it = nodes.find(up);
      reachable = it == nodes.end() || it->second.type == Type::kDir;
    }
    if (!reachable) {
      refused.push_back(entry.rel);
      continue;
    }
    bool made;
    Node* n = Ensure(entry.rel, &made);
    if (!made && !(entry.type == Type::kDir && n->type == Type::kDir)) {
      if (entry.rel.empty() && entry.type == Type::kDir) {
        n->mtime = entry.mtime;
      } else {
        refused.push_back(entry.rel);  // a second entry under one name
      }
      continue;
    }
    n->type = entry.type;
    n->mode = archive_entry_perm(e) & 07777;
    n->mtime = entry.mtime;
    n->size = entry.size;
    n->link = entry.link;
    n->hardlink = entry.hardlink;
    if (entry.type == Type::kFile && entry.hardlink.empty()) {
      totalBytes += entry.size;
      if (IsRecordName(NameOf(entry.rel))) {
        Status s = ReadAllData(a.get(), path + "/" + entry.rel, &n->data);
        if (!s.ok()) {
          *why = ErrorOf(a.get(), "the image cannot be read");
          return s;
        }
        n->haveData = true;
      }
    }
  }
  return Status::OK();
}

namespace {

// The read-only view of the index.
class IsoFileSystem : public FileSystem {
 public:
  explicit IsoFileSystem(IsoImage::Impl* image) : image_(image) {}

  Status OpenDir(const std::string& dir, std::unique_ptr<DirHandle>* out) override {
    return OpenDirRel("opendir", dir, RelOfPath(dir), out);
  }
  Status Rename(const std::string& from, const std::string& to) override {
    return ReadOnly("rename", from, to);
  }
  Status Remove(const std::string& path) override { return ReadOnly("remove", path); }
  Status GetStatus(const std::string& path, FileStatus* st) override {
    return StatusOf(path, RelOfPath(path), st);
  }
  Status SetMode(const std::string& path, mode_t) override { return ReadOnly("chmod", path); }
  Status NewWritableFile(const std::string& path, std::unique_ptr<WritableFile>*) override {
    return ReadOnly("create", path);
  }
  Status ReadFile(const std::string& path, std::string* contents) override {
    return ReadRel(path, RelOfPath(path), contents, nullptr);
  }
  Status MakeDir(const std::string& path, mode_t) override { return ReadOnly("mkdir", path); }

  Status OpenDirBeneath(const std::string& base, const std::string& rel,
                        std::unique_ptr<DirHandle>* out) override {
    std::string r;
    if (int err = Beneath(base, rel, true, &r)) return Fail("opendir", base, rel, err);
    return OpenDirRel("opendir", BeneathPath(base, rel), r, out);
  }
  Status RenameBeneath(const std::string& base, const std::string& from_rel,
                       const std::string& to_rel) override {
    return ReadOnly("rename", BeneathPath(base, from_rel), BeneathPath(base, to_rel));
  }
  Status RemoveBeneath(const std::string& base, const std::string& rel) override {
    return ReadOnly("remove", BeneathPath(base, rel));
  }
  Status CreateNewFileBeneath(const std::string& base, const std::string& rel,
                              std::unique_ptr<WritableFile>*) override {
    return ReadOnly("create", BeneathPath(base, rel));
  }
  Status GetStatusBeneath(const std::string& base, const std::string& rel,
                          FileStatus* st) override {
    std::string r;
    if (int err = Beneath(base, rel, true, &r)) return Fail("stat", base, rel, err);
    return StatusOf(BeneathPath(base, rel), r, st);
  }
  Status SetModeBeneath(const std::string& base, const std::string& rel, mode_t,
                        const FileStatus*) override {
    return ReadOnly("chmod", BeneathPath(base, rel));
  }
  Status ReadFileBeneath(const std::string& base, const std::string& rel, std::string* contents,
                         FileStatus* identity) override {
    std::string r;
    if (int err = Beneath(base, rel, false, &r)) return Fail("open", base, rel, err);
    return ReadRel(BeneathPath(base, rel), r, contents, identity);
  }
  Status RemoveBeneathIfUnchanged(const std::string& base, const std::string& rel,
                                  const FileStatus&) override {
    return ReadOnly("remove", BeneathPath(base, rel));
  }
  Status ReadLinkBeneath(const std::string& base, const std::string& rel,
                         std::string* target) override {
    std::string r;
    if (int err = Beneath(base, rel, false, &r)) return Fail("readlink", base, rel, err);
    const IsoImage::Impl::Node* n = Find(r);
    if (n == nullptr) return Fail("readlink", base, rel, ENOENT);
    if (n->type != Type::kSymlink) return Fail("readlink", base, rel, EINVAL);
    *target = n->link;
    return Status::OK();
  }
  Status OpenFileBeneath(const std::string& base, const std::string& rel,
                         std::unique_ptr<ReadableFile>* out) override {
    std::string data;
    Status s = ReadFileBeneath(base, rel, &data, nullptr);
    if (!s.ok()) return s;
    *out = std::make_unique<StringFile>(std::move(data));
    return Status::OK();
  }
  Status MakeDirBeneath(const std::string& base, const std::string& rel) override {
    return ReadOnly("mkdir", BeneathPath(base, rel));
  }
  Status NewFileBeneath(const std::string& base, const std::string& rel, bool,
                        std::unique_ptr<WritableFile>*) override {
    return ReadOnly("create", BeneathPath(base, rel));
  }
  Status SymlinkBeneath(const std::string& base, const std::string& rel,
                        const std::string&) override {
    return ReadOnly("symlink", BeneathPath(base, rel));
  }
  Status SetTimeBeneath(const std::string& base, const std::string& rel, FileTime) override {
    return ReadOnly("utime", BeneathPath(base, rel));
  }

 private:
  class Listing : public DirHandle {
   public:
    Listing(const IsoImage::Impl* image, const std::string& rel,
            const std::vector<std::string>* names)
        : image_(image), rel_(rel), names_(names) {}
    bool Next(FindData* data, Status* error) override {
      *error = Status::OK();
      if (next_ >= names_->size()) return false;
      data->name = (*names_)[next_++];
      const auto* n = &image_->nodes.at(rel_.empty() ? data->name : rel_ + "/" + data->name);
      data->is_dir = n->type == Type::kDir;
      data->ino = n->ino;
      return true;
    }

   private:
    const IsoImage::Impl* image_;
    std::string rel_;
    const std::vector<std::string>* names_;
    size_t next_ = 0;
  };

  class StringFile : public ReadableFile {
   public:
    explicit StringFile(std::string data) : data_(std::move(data)) {}
    Status Read(char* buf, size_t size, size_t* got) override {
      *got = std::min(size, data_.size() - pos_);
      std::memcpy(buf, data_.data() + pos_, *got);
      pos_ += *got;
      return Status::OK();
    }

   private:
    std::string data_;
    size_t pos_ = 0;
  };

  static Status ReadOnly(const char* op, const std::string& path, const std::string& path2 = {}) {
    return Status::FromErrno(op, path, EROFS, path2);
  }
  static Status Fail(const char* op, const std::string& base, const std::string& rel, int err) {
    return Status::FromErrno(op, BeneathPath(base, rel), err);
  }

  const IsoImage::Impl::Node* Find(const std::string& rel) const {
    auto it = image_->nodes.find(rel);
    return it == image_->nodes.end() ? nullptr : &it->second;
  }

  // A path as given, beneath the image's path, "." components dropped; a
  // path elsewhere names nothing here (a sentinel that no entry has).
  std::string RelOfPath(const std::string& path) const {
    std::string_view p = path;
    const std::string& top = image_->path;
    if (p.substr(0, top.size()) != top || (p.size() > top.size() && p[top.size()] != '/')) {
      return std::string(1, '\0');
    }
    p.remove_prefix(top.size());
    std::string rel;
    size_t start = 0;
    while (start <= p.size()) {
      size_t slash = p.find('/', start);
      std::string_view c = p.substr(start, slash == std::string_view::npos ? slash : slash - start);
      if (!c.empty() && c != ".") {
        if (!rel.empty()) rel += '/';
        rel += c;
      }
      if (slash == std::string_view::npos) break;
      start = slash + 1;
    }
    return rel;
  }

  // `rel` beneath `base` by the rules of the Beneath calls: no "..", no
  // absolute or empty component, no link on the way. Returns the errno.
  int Beneath(const std::string& base, const std::string& rel, bool allowEmpty,
              std::string* out) const {
    std::string top = RelOfPath(base);
    if (!top.empty() && top[0] == '\0') return ENOENT;
    if (rel.empty()) {
      if (!allowEmpty) return EINVAL;
      *out = top;
      return 0;
    }
    if (rel.find('\0') != std::string::npos) return EINVAL;
    if (rel.front() == '/') return EXDEV;
    std::string cur = top;
    size_t start = 0;
    for (;;) {
      size_t slash = rel.find('/', start);
      std::string c = rel.substr(start, slash == std::string::npos ? slash : slash - start);
      if (c == "..") return EXDEV;
      if (c.empty() || c == ".") return EINVAL;
      cur = cur.empty() ? c : cur + "/" + c;
      if (slash == std::string::npos) break;
      const IsoImage::Impl::Node* n = Find(cur);
      if (n == nullptr) return ENOENT;
      if (n->type == Type::kSymlink) return ELOOP;
      if (n->type != Type::kDir) return ENOTDIR;
      start = slash + 1;
    }
    *out = cur;
    return 0;
  }

  Status OpenDirRel(const char* op, const std::string& path, const std::string& rel,
                    std::unique_ptr<DirHandle>* out) {
    const IsoImage::Impl::Node* n = Find(rel);
    if (n == nullptr) return Status::FromErrno(op, path, ENOENT);
    if (n->type != Type::kDir) return Status::FromErrno(op, path, ENOTDIR);
    *out = std::make_unique<Listing>(image_, rel, &n->children);
    return Status::OK();
  }

  Status StatusOf(const std::string& path, const std::string& rel, FileStatus* st) const {
    const IsoImage::Impl::Node* n = Find(rel);
    if (n == nullptr) return Status::FromErrno("stat", path, ENOENT);
    *st = FileStatus();
    st->is_dir = n->type == Type::kDir;
    st->is_link = n->type == Type::kSymlink;
    st->is_file = n->type == Type::kFile;
    st->kind = n->type == Type::kDir       ? 'd'
               : n->type == Type::kSymlink ? 'l'
               : n->type == Type::kFile    ? 'f'
                                           : '?';
    st->mode = n->mode;
    st->read_only = (n->mode & 0200) == 0;
    st->dev = 0;
    st->ino = n->ino;
    st->size = static_cast<off_t>(n->size);
    st->mtime = n->mtime;
    return Status::OK();
  }

  Status ReadRel(const std::string& path, const std::string& rel, std::string* contents,
                 FileStatus* identity) {
    const IsoImage::Impl::Node* n = Find(rel);
    if (n == nullptr) return Status::FromErrno("open", path, ENOENT);
    if (n->type == Type::kSymlink) return Status::FromErrno("open", path, ELOOP);
    if (n->type == Type::kDir) return Status::FromErrno("open", path, EISDIR);
    if (n->type != Type::kFile) return Status::FromErrno("open", path, EINVAL);
    if (n->size > static_cast<uint64_t>(kMaxReadFileSize)) {
      return Status::FromErrno("read", path, EFBIG);
    }
    if (identity != nullptr) StatusOf(path, rel, identity).ok();
    if (n->haveData) {
      *contents = n->data;
      return Status::OK();
    }
    // Not kept: the image once more, up to that file.
    const std::string want = n->hardlink.empty() ? rel : n->hardlink;
    std::string why;
    ThreadLocale locale(image_->unicode ? "C.UTF-8" : "C");
    Archive a = OpenArchive(image_->path, &why);
    if (!a) return Status::FromErrno("open", path, EIO);
    struct archive_entry* e;
    TreeEntry entry;
    int r;
    while ((r = archive_read_next_header(a.get(), &e)) == ARCHIVE_OK || r == ARCHIVE_WARN) {
      if (image_->EntryOf(e, &entry) && entry.rel == want && entry.hardlink.empty()) {
        return ReadAllData(a.get(), path, contents);
      }
    }
    return Status::FromErrno("read", path, EIO);
  }

  IsoImage::Impl* image_;
};

}  // namespace

IsoImage::IsoImage(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
IsoImage::~IsoImage() = default;

Status IsoImage::Open(const std::string& path, std::unique_ptr<IsoImage>* out, std::string* why) {
  auto impl = std::make_unique<Impl>();
  impl->path = path;
  Status s = impl->Index(/*underUtf8=*/false, why);
  if (s.code() == EILSEQ) {
    impl->unicode = true;
    s = impl->Index(/*underUtf8=*/true, why);
  }
  if (!s.ok()) return s;
  impl->view = std::make_unique<IsoFileSystem>(impl.get());
  out->reset(new IsoImage(std::move(impl)));
  return Status::OK();
}

FileSystem& IsoImage::fs() { return *impl_->view; }
uint64_t IsoImage::TotalBytes() const { return impl_->totalBytes; }
bool IsoImage::UnicodeNames() const { return impl_->unicode; }
const std::vector<std::string>& IsoImage::Refused() const { return impl_->refused; }

struct IsoImage::Reader::State {
  explicit State(IsoImage::Impl* image)
      : image(image), locale(image->unicode ? "C.UTF-8" : "C") {}
  IsoImage::Impl* image;
  HeldLocale locale;
  Archive a;
  std::string why;
  std::string path;  // of the entry being read, for its reader's failures
  std::unique_ptr<EntryReader> reader;
};

IsoImage::Reader::Reader(std::unique_ptr<State> state) : state_(std::move(state)) {}
IsoImage::Reader::~Reader() {
  // libarchive may convert while it frees what it holds.
  HeldLocale::InForce inForce(state_->locale);
  state_->reader.reset();
  state_->a.reset();
}
const std::string& IsoImage::Reader::why() const { return state_->why; }

Status IsoImage::OpenReader(std::unique_ptr<Reader>* out, std::string* why) {
  auto state = std::make_unique<Reader::State>(impl_.get());
  {
    HeldLocale::InForce inForce(state->locale);
    state->a = OpenArchive(impl_->path, why);
  }
  if (!state->a) return Status::FromErrno("open", impl_->path, EIO);
  state->reader =
      std::make_unique<EntryReader>(state->a.get(), &state->path, &state->why, &state->locale);
  out->reset(new Reader(std::move(state)));
  return Status::OK();
}

bool IsoImage::Reader::Next(TreeEntry* entry, ReadableFile** contents, Status* error) {
  State& st = *state_;
  *contents = nullptr;
  *error = Status::OK();
  HeldLocale::InForce inForce(st.locale);
  struct archive_entry* e;
  for (;;) {
    int r = archive_read_next_header(st.a.get(), &e);
    if (r == ARCHIVE_EOF) return false;
    if (r != ARCHIVE_OK && r != ARCHIVE_WARN) {
      st.why = ErrorOf(st.a.get(), "the image cannot be read");
      *error = Status::FromErrno("read", st.image->path, EIO);
      return false;
    }
    if (!st.image->EntryOf(e, entry) || entry->rel.empty()) continue;
    // Only what the index holds, as it holds it: what it refused stays out.
    auto it = st.image->nodes.find(entry->rel);
    if (it == st.image->nodes.end() || it->second.type != entry->type) continue;
    st.path = st.image->path + "/" + entry->rel;
    if (entry->type == Type::kFile && entry->hardlink.empty()) *contents = st.reader.get();
    return true;
  }
}

}  // namespace rnmap
