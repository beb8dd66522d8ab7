/*
 * Maps the heap interface onto the C library's allocator, where ordinary and aligned blocks share
 * one heap, so the same size query and the same free serve both and the alignment is not needed
 * again.
 */
#include "os/heap.hpp"

#include <malloc.h>

#include <cstdlib>

namespace morvane::os {

std::size_t usableSize(void* block) noexcept {
    return ::malloc_usable_size(block);
}

void* allocateAligned(std::size_t size, std::size_t alignment) noexcept {
    void* block = nullptr;
    // posix_memalign refuses an alignment below a pointer's size, so a smaller one, such as 4, is
    // raised to that size, which still satisfies the caller.
    return ::posix_memalign(&block, alignment < sizeof(void*) ? sizeof(void*) : alignment, size) ==
                   0
               ? block
               : nullptr;
}

// posix_memalign's blocks are malloc's own.
std::size_t usableAlignedSize(void* block, std::size_t) noexcept {
    return ::malloc_usable_size(block);
}

void releaseAligned(void* block, std::size_t) noexcept {
    std::free(block);
}

}  // namespace morvane::os
