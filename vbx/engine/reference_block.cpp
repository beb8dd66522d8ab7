#include "engine/reference_block.hpp"

#include <array>
#include <bit>
#include <cstdint>

#include "engine/block_bytes.hpp"
#include "engine/des_tables.hpp"
#include "engine/des_wiring.hpp"

namespace morvane {
namespace {

using wiring::BlockHalves;
using wiring::RoundRotation;

// One S-box step: the subkey byte XORed onto the E window indexes the raw-order table, and the
// 4-bit result goes straight to its P positions.
template <int Box>
inline std::uint32_t substitute(std::uint32_t rotatedRight, const Block& subkey) {
    const std::uint8_t value =
        SBoxTable[Box][wiring::expansionWindow<Box>(rotatedRight) ^ subkey[Box]];
    return wiring::spreadThroughP<Box>(value);
}

// f(R, K) in the rotated representation. The eight S-box steps are independent; the XORs are
// paired so that the round waits on a short tree rather than a chain.
inline std::uint32_t cipherFunction(std::uint32_t rotatedRight, const Block& subkey) {
    return ((substitute<0>(rotatedRight, subkey) ^ substitute<1>(rotatedRight, subkey)) ^
            (substitute<2>(rotatedRight, subkey) ^ substitute<3>(rotatedRight, subkey))) ^
           ((substitute<4>(rotatedRight, subkey) ^ substitute<5>(rotatedRight, subkey)) ^
            (substitute<6>(rotatedRight, subkey) ^ substitute<7>(rotatedRight, subkey)));
}

// Sixteen rounds, two per step so that L and R never have to be exchanged; afterwards `left`
// holds L16 and `right` R16. The subkeys run from `first` in steps of `step` (+1 or -1), so that
// both directions share one body of code.
inline void runRounds(std::uint32_t& left, std::uint32_t& right,
                      const std::array<Block, SubkeyCount>& schedule, int first, int step) {
    int subkey = first;
    // Unrolled, the compiler computes all sixteen subkey addresses up front and spills them.
#pragma GCC unroll 1
    for (int pair = 0; pair < SubkeyCount / 2; ++pair) {
        left ^= cipherFunction(right, schedule[subkey]);
        subkey += step;
        right ^= cipherFunction(left, schedule[subkey]);
        subkey += step;
    }
}

}  // namespace

void cryptBlock(const CipherContext& context, std::span<std::uint8_t, 8> block) {
    const bool encrypt =
        context.mode == ModeCfb || context.mode == ModeOfb || context.encrypting != 0;
    const std::uint64_t input = loadBlock(block.data());
    BlockHalves halves{static_cast<std::uint32_t>(input >> 32), static_cast<std::uint32_t>(input)};
    wiring::initialPermutation(halves);
    std::uint32_t left = std::rotl(halves.left, RoundRotation);
    std::uint32_t right = std::rotl(halves.right, RoundRotation);
    runRounds(left, right, context.schedule, encrypt ? 0 : SubkeyCount - 1, encrypt ? 1 : -1);
    // The last round does not exchange the halves: the preoutput is R16 then L16.
    halves = {std::rotr(right, RoundRotation), std::rotr(left, RoundRotation)};
    wiring::finalPermutation(halves);
    storeBlock((std::uint64_t{halves.left} << 32) | halves.right, block.data());
}

}  // namespace morvane
