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
#include "platform/tree_entry.h"

namespace rnmap {

class IsoImage {
 public:
  // Opens the image at `path` and reads its directory to the end: Start,
  // then Index until it is done. Fails (with *why saying why, in words)
  // when the file cannot be read, is not an ISO 9660 image, or its
  // directory is cut short or comes round again.
  static Status Open(const std::string& path, std::unique_ptr<IsoImage>* out, std::string* why);
  // Opens the image at `path` (the file is held open from here on: every
  // later pass reads this very file) and makes sure it is an ISO 9660
  // image; its directory is read by Index, a step at a time, before
  // anything else is asked of the image.
  static Status Start(const std::string& path, std::unique_ptr<IsoImage>* out, std::string* why);
  ~IsoImage();
  IsoImage(const IsoImage&) = delete;
  IsoImage& operator=(const IsoImage&) = delete;

  // Reads a bounded piece of the directory into the index: a few dozen
  // entries and, of a record met among them, at most a few megabytes.
  // True while more remains. At the end *error is OK, or names the image
  // when its directory is cut short or comes round again (a header named
  // once too often, or more entries than the image's size can hold): then
  // *why says why, and the image must not be used.
  bool Index(Status* error, std::string* why);

  // The image as a read-only file system: its top is the image's path, and
  // everything beneath it is named as inside the image ("image.iso/DIR/F").
  // Every call that would change something fails with EROFS. A file is
  // read by its size first: one larger than the limit asked fails with
  // EFBIG and is not read at all.
  FileSystem& fs();
  // Bytes of all the files' contents, those of hard links once.
  uint64_t TotalBytes() const;
  // Whether the names are the image's Unicode names (Joliet), which are
  // given as UTF-8; otherwise they are the bytes the image holds (Rock
  // Ridge, or plain ISO 9660 names).
  bool UnicodeNames() const;

  // An entry of the image that fs() and the Reader pass over.
  struct Refusal {
    enum class Why {
      kNotAName,       // an empty, "." or ".." component, a '/' inside a name
      kUnderFile,      // a file or link of the image lies on its way
      kSecondEntry,    // a second entry under a name: the first one is kept
      kLinkToNothing,  // a hard link to an entry passed over
      kUnreadable,     // libarchive passed it over: `words` say why
    };
    std::string name;  // as far as the image gives it ("" when it does not)
    Why why = Why::kNotAName;
    std::string words;  // libarchive's, for kUnreadable
  };
  // Each once, in the order the image holds them.
  const std::vector<Refusal>& Refused() const;

  // The image once more from its start, entry by entry, read as its caller
  // asks: a copy that goes a step at a time takes one entry, or one piece
  // of a file, per step.
  class Reader {
   public:
    ~Reader();
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;
    // The next entry of the index (the top excepted) as the image holds it
    // (what the index passed over stays out), and in *contents, for a file
    // that is not a hard link, a reader of its contents (otherwise null),
    // valid until the next call. False at the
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
