// The reference: one 8-byte block through DES as FIPS 46 describes it, sixteen rounds of table
// lookups. The engine's modes run their own circuits; this is built only into the tests, which
// hold those circuits to it, never into morvane.vbx or libmorvane.
#pragma once

#include <cstdint>
#include <span>

#include "record/cipher_context.hpp"

namespace morvane {

// Encrypts or decrypts `block` in place with context.schedule. CFB and OFB always encrypt;
// otherwise context.encrypting chooses. Changes nothing in the context.
void cryptBlock(const CipherContext& context, std::span<std::uint8_t, 8> block);

}  // namespace morvane
