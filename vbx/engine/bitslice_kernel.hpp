// The bitsliced DES kernel, written once for any word of 64-bit lanes: a way is 64 rows of
// Lanes::Count blocks each, turned by a bit-matrix transposition into 64 slices (bit j of every
// block in one word), run through the S-box gate circuits (sbox_circuits.hpp) and turned back.
// IP, E, P and IP-1 are only a choice of which slice to read, and so is the byte order of the
// blocks in memory: they are loaded as they lie, without a swap. No load or branch depends on a
// key or a block.
//
// Each kernel's file defines its Lanes word, then includes this inside its own target region
// (AVX2, AVX-512: bitslice_region_begin.hpp and bitslice_region_end.hpp; none for the portable
// 64-lane kernel), the headers below included before the region so that no code of theirs is
// built for the wider instruction set.
// Everything here has internal linkage: every file gets its own copy, built for its own
// instruction set. Lanes gives Count (64-bit lanes), load, gather (lanes `stride` bytes apart),
// store, broadcast, keyed (a row XOR the mask at a pointer, in every lane), shiftLeft and
// shiftRight of each lane, and ^; with TernaryCircuits a three-input ternary<Imm>, otherwise &,
// |, ~ and andNot; OwnRows, whether a batch keeps its ways' rows on its own stack (wiped after
// each batch) instead of the caller's BatchRows (one way alone). It may give chooseLow<Shift>(a,
// b) for the shifts it has a blend for: a in the low Shift bits of every 2 * Shift, b in the rest;
// swapMove<Shift>(high, low), a whole level of the transposition on two rows, where it has a
// quicker one than shifts; and transposeLanes (8 lanes) for the CFB-8 batch.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "engine/bitslice_batch.hpp"
#include "engine/fips46_permutations.hpp"
#include "engine/sbox_circuits.hpp"
#include "secret/secret.hpp"

// A kernel's file may define MORVANE_BITSLICE_UNROLL as an unrolling pragma for the loops of the
// transposition, where unrolled they measure faster (AVX-512: each row at a fixed place).
#ifndef MORVANE_BITSLICE_UNROLL
#define MORVANE_BITSLICE_UNROLL
#endif

