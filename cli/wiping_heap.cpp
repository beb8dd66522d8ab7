// The tool's C++ heap wipes every block before it goes back to the allocator. Key text passes
// through copies the tool does not own (the argument parser's own strings, the host stand-in's
// property values, messages being built); whoever made them, none outlives its use. Part of the
// tool's program only: the libraries and their tests keep the ordinary allocator.
#include <cstdlib>
#include <new>

#include "os/heap.hpp"
#include "secret/secret.hpp"

namespace {

// malloc(0) may give null; new never does, so an empty request takes one byte.
std::size_t requested(std::size_t size) {
    constexpr std::size_t SmallestBlock = 1;
    return size == 0 ? SmallestBlock : size;
}

void* allocate(std::size_t size) {
    return std::malloc(requested(size));
}

void* allocateOrThrow(std::size_t size) {
    void* block = allocate(size);
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    return block;
}

void* allocateAligned(std::size_t size, std::align_val_t alignment) {
    return morvane::os::allocateAligned(requested(size), static_cast<std::size_t>(alignment));
}

void* allocateAlignedOrThrow(std::size_t size, std::align_val_t alignment) {
    void* block = allocateAligned(size, alignment);
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    return block;
}

void release(void* block) noexcept {
    if (block != nullptr) {
        morvane::wipeSecret(block, morvane::os::usableSize(block));
        std::free(block);
    }
}

void release(void* block, std::align_val_t alignment) noexcept {
    if (block != nullptr) {
        const auto bytes = static_cast<std::size_t>(alignment);
        morvane::wipeSecret(block, morvane::os::usableAlignedSize(block, bytes));
        morvane::os::releaseAligned(block, bytes);
    }
}

}  // namespace

void* operator new(std::size_t size) {
    return allocateOrThrow(size);
}
void* operator new[](std::size_t size) {
    return allocateOrThrow(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return allocate(size);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
    return allocateAlignedOrThrow(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return allocateAlignedOrThrow(size, alignment);
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return allocateAligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return allocateAligned(size, alignment);
}

void operator delete(void* block) noexcept {
    release(block);
}
void operator delete[](void* block) noexcept {
    release(block);
}
void operator delete(void* block, std::size_t) noexcept {
    release(block);
}
void operator delete[](void* block, std::size_t) noexcept {
    release(block);
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
    release(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
    release(block);
}
void operator delete(void* block, std::align_val_t alignment) noexcept {
    release(block, alignment);
}
void operator delete[](void* block, std::align_val_t alignment) noexcept {
    release(block, alignment);
}
void operator delete(void* block, std::size_t, std::align_val_t alignment) noexcept {
    release(block, alignment);
}
void operator delete[](void* block, std::size_t, std::align_val_t alignment) noexcept {
    release(block, alignment);
}
void operator delete(void* block, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    release(block, alignment);
}
void operator delete[](void* block, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    release(block, alignment);
}
