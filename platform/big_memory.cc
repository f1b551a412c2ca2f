// Large blocks mapped from the kernel and advised as huge pages.
#include "platform/big_memory.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

namespace rnmap {

namespace {

constexpr size_t kHugePage = size_t{2} << 20;
// Sizes from this one up are mapped on their own.
constexpr size_t kPopulateThreshold = size_t{64} << 10;

// The first block of a text arena, and the size its blocks grow up to.
constexpr size_t kFirstTextBlock = size_t{16} << 10;
constexpr size_t kLastTextBlock = kHugePage;

size_t MappedSize(size_t bytes) { return (bytes + kHugePage - 1) & ~(kHugePage - 1); }

}  // namespace

void* AllocateBig(size_t bytes) {
  if (bytes < kPopulateThreshold) return ::operator new(bytes);
  if (bytes < kBigMemoryThreshold) {
    // Faulted in at once: the stores fill what they take, and one call costs
    // far less than a fault per page.
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    return p;
  }
  if (bytes > SIZE_MAX - 2 * kHugePage) throw std::bad_alloc();
  const size_t size = MappedSize(bytes);
  // One huge page more than needed, so that an aligned start can be cut out
  // of it: the kernel backs only aligned ranges with huge pages.
  const size_t span = size + kHugePage;
  void* raw = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) throw std::bad_alloc();
  const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
  const uintptr_t aligned = (start + kHugePage - 1) & ~(kHugePage - 1);
  if (aligned > start) munmap(raw, aligned - start);
  const uintptr_t end = start + span;
  if (end > aligned + size) munmap(reinterpret_cast<void*>(aligned + size), end - aligned - size);
  void* p = reinterpret_cast<void*>(aligned);
  // Only advice: without huge pages the memory is as good, just slower to
  // fault in.
  madvise(p, size, MADV_HUGEPAGE);
  return p;
}

void FreeBig(void* p, size_t bytes) noexcept {
  if (p == nullptr) return;
  if (bytes < kPopulateThreshold) {
    ::operator delete(p);
    return;
  }
  if (bytes < kBigMemoryThreshold) {
    munmap(p, bytes);
    return;
  }
  munmap(p, MappedSize(bytes));
}

std::string_view TextArena::Store(std::string_view s) {
  if (s.empty()) return {};
  if (size_ - used_ < s.size()) {
    const size_t next =
        blocks_.empty() ? kFirstTextBlock : std::min(kLastTextBlock, blocks_.back().size * 2);
    // A string longer than a block gets a block of its own.
    const size_t size = std::max(next, s.size());
    blocks_.reserve(blocks_.size() + 1);
    blocks_.push_back(Block{static_cast<char*>(AllocateBig(size)), size});
    size_ = size;
    used_ = 0;
  }
  char* dst = blocks_.back().data + used_;
  std::memcpy(dst, s.data(), s.size());
  used_ += s.size();
  return std::string_view(dst, s.size());
}

void TextArena::Clear() noexcept {
  for (const Block& b : blocks_) FreeBig(b.data, b.size);
  blocks_.clear();
  blocks_.shrink_to_fit();
  used_ = size_ = 0;
}

}  // namespace rnmap
