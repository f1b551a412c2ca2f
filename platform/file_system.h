// The file-system interfaces: every operation the engines need, and nothing
// else. What only reads a tree (the source of a copy or an image) is given a
// ReadOnlyFileSystem, so that it cannot write there; what changes one gets a
// FileSystem. Engines receive one in their constructor; only the two main()s
// create the real one (NewPosixFileSystem). Tests wrap it with the testing
// library's FaultFileSystem to inject errors and log the order of calls.
//
// Paths are byte strings, passed to the system exactly as given: no text
// conversion ever happens here.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/status.h"

namespace rnmap {

// A time stamp: seconds and nanoseconds since the epoch.
struct FileTime {
  int64_t sec = 0;
  int32_t nsec = 0;
};

// One entry of a directory listing.
struct FindData {
  std::string name;     // as the system returns it; "." and ".." may occur
  bool is_dir = false;  // a real directory; a symbolic link is never one
  ino_t ino = 0;        // the inode number the listing gives
};

// An open directory listing, in the manner of a find handle: entries come one
// per Next() in the order the system returns them, hidden ones included.
// Destroying the handle closes the listing.
class DirHandle {
 public:
  virtual ~DirHandle() = default;
  // Fills *data and returns true with the next entry; returns false at the
  // end. A listing that fails midway also ends, with the failure in *error
  // (otherwise *error is OK).
  virtual bool Next(FindData* data, Status* error) = 0;
};

struct FileStatus {
  bool is_dir = false;
  bool is_link = false;
  // "Read-only" on this platform: the owner has no write permission.
  bool read_only = false;
  mode_t mode = 0;  // permission bits (07777)
  uid_t uid = 0;
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  // What the object is, for a message that must say it: 'f' regular file,
  // 'd' directory, 'l' symbolic link, 'p' fifo, 'c' character device, 'b'
  // block device, 's' socket, '?' anything else.
  char kind = '?';
  nlink_t nlink = 0;     // hard links to it (a file with more has other names)
  bool is_file = false;  // a regular file
  FileTime mtime;        // last modification
};

// A file being read from its start, in pieces. Destroying it closes the file.
class ReadableFile {
 public:
  virtual ~ReadableFile() = default;
  // Reads up to `size` bytes into `buf`; *got is 0 at the end of the file.
  virtual Status Read(char* buf, size_t size, size_t* got) = 0;
};

// A file being written, one system write per Append and no user-space buffer,
// so that a line is on disk (in the kernel) as soon as Append returns.
// Destroying it closes the file.
class WritableFile {
 public:
  virtual ~WritableFile() = default;
  // Writes all of `data` at the end of the file. A short write is retried;
  // on failure the file may hold part of `data` (see Truncate).
  virtual Status Append(std::string_view data) = 0;
  // Appends up to `max` bytes of `src`, from where its reading stands; *got
  // is 0 at its end. A failure says in *readFailed whether reading `src`
  // failed (the source's fault) or writing here. Where both are files of
  // the system, the kernel copies them itself and shares their blocks where
  // the file system can; here, and wherever it cannot, the bytes pass
  // through `buf`.
  virtual Status AppendFrom(ReadableFile& src, size_t max, std::string* buf, size_t* got,
                            bool* readFailed) {
    buf->resize(max);
    *got = 0;
    Status r = src.Read(buf->data(), max, got);
    *readFailed = !r.ok();
    if (!r.ok() || *got == 0) return r;
    return Append(std::string_view(buf->data(), *got));
  }
  // Cuts the file back to `length` bytes; later appends go after it.
  virtual Status Truncate(uint64_t length) = 0;
  // Bytes written so far (after the last Truncate).
  virtual uint64_t Size() const = 0;
  // Puts what was written on the medium (fdatasync): Append only hands it to
  // the kernel, which a power cut or a pulled stick loses.
  virtual Status Sync() = 0;
  virtual Status Close() = 0;
};

std::string BeneathPath(std::string_view base, std::string_view rel);

// A base directory held open by FileSystem::HoldBase. Destroying it lets
// the base go back to being opened by its path.
class BaseHold {
 public:
  virtual ~BaseHold() = default;
};

// A lock taken by LockDir, let go when this is destroyed.
class HeldLock {
 public:
  virtual ~HeldLock() = default;
};

// The calls that only read: what a source that is never written is given
// (the tree a copy or an image is made from, an image itself). The rules
// of the paths (as given, or beneath a base) are FileSystem's below.
class ReadOnlyFileSystem {
 public:
  virtual ~ReadOnlyFileSystem() = default;

