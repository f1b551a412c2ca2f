// The real FileSystem over POSIX and Linux system calls. This is the only file
// of the project that includes the system's file headers.
#include "platform/posix_file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace rnmap {

std::string BeneathPath(std::string_view base, std::string_view rel) {
  std::string path(base);
  if (rel.empty()) return path;
  if (path.empty() || path.back() != '/') path += '/';
  path += rel;
  return path;
}

namespace {

// Owns a file descriptor.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    Reset(std::exchange(other.fd_, -1));
    return *this;
  }
  ~Fd() { Reset(); }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }
  void Reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

Status Err(std::string_view op, std::string_view path, int err, std::string_view path2 = {}) {
  return Status::FromErrno(op, path, err, path2);
}

// A NUL byte would end the path early inside the kernel, so the call would
// act on another object than the one named. Refuse instead.
bool HasNul(std::string_view s) { return s.find('\0') != std::string_view::npos; }

void FillStatus(const struct stat& s, FileStatus* st) {
  st->is_dir = S_ISDIR(s.st_mode);
  st->is_link = S_ISLNK(s.st_mode);
  st->read_only = (s.st_mode & S_IWUSR) == 0;
  st->mode = s.st_mode & 07777;
  st->uid = s.st_uid;
  st->dev = s.st_dev;
  st->ino = s.st_ino;
  st->size = s.st_size;
  st->nlink = s.st_nlink;
  switch (s.st_mode & S_IFMT) {
    case S_IFREG:
      st->kind = 'f';
      break;
    case S_IFDIR:
      st->kind = 'd';
      break;
    case S_IFLNK:
      st->kind = 'l';
      break;
    case S_IFIFO:
      st->kind = 'p';
      break;
    case S_IFCHR:
      st->kind = 'c';
      break;
    case S_IFBLK:
      st->kind = 'b';
      break;
    case S_IFSOCK:
      st->kind = 's';
      break;
    default:
      st->kind = '?';
      break;
  }
  st->is_file = S_ISREG(s.st_mode);
  st->mtime.sec = s.st_mtim.tv_sec;
  st->mtime.nsec = static_cast<int32_t>(s.st_mtim.tv_nsec);
}

std::string_view LastComponent(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x += 'a' - 'A';
    if (y >= 'A' && y <= 'Z') y += 'a' - 'A';
    if (x != y) return false;
  }
  return true;
}

// --- Listing ----------------------------------------------------------------

// The listing read with getdents64 straight into a buffer of its own:
// opendir would ask three more calls of every directory (fstat and two
// fcntl) for what the descriptor, opened here with O_CLOEXEC, already is.
class PosixDirHandle : public DirHandle {
 public:
  PosixDirHandle(Fd fd, std::string path) : fd_(std::move(fd)), path_(std::move(path)) {}

  bool Next(FindData* data, Status* error) override {
    *error = Status::OK();
    if (fd_.get() < 0) return false;
    if (pos_ >= len_) {
      if (!buf_) buf_.reset(new char[kBufferSize]);
      long n;
      do {
        n = syscall(SYS_getdents64, fd_.get(), buf_.get(), kBufferSize);
      } while (n < 0 && errno == EINTR);
      if (n <= 0) {
        int err = n < 0 ? errno : 0;
        fd_.Reset();
        if (err != 0) *error = Err("readdir", path_, err);
        return false;
      }
      len_ = static_cast<size_t>(n);
      pos_ = 0;
    }
    const auto* e = reinterpret_cast<const Dirent64*>(buf_.get() + pos_);
    pos_ += e->d_reclen;
    data->name = e->d_name;
    data->is_dir = IsDir(e->d_type, e->d_name);
    data->ino = e->d_ino;
    return true;
  }

 private:
  struct Dirent64 {
    uint64_t d_ino;
    int64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[];
  };
  // As much as readdir asks for at a time.
  static constexpr size_t kBufferSize = 32768;

  bool IsDir(unsigned char type, const char* name) const {
    if (type == DT_DIR) return true;
    if (type != DT_UNKNOWN) return false;
    // Some file systems don't fill d_type. An entry that vanished since the
    // listing was read counts as a file: whatever is done to it next fails
    // and reports that.
    struct stat s;
    return fstatat(fd_.get(), name, &s, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(s.st_mode);
  }

  Fd fd_;
  std::string path_;
  std::unique_ptr<char[]> buf_;
  size_t len_ = 0;
  size_t pos_ = 0;
};

// Takes ownership of `fd`, an open directory.
Status MakeDirHandle(Fd fd, const std::string& path, std::unique_ptr<DirHandle>* out) {
  *out = std::make_unique<PosixDirHandle>(std::move(fd), path);
  return Status::OK();
}

// --- Writing and reading ----------------------------------------------------

class PosixWritableFile : public WritableFile {
 public:
  PosixWritableFile(Fd fd, std::string path) : fd_(std::move(fd)), path_(std::move(path)) {}

  Status Append(std::string_view data) override {
    if (fd_.get() < 0) return Err("write", path_, EBADF);
    // pwrite at our own offset, so that the next line goes right after a
    // Truncate without relying on the file position.
    size_t done = 0;
    while (done < data.size()) {
      ssize_t n = pwrite(fd_.get(), data.data() + done, data.size() - done, size_);
      if (n < 0) {
        if (errno == EINTR) continue;
        return Err("write", path_, errno);
      }
      if (n == 0) return Err("write", path_, EIO);
      done += n;
      size_ += n;
    }
    return Status::OK();
  }

  Status AppendFrom(ReadableFile& src, size_t max, std::string* buf, size_t* got,
                    bool* readFailed) override;

