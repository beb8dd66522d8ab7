// The modes whose blocks are all known before any is transformed: ECB both ways, CBC decryption
// and CFB-k decryption (every register is made of cipher text). They run in batches.
#pragma once

#include <cstdint>

#include "record/cipher_context.hpp"

namespace morvane {

void ecbTransform(const CipherContext& context, bool encrypt, const std::uint8_t* source,
                  std::uint8_t* destination, int blocks);

// context.chain is the last cipher block read afterwards.
void cbcDecrypt(CipherContext& context, const std::uint8_t* source, std::uint8_t* destination,
                int blocks);

// CFB-k decryption over `units` units of `unitBytes` bytes; context.chain holds the register
// afterwards.
void cfbDecrypt(CipherContext& context, const std::uint8_t* source, std::uint8_t* destination,
                int units, int unitBytes);

}  // namespace morvane
