// Compile-time proof that one gather each is IP and IP-1. Linear, so single bits cover every
// block.
#include <cstdint>

#include "engine/bit_gather.hpp"

namespace morvane::gather {
namespace {

constexpr bool gatherMatches(const BitGather& gather, std::uint64_t (*permutation)(std::uint64_t)) {
    if (!gather.valid) {
        return false;
    }
    for (int bit = 0; bit < 64; ++bit) {
        const std::uint64_t single = std::uint64_t{1} << bit;
        if (gatherByModel(gather, single) != permutation(single)) {
            return false;
        }
    }
    return true;
}

static_assert(gatherMatches(InitialGather, initialPermutation), "the gather differs from IP");
static_assert(gatherMatches(FinalGather, finalPermutation), "the gather differs from IP-1");
static_assert(InitialGather.shuffle == IdentityShuffle, "IP takes no byte shuffle");

}  // namespace
}  // namespace morvane::gather
