/*
 * Widens each subkey bit into a 64-bit word of equal bits.
 */
#include "engine/bitslice_batch.hpp"

namespace morvane::bitslice {

constexpr int GroupBits = 6;

void expandKeyMasks(const CipherContext& context, KeyMasks& masks) {
    for (int round = 0; round < SubkeyCount; ++round) {
        const Block& subkey = context.schedule[round];
        for (int bit = 0; bit < SubkeyBits; ++bit) {
            // Bit 8 is bit 3 of subkey[1], as groups run high bit first.
            const unsigned value =
                (subkey[bit / GroupBits] >> (GroupBits - 1 - bit % GroupBits)) & 1u;
            // Unsigned wraparound turns 1 into all ones.
            masks[round][bit] = std::uint64_t{0} - value;  // no branch on the key bit
        }
    }
}

}  // namespace morvane::bitslice
