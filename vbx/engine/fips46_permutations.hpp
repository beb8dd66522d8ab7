// The fixed permutations of FIPS 46 as published: entry i names the input bit (1 = most
// significant) that becomes output bit i+1. The engine never reads these while it runs; they
// exist so that the compiler can build the engine's tables from them and prove every wired
// permutation equal to its table, and so that tests can compute subkeys the slow, obvious way.
#pragma once

#include <array>
#include <cstdint>

namespace morvane::fips46 {

// clang-format off
inline constexpr std::array<std::uint8_t, 64> InitialPermutation{
    58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4,
    62, 54, 46, 38, 30, 22, 14, 6, 64, 56, 48, 40, 32, 24, 16, 8,
    57, 49, 41, 33, 25, 17,  9, 1, 59, 51, 43, 35, 27, 19, 11, 3,
    61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7};

inline constexpr std::array<std::uint8_t, 64> FinalPermutation{
    40, 8, 48, 16, 56, 24, 64, 32, 39, 7, 47, 15, 55, 23, 63, 31,
    38, 6, 46, 14, 54, 22, 62, 30, 37, 5, 45, 13, 53, 21, 61, 29,
    36, 4, 44, 12, 52, 20, 60, 28, 35, 3, 43, 11, 51, 19, 59, 27,
    34, 2, 42, 10, 50, 18, 58, 26, 33, 1, 41,  9, 49, 17, 57, 25};

inline constexpr std::array<std::uint8_t, 48> Expansion{
    32,  1,  2,  3,  4,  5,  4,  5,  6,  7,  8,  9,
     8,  9, 10, 11, 12, 13, 12, 13, 14, 15, 16, 17,
    16, 17, 18, 19, 20, 21, 20, 21, 22, 23, 24, 25,
    24, 25, 26, 27, 28, 29, 28, 29, 30, 31, 32,  1};

inline constexpr std::array<std::uint8_t, 32> Permutation{
    16,  7, 20, 21, 29, 12, 28, 17,  1, 15, 23, 26,  5, 18, 31, 10,
     2,  8, 24, 14, 32, 27,  3,  9, 19, 13, 30,  6, 22, 11,  4, 25};

inline constexpr std::array<std::uint8_t, 56> PermutedChoice1{
    57, 49, 41, 33, 25, 17,  9,  1, 58, 50, 42, 34, 26, 18,
    10,  2, 59, 51, 43, 35, 27, 19, 11,  3, 60, 52, 44, 36,
    63, 55, 47, 39, 31, 23, 15,  7, 62, 54, 46, 38, 30, 22,
    14,  6, 61, 53, 45, 37, 29, 21, 13,  5, 28, 20, 12,  4};

inline constexpr std::array<std::uint8_t, 48> PermutedChoice2{
    14, 17, 11, 24,  1,  5,  3, 28, 15,  6, 21, 10,
    23, 19, 12,  4, 26,  8, 16,  7, 27, 20, 13,  2,
    41, 52, 31, 37, 47, 55, 30, 40, 51, 45, 33, 48,
    44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};
// clang-format on

// Applies a table to the `inputBits` low bits of `input` (bit 1 the most significant of them).
template <std::size_t OutputBits>
constexpr std::uint64_t permuteByTable(std::uint64_t input, int inputBits,
                                       const std::array<std::uint8_t, OutputBits>& table) {
    std::uint64_t output = 0;
    for (std::uint8_t source : table) {
        output = (output << 1) | ((input >> (inputBits - source)) & 1);
    }
    return output;
}

}  // namespace morvane::fips46
