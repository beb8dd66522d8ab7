// The key schedule as the engine runs it: PC-1 by swap-moves, then sixteen subkeys with no
// rotation done and PC-2 as eight table reads each.
//
// C and D are each held twice over in one word, the 28 bits above a copy of themselves, so the
// half rotated left by s is simply the 28-bit window s places below the top of that word. Every
// rotation count before every subkey is known when the code is written out, so a subkey costs a
// fixed shift and mask per seven-bit group of the rotated C and D and one table read per group:
// entry v of a group's table is the subkey bits PC-2 takes from that group holding v.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <utility>

#include "engine/des_tables.hpp"
#include "engine/des_wiring.hpp"
#include "engine/fips46_permutations.hpp"
#include "record/cipher_context.hpp"

namespace morvane::keyschedule {

inline constexpr int HalfBits = 28;
inline constexpr int GroupBits = 7;
inline constexpr int GroupsPerHalf = HalfBits / GroupBits;
inline constexpr std::uint64_t HalfMask = (std::uint64_t{1} << HalfBits) - 1;
inline constexpr std::uint32_t GroupMask = (1u << GroupBits) - 1;

// PC-2 of the C/D register (C above D) walked through the FIPS 46 table, in the schedule's
// layout read as a big-endian number: byte j holds the six bits that meet S-box j+1 in its low
// six bits.
constexpr std::uint64_t subkeyByTable(std::uint64_t cd) {
    const std::uint64_t bits48 = fips46::permuteByTable(cd, 2 * HalfBits, fips46::PermutedChoice2);
    std::uint64_t bytewise = 0;
    for (int box = 0; box < 8; ++box) {
        bytewise = (bytewise << 8) | ((bits48 >> (42 - 6 * box)) & 0x3F);
    }
    return bytewise;
}

// PC-2 takes S1 to S4's bits from C and S5 to S8's from D, so C's tables give the top four bytes
// of a subkey and D's the bottom four. Group 0 is the top seven bits of a half.
using GroupTable = std::array<std::uint32_t, std::size_t{1} << GroupBits>;
using HalfTables = std::array<GroupTable, GroupsPerHalf>;

constexpr HalfTables buildHalfTables(bool isC) {
    HalfTables tables{};
    for (int group = 0; group < GroupsPerHalf; ++group) {
        const int lowest = HalfBits - GroupBits * (group + 1) + (isC ? HalfBits : 0);
        for (std::uint32_t value = 0; value <= GroupMask; ++value) {
            const std::uint64_t subkey = subkeyByTable(std::uint64_t{value} << lowest);
            tables[group][value] = static_cast<std::uint32_t>(isC ? subkey >> 32 : subkey);
        }
    }
    return tables;
}

inline constexpr HalfTables Pc2OfC = buildHalfTables(true);
inline constexpr HalfTables Pc2OfD = buildHalfTables(false);

// How far C and D have turned when subkey K(i+1) is taken: the running sum of the shifts.
inline constexpr std::array<int, SubkeyCount> TurnBefore = [] {
    std::array<int, SubkeyCount> turns{};
    int turned = 0;
    for (int round = 0; round < SubkeyCount; ++round) {
        turned += KeyShiftTable[round];
        turns[round] = turned;
    }
    return turns;
}();
static_assert(TurnBefore[SubkeyCount - 1] == HalfBits, "the halves turn once round in all");

// PC-2's share of one half turned left by `Turn`, from the half held twice over: the XOR of its
// groups' entries (each table is linear, so XOR and OR agree; XOR keeps the whole schedule
// linear, which is what lets its proof check single bits only).
template <int Turn>
constexpr std::uint32_t halfSubkey(std::uint64_t twice, const HalfTables& tables) {
    constexpr int window = HalfBits - Turn;
    auto read = [&](int group) {
        const int shift = window + HalfBits - GroupBits * (group + 1);
        return tables[group][static_cast<std::uint32_t>(twice >> shift) & GroupMask];
    };
    return (read(0) ^ read(1)) ^ (read(2) ^ read(3));
}

// Hands K1 to K16 of `key`, each as a big-endian number in the schedule's layout, to
// `sink(round, subkey)` in order.
template <typename Sink>
constexpr void forEachSubkey(std::span<const std::uint8_t, 8> key, Sink&& sink) {
    constexpr std::uint64_t Twice = (std::uint64_t{1} << HalfBits) | 1;
    const wiring::KeyHalves cd = wiring::applyPc1(key);
    const std::uint64_t c = (cd >> HalfBits) * Twice;
    const std::uint64_t d = (cd & HalfMask) * Twice;
    [&]<int... Rounds>(std::integer_sequence<int, Rounds...>) {
        (sink(Rounds, (std::uint64_t{halfSubkey<TurnBefore[Rounds]>(c, Pc2OfC)} << 32) |
                          halfSubkey<TurnBefore[Rounds]>(d, Pc2OfD)),
         ...);
    }
    (std::make_integer_sequence<int, SubkeyCount>{});
}

}  // namespace morvane::keyschedule
