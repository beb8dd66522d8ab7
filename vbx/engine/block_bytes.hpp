// A block as one 64-bit number read big-endian, so that FIPS 46 bit 1 is the top bit.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace morvane {

inline std::uint64_t loadBlock(const std::uint8_t* bytes) {
    std::uint64_t value;
    std::memcpy(&value, bytes, sizeof value);
    if constexpr (std::endian::native == std::endian::little) {
        value = __builtin_bswap64(value);
    }
    return value;
}

inline void storeBlock(std::uint64_t value, std::uint8_t* bytes) {
    if constexpr (std::endian::native == std::endian::little) {
        value = __builtin_bswap64(value);
    }
    std::memcpy(bytes, &value, sizeof value);
}

}  // namespace morvane
