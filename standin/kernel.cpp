// The kernel stand-in: fixed global memory blocks behind 16-bit handles, hmemcpy and the clock.
#include "standin/kernel.hpp"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <utility>

namespace {

// The largest block Windows 3.1 grants in enhanced mode, 16 MiB less 64 KiB. A negative 16-bit
// size widened with its sign asks for far more, and fails as it did there.
constexpr DWORD LargestBlock = 0x00FF0000;

struct Block {
    void* memory;
    DWORD size;
    int locks;
};

// What a block taken without GMEM_ZEROINIT holds: never zero, so that code which forgets the flag
// and counts on zeros fails its tests instead of passing by luck.
constexpr unsigned char UninitialisedFill = 0xCD;

struct Kernel {
    std::map<HGLOBAL, Block> blocks;
    HGLOBAL nextHandle = 0x0010;
    unsigned failCountdown = 0;
    unsigned lockFailCountdown = 0;
    std::uint64_t allocations = 0;
    std::optional<std::uint32_t> pinnedClock;
    std::function<void(HGLOBAL, std::span<const std::uint8_t>)> freeWatcher;
};

// Counts a call down to the one a test asked to fail; true for that call.
bool countdownReached(unsigned& countdown) {
    return countdown != 0 && --countdown == 0;
}

Kernel& kernel() {
    static Kernel state;
    return state;
}

HGLOBAL freeHandle() {
    Kernel& state = kernel();
    for (unsigned tries = 0; tries < 0x10000; ++tries) {
        HGLOBAL candidate = state.nextHandle;
        state.nextHandle = static_cast<HGLOBAL>(state.nextHandle + 2);
        if (state.nextHandle < 0x0010) {
            state.nextHandle = 0x0010;
        }
        if (state.blocks.count(candidate) == 0) {
            return candidate;
        }
    }
    return 0;
}

}  // namespace

extern "C" {

HGLOBAL GlobalAlloc(UINT flags, DWORD bytes) {
    Kernel& state = kernel();
    ++state.allocations;
    if (countdownReached(state.failCountdown)) {
        return 0;
    }
    if (bytes > LargestBlock) {
        return 0;
    }
    HGLOBAL handle = freeHandle();
    if (handle == 0) {
        return 0;
    }
    // One byte more than asked, so that a zero-byte block still has an address of its own.
    void* memory = std::malloc(bytes + 1);
    if (memory == nullptr) {
        return 0;
    }
    std::memset(memory, (flags & GMEM_ZEROINIT) != 0 ? 0 : UninitialisedFill, bytes + 1);
    state.blocks[handle] = Block{memory, bytes, 0};
    return handle;
}

LPVOID GlobalLock(HGLOBAL block) {
    auto found = kernel().blocks.find(block);
    if (found == kernel().blocks.end()) {
        return nullptr;
    }
    if (countdownReached(kernel().lockFailCountdown)) {
        return nullptr;
    }
    ++found->second.locks;
    return found->second.memory;
}

BOOL GlobalUnlock(HGLOBAL block) {
    auto found = kernel().blocks.find(block);
    if (found == kernel().blocks.end() || found->second.locks == 0) {
        return 0;
    }
    --found->second.locks;
    return found->second.locks != 0;
}

HGLOBAL GlobalFree(HGLOBAL block) {
    auto found = kernel().blocks.find(block);
    if (found == kernel().blocks.end()) {
        return block;
    }
    if (kernel().freeWatcher) {
        const Block& freed = found->second;
        kernel().freeWatcher(
            block, std::span<const std::uint8_t>(static_cast<const std::uint8_t*>(freed.memory),
                                                 freed.size));
    }
    std::free(found->second.memory);
    kernel().blocks.erase(found);
    return 0;
}

void hmemcpy(LPVOID destination, LPCVOID source, LONG bytes) {
    if (bytes > 0) {
        std::memmove(destination, source, static_cast<std::size_t>(bytes));
    }
}

DWORD GetCurrentTimeSeconds(void) {
    const Kernel& state = kernel();
    if (state.pinnedClock) {
        return *state.pinnedClock;
    }
    return static_cast<DWORD>(std::time(nullptr));
}
}

// The test hooks: only in the stand-in's test build, never in the one that is installed.
#if defined(MORVANE_STANDIN_HOOKS)
#include "standin/hooks/kernel_control.hpp"

namespace standin {

std::size_t liveGlobalBlocks() {
    return kernel().blocks.size();
}

void failGlobalAllocation(unsigned nth) {
    kernel().failCountdown = nth;
}

void failGlobalLock(unsigned nth) {
    kernel().lockFailCountdown = nth;
}

std::optional<DWORD> globalBlockSize(HGLOBAL block) {
    auto found = kernel().blocks.find(block);
    if (found == kernel().blocks.end()) {
        return std::nullopt;
    }
    return found->second.size;
}

int globalLockCount(HGLOBAL block) {
    auto found = kernel().blocks.find(block);
    return found == kernel().blocks.end() ? 0 : found->second.locks;
}

void watchGlobalFree(GlobalFreeWatcher watcher) {
    kernel().freeWatcher = std::move(watcher);
}

std::uint64_t globalAllocationCount() {
    return kernel().allocations;
}

void setClock(std::optional<std::uint32_t> seconds) {
    kernel().pinnedClock = seconds;
}

}  // namespace standin
#endif
