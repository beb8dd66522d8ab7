// Blocks of the system's allocator, as a heap of the program's own over it needs them: how many
// bytes a block really holds, so that all of them are wiped before it goes back, and blocks
// aligned past what malloc gives. A block from std::malloc goes back through std::free.
#pragma once

#include <cstddef>

namespace morvane::os {

// How many bytes a block from std::malloc holds, at least as many as were asked for.
std::size_t usableSize(void* block) noexcept;

// A block of at least `size` bytes on a multiple of `alignment` (a power of two); nullptr when
// there is no memory. It goes back through releaseAligned, with the same alignment.
void* allocateAligned(std::size_t size, std::size_t alignment) noexcept;
std::size_t usableAlignedSize(void* block, std::size_t alignment) noexcept;
void releaseAligned(void* block, std::size_t alignment) noexcept;

}  // namespace morvane::os
