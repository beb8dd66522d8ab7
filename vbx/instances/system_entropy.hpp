// The operating system's entropy, the one thing the random source asks of the system.
#pragma once

#include <cstdint>
#include <span>

namespace morvane {

// Fills `out` from the system's entropy; false, with `out` in no known state, when it cannot
// be read. Never falls back to anything weaker.
bool readSystemEntropy(std::span<std::uint8_t> out);

}  // namespace morvane
