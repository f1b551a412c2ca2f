// The ISO 9660 image of iso_image.h over libarchive. The image is never
// written: the file is opened for reading only, and the file system view
// refuses every change.
#include "platform/iso_image.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "record/record_name.h"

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

// The smallest directory record: its fixed part and a name of one byte.
// No image holds more entries than its size has room for such records.
constexpr int64_t kSmallestRecord = 34;

// Headers read by one step of the index.
constexpr int kIndexStep = 64;

// Records are read while the directory is, so that a dry run over the
// image's file system needs no second pass for each: up to these bytes
// each and in all. A larger one is read when asked, and only then.
constexpr uint64_t kKeptRecord = uint64_t{4} << 20;
constexpr uint64_t kKeptRecords = uint64_t{64} << 20;

// The image file, held open from the first look: every pass reads this
// very file, wherever its path points later.
struct HeldFile {
  int fd = -1;
  int64_t size = 0;
  HeldFile() = default;
  ~HeldFile() {
    if (fd >= 0) close(fd);
  }
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;
};

// One pass of libarchive over the held file, with an offset of its own
// (pread), so that passes never disturb each other.
class Pass {
 public:
  explicit Pass(const HeldFile& file) : fd_(file.fd), size_(file.size), buf_(new char[kBlock]) {}
  Pass(const Pass&) = delete;
  Pass& operator=(const Pass&) = delete;

  // False with *why in libarchive's words when the file is no ISO 9660
  // image (libarchive looks at its volume descriptors here).
  bool Open(std::string* why) {
    a_.reset(archive_read_new());
    if (!a_) {
      *why = "out of memory";
      return false;
    }
    archive_read_support_format_iso9660(a_.get());
    archive_read_set_callback_data(a_.get(), this);
    archive_read_set_read_callback(a_.get(), &Pass::ReadCb);
    archive_read_set_skip_callback(a_.get(), &Pass::SkipCb);
    archive_read_set_seek_callback(a_.get(), &Pass::SeekCb);
    if (archive_read_open1(a_.get()) != ARCHIVE_OK) {
      const char* e = archive_error_string(a_.get());
      *why = e != nullptr ? e : "cannot be opened";
      a_.reset();
      return false;
    }
    return true;
  }
  struct archive* get() const {
    return a_.get();
  }
  // Frees libarchive's state under the caller's locale.
  void Close() { a_.reset(); }

 private:
  static la_ssize_t ReadCb(struct archive* a, void* data, const void** out) {
    Pass* p = static_cast<Pass*>(data);
    for (;;) {
      const ssize_t n = pread(p->fd_, p->buf_.get(), kBlock, p->pos_);
      if (n >= 0) {
        p->pos_ += n;
        *out = p->buf_.get();
        return n;
      }
      if (errno != EINTR) {
        archive_set_error(a, errno, "%s", std::strerror(errno));
        return ARCHIVE_FATAL;
      }
    }
  }
  static la_int64_t SkipCb(struct archive*, void* data, la_int64_t request) {
    Pass* p = static_cast<Pass*>(data);
    const la_int64_t n = std::clamp<la_int64_t>(p->size_ - p->pos_, 0, request);
    p->pos_ += n;
    return n;
  }
  static la_int64_t SeekCb(struct archive*, void* data, la_int64_t offset, int whence) {
    Pass* p = static_cast<Pass*>(data);
    const int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? p->pos_ : p->size_;
    if (offset < -base) return ARCHIVE_FATAL;
    p->pos_ = base + offset;
    return p->pos_;
  }

  int fd_;
  int64_t size_;
  int64_t pos_ = 0;
  std::unique_ptr<char[]> buf_;
  Archive a_;
};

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

