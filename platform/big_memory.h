// Memory for the large append-only stores (the plan's entries and texts, the
// list box's lines). From 64 KiB up it comes straight from the kernel,
// faulted in at once, and from a megabyte up in whole huge pages where the
// kernel allows them: a plan of a million entries then costs a few hundred
// page faults instead of tens of thousands, and on a virtual machine a page
// fault costs about as much as a rename.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace rnmap {

// Sizes from this one up are mapped aligned to huge pages.
inline constexpr size_t kBigMemoryThreshold = size_t{1} << 20;

// `bytes` of memory, zero-filled when mapped; throws std::bad_alloc.
void* AllocateBig(size_t bytes);
// Gives back what AllocateBig(bytes) returned, with the same `bytes`.
void FreeBig(void* p, size_t bytes) noexcept;

// An append-only store of byte strings. A stored string never moves, so the
// views handed out stay valid until Clear. Strings are packed into blocks
// that double from a small first one up to a huge page, so a small store
// stays small and a large one costs little more than its bytes.
class TextArena {
 public:
  TextArena() = default;
  ~TextArena() { Clear(); }
  TextArena(const TextArena&) = delete;
  TextArena& operator=(const TextArena&) = delete;

  // A copy of `s` in the store; an empty view for an empty `s`.
  std::string_view Store(std::string_view s);
  // Frees every block; every view handed out becomes invalid.
  void Clear() noexcept;

 private:
  struct Block {
    char* data;
    size_t size;
  };
  std::vector<Block> blocks_;
  size_t used_ = 0;  // bytes used in the last block
  size_t size_ = 0;  // bytes in the last block
};

}  // namespace rnmap
