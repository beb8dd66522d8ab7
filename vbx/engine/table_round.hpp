// Sixteen DES rounds on halves held in expanded form (expanded_form.hpp), for one block or for
// several interleaved.
//
// The round state is the pair x(i-1), x(i) with x(i) = E(R(i)) ^ K(i+1): the word the next round
// reads. Round i+1 gives x(i+1) = x(i-1) ^ K(i) ^ K(i+2) ^ mix(x(i)), K(0) and K(17) being zero,
// so the key enters as one pair constant XORed onto x(i-1) while f(x(i)) is still being read:
// off the round's critical path.
#pragma once

#include <array>
#include <cstdint>

#include "engine/des_wiring.hpp"
#include "engine/expanded_form.hpp"
#include "record/cipher_context.hpp"

namespace morvane {

// The subkeys of one direction as the table round uses them, derived from the schedule. Plain
// data, held where key material is (the slot's kept forms, key_forms.hpp), which wipes it.
struct RoundKeys {
    void derive(const CipherContext& context, bool encrypt);

    std::array<std::uint64_t, SubkeyCount> pairs{};  // K(i) ^ K(i+2) for round i+1, in order of use
    std::uint64_t first = 0;                         // K1 in order of use
    std::uint64_t last = 0;                          // K16 in order of use
};

// x(-1) and x(0) as the rounds start, or x(15) and x(16) as they end.
struct RoundState {
    std::uint64_t previous;
    std::uint64_t current;
};

// IP(block) as two halves packed into one word, left above right; and back.
constexpr std::uint64_t initialPermutation(std::uint64_t block) {
    wiring::BlockHalves halves{static_cast<std::uint32_t>(block >> 32),
                               static_cast<std::uint32_t>(block)};
    wiring::initialPermutation(halves);
    return (std::uint64_t{halves.left} << 32) | halves.right;
}

constexpr std::uint64_t finalPermutation(std::uint64_t preoutput) {
    wiring::BlockHalves halves{static_cast<std::uint32_t>(preoutput >> 32),
                               static_cast<std::uint32_t>(preoutput)};
    wiring::finalPermutation(halves);
    return (std::uint64_t{halves.left} << 32) | halves.right;
}

// The state before round 1 from L0 R0 (IP of the input, left above right).
inline RoundState enterRounds(std::uint64_t permuted, const RoundKeys& keys) {
    return {expanded::expand(static_cast<std::uint32_t>(permuted >> 32)),
            expanded::expand(static_cast<std::uint32_t>(permuted)) ^ keys.first};
}

// The preoutput R16 L16 (left above right) from the state after round 16.
inline std::uint64_t leaveRounds(const RoundState& state, const RoundKeys& keys) {
    return (std::uint64_t{expanded::contract(state.current)} << 32) |
           expanded::contract(state.previous ^ keys.last);
}

// Rounds 1 to 16 over `Lanes` independent blocks at once; one block waits on its own state only,
// so the reads of the others fill the time.
template <int Lanes>
inline void runTableRounds(std::array<RoundState, Lanes>& states, const RoundKeys& keys) {
#pragma GCC unroll 16
    for (int round = 0; round < SubkeyCount; ++round) {
        const std::uint64_t pair = keys.pairs[round];
#pragma GCC unroll 4
        for (int lane = 0; lane < Lanes; ++lane) {
            const std::uint64_t next =
                expanded::mixInto(states[lane].previous ^ pair, states[lane].current);
            states[lane].previous = states[lane].current;
            states[lane].current = next;
        }
    }
}

// Rounds From + 1 to To of one block: a chain of blocks runs its other work between two ranges,
// after rounds it would otherwise hold up (see serial_modes.cpp). FieldExtract as for mixInto.
template <int From, int To, bool FieldExtract>
inline void runRoundRange(RoundState& state, const RoundKeys& keys) {
#pragma GCC unroll 16
    for (int round = From; round < To; ++round) {
        const std::uint64_t next =
            expanded::mixInto<FieldExtract>(state.previous ^ keys.pairs[round], state.current);
        state.previous = state.current;
        state.current = next;
    }
}

inline void runTableRounds(RoundState& state, const RoundKeys& keys) {
    std::array<RoundState, 1> single{state};
    runTableRounds<1>(single, keys);
    state = single[0];
}

// Encrypts or decrypts `count` native block values in place, four at a time.
void tableCryptBlocks(const RoundKeys& keys, std::uint64_t* blocks, int count);

}  // namespace morvane