  Status Truncate(uint64_t length) override {
    if (fd_.get() < 0) return Err("truncate", path_, EBADF);
    if (ftruncate(fd_.get(), static_cast<off_t>(length)) != 0) return Err("truncate", path_, errno);
    size_ = length;
    return Status::OK();
  }

  uint64_t Size() const override { return size_; }

  Status Sync() override {
    if (fd_.get() < 0) return Err("sync", path_, EBADF);
    while (fdatasync(fd_.get()) != 0) {
      if (errno != EINTR) return Err("sync", path_, errno);
    }
    return Status::OK();
  }

  Status Close() override {
    if (fd_.get() < 0) return Status::OK();
    // Not retried on EINTR: on Linux the descriptor is gone either way.
    if (::close(fd_.release()) != 0) return Err("close", path_, errno);
    return Status::OK();
  }

 private:
  Fd fd_;
  std::string path_;
  uint64_t size_ = 0;
  bool kernelCopy_ = true;  // until the kernel will not copy for this file
  bool copied_ = false;     // the kernel has copied some of it
};

class PosixReadableFile : public ReadableFile {
 public:
  PosixReadableFile(Fd fd, std::string path) : fd_(std::move(fd)), path_(std::move(path)) {}
  int fd() const { return fd_.get(); }

  Status Read(char* buf, size_t size, size_t* got) override {
    for (;;) {
      ssize_t n = read(fd_.get(), buf, size);
      if (n >= 0) {
        *got = static_cast<size_t>(n);
        return Status::OK();
      }
      if (errno != EINTR) return Err("read", path_, errno);
    }
  }

 private:
  Fd fd_;
  std::string path_;
};

// The kernel copies between two files of the system without the bytes
// coming up here, and shares the blocks where the file system can (a
// reflink). Where it will not (another file system on an older kernel, a
// file system without the call), or fails, this file goes the ordinary way
// from then on, which also tells a failing read from a failing write.
Status PosixWritableFile::AppendFrom(ReadableFile& src, size_t max, std::string* buf, size_t* got,
                                     bool* readFailed) {
  auto* file = dynamic_cast<PosixReadableFile*>(&src);
  if (file != nullptr && kernelCopy_ && fd_.get() >= 0) {
    for (;;) {
      loff_t out = static_cast<loff_t>(size_);
      ssize_t n = copy_file_range(file->fd(), nullptr, fd_.get(), &out, max, 0);
      if (n > 0) {
        size_ += static_cast<uint64_t>(n);
        copied_ = true;
        *got = static_cast<size_t>(n);
        *readFailed = false;
        return Status::OK();
      }
      if (n < 0 && errno == EINTR) continue;
      // Nothing at the start of a file that has bytes: a file system that
      // answers the call without copying (some pseudo and network ones).
      if (n == 0 && copied_) {
        *got = 0;
        *readFailed = false;
        return Status::OK();
      }
      if (n == 0) {
        struct stat st;
        if (fstat(file->fd(), &st) == 0 && st.st_size == 0) {
          *got = 0;
          *readFailed = false;
          return Status::OK();
        }
      }
      break;
    }
    kernelCopy_ = false;
  }
  return WritableFile::AppendFrom(src, max, buf, got, readFailed);
}

// A lock held by someone else is waited for this long at most: a restore
// reading a record holds its shared lock for a moment, a replacement holds its
// exclusive one for its whole run.
constexpr int kLockTries = 50;
constexpr useconds_t kLockPauseMicros = 10000;

// Returns 0 or the errno (EWOULDBLOCK when the lock stayed taken).
int LockBriefly(int fd, int op) {
  for (int tries = 1;; ++tries) {
    if (flock(fd, op | LOCK_NB) == 0) return 0;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK || tries >= kLockTries) return errno;
    usleep(kLockPauseMicros);
  }
}

// What a record may be: anything else is refused before it is opened (a
// device may act on being opened), and again once open, as the name may
// have been replaced in between.
int NotARecord(const struct stat& s) {
  if (S_ISLNK(s.st_mode)) return ELOOP;
  if (S_ISDIR(s.st_mode)) return EISDIR;
  if (!S_ISREG(s.st_mode)) return ENODEV;
  return 0;
}

bool SameFile(const struct stat& s, const FileStatus& id) {
  return S_ISREG(s.st_mode) && s.st_dev == id.dev && s.st_ino == id.ino && s.st_size == id.size;
}

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23  // Linux 5.14
#endif

// A large buffer about to be filled is faulted in with one call: page by
// page, a record of megabytes costs thousands of page faults, and on a
// virtual machine each costs about as much as a rename. Where the kernel
// cannot, the pages fault in as they are written, as before.
void PrefaultLarge(char* p, size_t size) {
  if (size < (size_t{1} << 20)) return;
  const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(p) + page - 1) & ~(page - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(p) + size) & ~(page - 1);
  if (end > begin) {
    (void)madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
  }
}

