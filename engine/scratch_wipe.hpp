// Clears scratch that held plaintext or key-derived values before a transform returns. The empty
// asm statement tells the compiler the memory is read afterwards, so the fill is not dropped as
// a dead store; memset keeps it fast enough for the kilobytes of the batch paths.
#pragma once

#include <cstddef>
#include <cstring>

namespace morvane {

inline void wipeScratch(void* memory, std::size_t bytes) {
    std::memset(memory, 0, bytes);
    asm volatile("" : : "r"(memory) : "memory");
}

// Scratch that wipes itself when it goes out of scope.
template <typename Value>
struct WipedScratch {
    Value value{};
    WipedScratch() = default;
    WipedScratch(const WipedScratch&) = delete;
    WipedScratch& operator=(const WipedScratch&) = delete;
    ~WipedScratch() { wipeScratch(&value, sizeof value); }
};

}  // namespace morvane