  // Opens the listing of `dir`. Fails (NotFound, ENOTDIR, EACCES...) when the
  // directory cannot be listed. A symbolic link to a directory is not listed
  // (ENOTDIR): links are never followed.
  virtual Status OpenDir(const std::string& dir, std::unique_ptr<DirHandle>* out) = 0;

  // Status of `path` itself (a link is not followed). NotFound when absent.
  virtual Status GetStatus(const std::string& path, FileStatus* st) = 0;

  // Reads the whole file. NotFound when absent; a read error after opening is
  // reported too. A symbolic link is refused (ELOOP). What is read is
  // outside input of any kind (a record, a journal): only a regular file of
  // at most `limit` bytes is read (ENODEV for anything else but a
  // directory, EISDIR for that; EFBIG when larger), it is opened without
  // blocking, so a fifo or a device never holds the run, and it is read
  // under a shared lock (flock). A writer holding the exclusive lock for
  // longer than a moment is reported as EWOULDBLOCK: a replacement is
  // writing the record.
  virtual Status ReadFile(const std::string& path, off_t limit, std::string* contents) = 0;

  virtual Status OpenDirBeneath(const std::string& base, const std::string& rel,
                                std::unique_ptr<DirHandle>* out) = 0;
  virtual Status GetStatusBeneath(const std::string& base, const std::string& rel,
                                  FileStatus* st) = 0;
  // As ReadFile. `identity` (may be null) receives the status of the very
  // file that was read, for RemoveBeneathIfUnchanged.
  virtual Status ReadFileBeneath(const std::string& base, const std::string& rel, off_t limit,
                                 std::string* contents, FileStatus* identity) = 0;

  // Reading a tree to copy it: a link's target as it is written, and a file
  // opened to be read in pieces (a link refused, ELOOP).
  virtual Status ReadLinkBeneath(const std::string& base, const std::string& rel,
                                 std::string* target) = 0;
  virtual Status OpenFileBeneath(const std::string& base, const std::string& rel,
                                 std::unique_ptr<ReadableFile>* out) = 0;

  // Opens the directory `base` (as given: links on its way are the user's
  // choice) and holds it for as long as *out lives. Meanwhile every Beneath
  // call given exactly this `base` works beneath the directory opened here,
  // and never resolves the path again: the base moved away, or a link put
  // in its place, changes nothing of what is read or made beneath it. Holds
  // of one base nest; the first one opened stays in force until the last
  // goes. A file system whose directories cannot move under it (an image)
  // holds nothing.
  virtual Status HoldBase(const std::string& base, std::unique_ptr<BaseHold>* out) {
    (void)base;
    *out = std::make_unique<BaseHold>();
    return Status::OK();
  }
  // Closes the directories kept open between calls to spare their lookups
  // (not those a BaseHold holds): a run calls it when it ends, so that a
  // medium it worked on can be unmounted while the program stays up.
  virtual void LetGo() {}
};

// Every operation the engines need on a tree they change.
class FileSystem : public ReadOnlyFileSystem {
 public:
  // --- Operations on paths as given ---------------------------------------

  // Renames `from` to `to` and never replaces an existing object: fails with
  // EEXIST when `to` exists. The one exception is a case-only rename of an
  // object onto itself (a case-insensitive file system finds the new name as
  // the object being renamed), which is carried out.
  virtual Status Rename(const std::string& from, const std::string& to) = 0;

  // Removes a file (never a directory).
  virtual Status Remove(const std::string& path) = 0;

  // Sets the permission bits of `path` (not followed if a link: fails).
  virtual Status SetMode(const std::string& path, mode_t mode) = 0;

  // Creates `path`, or empties it if it exists, for writing. A symbolic link
  // in its place is refused (ELOOP) rather than followed. For the program's
  // own files outside any tree it works on (never for a record: see
  // CreateNewFileBeneath).
  virtual Status NewWritableFile(const std::string& path, std::unique_ptr<WritableFile>* out) = 0;

  // Creates the directory `path` (its parent must exist). EEXIST when
  // something is there already.
  virtual Status MakeDir(const std::string& path, mode_t mode) = 0;

  // --- Operations beneath a base directory --------------------------------
  // `rel` is a relative path with '/' between components. It is resolved
  // beneath `base` without following any symbolic link on the way, the last
  // component included, and never leaves `base` ("..", absolute paths and
  // links are refused: EXDEV or ELOOP). `rel` may be empty for `base` itself
  // where a directory is meant (OpenDirBeneath, GetStatusBeneath). An
  // absolute `rel` or a ".." component fails with EXDEV; an empty or "."
  // component, or an empty `rel` elsewhere, with EINVAL. A link as the last
  // component of OpenDirBeneath fails as in OpenDir (ENOTDIR). `base` itself is
  // taken as given. Errors name the path BeneathPath(base, rel). Used for
  // everything a record (outside input) names.

