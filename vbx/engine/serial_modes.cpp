#include "engine/serial_modes.hpp"

#include <cstring>

#include "engine/bit_gather.hpp"
#include "engine/block_bytes.hpp"
#include "engine/expanded_feedback.hpp"
#include "engine/ip_domain_feedback.hpp"
#include "engine/key_forms.hpp"
#include "engine/table_round.hpp"
#include "engine/vector_unit.hpp"

namespace morvane {
namespace {

// Every block's rounds wait on the block before, about eleven cycles a round (the eight reads of
// a round issue about three a cycle, so the last come two cycles after the first); the rest (taking
// in the next input, writing out the last output, bringing the register on) waits on nothing or on
// rounds long finished and fits in the cycles the rounds leave free. Written before a block's
// rounds, that work would be older than they are and take the execution ports first as the rounds
// start; so it comes after the first rounds of the next block: the output of block n is written
// during the rounds of block n + 1.
constexpr int SideWorkAfter = 8;

// The state a block ended in, rebuilt from its output's IP: IP(output) is R16 L16.
RoundState stateOfOutput(std::uint64_t permutedOutput, const RoundKeys& keys) {
    return {expanded::expand(static_cast<std::uint32_t>(permutedOutput)) ^ keys.last,
            expanded::expand(static_cast<std::uint32_t>(permutedOutput >> 32))};
}

// The next block's input is the last output XOR a value whose IP is `permutedXor`; since
// IP(output) is R16 L16, the next state follows from the last one with no permutation at all.
// The value's share of that state depends on the value alone, so it is worked out before the
// rounds it waits for and joins their end in two XORs.
RoundState shareOf(std::uint64_t permutedXor, std::uint64_t link) {
    return {expanded::expand(static_cast<std::uint32_t>(permutedXor >> 32)),
            expanded::expand(static_cast<std::uint32_t>(permutedXor)) ^ link};
}

RoundState chainOn(const RoundState& ended, const RoundState& share) {
    return {share.previous ^ ended.current, share.current ^ ended.previous};
}

// A unit of fewer than eight bytes as the top bytes of a block; the rest are zero. Assembled
// from byte reads: a wider read of a block just stored in pieces would wait for the stores.
template <int UnitBytes>
std::uint64_t loadUnit(const std::uint8_t* bytes) {
    std::uint64_t value = 0;
    for (int index = 0; index < UnitBytes; ++index) {
        value |= std::uint64_t{bytes[index]} << (56 - 8 * index);
    }
    return value;
}

template <int UnitBytes>
void storeUnit(std::uint64_t value, std::uint8_t* bytes) {
    std::uint8_t block[BlockBytes];
    storeBlock(value, block);
    std::memcpy(bytes, block, UnitBytes);
}

constexpr std::uint32_t high(std::uint64_t word) {
    return static_cast<std::uint32_t>(word >> 32);
}
constexpr std::uint32_t low(std::uint64_t word) {
    return static_cast<std::uint32_t>(word);
}

// How a chain's code is built: whether it cuts the indices out with bextr, and how it takes IP
// and IP-1 (by swap-moves, or one gather each).
struct Shifts {
    static constexpr bool FieldExtract = false;
    static constexpr bool Gathers = false;
    static std::uint64_t initial(std::uint64_t block) { return initialPermutation(block); }
    static std::uint64_t final(std::uint64_t preoutput) { return finalPermutation(preoutput); }
};

struct FieldExtracts : Shifts {
    static constexpr bool FieldExtract = true;
};

#if defined(__x86_64__)
struct FieldExtractsAndGathers {
    static constexpr bool FieldExtract = true;
    static constexpr bool Gathers = true;
    __attribute__((target("gfni,ssse3"))) static std::uint64_t initial(std::uint64_t block) {
        return gather::initialByGather(block);
    }
    __attribute__((target("gfni,ssse3"))) static std::uint64_t final(std::uint64_t preoutput) {
        return gather::finalByGather(preoutput);
    }
};
#endif

// IP of a unit standing in the top bytes of a block, and the leading bytes of IP-1: by bytes
// for one or two where a gather is not at hand (only the unit's bytes of the output are kept).
template <int UnitBytes, typename Code>
std::uint64_t leadingInput(std::uint64_t unit) {
    if constexpr (Code::Gathers) {
        return Code::initial(unit);
    } else {
        return permuteLeadingBytes<UnitBytes>(unit, Code::initial);
    }
}

template <int UnitBytes, typename Code>
std::uint64_t leadingOutput(std::uint64_t preoutput) {
    if constexpr (Code::Gathers) {
        return Code::final(preoutput);
    } else {
        return finalLeadingBytes<UnitBytes>(preoutput, Code::final);
    }
}

// CFB-k and OFB-k below 64 bits. The register is kept twice: in the IP domain, where taking
// in the feedback bytes is a shift and two masks, and in expanded form for the rounds; the
// next unit's expanded register comes from the last one's state by fixed bit moves, so the
// rounds of one unit follow those of the last with no contraction or expansion between them.
template <int UnitBytes, typename Code>
void narrowFeedback(CipherContext& context, bool cipherFeedback, const std::uint8_t* source,
                    std::uint8_t* destination, int units) {
    using expanded::expand;
    using expanded::moveEntering;
    if (units <= 0) {
        return;
    }
    const RoundKeys& keys = roundKeysOf(context, true);
    // The register in the IP domain: at the top of each pass that of the unit before the one
    // running, brought on by that unit's feedback once its rounds are long done.
    std::uint64_t permuted = Code::initial(loadBlock(context.chain.data()));
    RoundState state = enterRounds(permuted, keys);
    RoundState ended{};
    std::uint64_t input = 0;
    std::uint64_t permutedInput = 0;
    for (int unit = 0; unit < units; ++unit) {
        runRoundRange<0, SideWorkAfter, Code::FieldExtract>(state, keys);
        if (unit > 0) {
            // The unit before: its output out, its feedback into the register. IP(output) is
            // the preoutput, R16 L16; CFB feeds back input ^ output.
            const std::uint64_t preoutput = leaveRounds(ended, keys);
            storeUnit<UnitBytes>(input ^ leadingOutput<UnitBytes, Code>(preoutput),
                                 destination + (unit - 1) * UnitBytes);
            permuted = shiftInPermuted(permuted, preoutput ^ permutedInput, UnitBytes);
        }
        // What the next unit's register keeps of this one's, and this unit's input.
        const std::uint64_t kept = shiftInPermuted(permuted, 0, UnitBytes);
        const std::uint64_t nextHigh = expand(high(kept));
        const std::uint64_t nextLow = expand(low(kept)) ^ keys.first;
        input = loadUnit<UnitBytes>(source + unit * UnitBytes);
        permutedInput = cipherFeedback ? leadingInput<UnitBytes, Code>(input) : 0;
        const std::uint64_t inputHigh = expand(high(permutedInput));
        const std::uint64_t inputLow = expand(low(permutedInput)) ^ keys.last;
        runRoundRange<SideWorkAfter, SubkeyCount, Code::FieldExtract>(state, keys);
        ended = state;
        state = {nextHigh ^ moveEntering<UnitBytes>(ended.current ^ inputHigh),
                 nextLow ^ moveEntering<UnitBytes>(ended.previous ^ inputLow)};
    }
    const std::uint64_t preoutput = leaveRounds(ended, keys);
    storeUnit<UnitBytes>(input ^ leadingOutput<UnitBytes, Code>(preoutput),
                         destination + (units - 1) * UnitBytes);
    permuted = shiftInPermuted(permuted, preoutput ^ permutedInput, UnitBytes);
    storeBlock(Code::final(permuted), context.chain.data());
}

// CFB-64 and OFB-64: the next register is the whole output or cipher block, so the state runs
// on in expanded form from block to block.
template <typename Code>
void fullWidthFeedback(CipherContext& context, bool cipherFeedback, const std::uint8_t* source,
                       std::uint8_t* destination, int units) {
    if (units <= 0) {
        return;
    }
    const RoundKeys& keys = roundKeysOf(context, true);
    const std::uint64_t link = keys.last ^ keys.first;
    RoundState state = enterRounds(Code::initial(loadBlock(context.chain.data())), keys);
    RoundState ended{};
    std::uint64_t input = 0;
    for (int unit = 0; unit < units; ++unit) {
        runRoundRange<0, SideWorkAfter, Code::FieldExtract>(state, keys);
        if (unit > 0) {
            storeBlock(input ^ Code::final(leaveRounds(ended, keys)),
                       destination + (unit - 1) * BlockBytes);
        }
        // The input's share of the next register, ready by the time the rounds end.
        input = loadBlock(source + unit * BlockBytes);
        const RoundState share = shareOf(cipherFeedback ? Code::initial(input) : 0, link);
        runRoundRange<SideWorkAfter, SubkeyCount, Code::FieldExtract>(state, keys);
        ended = state;
        state = chainOn(ended, share);
    }
    const std::uint64_t output = Code::final(leaveRounds(ended, keys));
    storeBlock(input ^ output, destination + (units - 1) * BlockBytes);
    storeBlock(cipherFeedback ? input ^ output : output, context.chain.data());
}

template <typename Code>
void cbcChain(CipherContext& context, const std::uint8_t* source, std::uint8_t* destination,
              int blocks) {
    if (blocks <= 0) {
        return;
    }
    const RoundKeys& keys = roundKeysOf(context, true);
    const std::uint64_t link = keys.last ^ keys.first;
    RoundState state = stateOfOutput(Code::initial(loadBlock(context.chain.data())), keys);
    // Each block's input is taken in while the block before it runs: left until its own rounds,
    // its IP and E would wait behind theirs and hold them up.
    RoundState share = shareOf(Code::initial(loadBlock(source)), link);
    RoundState ended{};
    for (int block = 0; block < blocks; ++block) {
        state = chainOn(state, share);
        runRoundRange<0, SideWorkAfter, Code::FieldExtract>(state, keys);
        if (block > 0) {
            storeBlock(Code::final(leaveRounds(ended, keys)),
                       destination + (block - 1) * BlockBytes);
        }
        if (block + 1 < blocks) {
            share = shareOf(Code::initial(loadBlock(source + (block + 1) * BlockBytes)), link);
        }
        runRoundRange<SideWorkAfter, SubkeyCount, Code::FieldExtract>(state, keys);
        ended = state;
    }
    storeBlock(Code::final(leaveRounds(ended, keys)), destination + (blocks - 1) * BlockBytes);
    std::memcpy(context.chain.data(), destination + (blocks - 1) * BlockBytes, BlockBytes);
}

template <typename Code>
void feedbackChain(CipherContext& context, bool cipherFeedback, const std::uint8_t* source,
                   std::uint8_t* destination, int units, int unitBytes) {
    switch (unitBytes) {
        case 1:
            // CFB-8 and OFB-8 built apart where everything is inlined (the gathered chains), so
            // that OFB skips the input's share and neither selects at run time.
            if (cipherFeedback) {
                return narrowFeedback<1, Code>(context, true, source, destination, units);
            }
            return narrowFeedback<1, Code>(context, false, source, destination, units);
        case 2:
            return narrowFeedback<2, Code>(context, cipherFeedback, source, destination, units);
        case 3:
            return narrowFeedback<3, Code>(context, cipherFeedback, source, destination, units);
        case 4:
            return narrowFeedback<4, Code>(context, cipherFeedback, source, destination, units);
        case 5:
            return narrowFeedback<5, Code>(context, cipherFeedback, source, destination, units);
        case 6:
            return narrowFeedback<6, Code>(context, cipherFeedback, source, destination, units);
        case 7:
            return narrowFeedback<7, Code>(context, cipherFeedback, source, destination, units);
        default:
            return fullWidthFeedback<Code>(context, cipherFeedback, source, destination, units);
    }
}

#if defined(__x86_64__)
// The chains built for GFNI and SSSE3 as well, with everything they call inlined.
__attribute__((target("gfni,ssse3"), flatten)) void cbcChainGathered(CipherContext& context,
                                                                     const std::uint8_t* source,
                                                                     std::uint8_t* destination,
                                                                     int blocks) {
    cbcChain<FieldExtractsAndGathers>(context, source, destination, blocks);
}

__attribute__((target("gfni,ssse3"), flatten)) void feedbackChainGathered(
    CipherContext& context, bool cipherFeedback, const std::uint8_t* source,
    std::uint8_t* destination, int units, int unitBytes) {
    feedbackChain<FieldExtractsAndGathers>(context, cipherFeedback, source, destination, units,
                                           unitBytes);
}
#endif

}  // namespace

void cbcEncrypt(CipherContext& context, const std::uint8_t* source, std::uint8_t* destination,
                int blocks) {
#if defined(__x86_64__)
    if (gatherInUse()) {
        return cbcChainGathered(context, source, destination, blocks);
    }
#endif
    if (fieldExtractInUse()) {
        cbcChain<FieldExtracts>(context, source, destination, blocks);
    } else {
        cbcChain<Shifts>(context, source, destination, blocks);
    }
}

void feedbackEncrypt(CipherContext& context, bool cipherFeedback, const std::uint8_t* source,
                     std::uint8_t* destination, int units, int unitBytes) {
#if defined(__x86_64__)
    if (gatherInUse()) {
        return feedbackChainGathered(context, cipherFeedback, source, destination, units,
                                     unitBytes);
    }
#endif
    if (fieldExtractInUse()) {
        feedbackChain<FieldExtracts>(context, cipherFeedback, source, destination, units,
                                     unitBytes);
    } else {
        feedbackChain<Shifts>(context, cipherFeedback, source, destination, units, unitBytes);
    }
}

}  // namespace morvane
