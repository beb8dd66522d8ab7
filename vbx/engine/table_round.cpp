/*
 * Turns a context's schedule into round keys, then carries batches of block values through IP, the
 * rounds and IP-1. Direction is settled when the keys are derived, so one path serves both
 * encryption and decryption.
 */
#include "engine/table_round.hpp"

#include "engine/block_bytes.hpp"
#include "secret/secret.hpp"

namespace morvane {
namespace {

constexpr int Interleaved = 4;

template <int Lanes>
void cryptGroup(const RoundKeys& keys, std::uint64_t* blocks) {
    std::array<RoundState, Lanes> states;
    for (int lane = 0; lane < Lanes; ++lane) {
        states[lane] = enterRounds(initialPermutation(blocks[lane]), keys);
    }
    runTableRounds<Lanes>(states, keys);
    for (int lane = 0; lane < Lanes; ++lane) {
        blocks[lane] = finalPermutation(leaveRounds(states[lane], keys));
    }
}

}  // namespace

void RoundKeys::derive(const CipherContext& context, bool encrypt) {
    Secret<std::array<std::uint64_t, SubkeyCount + 2>> inOrder;  // K(0) to K(17), ends 0
    for (int round = 0; round < SubkeyCount; ++round) {
        // Decryption takes the schedule backwards: round 0 reads schedule[15].
        const int index = encrypt ? round : SubkeyCount - 1 - round;
        inOrder.value[round + 1] = loadBlock(context.schedule[index].data());
    }
    // With both ends zero, pairs[0] is K2 alone and pairs[15] is K15 alone.
    for (int round = 0; round < SubkeyCount; ++round) {
        pairs[round] = inOrder.value[round] ^ inOrder.value[round + 2];
    }
    first = inOrder.value[1];
    last = inOrder.value[SubkeyCount];
}

void tableCryptBlocks(const RoundKeys& keys, std::uint64_t* blocks, int count) {
    int done = 0;
    for (; done + Interleaved <= count; done += Interleaved) {
        cryptGroup<Interleaved>(keys, blocks + done);
    }
    // Ten blocks run as two groups of four, then two singly.
    for (; done < count; ++done) {
        cryptGroup<1>(keys, blocks + done);
    }
}

}  // namespace morvane
