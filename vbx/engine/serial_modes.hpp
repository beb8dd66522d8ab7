// The modes whose every block waits for the one before: CBC encryption, CFB-k encryption and
// OFB-k. One block at a time through the table round, the chain kept in the IP domain across
// the blocks of a call.
#pragma once

#include <cstdint>

#include "record/cipher_context.hpp"

namespace morvane {

// CBC encryption of `blocks` blocks; context.chain is the last cipher block afterwards.
void cbcEncrypt(CipherContext& context, const std::uint8_t* source, std::uint8_t* destination,
                int blocks);

// CFB-k encryption (cipherFeedback) or OFB-k over `units` units of `unitBytes` (1 to 8) bytes,
// the register starting from and ending in context.chain.
void feedbackEncrypt(CipherContext& context, bool cipherFeedback, const std::uint8_t* source,
                     std::uint8_t* destination, int units, int unitBytes);

}  // namespace morvane
