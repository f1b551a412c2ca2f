// The libisofs writer of iso_writer.h.
#include "platform/iso_writer.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <mutex>
#include <new>
#include <utility>

#define LIBISOFS_WITHOUT_LIBBURN yes
#include <libisofs/libisofs.h>

namespace rnmap {

namespace {

// libisofs keeps one message queue for the process and must be set up once.
bool InitOnce(std::string* why) {
  static int result = [] {
    // The program's locale stays the program's: names are bytes here.
    int r = iso_init_with_flag(1);
    if (r >= 0) {
      char queue[] = "WARNING", print[] = "NEVER", prefix[] = "";
      iso_set_msgs_severities(queue, print, prefix);
    }
    return r;
  }();
  if (result < 0) {
    *why = "libisofs cannot start (error " + std::to_string(result) + ")";
    return false;
  }
  return true;
}

std::string ErrorText(int code) {
  const char* text = iso_error_to_msg(code);
  return text != nullptr ? text : "error " + std::to_string(code);
}

// The first file of the tree that could not be read. libisofs would go on,
// the rest of that file zeros in the image: the writer fails instead. Set
// from libisofs's writing thread.
struct ReadFailure {
  std::mutex lock;
  Status first;
  void Note(const Status& s) {
    std::lock_guard<std::mutex> hold(lock);
    if (first.ok()) first = s;
  }
  Status Get() {
    std::lock_guard<std::mutex> hold(lock);
    return first;
  }
};

// A file of the tree, opened when libisofs reaches it in the image and read
// through the FileSystem.
struct SourceFile {
  ReadOnlyFileSystem* fs;
  std::string base, rel;
  off_t size;
  ino_t id;
  std::unique_ptr<ReadableFile> file;
  std::shared_ptr<ReadFailure> failed;
};

}  // namespace

extern "C" {

IsoStream* rnmap_iso_source_stream(void* data);
ino_t rnmap_iso_next_serial(void);

int rnmap_iso_source_open(void* data) {
  auto* f = static_cast<SourceFile*>(data);
  Status s = f->fs->OpenFileBeneath(f->base, f->rel, &f->file);
  if (!s.ok()) {
    f->failed->Note(s);
    f->file.reset();
    return static_cast<int>(ISO_FILE_READ_ERROR);
  }
  return ISO_SUCCESS;
}

int rnmap_iso_source_close(void* data) {
  static_cast<SourceFile*>(data)->file.reset();
  return ISO_SUCCESS;
}

off_t rnmap_iso_source_size(void* data) { return static_cast<SourceFile*>(data)->size; }

// The whole count, or what is left before the end: libisofs takes a short
// read for the end of the file.
int rnmap_iso_source_read(void* data, void* buf, size_t count) {
  auto* f = static_cast<SourceFile*>(data);
  if (!f->file) return static_cast<int>(ISO_FILE_NOT_OPENED);
  size_t done = 0;
  while (done < count) {
    size_t got = 0;
    Status s = f->file->Read(static_cast<char*>(buf) + done, count - done, &got);
    if (!s.ok()) {
      f->failed->Note(s);
      return static_cast<int>(ISO_FILE_READ_ERROR);
    }
    if (got == 0) break;
    done += got;
  }
  return static_cast<int>(done);
}

ino_t rnmap_iso_source_id(void* data) { return static_cast<SourceFile*>(data)->id; }

void rnmap_iso_source_free(void* data) { delete static_cast<SourceFile*>(data); }

}  // extern "C"

struct IsoWriter::Impl {
  ::IsoImage* image = nullptr;
  IsoWriteOpts* opts = nullptr;
  std::vector<IsoDir*> dirs;
  struct burn_source* burn = nullptr;
  bool ended = false;
  uint64_t delivered = 0;
  std::shared_ptr<ReadFailure> readFailure = std::make_shared<ReadFailure>();

