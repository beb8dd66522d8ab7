// Compile-time proofs that the expanded form is E as FIPS 46 tables it, that contracting undoes
// it, and that every entry of the combined tables is E(P(S(b))) walked through the tables.
#include <cstdint>

#include "engine/expanded_form.hpp"
#include "engine/fips46_permutations.hpp"

namespace morvane::expanded {
namespace {

// E by its table, cut into six-bit groups, one per byte, S1's the top one.
constexpr std::uint64_t expandByTable(std::uint32_t half) {
    const std::uint64_t bits48 = fips46::permuteByTable(half, 32, fips46::Expansion);
    std::uint64_t bytewise = 0;
    for (int box = 0; box < 8; ++box) {
        bytewise = (bytewise << 8) | ((bits48 >> (42 - 6 * box)) & 0x3F);
    }
    return bytewise;
}

constexpr bool expansionMatchesTable() {
    for (int bit = 0; bit < 32; ++bit) {
        const std::uint32_t single = std::uint32_t{1} << bit;
        if (expand(single) != expandByTable(single) || contract(expand(single)) != single) {
            return false;
        }
    }
    return true;
}

constexpr bool spTablesMatchTables() {
    for (int box = 0; box < 8; ++box) {
        for (int input = 0; input < 64; ++input) {
            const std::uint32_t substituted = std::uint32_t{SBoxTable[box][input]}
                                              << (28 - 4 * box);
            const auto permuted = static_cast<std::uint32_t>(
                fips46::permuteByTable(substituted, 32, fips46::Permutation));
            if (SpTables[box][input] != expandByTable(permuted)) {
                return false;
            }
        }
    }
    return true;
}

static_assert(expansionMatchesTable(), "expanded form differs from FIPS 46 E");
static_assert(spTablesMatchTables(), "a combined S-box table differs from E(P(S))");

}  // namespace
}  // namespace morvane::expanded
