#include "os/heap.hpp"

#include <malloc.h>

#include <cstdlib>

namespace morvane::os {

std::size_t usableSize(void* block) noexcept {
    return ::_msize(block);
}

// The C runtime's aligned blocks are its own kind: they are measured and freed as such.
void* allocateAligned(std::size_t size, std::size_t alignment) noexcept {
    return ::_aligned_malloc(size, alignment);
}

std::size_t usableAlignedSize(void* block, std::size_t alignment) noexcept {
    return ::_aligned_msize(block, alignment, 0);
}

void releaseAligned(void* block, std::size_t) noexcept {
    ::_aligned_free(block);
}

}  // namespace morvane::os
