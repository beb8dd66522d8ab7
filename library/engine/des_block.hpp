// The DES block cipher of FIPS 46: the key schedule and the transform of one 8-byte block.
#pragma once

#include <cstdint>
#include <span>

#include "record/cipher_context.hpp"

namespace morvane {

// Fills context.schedule with K1 to K16 of `key` (one byte per S-box, see CipherContext); the
// parity bits take no part. Touches nothing else in the context, and wipes the forms of the old
// key that its slot kept (key_forms.hpp).
void buildKeySchedule(CipherContext& context, std::span<const std::uint8_t, 8> key);

// Encrypts or decrypts `block` in place with context.schedule. CFB and OFB always encrypt;
// otherwise context.encrypting chooses. Changes nothing in the context.
void cryptBlock(const CipherContext& context, std::span<std::uint8_t, 8> block);

}  // namespace morvane