  virtual Status RenameBeneath(const std::string& base, const std::string& from_rel,
                               const std::string& to_rel) = 0;
  virtual Status RemoveBeneath(const std::string& base, const std::string& rel) = 0;
  // Creates a new file for writing and never opens anything that is there:
  // any object at `rel` (a file, a link, a fifo, a directory...) fails the
  // call with EEXIST and stays untouched. The file is held locked
  // exclusively (flock LOCK_EX) for as long as the WritableFile is open, so
  // that a reader taking a shared lock without waiting learns that its
  // writer is still at work; a file someone else managed to open and lock in
  // the moment between creation and locking fails the call with
  // EWOULDBLOCK (the empty file stays).
  virtual Status CreateNewFileBeneath(const std::string& base, const std::string& rel,
                                      std::unique_ptr<WritableFile>* out) = 0;
  // Sets the permission bits of `rel` (empty: the base itself) through a
  // handle of the object itself: the name is resolved once, and a link in
  // its place fails the call (ELOOP) instead of lending its target the
  // mode. With `expect`, only while the object is still a directory with
  // its device, inode and permission bits: ESTALE when it is not.
  virtual Status SetModeBeneath(const std::string& base, const std::string& rel, mode_t mode,
                                const FileStatus* expect) = 0;
  // Removes the file at `rel` only while it is still the file that
  // `identity` describes (a regular file, same device and inode, same size),
  // checked in the directory that holds it right before the removal, and
  // only when no one holds a lock on it (taken exclusively around the
  // removal, waited for a moment at most: EWOULDBLOCK). A file that is no
  // longer the one read fails with ESTALE and stays.
  virtual Status RemoveBeneathIfUnchanged(const std::string& base, const std::string& rel,
                                          const FileStatus& identity) = 0;

  // Puts the directory `rel` (empty: the base itself) on the medium as it
  // now is (fsync of the directory): the names made, renamed and removed in
  // it. Opened beneath `base` as a directory, never through a link.
  virtual Status SyncDirBeneath(const std::string& base, const std::string& rel) = 0;

  // Writing a new tree (a copy). Each call creates one new object and
  // nothing else: whatever is at `rel` already, a link included, fails it
  // with EEXIST and is neither replaced nor followed. New objects get the
  // system's default modes under the umask: 0777 for a directory, 0666 for a
  // file (0777 when `executable`). Unlike CreateNewFileBeneath, which makes a
  // record, a file of a copy is not locked: a copy makes many thousands, and
  // no reader waits on them.
  virtual Status MakeDirBeneath(const std::string& base, const std::string& rel) = 0;
  virtual Status NewFileBeneath(const std::string& base, const std::string& rel, bool executable,
                                std::unique_ptr<WritableFile>* out) = 0;
  virtual Status SymlinkBeneath(const std::string& base, const std::string& rel,
                                const std::string& target) = 0;
  // Sets the modification and access times of `rel` itself (a link is not
  // followed: its own times are set).
  virtual Status SetTimeBeneath(const std::string& base, const std::string& rel,
                                FileTime mtime) = 0;

  // A second name for a file of the new tree: `new_rel` made as a hard link
  // to the file at `existing_rel` (neither followed if a link), under the
  // rules of the calls above (EEXIST when anything is at `new_rel`). A file
  // system without hard links fails with EOPNOTSUPP or EPERM.
  virtual Status LinkBeneath(const std::string& base, const std::string& existing_rel,
                             const std::string& new_rel) {
    (void)existing_rel;
    return Status::FromErrno("link", BeneathPath(base, new_rel), EOPNOTSUPP);
  }

  // An exclusive lock (flock) on the directory `dir` itself, taken as given:
  // runs over one tree agree on it for steps that must not overlap. With
  // `wait`, waits while another holder has it; without, fails with
  // EWOULDBLOCK. A file system no one else writes (an image) has nothing to
  // lock against.
  virtual Status LockDir(const std::string& dir, bool wait, std::unique_ptr<HeldLock>* out) {
    (void)dir;
    (void)wait;
    *out = std::make_unique<HeldLock>();
    return Status::OK();
  }
};

// A file system that hands every call to another one: a layer that watches
// or changes a few calls derives from it and overrides only those.
class FileSystemWrapper : public FileSystem {
 public:
  // `target` must outlive the wrapper.
  explicit FileSystemWrapper(FileSystem* target) : target_(target) {}
  FileSystem* target() const { return target_; }
  void LetGo() override { target_->LetGo(); }

