// Test hooks of the kernel stand-in: what a test needs to see and steer that Windows never shows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "standin/win_types.hpp"

namespace standin {

// Blocks handed out by GlobalAlloc and not yet freed.
std::size_t liveGlobalBlocks();
// Makes the n-th next GlobalAlloc fail (1: the very next one); 0 turns the failure off.
void failGlobalAllocation(unsigned nth);
// GlobalAlloc calls so far, successful or not: a test sweeps failures over this count.
std::uint64_t globalAllocationCount();
// Pins the clock to a second, or lets it follow the system clock again.
void setClock(std::optional<std::uint32_t> seconds);

// Makes the n-th next GlobalLock of a live block fail (1: the very next one); 0 turns it off.
void failGlobalLock(unsigned nth);
// The size a live block was asked for; nothing for a handle that names no block.
std::optional<DWORD> globalBlockSize(HGLOBAL block);
// How often a live block is locked now; 0 also for a handle that names no block.
int globalLockCount(HGLOBAL block);

// Called by GlobalFree with a block's handle and bytes just before it lets the block go, so a
// test can see what a later reader of the freed memory would find. An empty function stops it.
using GlobalFreeWatcher = std::function<void(HGLOBAL block, std::span<const std::uint8_t> bytes)>;
void watchGlobalFree(GlobalFreeWatcher watcher);

}  // namespace standin
