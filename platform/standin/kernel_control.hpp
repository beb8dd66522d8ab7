// Test hooks of the kernel stand-in: what a test needs to see and steer that Windows never shows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace standin {

// Blocks handed out by GlobalAlloc and not yet freed.
std::size_t liveGlobalBlocks();
// Makes the n-th next GlobalAlloc fail (1: the very next one); 0 turns the failure off.
void failGlobalAllocation(unsigned nth);
// GlobalAlloc calls so far, successful or not: a test sweeps failures over this count.
std::uint64_t globalAllocationCount();
// Pins the clock to a second, or lets it follow the system clock again.
void setClock(std::optional<std::uint32_t> seconds);

}  // namespace standin
