#include "os/heap.hpp"

#include <malloc.h>

#include <cstdint>
#include <cstdlib>

namespace morvane::os {
namespace {

// The C runtime can measure its plain blocks (_msize) but not its aligned ones, so an aligned
// block is carved out of a plain one: the plain block's address lies just before it.
void*& plainBlockBefore(void* block) noexcept {
    return static_cast<void**>(block)[-1];
}

}  // namespace

std::size_t usableSize(void* block) noexcept {
    return ::_msize(block);
}

void* allocateAligned(std::size_t size, std::size_t alignment) noexcept {
    if (alignment < sizeof(void*)) {
        alignment = sizeof(void*);
    }
    const std::size_t extra = alignment - 1 + sizeof(void*);
    if (size > SIZE_MAX - extra) {
        return nullptr;
    }
    void* plain = std::malloc(size + extra);
    if (plain == nullptr) {
        return nullptr;
    }
    const auto first = reinterpret_cast<std::uintptr_t>(plain) + sizeof(void*);
    void* block = reinterpret_cast<void*>((first + alignment - 1) & ~(alignment - 1));
    plainBlockBefore(block) = plain;
    return block;
}

std::size_t usableAlignedSize(void* block, std::size_t) noexcept {
    void* plain = plainBlockBefore(block);
    return ::_msize(plain) -
           static_cast<std::size_t>(static_cast<char*>(block) - static_cast<char*>(plain));
}

void releaseAligned(void* block, std::size_t) noexcept {
    std::free(plainBlockBefore(block));
}

}  // namespace morvane::os
