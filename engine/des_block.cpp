#include "engine/des_block.hpp"

#include <bit>
#include <cstdint>

#include "engine/des_tables.hpp"
#include "engine/des_wiring.hpp"

namespace morvane {
namespace {

using wiring::BlockHalves;
using wiring::RoundRotation;

constexpr std::uint32_t loadBigEndian32(std::span<const std::uint8_t, 4> bytes) {
    return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
           (std::uint32_t{bytes[2]} << 8) | std::uint32_t{bytes[3]};
}

constexpr void storeBigEndian32(std::uint32_t value, std::span<std::uint8_t, 4> bytes) {
    bytes[0] = static_cast<std::uint8_t>(value >> 24);
    bytes[1] = static_cast<std::uint8_t>(value >> 16);
    bytes[2] = static_cast<std::uint8_t>(value >> 8);
    bytes[3] = static_cast<std::uint8_t>(value);
}

constexpr void storeBigEndian64(std::uint64_t value, std::span<std::uint8_t, 8> bytes) {
    storeBigEndian32(static_cast<std::uint32_t>(value >> 32), bytes.first<4>());
    storeBigEndian32(static_cast<std::uint32_t>(value), bytes.last<4>());
}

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
// holds L16 and `right` R16.
template <bool Forward>
inline void runRounds(std::uint32_t& left, std::uint32_t& right,
                      const std::array<Block, SubkeyCount>& schedule) {
#pragma GCC unroll 8
    for (int round = 0; round < SubkeyCount; round += 2) {
        left ^= cipherFunction(right, schedule[Forward ? round : SubkeyCount - 1 - round]);
        right ^= cipherFunction(left, schedule[Forward ? round + 1 : SubkeyCount - 2 - round]);
    }
}

}  // namespace

void buildKeySchedule(CipherContext& context, std::span<const std::uint8_t, 8> key) {
    wiring::KeyHalves cd = wiring::applyPc1(key);
    for (int round = 0; round < SubkeyCount; ++round) {
        cd = wiring::rotateKeyHalves(cd, KeyShiftTable[round]);
        storeBigEndian64(wiring::applyPc2(cd), context.schedule[round]);
    }
}

void cryptBlock(const CipherContext& context, std::span<std::uint8_t, 8> block) {
    const bool encrypt =
        context.mode == ModeCfb || context.mode == ModeOfb || context.encrypting != 0;
    BlockHalves halves{loadBigEndian32(block.first<4>()), loadBigEndian32(block.last<4>())};
    wiring::initialPermutation(halves);
    std::uint32_t left = std::rotl(halves.left, RoundRotation);
    std::uint32_t right = std::rotl(halves.right, RoundRotation);
    if (encrypt) {
        runRounds<true>(left, right, context.schedule);
    } else {
        runRounds<false>(left, right, context.schedule);
    }
    // The last round does not exchange the halves: the preoutput is R16 then L16.
    halves = {std::rotr(right, RoundRotation), std::rotr(left, RoundRotation)};
    wiring::finalPermutation(halves);
    storeBigEndian32(halves.left, block.first<4>());
    storeBigEndian32(halves.right, block.last<4>());
}

}  // namespace morvane