namespace morvane::bitslice {
namespace {

constexpr int Slices = 64;
constexpr int HalfBits = 32;

// The bit of a block loaded as it lies in memory that holds FIPS bit `fipsBit` (1 = the top bit
// of the first byte). On a little-endian machine the first byte is the low one.
constexpr int memorySlice(int fipsBit) {
    const int bigEndianBit = Slices - fipsBit;
    return std::endian::native == std::endian::little ? bigEndianBit ^ 56 : bigEndianBit;
}

// After the transposition slice s holds bit s of every block's loaded value, so IP output bit
// k+1, which is input bit IP[k], is the slice of IP[k]. IP-1 writes the preoutput back through
// the same map.
constexpr std::array<int, Slices> PermutedSlice = [] {
    std::array<int, Slices> slices{};
    for (int bit = 0; bit < Slices; ++bit) {
        slices[bit] = memorySlice(fips46::InitialPermutation[bit]);
    }
    return slices;
}();

// The half-block bit each of the 48 S-box inputs reads.
constexpr std::array<int, 48> ExpansionSource = [] {
    std::array<int, 48> sources{};
    for (int bit = 0; bit < 48; ++bit) {
        sources[bit] = fips46::Expansion[bit] - 1;
    }
    return sources;
}();

// The bit of f that each of the 32 S-box output bits becomes.
constexpr std::array<int, HalfBits> PermutationTarget = [] {
    std::array<int, HalfBits> targets{};
    for (int bit = 0; bit < HalfBits; ++bit) {
        targets[fips46::Permutation[bit] - 1] = bit;
    }
    return targets;
}();

// The three-input circuits where Lanes has a three-input gate or runs them faster in two-input
// operations, the two-input ones otherwise.
template <int Box, typename Lanes>
inline void applySBox(Lanes in0, Lanes in1, Lanes in2, Lanes in3, Lanes in4, Lanes in5, Lanes& out0,
                      Lanes& out1, Lanes& out2, Lanes& out3) {
    using namespace circuits;
    if constexpr (Lanes::TernaryCircuits) {
        constexpr void (*Circuits[8])(Lanes, Lanes, Lanes, Lanes, Lanes, Lanes, Lanes&, Lanes&,
                                      Lanes&, Lanes&) = {
            ternarySbox1<Lanes>, ternarySbox2<Lanes>, ternarySbox3<Lanes>, ternarySbox4<Lanes>,
            ternarySbox5<Lanes>, ternarySbox6<Lanes>, ternarySbox7<Lanes>, ternarySbox8<Lanes>};
        Circuits[Box](in0, in1, in2, in3, in4, in5, out0, out1, out2, out3);
    } else {
        constexpr void (*Circuits[8])(Lanes, Lanes, Lanes, Lanes, Lanes, Lanes, Lanes&, Lanes&,
                                      Lanes&, Lanes&) = {sbox1<Lanes>, sbox2<Lanes>, sbox3<Lanes>,
                                                         sbox4<Lanes>, sbox5<Lanes>, sbox6<Lanes>,
                                                         sbox7<Lanes>, sbox8<Lanes>};
        Circuits[Box](in0, in1, in2, in3, in4, in5, out0, out1, out2, out3);
    }
}

// The slice of each half-block bit: Half 0 is L, 1 is R, both read where the transposition
// left them, so the rounds need no copy of the halves.
template <int Half>
constexpr int halfSlice(int bit) {
    return PermutedSlice[HalfBits * Half + bit];
}

// One S-box of f(source half) XORed into the target half.
template <int Box, int Target, typename Lanes>
inline void substitute(Lanes* rows, const std::uint64_t* masks) {
    constexpr int Source = 1 - Target;
    constexpr int In = 6 * Box;
    Lanes out0, out1, out2, out3;
    applySBox<Box>(Lanes::keyed(rows[halfSlice<Source>(ExpansionSource[In])], masks + In),
                   Lanes::keyed(rows[halfSlice<Source>(ExpansionSource[In + 1])], masks + In + 1),
                   Lanes::keyed(rows[halfSlice<Source>(ExpansionSource[In + 2])], masks + In + 2),
                   Lanes::keyed(rows[halfSlice<Source>(ExpansionSource[In + 3])], masks + In + 3),
                   Lanes::keyed(rows[halfSlice<Source>(ExpansionSource[In + 4])], masks + In + 4),
                   Lanes::keyed(rows[halfSlice<Source>(ExpansionSource[In + 5])], masks + In + 5),
                   out0, out1, out2, out3);
    constexpr int Out = 4 * Box;
    constexpr int Bit0 = halfSlice<Target>(PermutationTarget[Out]);
    constexpr int Bit1 = halfSlice<Target>(PermutationTarget[Out + 1]);
    constexpr int Bit2 = halfSlice<Target>(PermutationTarget[Out + 2]);
    constexpr int Bit3 = halfSlice<Target>(PermutationTarget[Out + 3]);
    rows[Bit0] = rows[Bit0] ^ out0;
    rows[Bit1] = rows[Bit1] ^ out1;
    rows[Bit2] = rows[Bit2] ^ out2;
    rows[Bit3] = rows[Bit3] ^ out3;
}

template <int Target, typename Lanes, int... Boxes>
inline void round(Lanes* rows, const std::uint64_t* masks, std::integer_sequence<int, Boxes...>) {
    (substitute<Boxes, Target>(rows, masks), ...);
}

// The swap-move mask for rows `Shift` apart: the low `Shift` bits of every 2 * Shift.
constexpr std::uint64_t swapMask(int shift) {
    std::uint64_t mask = 0;
    for (int bit = 0; bit < 64; ++bit) {
        if ((bit & shift) == 0) {
            mask |= std::uint64_t{1} << bit;
        }
    }
    return mask;
}

// Swap-move between rows `high` and `low` of every lane's 64x64 bit matrix, by the Lanes' own
// swapMove for the levels it has one for.
template <int Shift, typename Lanes>
inline void swapRows(Lanes& high, Lanes& low) {
    if constexpr (requires { Lanes::template swapMove<Shift>(high, low); }) {
        Lanes::template swapMove<Shift>(high, low);
    } else if constexpr (requires { Lanes::template chooseLow<Shift>(high, low); }) {
        // Each row as one choice between itself and the other shifted, by the word's own blend:
        // four operations instead of five.
        const Lanes fromLow = Lanes::template shiftLeft<Shift>(low);
        low = Lanes::template chooseLow<Shift>(Lanes::template shiftRight<Shift>(high), low);
        high = Lanes::template chooseLow<Shift>(high, fromLow);
    } else if constexpr (Lanes::TernaryCircuits) {
        // The same choices as three-input gates (c ? a : b).
        const Lanes mask = Lanes::broadcast(swapMask(Shift));
        const Lanes fromLow = Lanes::template shiftLeft<Shift>(low);
        low = ternary<0xE4>(Lanes::template shiftRight<Shift>(high), low, mask);
        high = ternary<0xE4>(high, fromLow, mask);
    } else {
        const Lanes mask = Lanes::broadcast(swapMask(Shift));
        const Lanes delta = (Lanes::template shiftRight<Shift>(high) ^ low) & mask;
        low = low ^ delta;
        high = high ^ Lanes::template shiftLeft<Shift>(delta);
    }
}

// Three levels of the transposition on eight rows in registers: rows 4, 2 and 1 places apart
// in the group are First, First / 2 and First / 4 apart in the matrix.
template <int First, typename Lanes>
inline void transposeEight(Lanes (&group)[8]) {
    for (int index : {0, 1, 2, 3}) {
        swapRows<First>(group[index], group[index + 4]);
    }
    for (int index : {0, 1, 4, 5}) {
        swapRows<First / 2>(group[index], group[index + 2]);
    }
    for (int index : {0, 2, 4, 6}) {
        swapRows<First / 4>(group[index], group[index + 1]);
    }
}

// The transposition of the 64x64 bit matrices held one per 64-bit lane (row r's bit c trades
// places with row c's bit r) is six levels, each swapping one bit of the row number with the
// same bit of the column number. The levels commute, so they go in two passes of three: the
// long ones over rows 8 apart, the short ones over rows side by side. Its own inverse.
//
// The long pass as the batch comes in: row r is the RowBlocks blocks at input + stride *
// RowBlocks * r, read straight from the caller's memory (gathered when the blocks overlap).
template <bool Gather, typename Lanes>
inline void transposeIn(Lanes* rows, const std::uint8_t* input, std::size_t stride) {
    constexpr std::size_t RowBlocks = Lanes::Count;
    for (int base = 0; base < 8; ++base) {
        Lanes group[8];
        MORVANE_BITSLICE_UNROLL
        for (int index = 0; index < 8; ++index) {
            const std::uint8_t* row = input + stride * RowBlocks * (base + 8 * index);
            // The stride test, always true where Gather is false, is kept: without it GCC builds
            // the portable kernel about 15% slower.
            group[index] = !Gather && stride == 8 ? Lanes::load(row) : Lanes::gather(row, stride);
        }
        transposeEight<32>(group);
        MORVANE_BITSLICE_UNROLL
        for (int index = 0; index < 8; ++index) {
            rows[base + 8 * index] = group[index];
        }
    }
}

// The row each row of the preoutput is read from: L16 and R16 trade places.
constexpr std::array<int, Slices> SwappedHalves = [] {
    std::array<int, Slices> rows{};
    for (int bit = 0; bit < HalfBits; ++bit) {
        rows[PermutedSlice[bit]] = PermutedSlice[HalfBits + bit];
        rows[PermutedSlice[HalfBits + bit]] = PermutedSlice[bit];
    }
    return rows;
}();

constexpr std::array<int, Slices> SameRows = [] {
    std::array<int, Slices> rows{};
    for (int row = 0; row < Slices; ++row) {
        rows[row] = row;
    }
    return rows;
}();

// The short pass over the matrix whose row r is rows[Source[r]], in place: the result's row r
// is left in rows[Source[r]] too.
template <const std::array<int, Slices>& Source, typename Lanes>
inline void transposeShort(Lanes* rows) {
    MORVANE_BITSLICE_UNROLL
    for (int base = 0; base < Slices; base += 8) {
        Lanes group[8];
        MORVANE_BITSLICE_UNROLL
        for (int index = 0; index < 8; ++index) {
            group[index] = rows[Source[base + index]];
        }
        transposeEight<4>(group);
        MORVANE_BITSLICE_UNROLL
        for (int index = 0; index < 8; ++index) {
            rows[Source[base + index]] = group[index];
        }
    }
}

// The long pass as the batch goes out, over the matrix whose row r is rows[Source[r]], each
// result XORed with its block of `mix` (unless null) on its way to output.
template <const std::array<int, Slices>& Source, typename Lanes>
inline void transposeOut(const Lanes* rows, const std::uint8_t* mix, std::uint8_t* output) {
    constexpr std::size_t RowBytes = 8 * Lanes::Count;
    MORVANE_BITSLICE_UNROLL
    for (int base = 0; base < 8; ++base) {
        Lanes group[8];
        MORVANE_BITSLICE_UNROLL
        for (int index = 0; index < 8; ++index) {
            group[index] = rows[Source[base + 8 * index]];
        }
        transposeEight<32>(group);
        MORVANE_BITSLICE_UNROLL
        for (int index = 0; index < 8; ++index) {
            const std::size_t offset = RowBytes * static_cast<std::size_t>(base + 8 * index);
            Lanes::store(mix == nullptr ? group[index] : group[index] ^ Lanes::load(mix + offset),
                         output + offset);
        }
    }
}

// CFB-8's outputs: of each block only the first byte is wanted, so only the eight slices that
// hold it are turned back. Their bit levels first leave register r with, in lane q, byte b the
// byte of block 64 * b + 8 * r + q; registers and lanes trade places (Lanes::transposeLanes),
// then registers and bytes, which leaves register b holding the 64 bytes from block 64 * b on in
// order. Each goes to output XORed with the same bytes of mix.
template <typename Lanes>
inline void firstBytesOut(const Lanes* rows, const std::uint8_t* mix, std::uint8_t* output) {
    static_assert(Lanes::Count == 8 && std::endian::native == std::endian::little);
    Lanes group[8];
    for (int bit = 0; bit < 8; ++bit) {
        group[bit] = rows[SwappedHalves[bit]];
    }
    transposeEight<4>(group);
    Lanes::transposeLanes(group);
    transposeEight<32>(group);
    for (int index = 0; index < 8; ++index) {
        const std::size_t offset = 64 * static_cast<std::size_t>(index);
        Lanes::store(group[index] ^ Lanes::load(mix + offset), output + offset);
    }
}

// Transposes a batch into the rows and runs the 16 rounds, leaving the preoutput there.
template <typename Lanes>
inline void cryptRows(const KeyMasks& masks, bool encrypt, const std::uint8_t* input,
                      std::size_t stride, Lanes* rows) {
    if (stride == 8) {
        transposeIn<false>(rows, input, stride);
    } else {
        transposeIn<true>(rows, input, stride);
    }
    transposeShort<SameRows>(rows);
    // Decryption takes the subkeys from K16 down.
    const int first = encrypt ? 0 : SubkeyCount - 1;
    const int step = encrypt ? 1 : -1;
    constexpr auto Boxes = std::make_integer_sequence<int, 8>{};
    for (int pair = 0; pair < SubkeyCount; pair += 2) {
        round<0>(rows, masks[first + step * pair].data(), Boxes);
        round<1>(rows, masks[first + step * (pair + 1)].data(), Boxes);
    }
}

// The caller's rows as the kernel's words. Row i holds blocks Lanes::Count * i onwards, one per
// lane; after the transposition row s holds bit s of 64 blocks in each lane.
template <typename Lanes>
inline Lanes* rowsIn(BatchRows& scratch) {
    static_assert(sizeof(Lanes) * Slices <= sizeof scratch && alignof(Lanes) <= alignof(BatchRows));
    return reinterpret_cast<Lanes*>(scratch.bytes);
}

// Encrypts or decrypts `ways` (at most Ways) ways of 64 * Lanes::Count blocks each, one way's
// blocks after another's: block i is the 8 bytes at input + i * stride (stride 8 for whole
// blocks; less for the overlapping registers of CFB-k), its result, XORed with the 8 bytes at
// mix + 8 * i unless mix is null, the 8 bytes at output + 8 * i. Output may be input when the
// stride is 8: every block is read before any is written. With Lanes::OwnRows the rows are the
// kernel's own, wiped after each batch; otherwise (one way) they are the caller's, left holding
// the results before the mix, for it to wipe after its last batch.
template <typename Lanes, int Ways>
inline void cryptBatch(const KeyMasks& masks, bool encrypt, const std::uint8_t* input,
                       std::size_t stride, const std::uint8_t* mix, std::uint8_t* output, int ways,
                       BatchRows& scratch) {
    if constexpr (!Lanes::OwnRows) {
        static_assert(Ways == 1);
        (void)ways;
        Lanes* const rows = rowsIn<Lanes>(scratch);
        cryptRows<Lanes>(masks, encrypt, input, stride, rows);
        // The preoutput is R16 L16: the halves trade places as the transposition reads them.
        transposeShort<SwappedHalves>(rows);
        transposeOut<SwappedHalves>(rows, mix, output);
    } else {
        (void)scratch;
        constexpr std::size_t WayBlocks = Slices * Lanes::Count;
        if constexpr (Ways == 1) {
            ways = 1;
        }
        // Row i of a way holds its blocks Lanes::Count * i onwards, one per lane; after the
        // transposition row s holds bit s of 64 blocks in each lane. Rows that no pointer from
        // outside reaches: the portable kernel ran about 20% faster in them than in the caller's.
        Lanes rows[Ways][Slices];
        for (int way = 0; way < ways; ++way) {
            transposeIn<false>(rows[way],
                               input + stride * WayBlocks * static_cast<std::size_t>(way), stride);
            transposeShort<SameRows>(rows[way]);
        }
        // Decryption takes the subkeys from K16 down. The ways take each round in turn: a round's
        // S-boxes read nearly every S-box of the round before, so one way alone would wait at every
        // round for its last S-boxes.
        const int first = encrypt ? 0 : SubkeyCount - 1;
        const int step = encrypt ? 1 : -1;
        constexpr auto Boxes = std::make_integer_sequence<int, 8>{};
        for (int pair = 0; pair < SubkeyCount; pair += 2) {
            for (int way = 0; way < ways; ++way) {
                round<0>(rows[way], masks[first + step * pair].data(), Boxes);
            }
            for (int way = 0; way < ways; ++way) {
                round<1>(rows[way], masks[first + step * (pair + 1)].data(), Boxes);
            }
        }
        for (int way = 0; way < ways; ++way) {
            const std::size_t offset = 8 * WayBlocks * static_cast<std::size_t>(way);
            // The preoutput is R16 L16: the halves trade places as the transposition reads them.
            transposeShort<SwappedHalves>(rows[way]);
            transposeOut<SwappedHalves>(rows[way], mix == nullptr ? nullptr : mix + offset,
                                        output + offset);
        }
        // The rows hold the results before the mix, plain text when decrypting: whole vector
        // stores wipe them, each kept by the barrier so that GCC makes no rep stos of them.
        for (int way = 0; way < ways; ++way) {
            for (Lanes& row : rows[way]) {
                row = Lanes::broadcast(0);
                asm volatile("" : : "r"(&row) : "memory");
            }
        }
    }
}

}  // namespace
}  // namespace morvane::bitslice
