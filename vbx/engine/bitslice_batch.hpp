// Bitsliced DES over batches of blocks: 128 blocks a batch in portable words of two 64-bit lanes
// (64 where the compiler has no such vectors), 256 with
// AVX2, 512 with AVX-512 (bitslice_kernel.hpp). Each kernel encrypts or decrypts one full batch
// of blocks as they lie in memory.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "record/cipher_context.hpp"

namespace morvane::bitslice {

constexpr int SubkeyBits = 48;
#if defined(__GNUC__) && (defined(__SSE2__) || defined(__ARM_NEON))
// The portable kernel's words are vectors of two 64-bit lanes (bitslice_portable.cpp).
#define MORVANE_BITSLICE_PAIRED_LANES 1
constexpr int PortableBatchBlocks = 128;
#else
#define MORVANE_BITSLICE_PAIRED_LANES 0
constexpr int PortableBatchBlocks = 64;
#endif
constexpr int Avx2BatchBlocks = 256;
constexpr int Avx512BatchBlocks = 512;
constexpr int MaxBatchBlocks = Avx512BatchBlocks;

// Every subkey bit as a word of 64 equal bits, K1 first (decryption reads them from K16 down),
// bits as FIPS 46 numbers them (bit 1 the first of S1's six).
using KeyMasks = std::array<std::array<std::uint64_t, SubkeyBits>, SubkeyCount>;

void expandKeyMasks(const CipherContext& context, KeyMasks& masks);

// Encrypts or decrypts one batch: block i is the 8 bytes at input + i * stride, its result,
// XORed with the 8 bytes at mix + 8 * i unless mix is null (CBC's previous cipher blocks,
// CFB-64's cipher text), goes to the 8 bytes at output + 8 * i. With a stride of 8 output may be
// input. The AVX2 and AVX-512 kernels run only on a processor that has them.
using BatchKernel = void (*)(const KeyMasks& masks, bool encrypt, const std::uint8_t* input,
                             std::size_t stride, const std::uint8_t* mix, std::uint8_t* output);
void cryptBatchPortable(const KeyMasks& masks, bool encrypt, const std::uint8_t* input,
                        std::size_t stride, const std::uint8_t* mix, std::uint8_t* output);
void cryptBatchAvx2(const KeyMasks& masks, bool encrypt, const std::uint8_t* input,
                    std::size_t stride, const std::uint8_t* mix, std::uint8_t* output);
void cryptBatchAvx512(const KeyMasks& masks, bool encrypt, const std::uint8_t* input,
                      std::size_t stride, const std::uint8_t* mix, std::uint8_t* output);

}  // namespace morvane::bitslice
