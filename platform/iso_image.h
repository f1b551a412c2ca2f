// An ISO 9660 image (with or without Joliet or Rock Ridge), read with
// libarchive: its directory is read once into an index, which answers as a
// read-only FileSystem (a restore can look at the image as at a mounted
// disc, and a dry run needs nothing more), and its files can be streamed in
// one pass in the order they lie in the image, for a copy.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace rnmap {

// One object of a tree as a copy meets it.
struct TreeEntry {
  enum class Type { kDir, kFile, kSymlink, kOther };
  std::string rel;  // beneath the tree's top, '/' between names
  Type type = Type::kOther;
  bool executable = false;  // a file some execute bit is set on
  FileTime mtime;
  uint64_t size = 0;     // of a file
  std::string link;      // of a link: its target as written
  std::string hardlink;  // of a file: an earlier entry whose contents it shares
};

class IsoImage {
 public:
  // Reads the directory of the image at `path`. Fails (with *why saying
  // why, in words) when the file cannot be read, is not an ISO 9660 image,
  // or its directory is cut short.
  static Status Open(const std::string& path, std::unique_ptr<IsoImage>* out, std::string* why);
  ~IsoImage();
  IsoImage(const IsoImage&) = delete;
  IsoImage& operator=(const IsoImage&) = delete;

  // The image as a read-only file system: its top is the image's path, and
  // everything beneath it is named as inside the image ("image.iso/DIR/F").
  // Every call that would change something fails with EROFS.
  FileSystem& fs();
  // Bytes of all the files' contents.
  uint64_t TotalBytes() const;
  // Whether the names are the image's Unicode names (Joliet), which are
  // given as UTF-8; otherwise they are the bytes the image holds (Rock
  // Ridge, or plain ISO 9660 names).
  bool UnicodeNames() const;
  // Names in the image that cannot be a path here (an empty, "." or ".."
  // component, a '/' inside a name): passed over by fs() and by the Reader.
  const std::vector<std::string>& Refused() const;

  // The image once more from its start, entry by entry, read as its caller
  // asks: a copy that goes a step at a time takes one entry, or one piece
  // of a file, per step.
  class Reader {
   public:
    ~Reader();
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;
    // The next entry of the index (the top excepted) as the image holds it,
    // and in *contents, for a file that is not a hard link, a reader of its
    // contents (otherwise null), valid until the next call. False at the
    // end, or when the image cannot be read further: then *error names the
    // image (OK at the end) and why() says why, in libarchive's words. A
    // failing read of the contents sets why() too.
    bool Next(TreeEntry* entry, ReadableFile** contents, Status* error);
    const std::string& why() const;

    struct State;

   private:
    friend class IsoImage;
    explicit Reader(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
  };
  // Fails (with *why saying why) when the image cannot be opened again.
  // The image must outlive the reader.
  Status OpenReader(std::unique_ptr<Reader>* out, std::string* why);

  struct Impl;

 private:
  explicit IsoImage(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace rnmap
