// Bitsliced DES over a batch of 256 blocks with AVX2: bit j of every block in one 256-bit slice,
// the S-boxes as gate circuits (sbox_circuits.hpp), IP, E, P and IP-1 only a choice of which
// slice to read. No load or branch depends on a key or a block.
#pragma once

#include <array>
#include <cstdint>

#include "record/cipher_context.hpp"

namespace morvane::bitslice {

constexpr int BatchBlocks = 256;
constexpr int SubkeyBits = 48;

// Every subkey bit as a word of 64 equal bits, rounds in order of use, bits as FIPS 46 numbers
// them (bit 1 the first of S1's six).
using KeyMasks = std::array<std::array<std::uint64_t, SubkeyBits>, SubkeyCount>;

void expandKeyMasks(const CipherContext& context, bool encrypt, KeyMasks& masks);

// Encrypts or decrypts the 256 native block values in place. Only on a processor with AVX2.
void cryptBatchAvx2(const KeyMasks& masks, std::uint64_t* blocks);

}  // namespace morvane::bitslice
