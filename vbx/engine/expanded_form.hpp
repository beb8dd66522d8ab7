// The table round's representation of a half block: E(half) as eight bytes, byte j (S1's the top
// one) holding the six bits that meet S-box j+1, exactly the layout of a schedule subkey. So a
// subkey XORs straight onto it, each byte indexes its S-box, and since E is linear the round
// can keep both halves in this form: E(L ^ f) = E(L) ^ E(f).
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "engine/des_tables.hpp"
#include "engine/des_wiring.hpp"

namespace morvane::expanded {

// Spreads the four bytes of `value` to the even bytes of a 64-bit word (byte i to byte 2i).
constexpr std::uint64_t spreadBytes(std::uint32_t value) {
    std::uint64_t word = value;
    word = (word | (word << 16)) & 0x0000FFFF0000FFFF;
    return (word | (word << 8)) & 0x00FF00FF00FF00FF;
}

// E: the windows of S1, S3, S5 and S7 lie eight bits apart in R rotated right by three, those of
// S2, S4, S6 and S8 in R rotated left by one; one mask cuts each set out and the two sets
// interleave byte by byte.
constexpr std::uint64_t expand(std::uint32_t half) {
    constexpr std::uint32_t Windows = 0x3F3F3F3F;
    return (spreadBytes(std::rotr(half, 3) & Windows) << 8) |
           spreadBytes(std::rotl(half, 1) & Windows);
}

// E's inverse: the middle four bits of window j are nibble j of the half.
constexpr std::uint32_t contract(std::uint64_t word) {
    word = (word >> 1) & 0x0F0F0F0F0F0F0F0F;
    word = (word | (word >> 4)) & 0x00FF00FF00FF00FF;
    word = (word | (word >> 8)) & 0x0000FFFF0000FFFF;
    return static_cast<std::uint32_t>(word | (word >> 16));
}

using SpTable = std::array<std::uint64_t, 64>;

// Entry b of table j is E(P(Sj+1(b))): S-box, P and the next round's E in one read.
constexpr std::array<SpTable, 8> buildSpTables() {
    std::array<SpTable, 8> tables{};
    [&]<int... Boxes>(std::integer_sequence<int, Boxes...>) {
        (
            [&] {
                for (int input = 0; input < 64; ++input) {
                    const std::uint32_t permuted =
                        std::rotr(wiring::spreadThroughP<Boxes>(SBoxTable[Boxes][input]),
                                  wiring::RoundRotation);
                    tables[Boxes][input] = expand(permuted);
                }
            }(),
            ...);
    }
    (std::make_integer_sequence<int, 8>{});
    return tables;
}

inline constexpr std::array<SpTable, 8> SpTables = buildSpTables();

// Keeps the compiler from folding a tree of XORs back into one chain: the chain would wait on
// each read in turn.
inline std::uint64_t keepApart(std::uint64_t value) {
    asm("" : "+r"(value));
    return value;
}

// Bits start to start + 7 of `word`: a shift and a mask, or with FieldExtract one bextr (BMI1),
// which only a caller that has checked the processor for it asks for.
template <bool FieldExtract>
inline std::size_t byteAt(std::uint64_t word, unsigned start) {
#if defined(__x86_64__)
    if constexpr (FieldExtract) {
        std::uint64_t field;
        asm("bextr %2, %1, %0"
            : "=r"(field)
            : "r"(word), "r"(std::uint64_t{start | 8u << 8})
            : "cc");
        return field;
    }
#endif
    return static_cast<std::size_t>((word >> start) & 0xFF);
}

// One round: `carried` ^ f(R, K) in expanded form, from `word` = E(R) ^ K, as eight independent
// reads and a tree of XORs. Four indices take one step to cut out (the two low bytes, the top
// byte of the low half and of the word), and the other four two, or one with FieldExtract; the
// tree pairs the early reads with each other and with `carried`, and the late ones with each
// other, in the order the reads issue (about three a cycle). Every byte of `word` is below 64 (E's
// windows and the subkey bytes are six bits).
template <bool FieldExtract = false>
inline std::uint64_t mixInto(std::uint64_t carried, std::uint64_t word) {
    const auto& t = SpTables;
    const auto low = static_cast<std::uint32_t>(word);
    const auto high = static_cast<std::uint32_t>(word >> 32);
    const std::uint64_t early = keepApart(keepApart(carried ^ t[7][low & 0xFF]) ^
                                          keepApart(t[6][(low >> 8) & 0xFF] ^ t[4][low >> 24]));
    const std::uint64_t mixed = keepApart(t[0][high >> 24] ^ t[5][byteAt<FieldExtract>(word, 16)]);
    const std::uint64_t late =
        keepApart(t[3][byteAt<FieldExtract>(word, 32)] ^ t[2][byteAt<FieldExtract>(word, 40)]);
    return keepApart(keepApart(early ^ t[1][byteAt<FieldExtract>(word, 48)]) ^
                     keepApart(mixed ^ late));
}

}  // namespace morvane::expanded
