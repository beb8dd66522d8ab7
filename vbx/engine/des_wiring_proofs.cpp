// Compile-time proofs that every wired permutation is the FIPS 46 one. All of them are linear
// over single bits (moves, masks and carry-free multiplies), so checking each single-bit input
// covers every input; the P spreads are checked on all sixteen S-box values anyway.
#include <array>
#include <cstdint>
#include <utility>

#include "engine/des_wiring.hpp"
#include "engine/fips46_permutations.hpp"

namespace morvane::wiring {
namespace {

// The left half goes on top, so FIPS bit 1 is bit 63, the numbering permuteByTable expects for a
// 64-bit input.
constexpr std::uint64_t joined(BlockHalves halves) {
    return (std::uint64_t{halves.left} << 32) | halves.right;
}

constexpr BlockHalves split(std::uint64_t block) {
    return {static_cast<std::uint32_t>(block >> 32), static_cast<std::uint32_t>(block)};
}

// Example: bit 0 is FIPS bit 64, the 25th entry of the IP table, so the table gives 2^39; the
// swap-moves carry right = 1 to left = 0x80, which joins to the same number.
constexpr bool initialPermutationMatchesTable() {
    for (int bit = 0; bit < 64; ++bit) {
        BlockHalves halves = split(std::uint64_t{1} << bit);
        initialPermutation(halves);
        if (joined(halves) !=
            fips46::permuteByTable(std::uint64_t{1} << bit, 64, fips46::InitialPermutation)) {
            return false;
        }
    }
    return true;
}

constexpr bool finalPermutationMatchesTable() {
    for (int bit = 0; bit < 64; ++bit) {
        BlockHalves halves = split(std::uint64_t{1} << bit);
        finalPermutation(halves);
        if (joined(halves) !=
            fips46::permuteByTable(std::uint64_t{1} << bit, 64, fips46::FinalPermutation)) {
            return false;
        }
    }
    return true;
}

constexpr bool pc1MatchesTable() {
    for (int bit = 0; bit < 64; ++bit) {
        const std::uint64_t key = std::uint64_t{1} << bit;
        std::array<std::uint8_t, 8> keyBytes{};
        // Byte 0 takes the top eight bits, so keyBytes[0] holds FIPS bits 1 to 8. The parity
        // positions are tried too, and both sides must give zero for them.
        for (int index = 0; index < 8; ++index) {
            keyBytes[index] = static_cast<std::uint8_t>(key >> (56 - 8 * index));
        }
        if (applyPc1(keyBytes) != fips46::permuteByTable(key, 64, fips46::PermutedChoice1)) {
            return false;
        }
    }
    return true;
}

template <int Box>
constexpr bool windowMatchesExpansion() {
    for (int bit = 0; bit < 32; ++bit) {
        const std::uint32_t right = std::uint32_t{1} << bit;
        const std::uint64_t expanded = fips46::permuteByTable(right, 32, fips46::Expansion);
        // The window function expects R already rotated, while the table takes it plain. For S1
        // and bit 0, the rotated half is 8 and the window 0x20; the table copies FIPS bit 32 to
        // its first output, also 0x20 after the shift by 42.
        if (expansionWindow<Box>(std::rotl(right, RoundRotation)) !=
            ((expanded >> (42 - 6 * Box)) & 0x3F)) {
            return false;
        }
    }
    return true;
}

template <int Box>
constexpr bool spreadMatchesPermutation() {
    for (std::uint32_t value = 0; value < 16; ++value) {
        // S1's value fills the top nibble and S8's the lowest. For S1 and value 1, P yields 2,
        // which rotated left by three is 0x10, the bit the multiply and mask leave.
        const auto permuted = static_cast<std::uint32_t>(
            fips46::permuteByTable(value << (28 - 4 * Box), 32, fips46::Permutation));
        if (spreadThroughP<Box>(value) != std::rotl(permuted, RoundRotation)) {
            return false;
        }
    }
    return true;
}

// Box is a template argument, so the boxes come as a pack, not a loop.
template <int... Boxes>
constexpr bool everyBox(std::integer_sequence<int, Boxes...>) {
    return ((windowMatchesExpansion<Boxes>() && spreadMatchesPermutation<Boxes>()) && ...);
}

static_assert(initialPermutationMatchesTable(), "wired IP differs from FIPS 46");
static_assert(finalPermutationMatchesTable(), "wired IP-1 differs from FIPS 46");
static_assert(pc1MatchesTable(), "wired PC-1 differs from FIPS 46");
static_assert(everyBox(std::make_integer_sequence<int, 8>{}), "wired E or P differs from FIPS 46");

}  // namespace
}  // namespace morvane::wiring
