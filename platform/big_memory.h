// Memory for the large append-only stores (the plan's entries and texts, the
// list box's lines). From 64 KiB up it comes straight from the kernel,
// faulted in at once, and from a megabyte up in whole huge pages where the
// kernel allows them: a plan of a million entries then costs a few hundred
// page faults instead of tens of thousands, and on a virtual machine a page
// fault costs about as much as a rename.
#pragma once

#include <cstddef>

namespace rnmap {

// Sizes from this one up are mapped aligned to huge pages.
inline constexpr size_t kBigMemoryThreshold = size_t{1} << 20;

// `bytes` of memory, zero-filled when mapped; throws std::bad_alloc.
void* AllocateBig(size_t bytes);
// Gives back what AllocateBig(bytes) returned, with the same `bytes`.
void FreeBig(void* p, size_t bytes) noexcept;

}  // namespace rnmap
