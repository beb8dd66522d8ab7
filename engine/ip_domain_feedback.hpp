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

}  // namespace morvane
