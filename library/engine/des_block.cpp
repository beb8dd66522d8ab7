#include "engine/des_block.hpp"

#include <bit>
#include <cstdint>

#include "engine/block_bytes.hpp"
#include "engine/des_tables.hpp"
#include "engine/des_wiring.hpp"
#include "engine/key_forms.hpp"
#include "engine/key_schedule.hpp"

namespace morvane {
namespace {

using wiring::BlockHalves;
using wiring::RoundRotation;

// The block moves in and out as one 64-bit word: one load and one store, which a caller's
// store of the block just before is forwarded to in one piece.
constexpr std::uint64_t loadBigEndian64(std::span<const std::uint8_t, 8> bytes) {
    return (std::uint64_t{bytes[0]} << 56) | (std::uint64_t{bytes[1]} << 48) |
           (std::uint64_t{bytes[2]} << 40) | (std::uint64_t{bytes[3]} << 32) |
           (std::uint64_t{bytes[4]} << 24) | (std::uint64_t{bytes[5]} << 16) |
           (std::uint64_t{bytes[6]} << 8) | std::uint64_t{bytes[7]};
}

constexpr void storeBigEndian64(std::uint64_t value, std::span<std::uint8_t, 8> bytes) {
    for (int index = 7; index >= 0; --index) {
        bytes[index] = static_cast<std::uint8_t>(value);
        value >>= 8;
    }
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

void buildKeySchedule(CipherContext& context, std::span<const std::uint8_t, 8> key) {
    keyschedule::forEachSubkey(key, [&](int round, std::uint64_t subkey) {
        storeBlock(subkey, context.schedule[round].data());
    });
    // The forms the slot kept belong to the old key.
    noteScheduleOfKey(context);
}

void cryptBlock(const CipherContext& context, std::span<std::uint8_t, 8> block) {
    const bool encrypt =
        context.mode == ModeCfb || context.mode == ModeOfb || context.encrypting != 0;
    const std::uint64_t input = loadBigEndian64(block);
    BlockHalves halves{static_cast<std::uint32_t>(input >> 32), static_cast<std::uint32_t>(input)};
    wiring::initialPermutation(halves);
    std::uint32_t left = std::rotl(halves.left, RoundRotation);
    std::uint32_t right = std::rotl(halves.right, RoundRotation);
    runRounds(left, right, context.schedule, encrypt ? 0 : SubkeyCount - 1, encrypt ? 1 : -1);
    // The last round does not exchange the halves: the preoutput is R16 then L16.
    halves = {std::rotr(right, RoundRotation), std::rotr(left, RoundRotation)};
    wiring::finalPermutation(halves);
    storeBigEndian64((std::uint64_t{halves.left} << 32) | halves.right, block);
}

}  // namespace morvane
