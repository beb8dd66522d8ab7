// Compile-time proof that the register shift in the IP domain is the plain one seen through IP.
// Both sides are linear in the register and the feedback bytes, so single bits cover all inputs.
#include <cstdint>

#include "engine/fips46_permutations.hpp"
#include "engine/ip_domain_feedback.hpp"

namespace morvane {
namespace {

constexpr std::uint64_t permute(std::uint64_t block) {
    return fips46::permuteByTable(block, 64, fips46::InitialPermutation);
}

// FIPS 81: the register moves left by k bytes and the k feedback bytes fill its end.
constexpr std::uint64_t shiftPlainly(std::uint64_t shiftRegister, std::uint64_t feedbackBlock,
                                     int unitBytes) {
    const std::uint64_t moved = unitBytes == 8 ? 0 : shiftRegister << (8 * unitBytes);
    return moved | (feedbackBlock >> (64 - 8 * unitBytes));
}

constexpr bool shiftMatchesForWidth(int unitBytes) {
    for (int bit = 0; bit < 64; ++bit) {
        const std::uint64_t single = std::uint64_t{1} << bit;
        if (shiftInPermuted(permute(single), 0, unitBytes) !=
            permute(shiftPlainly(single, 0, unitBytes))) {
            return false;
        }
        if (shiftInPermuted(0, permute(single), unitBytes) !=
            permute(shiftPlainly(0, single, unitBytes))) {
            return false;
        }
    }
    return true;
}

constexpr bool shiftMatchesForEveryWidth() {
    for (int unitBytes = 1; unitBytes <= 8; ++unitBytes) {
        if (!shiftMatchesForWidth(unitBytes)) {
            return false;
        }
    }
    return true;
}

static_assert(shiftMatchesForEveryWidth(), "register shift in the IP domain differs from FIPS 81");

constexpr bool leadingByteMatchesTable() {
    for (int value = 0; value < 256; ++value) {
        const auto byte = static_cast<std::uint8_t>(value);
        if (permuteLeadingByte(byte) != permute(std::uint64_t{byte} << 56)) {
            return false;
        }
    }
    return true;
}

static_assert(leadingByteMatchesTable(), "IP of a leading byte differs from FIPS 46");

// Every pattern of the eight bits it reads, and no other bit read.
constexpr bool finalLeadingByteMatchesTable() {
    for (int pattern = 0; pattern < 256; ++pattern) {
        std::uint64_t preoutput = 0;
        for (int byte = 0; byte < 8; ++byte) {
            preoutput |= std::uint64_t((pattern >> byte) & 1) << (8 * byte);
        }
        const auto expected = static_cast<std::uint8_t>(
            fips46::permuteByTable(preoutput, 64, fips46::FinalPermutation) >> 56);
        if (finalLeadingByte(preoutput) != expected ||
            finalLeadingByte(preoutput | ~(0x0101010101010101 * 1u)) != expected) {
            return false;
        }
    }
    return true;
}

static_assert(finalLeadingByteMatchesTable(), "IP-1's first byte differs from FIPS 46");

}  // namespace
}  // namespace morvane