// Reads the regular file `name` in `dirfd` whole, under a shared lock.
// `identity` receives its status, with the size that was read.
Status ReadRegularFile(int dirfd, const char* name, const std::string& path, off_t limit,
                       std::string* contents, FileStatus* identity) {
  struct stat st;
  if (fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return Err("open", path, errno);
  if (int err = NotARecord(st)) return Err("open", path, err);
  Fd fd(openat(dirfd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) return Err("open", path, errno);
  if (fstat(fd.get(), &st) != 0) return Err("stat", path, errno);
  if (int err = NotARecord(st)) return Err("open", path, err);
  if (int err = LockBriefly(fd.get(), LOCK_SH)) return Err("lock", path, err);
  // Looked at again under the lock: a writer may have added to it.
  if (fstat(fd.get(), &st) != 0) return Err("stat", path, errno);
  if (st.st_size > limit) return Err("read", path, EFBIG);
  std::string data;
  // Room for the whole file at once: a record can be megabytes, and growing
  // the string step by step would copy it again and again.
  data.reserve(static_cast<size_t>(st.st_size));
  PrefaultLarge(data.data(), data.capacity());
  char buf[65536];
  for (;;) {
    ssize_t n = read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Err("read", path, errno);
    }
    if (n == 0) break;
    // A file that grows while it is read is held to the same limit.
    if (data.size() + static_cast<size_t>(n) > static_cast<size_t>(limit)) {
      return Err("read", path, EFBIG);
    }
    data.append(buf, n);
  }
  if (identity != nullptr) {
    FillStatus(st, identity);
    identity->size = static_cast<off_t>(data.size());
  }
  *contents = std::move(data);
  return Status::OK();
}

// --- Rename that never replaces ---------------------------------------------

// Without RENAME_NOREPLACE. A file gets its new name as a hard link first:
// link() fails atomically with EEXIST when the name is taken. A directory
// (or a file on a file system without hard links) is renamed only after the
// new name is seen free; a creation racing between the check and the rename
// is the one gap left, and the best there is without the flag.
int RenameWithoutFlag(int fromdir, const char* from, int todir, const char* to) {
  if (linkat(fromdir, from, todir, to, 0) == 0) {
    if (unlinkat(fromdir, from, 0) == 0) return 0;
    int err = errno;
    // Two names for one file now: take the new one away again so that the
    // failure leaves the tree as it was.
    unlinkat(todir, to, 0);
    return err;
  }
  if (errno == EEXIST) return EEXIST;
  struct stat s;
  if (fstatat(todir, to, &s, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
  if (errno != ENOENT) return errno;
  if (renameat(fromdir, from, todir, to) != 0) return errno;
  return 0;
}

// On a case-insensitive file system (vfat) the new name of a case-only
// rename is found as the object itself. Only that is let through: same
// object, names equal but for ASCII case, and not one of several hard links
// (two links "a" and "A" to one file on a case-sensitive file system would
// make the plain rename a silent no-op).
bool IsCaseOnlySelfRename(int fromdir, const char* from, int todir, const char* to) {
  struct stat a, b;
  if (fstatat(fromdir, from, &a, AT_SYMLINK_NOFOLLOW) != 0) return false;
  if (fstatat(todir, to, &b, AT_SYMLINK_NOFOLLOW) != 0) return false;
  if (a.st_dev != b.st_dev || a.st_ino != b.st_ino) return false;
  if (!S_ISDIR(a.st_mode) && a.st_nlink != 1) return false;
  return EqualIgnoringAsciiCase(LastComponent(from), LastComponent(to));
}

// Returns 0 or the errno.
int RenameNoReplace(int fromdir, const char* from, int todir, const char* to, bool use_flag) {
  int err = EINVAL;
  if (use_flag) {
    if (renameat2(fromdir, from, todir, to, RENAME_NOREPLACE) == 0) return 0;
    err = errno;
  }
  // EINVAL is also the answer to a real mistake (a directory moved into
  // itself); the fallback then meets the same mistake and reports it.
  if (err == EINVAL || err == ENOSYS || err == EOPNOTSUPP) {
    err = RenameWithoutFlag(fromdir, from, todir, to);
  }
  if (err == EEXIST && IsCaseOnlySelfRename(fromdir, from, todir, to)) {
    if (renameat(fromdir, from, todir, to) == 0) return 0;
    err = errno;
  }
  return err;
}

// --- Resolving beneath a base -----------------------------------------------

// A path beneath a base, resolved up to its parent directory.
struct Beneath {
  // The base: the held one (HoldBase), borrowed, or opened by its path for
  // this call alone (owned).
  int basefd = -1;
  Fd ownedBase;
  Fd parent;         // -1 when the parent is the base itself
  std::string last;  // last component; empty for the base itself
  int dirfd() const { return parent.get() >= 0 ? parent.get() : basefd; }
};

// Lexical check first: what the record names must stay beneath the base, so
// an absolute path or ".." is refused with EXDEV (the error the kernel gives
// for an escape); an empty or "." component, which no record written by the
// tool holds, with EINVAL.
int CheckRel(std::string_view rel) {
  if (HasNul(rel)) return EINVAL;
  if (rel.empty()) return 0;  // the base itself, where the caller allows it
  if (rel.front() == '/') return EXDEV;
  int err = 0;
  size_t start = 0;
  for (;;) {
    size_t slash = rel.find('/', start);
    std::string_view comp =
        rel.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (comp == "..") return EXDEV;
    if (comp.empty() || comp == ".") err = EINVAL;
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return err;
}

// Component by component, for kernels without openat2. O_NOFOLLOW with
// O_PATH opens a link itself, and O_DIRECTORY then refuses it (ENOTDIR);
// that case is reported as the link it is (ELOOP).
int WalkBeneath(int basefd, std::string_view parent, Fd* out) {
  Fd cur;
  size_t start = 0;
  for (;;) {
    size_t slash = parent.find('/', start);
    std::string comp(parent.substr(
        start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (comp == "..") return EXDEV;  // CheckRel refuses it already; never walk up
    int at = cur.get() >= 0 ? cur.get() : basefd;
    int fd = openat(at, comp.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      int err = errno;
      struct stat s;
      if (err == ENOTDIR && fstatat(at, comp.c_str(), &s, AT_SYMLINK_NOFOLLOW) == 0 &&
          S_ISLNK(s.st_mode)) {
        err = ELOOP;
      }
      return err;
    }
    cur.Reset(fd);
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  *out = std::move(cur);
  return 0;
}

// Returns 0 or the errno. `rel` may be empty only when `allow_empty`.
// `held` is the base held open (HoldBase), or -1 to open it by its path.
int ResolveBeneath(const std::string& base, std::string_view rel, bool allow_empty,
                   bool use_openat2, int held, Beneath* out) {
  if (rel.empty() && !allow_empty) return EINVAL;
  if (int err = CheckRel(rel)) return err;
  if (HasNul(base)) return EINVAL;
  // The base itself is taken as given (it may be reached through links the
  // user chose); only what lies beneath it is held to the rules.
  // A held base is used as it is: a copy of the descriptor for every call
  // would cost two calls more and hold nothing more.
  int bfd = held;
  if (bfd < 0) {
    bfd = open(base.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (bfd < 0) return errno;
    out->ownedBase.Reset(bfd);
  }
  out->basefd = bfd;

  size_t slash = rel.rfind('/');
  if (slash == std::string_view::npos) {
    out->last = std::string(rel);
    return 0;
  }
  out->last = std::string(rel.substr(slash + 1));
  std::string parent(rel.substr(0, slash));
  if (use_openat2) {
    struct open_how how = {};
    how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS;
    long fd = syscall(SYS_openat2, bfd, parent.c_str(), &how, sizeof how);
    if (fd >= 0) {
      out->parent.Reset(static_cast<int>(fd));
      return 0;
    }
    if (errno != ENOSYS) return errno;
  }
  return WalkBeneath(bfd, parent, &out->parent);
}

#ifndef SYS_fchmodat2
#define SYS_fchmodat2 452  // the same number on every architecture
#endif

// Changes the mode of the object an O_PATH handle holds, never by its name:
// fchmodat2 on the handle itself where the kernel has it (6.6), else the
// handle's entry in /proc, else (a directory) a readable handle opened
// through it. Returns 0 or the errno.
int ChmodHandle(int fd, const struct stat& s, mode_t mode) {
  if (syscall(SYS_fchmodat2, fd, "", mode, AT_EMPTY_PATH) == 0) return 0;
  if (errno != ENOSYS && errno != EINVAL) return errno;
  char proc[64];
  snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
  if (chmod(proc, mode) == 0) return 0;
  if (errno != ENOENT || !S_ISDIR(s.st_mode)) return errno;
  Fd dir(openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0 || fchmod(dir.get(), mode) != 0) return errno;
  return 0;
}

class PosixHeldLock : public HeldLock {
 public:
  explicit PosixHeldLock(Fd fd) : fd_(std::move(fd)) {}

 private:
  Fd fd_;  // closing it lets the lock go
};

// The position of the last '/' in `s`, or npos. memrchr, as paths are long
// and this runs for every rename.
size_t LastSlash(std::string_view s) {
  const void* p = s.empty() ? nullptr : memrchr(s.data(), '/', s.size());
  return p == nullptr ? std::string_view::npos
                      : static_cast<size_t>(static_cast<const char*>(p) - s.data());
}

// Splits two paths that differ in their last component alone into their
// directory (empty when they have none) and the two names. False when they
// lie in different directories, or a name is empty, "." or "..". The names
// end where the paths end, so they stay NUL-terminated.
bool SplitSameDir(std::string_view from, std::string_view to, std::string_view* dir,
                  std::string_view* from_name, std::string_view* to_name) {
  const size_t fs = LastSlash(from), ts = LastSlash(to);
  if ((fs == std::string_view::npos) != (ts == std::string_view::npos)) return false;
  if (fs != std::string_view::npos && from.substr(0, fs) != to.substr(0, ts)) return false;
  *dir = fs == std::string_view::npos ? std::string_view() : from.substr(0, fs);
  *from_name = fs == std::string_view::npos ? from : from.substr(fs + 1);
  *to_name = ts == std::string_view::npos ? to : to.substr(ts + 1);
  auto plain = [](std::string_view n) { return !n.empty() && n != "." && n != ".."; };
  return plain(*from_name) && plain(*to_name);
}

// --- The file system --------------------------------------------------------

class PosixFileSystem : public FileSystem {
 public:
  explicit PosixFileSystem(const PosixOptions& options) : options_(options) {}

  Status OpenDir(const std::string& dir, std::unique_ptr<DirHandle>* out) override {
    if (HasNul(dir)) return Err("opendir", dir, EINVAL);
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return Err("opendir", dir, errno);
    return MakeDirHandle(Fd(fd), dir, out);
  }

  Status Rename(const std::string& from, const std::string& to) override {
    if (HasNul(from) || HasNul(to)) return Err("rename", from, EINVAL, to);
    // A rename can move what the other cache resolved.
    DropBeneathCache();
    std::string_view dir, from_name, to_name;
    int err;
    if (SplitSameDir(from, to, &dir, &from_name, &to_name) && !dir.empty() && UseDir(dir)) {
      err = RenameNoReplace(dir_cache_.fd.get(), from_name.data(), dir_cache_.fd.get(),
                            to_name.data(), options_.rename_noreplace);
    } else {
      dir_cache_ = {};
      err =
          RenameNoReplace(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), options_.rename_noreplace);
    }
    return err == 0 ? Status::OK() : Err("rename", from, err, to);
  }

  Status Remove(const std::string& path) override {
    if (HasNul(path)) return Err("remove", path, EINVAL);
    if (unlink(path.c_str()) != 0) return Err("remove", path, errno);
    return Status::OK();
  }

  Status GetStatus(const std::string& path, FileStatus* st) override {
    if (HasNul(path)) return Err("stat", path, EINVAL);
    struct stat s;
    if (lstat(path.c_str(), &s) != 0) return Err("stat", path, errno);
    FillStatus(s, st);
    return Status::OK();
  }

  Status SetMode(const std::string& path, mode_t mode) override {
    if (HasNul(path)) return Err("chmod", path, EINVAL);
    struct stat s;
    if (lstat(path.c_str(), &s) != 0) return Err("chmod", path, errno);
    if (S_ISLNK(s.st_mode)) return Err("chmod", path, ELOOP);
    if (chmod(path.c_str(), mode & 07777) != 0) return Err("chmod", path, errno);
    return Status::OK();
  }

  Status NewWritableFile(const std::string& path, std::unique_ptr<WritableFile>* out) override {
    if (HasNul(path)) return Err("create", path, EINVAL);
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return Err("create", path, errno);
    *out = std::make_unique<PosixWritableFile>(Fd(fd), path);
    return Status::OK();
  }

  Status ReadFile(const std::string& path, off_t limit, std::string* contents) override {
    if (HasNul(path)) return Err("open", path, EINVAL);
    return ReadRegularFile(AT_FDCWD, path.c_str(), path, limit, contents, nullptr);
  }

  Status MakeDir(const std::string& path, mode_t mode) override {
    if (HasNul(path)) return Err("mkdir", path, EINVAL);
    if (mkdir(path.c_str(), mode) != 0) return Err("mkdir", path, errno);
    return Status::OK();
  }

  Status OpenDirBeneath(const std::string& base, const std::string& rel,
                        std::unique_ptr<DirHandle>* out) override {
    std::string path = BeneathPath(base, rel);
    Beneath b;
    if (!rel.empty()) {
      // A directory kept resolved is listed through its handle: one call.
      for (const BeneathCache& c : beneath_cache_) {
        if (c.b.basefd >= 0 && c.base == base && c.parent == rel) {
          int fd = openat(c.b.dirfd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
          if (fd < 0) return Err("opendir", path, errno);
          return MakeDirHandle(Fd(fd), path, out);
        }
      }
    }
    if (options_.openat2 && rel.find('/') != std::string::npos) {
      // A listing below the top in one call: openat2 refuses a link on the
      // way and at the end alike (ELOOP, what O_NOFOLLOW gives for the
      // last component), so it opens what resolving the parent and then
      // the last component would, without the parent's handle.
      if (int err = CheckRel(rel)) return Err("opendir", path, err);
      if (int err = Resolve(base, "", /*allow_empty=*/true, &b)) return Err("opendir", path, err);
      struct open_how how = {};
      how.flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
      how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS;
      long fd = syscall(SYS_openat2, b.basefd, rel.c_str(), &how, sizeof how);
      if (fd >= 0) return MakeDirHandle(Fd(static_cast<int>(fd)), path, out);
      if (errno != ENOSYS) return Err("opendir", path, errno);
      b = Beneath();
    }
    if (int err = Resolve(base, rel, /*allow_empty=*/true, &b)) return Err("opendir", path, err);
    int fd = rel.empty() ? openat(b.basefd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                         : openat(b.dirfd(), b.last.c_str(),
                                  O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return Err("opendir", path, errno);
    return MakeDirHandle(Fd(fd), path, out);
  }

  Status SyncDirBeneath(const std::string& base, const std::string& rel) override {
    std::string path = BeneathPath(base, rel);
    Beneath b;
    if (int err = Resolve(base, rel, /*allow_empty=*/true, &b)) return Err("sync", path, err);
    Fd fd(rel.empty()
              ? openat(b.basefd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)
              : openat(b.dirfd(), b.last.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0) return Err("sync", path, errno);
    while (fsync(fd.get()) != 0) {
      if (errno != EINTR) return Err("sync", path, errno);
    }
    return Status::OK();
  }

  Status RenameBeneath(const std::string& base, const std::string& from_rel,
                       const std::string& to_rel) override {
    // The full paths only for a failure's report: a restore makes this call
    // for every entry.
    auto fail = [&](int err) {
      return Err("rename", BeneathPath(base, from_rel), err, BeneathPath(base, to_rel));
    };
    if (dir_cache_.fd.get() >= 0) dir_cache_ = {};
    std::string_view parent, from_name, to_name;
    int fd = -1;
    if (SplitSameDir(from_rel, to_rel, &parent, &from_name, &to_name) &&
        (fd = UseBeneath(base, parent, from_rel, to_rel)) >= 0) {
      int err =
          RenameNoReplace(fd, from_name.data(), fd, to_name.data(), options_.rename_noreplace);
      // What lay below the renamed entry has another path now.
      DropCachedWithin(base, from_rel);
      DropCachedWithin(base, to_rel);
      return err == 0 ? Status::OK() : fail(err);
    }
    DropBeneathCache();
    Beneath f, t;
    if (int err = Resolve(base, from_rel, false, &f)) return fail(err);
    if (int err = Resolve(base, to_rel, false, &t)) return fail(err);
    int err = RenameNoReplace(f.dirfd(), f.last.c_str(), t.dirfd(), t.last.c_str(),
                              options_.rename_noreplace);
    return err == 0 ? Status::OK() : fail(err);
  }

  Status RemoveBeneath(const std::string& base, const std::string& rel) override {
    std::string path = BeneathPath(base, rel);
    Beneath b;
    if (int err = Resolve(base, rel, false, &b)) return Err("remove", path, err);
    if (unlinkat(b.dirfd(), b.last.c_str(), 0) != 0) return Err("remove", path, errno);
    return Status::OK();
  }

  Status CreateNewFileBeneath(const std::string& base, const std::string& rel,
                              std::unique_ptr<WritableFile>* out) override {
    std::string path = BeneathPath(base, rel);
    Beneath b;
    if (int err = Resolve(base, rel, false, &b)) return Err("create", path, err);
    // O_EXCL with O_CREAT fails on whatever is there, a dangling link too,
    // and opens nothing: a fifo cannot block, a hard link to a file
    // elsewhere is not emptied.
    Fd fd(openat(b.dirfd(), b.last.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                 0666));
    if (fd.get() < 0) return Err("create", path, errno);
    // Not waiting: only someone who opened the new file in the instant since
    // its creation can hold a lock on it.
    while (flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
      if (errno == EINTR) continue;
      return Err("lock", path, errno);
    }
    *out = std::make_unique<PosixWritableFile>(std::move(fd), path);
    return Status::OK();
  }

  Status GetStatusBeneath(const std::string& base, const std::string& rel,
                          FileStatus* st) override {
    if (!rel.empty()) {
      // The plans look at a name in the directory they rename in, or in its
      // parent, just before or after a rename there: from the cache, that is
      // one call instead of three.
      const size_t slash = LastSlash(rel);
      const std::string_view parent = slash == std::string_view::npos
                                          ? std::string_view()
                                          : std::string_view(rel).substr(0, slash);
      const int fd = UseBeneath(base, parent, rel, rel);
      struct stat s;
      if (fd >= 0) {
        const char* last = rel.c_str() + (slash == std::string_view::npos ? 0 : slash + 1);
        if (fstatat(fd, last, &s, AT_SYMLINK_NOFOLLOW) != 0) {
          return Err("stat", BeneathPath(base, rel), errno);
        }
        FillStatus(s, st);
        return Status::OK();
      }
    }
    std::string path = BeneathPath(base, rel);
    Beneath b;
    if (int err = Resolve(base, rel, /*allow_empty=*/true, &b)) return Err("stat", path, err);
    struct stat s;
    int r = rel.empty() ? fstat(b.basefd, &s)
                        : fstatat(b.dirfd(), b.last.c_str(), &s, AT_SYMLINK_NOFOLLOW);
    if (r != 0) return Err("stat", path, errno);
    FillStatus(s, st);
    return Status::OK();
  }

  Status SetModeBeneath(const std::string& base, const std::string& rel, mode_t mode,
                        const FileStatus* expect) override {
    std::string path = BeneathPath(base, rel);
    Beneath b;
    if (int err = Resolve(base, rel, /*allow_empty=*/true, &b)) return Err("chmod", path, err);
    // The object is opened once, without following a link, and everything
    // after acts on that handle: a checked name could be a link a moment
    // later, and fchmodat by name would follow it.
    Fd fd(rel.empty() ? (b.ownedBase.get() >= 0 ? b.ownedBase.release()
                                                : fcntl(b.basefd, F_DUPFD_CLOEXEC, 0))
                      : openat(b.dirfd(), b.last.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0) return Err("chmod", path, errno);
    struct stat s;
    if (fstat(fd.get(), &s) != 0) return Err("chmod", path, errno);
    if (S_ISLNK(s.st_mode)) return Err("chmod", path, ELOOP);
    if (expect != nullptr &&
        (!S_ISDIR(s.st_mode) || s.st_dev != expect->dev || s.st_ino != expect->ino ||
         (s.st_mode & 07777) != (expect->mode & 07777))) {
      return Err("chmod", path, ESTALE);
    }
    if (int err = ChmodHandle(fd.get(), s, mode & 07777)) return Err("chmod", path, err);
    return Status::OK();
  }

  Status LockDir(const std::string& dir, bool wait, std::unique_ptr<HeldLock>* out) override {
    if (HasNul(dir)) return Err("lock", dir, EINVAL);
    // flock needs a descriptor that can read; a directory that cannot be
    // read cannot be locked, and says so.
    Fd fd(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0) return Err("lock", dir, errno);
    while (flock(fd.get(), wait ? LOCK_EX : LOCK_EX | LOCK_NB) != 0) {
      if (errno != EINTR) return Err("lock", dir, errno);
    }
    *out = std::make_unique<PosixHeldLock>(std::move(fd));
    return Status::OK();
  }

  Status ReadFileBeneath(const std::string& base, const std::string& rel, off_t limit,
                         std::string* contents, FileStatus* identity) override {
    std::string path = BeneathPath(base, rel);
    // A restore looks for the record of every directory it walks into, and
    // lists the directory next: both from one resolution of it.
    const size_t slash = LastSlash(rel);
    const int fd = rel.empty() ? -1
                               : UseBeneath(base,
                                            slash == std::string_view::npos
                                                ? std::string_view()
                                                : std::string_view(rel).substr(0, slash),
                                            rel, rel);
    if (fd >= 0) {
      const char* last = rel.c_str() + (slash == std::string_view::npos ? 0 : slash + 1);
      return ReadRegularFile(fd, last, path, limit, contents, identity);
    }
    Beneath b;
    if (int err = Resolve(base, rel, false, &b)) return Err("open", path, err);
    return ReadRegularFile(b.dirfd(), b.last.c_str(), path, limit, contents, identity);
  }

  Status RemoveBeneathIfUnchanged(const std::string& base, const std::string& rel,
                                  const FileStatus& identity) override {
    std::string path = BeneathPath(base, rel);
    Beneath b;
    if (int err = Resolve(base, rel, false, &b)) return Err("remove", path, err);
    const char* name = b.last.c_str();
    struct stat st;
    if (fstatat(b.dirfd(), name, &st, AT_SYMLINK_NOFOLLOW) != 0) return Err("remove", path, errno);
    if (!SameFile(st, identity)) return Err("remove", path, ESTALE);
    Fd fd(openat(b.dirfd(), name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) return Err("remove", path, errno);
    if (fstat(fd.get(), &st) != 0) return Err("remove", path, errno);
    if (!SameFile(st, identity)) return Err("remove", path, ESTALE);
    // Held while the name goes: a replacement or a restore that holds the
    // record now is never left writing to, or reading, a removed file.
    if (int err = LockBriefly(fd.get(), LOCK_EX)) return Err("lock", path, err);
    if (fstat(fd.get(), &st) != 0) return Err("remove", path, errno);
    if (!SameFile(st, identity)) return Err("remove", path, ESTALE);
    struct stat named;
    if (fstatat(b.dirfd(), name, &named, AT_SYMLINK_NOFOLLOW) != 0) {
      return Err("remove", path, errno);
    }
    if (named.st_dev != st.st_dev || named.st_ino != st.st_ino) return Err("remove", path, ESTALE);
    if (unlinkat(b.dirfd(), name, 0) != 0) return Err("remove", path, errno);
    return Status::OK();
  }

  Status ReadLinkBeneath(const std::string& base, const std::string& rel,
                         std::string* target) override {
    std::string path = BeneathPath(base, rel);
    Beneath b;
    if (int err = Resolve(base, rel, false, &b)) return Err("readlink", path, err);
    char buf[4096];
    ssize_t n = readlinkat(b.dirfd(), b.last.c_str(), buf, sizeof buf);
    if (n < 0) return Err("readlink", path, errno);
    if (static_cast<size_t>(n) == sizeof buf) return Err("readlink", path, ENAMETOOLONG);
    target->assign(buf, static_cast<size_t>(n));
    return Status::OK();
  }

  Status OpenFileBeneath(const std::string& base, const std::string& rel,
                         std::unique_ptr<ReadableFile>* out) override {
    std::string path = BeneathPath(base, rel);
    Beneath b;
    if (int err = Resolve(base, rel, false, &b)) return Err("open", path, err);
    // Without blocking: a fifo put in a file's place must not hang the copy.
    Fd fd(openat(b.dirfd(), b.last.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) return Err("open", path, errno);
    struct stat s;
    if (fstat(fd.get(), &s) != 0) return Err("open", path, errno);
    if (!S_ISREG(s.st_mode)) return Err("open", path, S_ISDIR(s.st_mode) ? EISDIR : EINVAL);
    *out = std::make_unique<PosixReadableFile>(std::move(fd), path);
    return Status::OK();
  }

  Status MakeDirBeneath(const std::string& base, const std::string& rel) override {
    int dirfd;
    const char* last;
    if (int err = ParentOf(base, rel, &dirfd, &last))
      return Err("mkdir", BeneathPath(base, rel), err);
    if (mkdirat(dirfd, last, 0777) != 0) return Err("mkdir", BeneathPath(base, rel), errno);
    return Status::OK();
  }

  Status NewFileBeneath(const std::string& base, const std::string& rel, bool executable,
                        std::unique_ptr<WritableFile>* out) override {
    int dirfd;
    const char* last;
    if (int err = ParentOf(base, rel, &dirfd, &last))
      return Err("create", BeneathPath(base, rel), err);
    // O_EXCL: an object already there, a link included, fails with EEXIST.
    int fd = openat(dirfd, last, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    executable ? 0777 : 0666);
    if (fd < 0) return Err("create", BeneathPath(base, rel), errno);
    *out = std::make_unique<PosixWritableFile>(Fd(fd), BeneathPath(base, rel));
    return Status::OK();
  }

  Status SymlinkBeneath(const std::string& base, const std::string& rel,
                        const std::string& target) override {
    if (HasNul(target)) return Err("symlink", BeneathPath(base, rel), EINVAL);
    int dirfd;
    const char* last;
    if (int err = ParentOf(base, rel, &dirfd, &last))
      return Err("symlink", BeneathPath(base, rel), err);
    if (symlinkat(target.c_str(), dirfd, last) != 0) {
      return Err("symlink", BeneathPath(base, rel), errno);
    }
    return Status::OK();
  }

  Status SetTimeBeneath(const std::string& base, const std::string& rel, FileTime mtime) override {
    int dirfd;
    const char* last;
    if (int err = ParentOf(base, rel, &dirfd, &last))
      return Err("utime", BeneathPath(base, rel), err);
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(mtime.sec);
    times[0].tv_nsec = times[1].tv_nsec = mtime.nsec;
    if (utimensat(dirfd, last, times, AT_SYMLINK_NOFOLLOW) != 0) {
      return Err("utime", BeneathPath(base, rel), errno);
    }
    return Status::OK();
  }

  Status LinkBeneath(const std::string& base, const std::string& existing_rel,
                     const std::string& new_rel) override {
    auto fail = [&](int err) {
      return Err("link", BeneathPath(base, existing_rel), err, BeneathPath(base, new_rel));
    };
    Beneath from, to;
    if (int err = Resolve(base, existing_rel, false, &from)) return fail(err);
    if (int err = Resolve(base, new_rel, false, &to)) return fail(err);
    // No AT_SYMLINK_FOLLOW: a link standing at `existing_rel` gets a second
    // name itself, and nothing outside is ever reached through it.
    if (linkat(from.dirfd(), from.last.c_str(), to.dirfd(), to.last.c_str(), 0) != 0) {
      return fail(errno);
    }
    return Status::OK();
  }

  void LetGo() override {
    dir_cache_ = {};
    DropBeneathCache();
  }

  Status HoldBase(const std::string& base, std::unique_ptr<BaseHold>* out) override {
    if (HasNul(base)) return Err("open", base, EINVAL);
    Held& h = held_[base];
    if (h.holds == 0) {
      int fd = open(base.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
      if (fd < 0) {
        const int err = errno;
        held_.erase(base);
        return Err("open", base, err);
      }
      h.fd.Reset(fd);
      // What the cache resolved by the path may no longer be what is held.
      DropBeneathCache(base);
    }
    ++h.holds;
    *out = std::make_unique<PosixBaseHold>(this, base);
    return Status::OK();
  }

 private:
  // The directory `rel` lies in, resolved beneath `base`, and its last
  // component (pointing into `rel`). A copy makes one object after another
  // in the same directory, so the directory is kept resolved, in the cache
  // the renames use: making an object moves nothing the cache holds.
  int ParentOf(const std::string& base, const std::string& rel, int* dirfd, const char** last) {
    if (rel.empty()) return EINVAL;
    const size_t slash = LastSlash(rel);
    const std::string_view parent = slash == std::string_view::npos
                                        ? std::string_view()
                                        : std::string_view(rel).substr(0, slash);
    const int fd = UseBeneath(base, parent, rel, rel);
    if (fd < 0) {
      // The long way, only for the reason it fails.
      Beneath b;
      int err = Resolve(base, rel, false, &b);
      return err != 0 ? err : ENOENT;
    }
    *dirfd = fd;
    *last = rel.c_str() + (slash == std::string_view::npos ? 0 : slash + 1);
    return 0;
  }

  int Resolve(const std::string& base, std::string_view rel, bool allow_empty, Beneath* out) {
    auto h = held_.find(base);
    return ResolveBeneath(base, rel, allow_empty, options_.openat2,
                          h == held_.end() ? -1 : h->second.fd.get(), out);
  }

  // A base held open, and how many holds share it.
  struct Held {
    Fd fd;
    int holds = 0;
  };
  class PosixBaseHold : public BaseHold {
   public:
    PosixBaseHold(PosixFileSystem* fs, std::string base) : fs_(fs), base_(std::move(base)) {}
    ~PosixBaseHold() override { fs_->Release(base_); }

   private:
    PosixFileSystem* fs_;
    std::string base_;
  };
  void Release(const std::string& base) {
    auto h = held_.find(base);
    if (h == held_.end() || --h->second.holds > 0) return;
    held_.erase(h);
    DropBeneathCache(base);
  }

  // True when `dir_cache_` holds `dir` open, opening it if need be. Like
  // the path of a plain rename, `dir` may pass through links.
  bool UseDir(std::string_view dir) {
    if (dir_cache_.fd.get() >= 0 && dir_cache_.path == dir) return true;
    dir_cache_ = {};
    int fd = open(std::string(dir).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    dir_cache_.fd.Reset(fd);
    dir_cache_.path = dir;
    return true;
  }

  // The directory `parent` beneath `base`, resolved by the same rules as
  // every Beneath call, from the cache or into it in place of the entry used
  // least lately. -1 sends the caller the long way, which reports whatever
  // stands in the way.
  int UseBeneath(const std::string& base, std::string_view parent, const std::string& from_rel,
                 const std::string& to_rel) {
    if (CheckRel(from_rel) != 0 || CheckRel(to_rel) != 0) return -1;
    BeneathCache* victim = &beneath_cache_[0];
    for (BeneathCache& c : beneath_cache_) {
      if (c.b.basefd >= 0 && c.base == base && c.parent == parent) {
        c.used = ++cache_clock_;
        return c.b.dirfd();
      }
      if (c.used < victim->used) victim = &c;
    }
    *victim = {};
    if (Resolve(base, from_rel, false, &victim->b) != 0) {
      *victim = {};
      return -1;
    }
    victim->base = base;
    victim->parent = parent;
    victim->used = ++cache_clock_;
    return victim->b.dirfd();
  }

  void DropBeneathCache() {
    for (BeneathCache& c : beneath_cache_) c = {};
  }
  void DropBeneathCache(const std::string& base) {
    for (BeneathCache& c : beneath_cache_) {
      if (c.base == base) c = {};
    }
  }
  // Drops the directories cached at `rel` or below it.
  void DropCachedWithin(const std::string& base, std::string_view rel) {
    for (BeneathCache& c : beneath_cache_) {
      const std::string& p = c.parent;
      if (c.b.basefd >= 0 && c.base == base && p.size() >= rel.size() &&
          p.compare(0, rel.size(), rel) == 0 && (p.size() == rel.size() || p[rel.size()] == '/')) {
        c = {};
      }
    }
  }

  PosixOptions options_;
  // By the base's path exactly as the callers give it.
  std::unordered_map<std::string, Held> held_;

  // A plan renames a directory's entries one after another, and a renamed
  // directory's parent is the one that held its entries' own parent open a
  // moment before; so the directory of the last rename stays open, and the
  // next rename in it costs one call instead of walking (and for the Beneath
  // calls, resolving) its path again. A rename moves an entry of the open
  // directory, never the directory itself, and every other rename replaces
  // or drops what is open, so what is held is always what its path named at
  // the last rename made here. A directory that someone else moves or
  // replaces in between is followed by identity: the rename happens in the
  // directory that was resolved, never through whatever now stands at its
  // path.
  struct DirCache {
    std::string path;
    Fd fd;
  } dir_cache_;
  // Two, as a plan works in a directory and its parent by turns: the
  // contents of a directory are renamed, then the directory itself in its
  // parent, and the next directory is looked at there before its contents
  // are. A rename in one of them drops whatever is cached at or below the
  // entry it moved, so each still holds what its path named when it was
  // last used here.
  struct BeneathCache {
    std::string base;
    std::string parent;
    Beneath b;
    uint64_t used = 0;  // 0: free
  } beneath_cache_[2];
  uint64_t cache_clock_ = 0;
};

}  // namespace

std::unique_ptr<FileSystem> NewPosixFileSystem(const PosixOptions& options) {
  return std::make_unique<PosixFileSystem>(options);
}

std::unique_ptr<FileSystem> NewPosixFileSystem() { return NewPosixFileSystem(PosixOptions()); }

uid_t CurrentUser() { return geteuid(); }

}  // namespace rnmap
