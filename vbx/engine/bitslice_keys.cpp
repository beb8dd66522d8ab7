#include "engine/bitslice_batch.hpp"

namespace morvane::bitslice {

constexpr int GroupBits = 6;

void expandKeyMasks(const CipherContext& context, KeyMasks& masks) {
    for (int round = 0; round < SubkeyCount; ++round) {
        // The 48 subkey bits in one word, bit 1 on top, so that each mask is one fixed shift.
        std::uint64_t bits = 0;
        for (const std::uint8_t group : context.schedule[round]) {
            bits = (bits << GroupBits) | group;
        }
#pragma GCC unroll 48
        for (int bit = 0; bit < SubkeyBits; ++bit) {
            // No branch on the key bit.
            masks[round][bit] = std::uint64_t{0} - ((bits >> (SubkeyBits - 1 - bit)) & 1u);
        }
    }
}

}  // namespace morvane::bitslice
