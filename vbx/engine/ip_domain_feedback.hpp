// The CFB and OFB register shift done on IP(register) instead of the register. IP puts input
// byte m at weight 2^m of every output byte, so moving the register left by k bytes is a right
// shift by k inside each byte of IP(register), and the k new bytes, which enter at the bottom
// of the register, land in the top k bits of each byte: the bits that sat at weights 2^0 to
// 2^(k-1) in IP of a block holding them in bytes 0 to k-1. Proved against IP and the plain
// shift in ip_domain_feedback_proofs.cpp.
#pragma once

#include <cstdint>

namespace morvane {

constexpr std::uint64_t EveryByte = 0x0101010101010101;

// IP((register << 8k) | feedback bytes), from IP(register) and IP(a block whose bytes 0 to k-1
// are the feedback bytes; its other bytes do not matter).
constexpr std::uint64_t shiftInPermuted(std::uint64_t permutedRegister,
                                        std::uint64_t permutedFeedback, int unitBytes) {
    const std::uint64_t kept = (0xFFu >> unitBytes) * EveryByte;
    const std::uint64_t entering = ((1u << unitBytes) - 1) * EveryByte;
    return ((permutedRegister >> unitBytes) & kept) |
           ((permutedFeedback & entering) << (8 - unitBytes));
}

// IP of one byte standing in byte 0 of a block: IP puts its bits, in the order of IP's rows
// (columns 2, 4, 6, 8, 1, 3, 5, 7), at the bottom of the eight output bytes. The even bits go to
// the upper four bytes and the odd ones to the lower four, each set with one multiply; its
// stray sums and carries fall on bits the mask drops (checked on all 256 values).
constexpr std::uint64_t permuteLeadingByte(std::uint8_t value) {
    constexpr std::uint64_t EvenSpread = (std::uint64_t{1} << 32) | (std::uint64_t{1} << 38) |
                                         (std::uint64_t{1} << 44) | (std::uint64_t{1} << 50);
    constexpr std::uint64_t OddSpread = 1 | (1u << 6) | (1u << 12) | (1u << 18);
    const std::uint64_t even = ((value & 0x55u) * EvenSpread) & 0x0101010100000000;
    const std::uint64_t odd = (((value >> 1) & 0x55u) * OddSpread) & 0x0000000001010101;
    return even | odd;
}

// Byte 0 of IP-1(preoutput): IP-1 reads it from the bottom bit of every preoutput byte, those
// of the upper four bytes giving its even bits and those of the lower four its odd ones. Each
// set is gathered by one multiply whose stray sums and carries fall on bits the mask drops
// (checked on all 256 patterns).
constexpr std::uint8_t finalLeadingByte(std::uint64_t preoutput) {
    constexpr std::uint64_t Gather = (1u << 20) | (1u << 14) | (1u << 8) | (1u << 2);
    const std::uint64_t odd = (((preoutput & 0x01010101u) * Gather) >> 19) & 0xAAu;
    const std::uint64_t even = ((((preoutput >> 32) & 0x01010101u) * Gather) >> 20) & 0x55u;
    return static_cast<std::uint8_t>(odd | even);
}

// IP of a block of which only the first `UnitBytes` bytes are set: byte m of the unit lands at
// weight 2^m of every output byte. Byte by byte for one or two bytes, the full IP beyond.
template <int UnitBytes>
constexpr std::uint64_t permuteLeadingBytes(std::uint64_t block,
                                            std::uint64_t (*fullPermutation)(std::uint64_t)) {
    if constexpr (UnitBytes <= 2) {
        std::uint64_t permuted = 0;
        for (int index = 0; index < UnitBytes; ++index) {
            permuted |= permuteLeadingByte(static_cast<std::uint8_t>(block >> (56 - 8 * index)))
                        << index;
        }
        return permuted;
    } else {
        return fullPermutation(block);
    }
}

// The first `UnitBytes` bytes of IP-1(preoutput), the rest zero: byte m comes from weight 2^m
// of every preoutput byte. Byte by byte for one or two bytes, the full IP-1 beyond.
template <int UnitBytes>
constexpr std::uint64_t finalLeadingBytes(std::uint64_t preoutput,
                                          std::uint64_t (*fullPermutation)(std::uint64_t)) {
    if constexpr (UnitBytes <= 2) {
        std::uint64_t output = 0;
        for (int index = 0; index < UnitBytes; ++index) {
            output |= std::uint64_t{finalLeadingByte(preoutput >> index)} << (56 - 8 * index);
        }
        return output;
    } else {
        return fullPermutation(preoutput);
    }
}

}  // namespace morvane