  Status OpenDir(const std::string& dir, std::unique_ptr<DirHandle>* out) override {
    return target_->OpenDir(dir, out);
  }
  Status Rename(const std::string& from, const std::string& to) override {
    return target_->Rename(from, to);
  }
  Status Remove(const std::string& path) override { return target_->Remove(path); }
  Status GetStatus(const std::string& path, FileStatus* st) override {
    return target_->GetStatus(path, st);
  }
  Status SetMode(const std::string& path, mode_t mode) override {
    return target_->SetMode(path, mode);
  }
  Status NewWritableFile(const std::string& path, std::unique_ptr<WritableFile>* out) override {
    return target_->NewWritableFile(path, out);
  }
  Status ReadFile(const std::string& path, off_t limit, std::string* contents) override {
    return target_->ReadFile(path, limit, contents);
  }
  Status MakeDir(const std::string& path, mode_t mode) override {
    return target_->MakeDir(path, mode);
  }
  Status OpenDirBeneath(const std::string& base, const std::string& rel,
                        std::unique_ptr<DirHandle>* out) override {
    return target_->OpenDirBeneath(base, rel, out);
  }
  Status RenameBeneath(const std::string& base, const std::string& from_rel,
                       const std::string& to_rel) override {
    return target_->RenameBeneath(base, from_rel, to_rel);
  }
  Status RemoveBeneath(const std::string& base, const std::string& rel) override {
    return target_->RemoveBeneath(base, rel);
  }
  Status CreateNewFileBeneath(const std::string& base, const std::string& rel,
                              std::unique_ptr<WritableFile>* out) override {
    return target_->CreateNewFileBeneath(base, rel, out);
  }
  Status GetStatusBeneath(const std::string& base, const std::string& rel,
                          FileStatus* st) override {
    return target_->GetStatusBeneath(base, rel, st);
  }
  Status SetModeBeneath(const std::string& base, const std::string& rel, mode_t mode,
                        const FileStatus* expect) override {
    return target_->SetModeBeneath(base, rel, mode, expect);
  }
  Status ReadFileBeneath(const std::string& base, const std::string& rel, off_t limit,
                         std::string* contents, FileStatus* identity) override {
    return target_->ReadFileBeneath(base, rel, limit, contents, identity);
  }
  Status RemoveBeneathIfUnchanged(const std::string& base, const std::string& rel,
                                  const FileStatus& identity) override {
    return target_->RemoveBeneathIfUnchanged(base, rel, identity);
  }
  Status SyncDirBeneath(const std::string& base, const std::string& rel) override {
    return target_->SyncDirBeneath(base, rel);
  }
  Status ReadLinkBeneath(const std::string& base, const std::string& rel,
                         std::string* target) override {
    return target_->ReadLinkBeneath(base, rel, target);
  }
  Status OpenFileBeneath(const std::string& base, const std::string& rel,
                         std::unique_ptr<ReadableFile>* out) override {
    return target_->OpenFileBeneath(base, rel, out);
  }
  Status MakeDirBeneath(const std::string& base, const std::string& rel) override {
    return target_->MakeDirBeneath(base, rel);
  }
  Status NewFileBeneath(const std::string& base, const std::string& rel, bool executable,
                        std::unique_ptr<WritableFile>* out) override {
    return target_->NewFileBeneath(base, rel, executable, out);
  }
  Status SymlinkBeneath(const std::string& base, const std::string& rel,
                        const std::string& target) override {
    return target_->SymlinkBeneath(base, rel, target);
  }
  Status SetTimeBeneath(const std::string& base, const std::string& rel, FileTime mtime) override {
    return target_->SetTimeBeneath(base, rel, mtime);
  }
  Status LinkBeneath(const std::string& base, const std::string& existing_rel,
                     const std::string& new_rel) override {
    return target_->LinkBeneath(base, existing_rel, new_rel);
  }
  Status HoldBase(const std::string& base, std::unique_ptr<BaseHold>* out) override {
    return target_->HoldBase(base, out);
  }
  Status LockDir(const std::string& dir, bool wait, std::unique_ptr<HeldLock>* out) override {
    return target_->LockDir(dir, wait, out);
  }

 private:
  FileSystem* target_;
};

// base + "/" + rel (no second '/' when base ends in one), or base alone when
// rel is empty: the path that errors and logs name for a Beneath call.
std::string BeneathPath(std::string_view base, std::string_view rel);

// The real file system over POSIX and Linux system calls.
std::unique_ptr<FileSystem> NewPosixFileSystem();

// The user the program runs as (the effective user id): the owner the files
// it keeps for itself must have.
uid_t CurrentUser();

}  // namespace rnmap
