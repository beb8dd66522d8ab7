// Test data: hex text and reproducible pseudo-random bytes.
#pragma once

#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace morvane::test_support {

// Two digits a byte, either case; anything else is a mistake in the test.
inline std::vector<std::uint8_t> parseHex(std::string_view text) {
    if (text.size() % 2 != 0) {
        throw std::invalid_argument("odd number of hex digits: " + std::string(text));
    }
    std::vector<std::uint8_t> bytes;
    for (std::size_t index = 0; index < text.size(); index += 2) {
        std::size_t used = 0;
        const std::string pair(text.substr(index, 2));
        const int value = std::stoi(pair, &used, 16);
        if (used != 2) {
            throw std::invalid_argument("not a hex digit in: " + std::string(text));
        }
        bytes.push_back(static_cast<std::uint8_t>(value));
    }
    return bytes;
}

// `count` bytes that are the same for the same seed on every run.
inline std::vector<std::uint8_t> patternBytes(std::size_t count, std::uint32_t seed) {
    std::mt19937 generator(seed);
    std::vector<std::uint8_t> bytes(count);
    for (std::uint8_t& byte : bytes) {
        byte = static_cast<std::uint8_t>(generator());
    }
    return bytes;
}

}  // namespace morvane::test_support
