// The operating system's entropy: the random bytes it gathers for keys.
#pragma once

#include <cstddef>
#include <span>

namespace morvane::os {

// Fills `bytes` with the system's entropy. False when the system cannot give it; then the bytes
// must not be used.
[[nodiscard]] bool readEntropy(std::span<std::byte> bytes) noexcept;

}  // namespace morvane::os
