// Test helper: an ISO 9660 image made hostile byte by byte. A test writes a
// small image with genisoimage, finds the directory records of its entries
// by the image's own identifiers, and changes where they point, how large
// they say they are, or what they are called.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

namespace rnmap {

class ImageBytes {
 public:
  static constexpr size_t kBlock = 2048;
  // Fields of a directory record, each stored twice (little, then big endian).
  static constexpr size_t kExtent = 2;
  static constexpr size_t kSize = 10;

  explicit ImageBytes(std::string path) : path_(std::move(path)) {
    std::ifstream in(path_, std::ios::binary);
    bytes_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    EXPECT_GT(bytes_.size(), 17 * kBlock) << path_ << ": no image";
  }

  // The offset of the directory record of `path` ('/' between the image's
  // own identifiers, a version ";1" left out), looked up from the root the
  // volume descriptor names; npos when there is none.
  size_t Record(std::string_view path) const {
    size_t record = 16 * kBlock + 156;  // the root's record in the descriptor
    while (!path.empty()) {
      const size_t slash = path.find('/');
      const std::string_view name = path.substr(0, slash);
      path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
      record = Child(record, name);
      if (record == std::string::npos) return record;
    }
    return record;
  }

  uint32_t Get(size_t at) const {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(bytes_.at(at + i));
    return v;
  }
  // A both-endian field.
  void Set(size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
      bytes_.at(at + i) = static_cast<char>(v >> (8 * i));
      bytes_.at(at + 7 - i) = static_cast<char>(v >> (8 * i));
    }
  }
  // Another identifier of the same length for the record at `record`.
  void SetName(size_t record, std::string_view id) {
    ASSERT_EQ(static_cast<size_t>(static_cast<unsigned char>(bytes_.at(record + 32))), id.size());
    bytes_.replace(record + 33, id.size(), id);
  }

  // The blocks of the volume, as its descriptor says.
  uint32_t Blocks() const { return Get(16 * kBlock + 80); }
  void SetBlocks(uint32_t blocks) { Set(16 * kBlock + 80, blocks); }

  // Writes the bytes back, the file then made as long as the volume says
  // without writing the rest (a sparse file).
  void Save() const {
    {
      std::ofstream out(path_, std::ios::binary | std::ios::trunc);
      out.write(bytes_.data(), static_cast<std::streamsize>(bytes_.size()));
    }
    const uint64_t length = uint64_t{Blocks()} * kBlock;
    if (length > bytes_.size()) std::filesystem::resize_file(path_, length);
  }

 private:
  // The record named `name` in the directory whose record is at `dir`.
  size_t Child(size_t dir, std::string_view name) const {
    const size_t start = size_t{Get(dir + kExtent)} * kBlock;
    const size_t end = start + Get(dir + kSize);
    for (size_t at = start; at < end && at < bytes_.size();) {
      const size_t length = static_cast<unsigned char>(bytes_[at]);
      if (length == 0) {  // records never cross a block: the rest is padding
        at = (at / kBlock + 1) * kBlock;
        continue;
      }
      std::string_view id(bytes_.data() + at + 33, static_cast<unsigned char>(bytes_[at + 32]));
      if (const size_t semi = id.find(';'); semi != std::string_view::npos) id = id.substr(0, semi);
      if (id == name) return at;
      at += length;
    }
    return std::string::npos;
  }

  std::string path_;
  std::string bytes_;
};

}  // namespace rnmap