  ~Impl() {
    if (burn != nullptr) {
      if (!ended) burn->cancel(burn);
      burn->free_data(burn);
      free(burn);
    }
    if (opts != nullptr) iso_write_opts_free(opts);
    if (image != nullptr) iso_image_unref(image);
  }
};

IsoWriter::IsoWriter(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
IsoWriter::~IsoWriter() = default;

bool IsoWriter::IsValidVolume(std::string_view volume) {
  if (volume.empty() || volume.size() > 32) return false;
  for (char c : volume) {
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
  }
  return true;
}

Status IsoWriter::Create(const std::string& volume, std::unique_ptr<IsoWriter>* out,
                         std::string* why) {
  if (!InitOnce(why)) return Status::FromErrno("libisofs", "", EIO);
  auto impl = std::make_unique<Impl>();
  int r = iso_image_new(volume.c_str(), &impl->image);
  if (r >= 0) r = iso_write_opts_new(&impl->opts, 0);
  if (r < 0) {
    *why = ErrorText(r);
    return Status::FromErrno("libisofs", "", EIO);
  }
  // Plain Level 1 and nothing beside it: one name per node, the one given.
  iso_write_opts_set_iso_level(impl->opts, 1);
  iso_write_opts_set_rockridge(impl->opts, 0);
  iso_write_opts_set_joliet(impl->opts, 0);
  // The directory records carry each object's own modification time, in
  // UTC so that the machine's time zone does not shift it.
  iso_write_opts_set_dir_rec_mtime(impl->opts, 1);
  iso_write_opts_set_always_gmt(impl->opts, 1);
  impl->dirs.push_back(iso_image_get_root(impl->image));
  out->reset(new IsoWriter(std::move(impl)));
  return Status::OK();
}

std::string IsoWriter::Identifier(std::string_view name, bool dir) const {
  std::string in(name);
  char* result = nullptr;
  size_t len = 0;
  // ECMA-119 names, quiet: a name that cannot be converted is our report.
  int r = iso_conv_name_chars(impl_->opts, in.data(), in.size(), &result, &len,
                              3 | (dir ? 0x100 : 0) | 0x200);
  std::string out;
  if (r >= 0 && result != nullptr) out.assign(result, len);
  free(result);
  return out;
}

namespace {

Status NodeAdded(int r, const std::string& name, std::string* why) {
  if (r >= 0) return Status::OK();
  *why = ErrorText(r);
  return Status::FromErrno("add", name, r == static_cast<int>(ISO_NODE_NAME_NOT_UNIQUE) ? EEXIST : EINVAL);
}

}  // namespace

Status IsoWriter::AddDir(DirId parent, const std::string& name, FileTime mtime, DirId* out,
                         std::string* why) {
  IsoDir* dir = nullptr;
  Status s = NodeAdded(iso_tree_add_new_dir(impl_->dirs.at(parent), name.c_str(), &dir), name, why);
  if (!s.ok()) return s;
  iso_node_set_mtime(reinterpret_cast<IsoNode*>(dir), static_cast<time_t>(mtime.sec));
  *out = static_cast<DirId>(impl_->dirs.size());
  impl_->dirs.push_back(dir);
  return s;
}

Status IsoWriter::AddFile(DirId parent, const std::string& name, FileTime mtime, uint64_t size,
                          ReadOnlyFileSystem& fs, const std::string& base,
                          const std::string& rel,
                          std::string* why) {
  auto* source =
      new SourceFile{&fs,    base, rel, static_cast<off_t>(size), rnmap_iso_next_serial(),
                     nullptr, impl_->readFailure};
  IsoStream* stream = rnmap_iso_source_stream(source);
  if (stream == nullptr) {
    delete source;
    throw std::bad_alloc();
  }
  IsoFile* file = nullptr;
  int r = iso_tree_add_new_file(impl_->dirs.at(parent), name.c_str(), stream, &file);
  if (r < 0) {
    iso_stream_unref(stream);
    return NodeAdded(r, name, why);
  }
  iso_node_set_mtime(reinterpret_cast<IsoNode*>(file), static_cast<time_t>(mtime.sec));
  return Status::OK();
}

Status IsoWriter::AddBytes(DirId parent, const std::string& name, FileTime mtime,
                           std::string bytes, std::string* why) {
  // The stream frees its buffer with free().
  unsigned char* buf = static_cast<unsigned char*>(malloc(bytes.empty() ? 1 : bytes.size()));
  if (buf == nullptr) throw std::bad_alloc();
  memcpy(buf, bytes.data(), bytes.size());
  IsoStream* stream = nullptr;
  int r = iso_memory_stream_new(buf, bytes.size(), &stream);
  if (r < 0) {
    free(buf);
    return NodeAdded(r, name, why);
  }
  IsoFile* file = nullptr;
  r = iso_tree_add_new_file(impl_->dirs.at(parent), name.c_str(), stream, &file);
  if (r < 0) {
    iso_stream_unref(stream);
    return NodeAdded(r, name, why);
  }
  iso_node_set_mtime(reinterpret_cast<IsoNode*>(file), static_cast<time_t>(mtime.sec));
  return Status::OK();
}

Status IsoWriter::Start(std::string* why) {
  int r = iso_image_create_burn_source(impl_->image, impl_->opts, &impl_->burn);
  if (r < 0) {
    impl_->burn = nullptr;
    *why = ErrorText(r);
    return Status::FromErrno("libisofs", "", EIO);
  }
  return Status::OK();
}

uint64_t IsoWriter::Size() const {
  return impl_->burn != nullptr ? static_cast<uint64_t>(impl_->burn->get_size(impl_->burn)) : 0;
}

Status IsoWriter::Read(size_t max, std::string* out) {
  out->clear();
  if (impl_->burn == nullptr || impl_->ended) return Status::OK();
  // libisofs hands out a read only when it can fill it: the last piece is
  // asked for exactly.
  const uint64_t left = Size() - impl_->delivered;
  if (left == 0) {
    impl_->ended = true;
    return Status::OK();
  }
  out->resize(static_cast<size_t>(std::min<uint64_t>(max, left)));
  int got = impl_->burn->read_xt(impl_->burn, reinterpret_cast<unsigned char*>(out->data()),
                                 static_cast<int>(out->size()));
  if (got <= 0) {
    // Ended before its size: libisofs gave up (its messages say why).
    out->clear();
    impl_->ended = true;
    return Status::FromErrno("libisofs", "", EIO);
  }
  // An image with a file not whole is no image of the tree.
  if (Status failed = impl_->readFailure->Get(); !failed.ok()) {
    out->clear();
    Cancel();
    return failed;
  }
  out->resize(static_cast<size_t>(got));
  impl_->delivered += static_cast<uint64_t>(got);
  return Status::OK();
}

void IsoWriter::Cancel() {
  if (impl_->burn != nullptr && !impl_->ended) {
    impl_->burn->cancel(impl_->burn);
    impl_->ended = true;
  }
}

std::vector<IsoWriter::Message> IsoWriter::TakeMessages() {
  std::vector<Message> out;
  char minimum[] = "WARNING";
  int code = 0, imgid = 0;
  char text[4096], severity[80];
  while (iso_obtain_msgs(minimum, &code, &imgid, text, severity) > 0) {
    out.push_back(Message{severity, code, text});
  }
  return out;
}

}  // namespace rnmap
