// IP and IP-1 of a block as one GFNI instruction each (with one byte shuffle for IP-1), for the
// serial chains, where every input block takes an IP and every output an IP-1 beside the rounds.
//
// gf2p8affineqb, given a 64-bit matrix A and a byte x, sets bit m of its result to the parity of
// A's byte 7-m ANDed with x; with x a single bit c, that is bit c of A's byte 7-m. So with the
// block, its bytes shuffled, as A and one selector bit per result byte as x, result byte k bit m
// is bit c(k) of block byte s(m): any bit permutation of that form in one instruction. IP is one
// (bit m of output byte k is bit c(k) of input byte 7-m) and so is IP-1. The shuffle and the
// selectors are derived here from the permutations at compile time, and proved against them.
#pragma once

#include <array>
#include <bit>
#include <cstdint>

#include "engine/table_round.hpp"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace morvane::gather {

struct BitGather {
    std::uint64_t shuffle = 0;    // byte 7-m: the block byte read for result bit m
    std::uint64_t selectors = 0;  // byte k: the one bit of each read byte that result byte k takes
    bool valid = false;
};

constexpr std::uint64_t IdentityShuffle = 0x0706050403020100;

// The gather that gives `permutation` (a bit permutation of a 64-bit block), if it has the form.
constexpr BitGather deriveGather(std::uint64_t (*permutation)(std::uint64_t)) {
    std::array<int, 64> sourceOf{};  // result bit -> block bit
    for (int bit = 0; bit < 64; ++bit) {
        const std::uint64_t image = permutation(std::uint64_t{1} << bit);
        for (int target = 0; target < 64; ++target) {
            if (image == std::uint64_t{1} << target) {
                sourceOf[target] = bit;
            }
        }
    }
    BitGather gather;
    for (int m = 0; m < 8; ++m) {
        gather.shuffle |= std::uint64_t(sourceOf[m] / 8) << (8 * (7 - m));
    }
    for (int k = 0; k < 8; ++k) {
        gather.selectors |= (std::uint64_t{1} << (sourceOf[8 * k] % 8)) << (8 * k);
    }
    gather.valid = true;
    for (int k = 0; k < 8; ++k) {
        for (int m = 0; m < 8; ++m) {
            const int source = sourceOf[8 * k + m];
            if (source / 8 != sourceOf[m] / 8 || source % 8 != sourceOf[8 * k] % 8) {
                gather.valid = false;
            }
        }
    }
    return gather;
}

// What the instructions compute, for the proofs.
constexpr std::uint64_t gatherByModel(const BitGather& gather, std::uint64_t block) {
    std::uint64_t result = 0;
    for (int k = 0; k < 8; ++k) {
        const int selected = std::countr_zero((gather.selectors >> (8 * k)) & 0xFF);
        for (int m = 0; m < 8; ++m) {
            const int byte = static_cast<int>((gather.shuffle >> (8 * (7 - m))) & 0xFF);
            result |= ((block >> (8 * byte + selected)) & 1) << (8 * k + m);
        }
    }
    return result;
}

inline constexpr BitGather InitialGather = deriveGather(initialPermutation);
inline constexpr BitGather FinalGather = deriveGather(finalPermutation);

#if defined(__x86_64__)
// Built for GFNI and SSSE3; run only where the processor has them (gatherInUse()).
template <std::uint64_t Shuffle, std::uint64_t Selectors>
__attribute__((target("gfni,ssse3"))) inline std::uint64_t gatherBits(std::uint64_t block) {
    __m128i value = _mm_cvtsi64_si128(static_cast<long long>(block));
    if constexpr (Shuffle != IdentityShuffle) {
        value = _mm_shuffle_epi8(value, _mm_cvtsi64_si128(static_cast<long long>(Shuffle)));
    }
    const __m128i selectors = _mm_cvtsi64_si128(static_cast<long long>(Selectors));
    return static_cast<std::uint64_t>(
        _mm_cvtsi128_si64(_mm_gf2p8affine_epi64_epi8(selectors, value, 0)));
}

inline std::uint64_t initialByGather(std::uint64_t block) {
    return gatherBits<InitialGather.shuffle, InitialGather.selectors>(block);
}
inline std::uint64_t finalByGather(std::uint64_t preoutput) {
    return gatherBits<FinalGather.shuffle, FinalGather.selectors>(preoutput);
}
#endif

}  // namespace morvane::gather