// The contents of the entry just read, which the index says are `size`
// bytes: checked against the cap before a byte is read, and read into one
// buffer of that size, never past it.
Status ReadData(struct archive* a, const std::string& path, uint64_t size, off_t limit,
                std::string* out) {
  if (size > static_cast<uint64_t>(limit)) return Status::FromErrno("read", path, EFBIG);
  // What the caller held before goes first: one record at a time.
  std::string().swap(*out);
  std::string data(static_cast<size_t>(size), '\0');
  size_t got = 0;
  while (got < data.size()) {
    la_ssize_t n = archive_read_data(a, data.data() + got, data.size() - got);
    if (n < 0) return Status::FromErrno("read", path, EIO);
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  data.resize(got);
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
    // The header of a pass that gives this entry (counted from 1; every
    // pass meets the headers in one order), 0 for a directory the image
    // names only on the way to another entry.
    uint64_t header = 0;
    // Headers that named it: a name met a third time means the directory
    // comes round again.
    uint8_t named = 0;
    std::vector<std::string> children;
    bool haveData = false;
    std::string data;
  };

  HeldFile file;  // first: the passes below read it until they go
  std::string path;
  bool unicode = false;
  uint64_t totalBytes = 0;
  uint64_t keptBytes = 0;
  std::vector<Refusal> refused;
  // How often each name passed over was named, as for Node::named.
  std::unordered_map<std::string, uint8_t> refusedNamed;
  std::unordered_map<std::string, Node> nodes;
  std::unique_ptr<FileSystem> view;

  // The index under way.
  std::unique_ptr<HeldLocale> locale;
  std::unique_ptr<Pass> pass;
  uint64_t headers = 0;
  bool indexed = false;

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

  // Starts the index over, from the image's first header, its names
  // converted under `underUtf8` or not.
  bool Restart(bool underUtf8, std::string* why);

  enum class Took { kEntry, kEnd, kUnderUtf8, kFailed };
  // One header of the index pass. Not under UTF-8, a name that does not
  // convert (Joliet names the C locale cannot hold) asks for kUnderUtf8.
  Took IndexOne(Status* error, std::string* why);
  // A header that names `rel` once more: false when the directory comes
  // round again (*why says so).
  bool NamedAgain(uint8_t* named, const std::string& rel, std::string* why) const;
  void Refuse(std::string name, Refusal::Why why, std::string words = {});

  // The entry to visit for an archive header; false to pass it over.
  bool EntryOf(struct archive_entry* e, TreeEntry* out);
  // The node a pass's header number `header` gives, if the index kept it.
  const Node* Kept(const std::string& rel, uint64_t header) const {
    auto it = nodes.find(rel);
    return it != nodes.end() && it->second.header == header ? &it->second : nullptr;
  }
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

bool IsoImage::Impl::Restart(bool underUtf8, std::string* why) {
  pass.reset();
  locale.reset();
  nodes.clear();
  refused.clear();
  refusedNamed.clear();
  totalBytes = keptBytes = headers = 0;
  unicode = underUtf8;
  locale = std::make_unique<HeldLocale>(underUtf8 ? "C.UTF-8" : "C");
  HeldLocale::InForce inForce(*locale);
  pass = std::make_unique<Pass>(file);
  if (!pass->Open(why)) {
    pass.reset();
    return false;
  }
  bool topMade;
  Ensure("", &topMade);
  return true;
}

void IsoImage::Impl::Refuse(std::string name, Refusal::Why why, std::string words) {
  refused.push_back({std::move(name), why, std::move(words)});
}

bool IsoImage::Impl::NamedAgain(uint8_t* named, const std::string& rel, std::string* why) const {
  if (++*named < 3) return true;
  *why = "its directory comes round again ('" + rel + "' met a third time)";
  return false;
}

IsoImage::Impl::Took IsoImage::Impl::IndexOne(Status* error, std::string* why) {
  struct archive* a = pass->get();
  struct archive_entry* e;
  const int r = archive_read_next_header(a, &e);
  if (r == ARCHIVE_EOF) return Took::kEnd;
  auto fail = [&](std::string words) {
    *why = std::move(words);
    *error = Status::FromErrno("read", path, EIO);
    return Took::kFailed;
  };
  if (r != ARCHIVE_OK && r != ARCHIVE_WARN) return fail(ErrorOf(a, "the image cannot be read"));
  // Every header is a directory record of the image: more of them than it
  // has room for, and the reader goes round in circles.
  if (++headers > static_cast<uint64_t>(file.size / kSmallestRecord) + 1) {
    return fail("its directory comes round again (more entries than the image can hold)");
  }
  const char* p = archive_entry_pathname(e);
  if (r == ARCHIVE_WARN) {
    if (p == nullptr && !unicode && archive_errno(a) == EILSEQ) return Took::kUnderUtf8;
    // Passed over by libarchive (an out-of-order directory, a name that
    // converts to nothing): said once with its words, the name where known.
    Refuse(p != nullptr ? p : "", Refusal::Why::kUnreadable, ErrorOf(a, "passed over"));
    return Took::kEntry;
  }
  TreeEntry entry;
  auto refuseName = [&](const std::string& name, Refusal::Why reason) {
    uint8_t& named = refusedNamed[name];
    if (!NamedAgain(&named, name, why)) return fail(*why);
    if (named == 1) Refuse(name, reason);
    return Took::kEntry;
  };
  if (!EntryOf(e, &entry)) return refuseName(p != nullptr ? p : "", Refusal::Why::kNotAName);
  // Every directory on the way must be one: a file or link there would
  // make the entry unreachable, and it is passed over.
  for (std::string up = ParentOf(entry.rel); !up.empty(); up = ParentOf(up)) {
    auto it = nodes.find(up);
    if (it != nodes.end() && it->second.type != Type::kDir) {
      return refuseName(entry.rel, Refusal::Why::kUnderFile);
    }
  }
  // A hard link shares the contents of an entry the index kept; one whose
  // entry was passed over has nothing to share (only that entry's header
  // gives the contents).
  const Node* shared = nullptr;
  if (!entry.hardlink.empty()) {
    auto it = nodes.find(entry.hardlink);
    if (it == nodes.end() || it->second.header == 0 || it->second.type != Type::kFile ||
        !it->second.hardlink.empty()) {
      return refuseName(entry.rel, Refusal::Why::kLinkToNothing);
    }
    shared = &it->second;
  }
  bool made;
  Node* n = Ensure(entry.rel, &made);
  if (!made && n->header != 0) {
    // The top comes once: named again, libarchive has started over.
    if (entry.rel.empty()) return fail("its directory comes round again (it starts over)");
    if (!NamedAgain(&n->named, entry.rel, why)) return fail(*why);
    // A second directory of one name adds its entries to the first one's.
    if (!(entry.type == Type::kDir && n->type == Type::kDir) && n->named == 2) {
      Refuse(entry.rel, Refusal::Why::kSecondEntry);
    }
    return Took::kEntry;
  }
  if (!made && entry.type != Type::kDir) {
    // A directory made for entries beneath it: the first name the image
    // gives it.
    return refuseName(entry.rel, Refusal::Why::kSecondEntry);
  }
  n->header = headers;
  n->named = 1;
  n->type = entry.type;
  n->mode = archive_entry_perm(e) & 07777;
  n->mtime = entry.mtime;
  n->size = shared != nullptr ? shared->size : entry.size;
  n->link = entry.link;
  n->hardlink = entry.hardlink;
  if (entry.type == Type::kFile && shared == nullptr) {
    totalBytes += entry.size;
    if (IsRecordName(NameOf(entry.rel)) && entry.size <= kKeptRecord &&
        keptBytes + entry.size <= kKeptRecords) {
      Status s = ReadData(a, path + "/" + entry.rel, entry.size, kKeptRecord, &n->data);
      if (!s.ok()) {
        *why = ErrorOf(a, "the image cannot be read");
        *error = s;
        return Took::kFailed;
      }
      n->haveData = true;
      keptBytes += entry.size;
    }
  }
  return Took::kEntry;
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
  Status ReadFile(const std::string& path, off_t limit, std::string* contents) override {
    return ReadRel(path, RelOfPath(path), limit, contents, nullptr);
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
  Status ReadFileBeneath(const std::string& base, const std::string& rel, off_t limit,
                         std::string* contents, FileStatus* identity) override {
    std::string r;
    if (int err = Beneath(base, rel, false, &r)) return Fail("open", base, rel, err);
    return ReadRel(BeneathPath(base, rel), r, limit, contents, identity);
  }
  Status RemoveBeneathIfUnchanged(const std::string& base, const std::string& rel,
                                  const FileStatus&) override {
    return ReadOnly("remove", BeneathPath(base, rel));
  }
  // Nothing is ever written to an image read here: nothing to put on it.
  Status SyncDirBeneath(const std::string&, const std::string&) override { return Status::OK(); }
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
    // Read whole: bounded as a record is.
    std::string data;
    Status s = ReadFileBeneath(base, rel, kMaxRecordSize, &data, nullptr);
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

  Status ReadRel(const std::string& path, const std::string& rel, off_t limit,
                 std::string* contents, FileStatus* identity) {
    const IsoImage::Impl::Node* n = Find(rel);
    if (n == nullptr) return Status::FromErrno("open", path, ENOENT);
    if (n->type == Type::kSymlink) return Status::FromErrno("open", path, ELOOP);
    if (n->type == Type::kDir) return Status::FromErrno("open", path, EISDIR);
    if (n->type != Type::kFile) return Status::FromErrno("open", path, EINVAL);
    if (n->size > static_cast<uint64_t>(limit)) return Status::FromErrno("read", path, EFBIG);
    if (identity != nullptr) StatusOf(path, rel, identity).ok();
    const IsoImage::Impl::Node* holder = n->hardlink.empty() ? n : Find(n->hardlink);
    if (holder == nullptr) return Status::FromErrno("read", path, EIO);
    if (holder->haveData) {
      *contents = holder->data;
      return Status::OK();
    }
    // Not kept: the image once more, up to the header that gives the
    // contents, and only those read.
    std::string why;
    ThreadLocale locale(image_->unicode ? "C.UTF-8" : "C");
    Pass pass(image_->file);
    if (!pass.Open(&why)) return Status::FromErrno("open", path, EIO);
    struct archive_entry* e;
    int r;
    uint64_t header = 0;
    while ((r = archive_read_next_header(pass.get(), &e)) == ARCHIVE_OK || r == ARCHIVE_WARN) {
      if (++header == holder->header) {
        Status s = ReadData(pass.get(), path, holder->size, limit, contents);
        pass.Close();
        return s;
      }
    }
    pass.Close();
    return Status::FromErrno("read", path, EIO);
  }

  IsoImage::Impl* image_;
};

}  // namespace

IsoImage::IsoImage(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
IsoImage::~IsoImage() = default;

Status IsoImage::Start(const std::string& path, std::unique_ptr<IsoImage>* out, std::string* why) {
  auto impl = std::make_unique<Impl>();
  impl->path = path;
  // Without blocking: a fifo put in the image's place never holds the run.
  impl->file.fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (impl->file.fd < 0) {
    const int err = errno;
    *why = std::strerror(err);
    return Status::FromErrno("open", path, err);
  }
  struct stat st;
  if (fstat(impl->file.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    *why = "not a file";
    return Status::FromErrno("open", path, ENODEV);
  }
  impl->file.size = st.st_size;
  if (!impl->Restart(/*underUtf8=*/false, why)) return Status::FromErrno("open", path, EIO);
  impl->view = std::make_unique<IsoFileSystem>(impl.get());
  out->reset(new IsoImage(std::move(impl)));
  return Status::OK();
}

bool IsoImage::Index(Status* error, std::string* why) {
  Impl& m = *impl_;
  *error = Status::OK();
  if (!m.pass) return false;
  Impl::Took took = Impl::Took::kEntry;
  {
    HeldLocale::InForce inForce(*m.locale);
    // A record read ends the step: its bytes are the step's work.
    const uint64_t kept = m.keptBytes;
    for (int i = 0; i < kIndexStep && took == Impl::Took::kEntry && m.keptBytes == kept; ++i) {
      took = m.IndexOne(error, why);
    }
    if (took != Impl::Took::kEntry) m.pass->Close();
  }
  switch (took) {
    case Impl::Took::kEntry:
      return true;
    case Impl::Took::kUnderUtf8:
      if (m.Restart(/*underUtf8=*/true, why)) return true;
      *error = Status::FromErrno("open", m.path, EIO);
      return false;
    case Impl::Took::kEnd:
      m.indexed = true;
      [[fallthrough]];
    case Impl::Took::kFailed:
      m.pass.reset();
      return false;
  }
  return false;
}

Status IsoImage::Open(const std::string& path, std::unique_ptr<IsoImage>* out, std::string* why) {
  std::unique_ptr<IsoImage> image;
  Status s = Start(path, &image, why);
  if (!s.ok()) return s;
  while (image->Index(&s, why)) {
  }
  if (!s.ok()) return s;
  *out = std::move(image);
  return Status::OK();
}

FileSystem& IsoImage::fs() { return *impl_->view; }
uint64_t IsoImage::TotalBytes() const { return impl_->totalBytes; }
bool IsoImage::UnicodeNames() const { return impl_->unicode; }
const std::vector<IsoImage::Refusal>& IsoImage::Refused() const { return impl_->refused; }

struct IsoImage::Reader::State {
  explicit State(IsoImage::Impl* image)
      : image(image), locale(image->unicode ? "C.UTF-8" : "C"), pass(image->file) {}
  IsoImage::Impl* image;
  HeldLocale locale;
  Pass pass;
  uint64_t header = 0;
  std::string why;
  std::string path;  // of the entry being read, for its reader's failures
  std::unique_ptr<EntryReader> reader;
};

IsoImage::Reader::Reader(std::unique_ptr<State> state) : state_(std::move(state)) {}
IsoImage::Reader::~Reader() {
  // libarchive may convert while it frees what it holds.
  HeldLocale::InForce inForce(state_->locale);
  state_->reader.reset();
  state_->pass.Close();
}
const std::string& IsoImage::Reader::why() const { return state_->why; }

Status IsoImage::OpenReader(std::unique_ptr<Reader>* out, std::string* why) {
  auto state = std::make_unique<Reader::State>(impl_.get());
  bool opened;
  {
    HeldLocale::InForce inForce(state->locale);
    opened = state->pass.Open(why);
  }
  if (!opened) return Status::FromErrno("open", impl_->path, EIO);
  state->reader =
      std::make_unique<EntryReader>(state->pass.get(), &state->path, &state->why, &state->locale);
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
    int r = archive_read_next_header(st.pass.get(), &e);
    if (r == ARCHIVE_EOF) return false;
    if (r != ARCHIVE_OK && r != ARCHIVE_WARN) {
      st.why = ErrorOf(st.pass.get(), "the image cannot be read");
      *error = Status::FromErrno("read", st.image->path, EIO);
      return false;
    }
    // Only the headers the index kept, as it kept them: a second entry of
    // one name, or one the index passed over, stays out.
    ++st.header;
    if (r != ARCHIVE_OK || !st.image->EntryOf(e, entry) || entry->rel.empty()) continue;
    const IsoImage::Impl::Node* n = st.image->Kept(entry->rel, st.header);
    if (n == nullptr) continue;
    entry->size = n->size;
    st.path = st.image->path + "/" + entry->rel;
    if (entry->type == Type::kFile && entry->hardlink.empty()) *contents = st.reader.get();
    return true;
  }
}

}  // namespace rnmap
