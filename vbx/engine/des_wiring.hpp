// The fixed permutations of DES wired as shifts, masks, rotations and swap-moves. Each one is
// proved equal to its FIPS 46 table at compile time (des_wiring_proofs.cpp); none of them reads
// a table while it runs.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <span>

namespace morvane::wiring {

// A block as two big-endian halves: bytes 0 to 3 and bytes 4 to 7.
struct BlockHalves {
    std::uint32_t left;
    std::uint32_t right;
};

// The 56-bit C/D register of the key schedule as one number: C (28 bits) above D (28 bits),
// exactly the seven register bytes read most significant first.
using KeyHalves = std::uint64_t;

// Swap-move (delta swap): exchanges the bits of `low` selected by `mask` with the bits of
// `high` that lie `shift` places above them.
constexpr void swapMove(std::uint32_t& high, std::uint32_t& low, int shift, std::uint32_t mask) {
    const std::uint32_t delta = ((high >> shift) ^ low) & mask;
    low ^= delta;
    high ^= delta << shift;
}

constexpr void swapMove(std::uint64_t& word, int shift, std::uint64_t mask) {
    const std::uint64_t delta = ((word >> shift) ^ word) & mask;
    word ^= delta ^ (delta << shift);
}

// IP and IP-1 as five swap-moves each: the construction of Richard Outerbridge's D3DES and
// Eric Young's libdes, which treat the block as an 8x8 bit matrix and transpose it in place.
constexpr void initialPermutation(BlockHalves& halves) {
    swapMove(halves.left, halves.right, 4, 0x0F0F0F0F);
    swapMove(halves.left, halves.right, 16, 0x0000FFFF);
    swapMove(halves.right, halves.left, 2, 0x33333333);
    swapMove(halves.right, halves.left, 8, 0x00FF00FF);
    swapMove(halves.left, halves.right, 1, 0x55555555);
}

// Each swap-move undoes itself, so IP-1 is IP's moves in reverse order.
constexpr void finalPermutation(BlockHalves& halves) {
    swapMove(halves.left, halves.right, 1, 0x55555555);
    swapMove(halves.right, halves.left, 8, 0x00FF00FF);
    swapMove(halves.right, halves.left, 2, 0x33333333);
    swapMove(halves.left, halves.right, 16, 0x0000FFFF);
    swapMove(halves.left, halves.right, 4, 0x0F0F0F0F);
}

// PC-1 reads the key column by column: C is bit 1, 2 and 3 of every key byte and the first half
// of bit 4, each column from the last key byte up; D is bit 7, 6 and 5 and the other half of
// bit 4. So read the key bytes in reverse order (one little-endian load), transpose the 8x8 bit
// matrix (three swap-moves) so that row i holds column i, and pack the rows; row 7, the parity
// bits, drops.
constexpr KeyHalves applyPc1(std::span<const std::uint8_t, 8> key) {
    std::uint64_t columns = std::uint64_t{key[0]} | (std::uint64_t{key[1]} << 8) |
                            (std::uint64_t{key[2]} << 16) | (std::uint64_t{key[3]} << 24) |
                            (std::uint64_t{key[4]} << 32) | (std::uint64_t{key[5]} << 40) |
                            (std::uint64_t{key[6]} << 48) | (std::uint64_t{key[7]} << 56);
    swapMove(columns, 7, 0x00AA00AA00AA00AA);
    swapMove(columns, 14, 0x0000CCCC0000CCCC);
    swapMove(columns, 28, 0x00000000F0F0F0F0);
    // Rows 0 to 3 (the top 28 bits with the high half of row 3) are C; D is rows 6, 5, 4 and
    // the low half of row 3.
    return ((columns >> 8) & 0x00FFFFFFF0000000) | ((columns << 12) & 0x000000000FF00000) |
           ((columns >> 4) & 0x00000000000FF000) | ((columns >> 20) & 0x0000000000000FF0) |
           ((columns >> 32) & 0x000000000000000F);
}

// True when multiplying any subset of `sourceMask` by `multiplier` forms no carry below bit 64:
// no two (source bit, multiplier bit) pairs land on the same bit, so the product is the OR of
// shifted copies and the multiply is a wired bit move.
constexpr bool isCarryFree(std::uint64_t sourceMask, std::uint64_t multiplier) {
    std::uint64_t landed = 0;
    for (int source = 0; source < 64; ++source) {
        for (int distance = 0; source + distance < 64; ++distance) {
            if (((sourceMask >> source) & 1) == 0 || ((multiplier >> distance) & 1) == 0) {
                continue;
            }
            const std::uint64_t bit = std::uint64_t{1} << (source + distance);
            if ((landed & bit) != 0) {
                return false;
            }
            landed |= bit;
        }
    }
    return true;
}

// The rounds hold L and R rotated left by this many bits. In that representation seven of the
// eight P spreads below fit in 32 bits without a carry, and S2's window is simply the top six
// bits.
inline constexpr int RoundRotation = 3;

// E for S-box `Box` (0 = S1): its six input bits, a rotation and a mask of the rotated right
// half. The window for S-box j+1 starts at bit 4j of R (bit 32 for S1), so the windows step by
// four bits.
template <int Box>
constexpr std::uint32_t expansionWindow(std::uint32_t rotatedRight) {
    constexpr int lowestBit = (30 - 4 * Box + 32) % 32;
    return std::rotr(rotatedRight, lowestBit) & 0x3F;
}

// P for the four output bits of an S-box: one multiply lays down non-overlapping copies of the
// value, so no carry can form, and the mask keeps from each copy the one bit that lands on its P
// position (in the rotated representation).
struct PSpread {
    std::uint32_t multiplier;
    std::uint32_t mask;
};
// S1 to S8; S2's entry covers its bits 1 to 3 only (see spreadThroughP).
inline constexpr std::array<PSpread, 8> PSpreads{{
    {0x00810810, 0x04041010},
    {0x00080021, 0x00400082},
    {0x20020110, 0x20080820},
    {0x01002044, 0x02008204},
    {0x01080201, 0x08200401},
    {0x10810010, 0x81010040},
    {0x10201001, 0x10802008},
    {0x08084040, 0x40104100},
}};
static_assert(
    [] {
        for (const PSpread& spread : PSpreads) {
            if (!isCarryFree(0x0F, spread.multiplier)) {
                return false;
            }
        }
        return true;
    }(),
    "a P spread multiply would carry");

template <int Box>
constexpr std::uint32_t spreadThroughP(std::uint32_t value) {
    if constexpr (Box == 1) {
        // S2's bit 0 travels 17 places, and a 17-place copy of bit 2 would land on the 19-place
        // copy of bit 0 that bit 3's move lays down. So bits 1 to 3 share a 32-bit multiply and
        // bit 0 moves by a shift of its own, which keeps S2 at one 32-bit multiply.
        return ((value * PSpreads[1].multiplier) & PSpreads[1].mask) | ((value << 17) & 0x00020000);
    } else {
        return (value * PSpreads[Box].multiplier) & PSpreads[Box].mask;
    }
}

}  // namespace morvane::wiring
