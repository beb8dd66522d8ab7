// Compile-time proofs that the key schedule gives the FIPS 46 subkeys. Every step of it is
// linear over single bits: PC-1's swap-moves and masks, the doubling multiply (its two copies
// do not overlap), the window cuts, and the table reads combined by XOR, once each table is
// shown linear. So checking each single-bit key covers every key.
#include <array>
#include <cstdint>

#include "engine/key_schedule.hpp"

namespace morvane::keyschedule {
namespace {

constexpr bool isLinear(const GroupTable& table) {
    for (std::uint32_t value = 0; value <= GroupMask; ++value) {
        std::uint32_t combined = 0;
        for (int bit = 0; bit < GroupBits; ++bit) {
            if (((value >> bit) & 1) != 0) {
                combined ^= table[std::size_t{1} << bit];
            }
        }
        if (table[value] != combined) {
            return false;
        }
    }
    return true;
}

constexpr bool tablesAreLinear() {
    for (int group = 0; group < GroupsPerHalf; ++group) {
        if (!isLinear(Pc2OfC[group]) || !isLinear(Pc2OfD[group])) {
            return false;
        }
    }
    return true;
}

// PC-2 takes no bit of D for S1 to S4 and none of C for S5 to S8, so no group lost a bit when
// its table kept only its own half of the subkey.
constexpr bool halvesFeedTheirOwnBoxes() {
    for (int bit = 0; bit < 2 * HalfBits; ++bit) {
        const std::uint64_t subkey = subkeyByTable(std::uint64_t{1} << bit);
        const std::uint64_t foreign = bit >= HalfBits ? subkey & 0xFFFFFFFF : subkey >> 32;
        if (foreign != 0) {
            return false;
        }
    }
    return true;
}

// The schedule as FIPS 46 describes it: PC-1 by its table, both halves turned one bit at a
// time, PC-2 by its table.
constexpr std::array<std::uint64_t, SubkeyCount> subkeysByTable(std::uint64_t key) {
    std::uint64_t cd = fips46::permuteByTable(key, 64, fips46::PermutedChoice1);
    std::array<std::uint64_t, SubkeyCount> subkeys{};
    for (int round = 0; round < SubkeyCount; ++round) {
        for (int step = 0; step < KeyShiftTable[round]; ++step) {
            const std::uint64_t c = (cd >> HalfBits) & HalfMask, d = cd & HalfMask;
            cd = ((((c << 1) | (c >> (HalfBits - 1))) & HalfMask) << HalfBits) |
                 (((d << 1) | (d >> (HalfBits - 1))) & HalfMask);
        }
        subkeys[round] = subkeyByTable(cd);
    }
    return subkeys;
}

constexpr bool singleBitKeysMatchTables() {
    for (int bit = 0; bit < 64; ++bit) {
        const std::uint64_t key = std::uint64_t{1} << bit;
        std::array<std::uint8_t, 8> keyBytes{};
        for (int index = 0; index < 8; ++index) {
            keyBytes[index] = static_cast<std::uint8_t>(key >> (56 - 8 * index));
        }
        std::array<std::uint64_t, SubkeyCount> subkeys{};
        forEachSubkey(keyBytes, [&](int round, std::uint64_t subkey) { subkeys[round] = subkey; });
        if (subkeys != subkeysByTable(key)) {
            return false;
        }
    }
    return true;
}

static_assert(tablesAreLinear(), "a PC-2 group table is not linear");
static_assert(halvesFeedTheirOwnBoxes(), "PC-2 mixes C and D within an S-box's bits");
static_assert(singleBitKeysMatchTables(), "the key schedule differs from FIPS 46");

}  // namespace
}  // namespace morvane::keyschedule
