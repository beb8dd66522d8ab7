// Bitsliced DES over batches of blocks: 64 blocks a batch in portable 64-bit words, 256 with
// AVX2, 512 with AVX-512 (bitslice_kernel.hpp). Each kernel encrypts or decrypts one full batch
// of blocks as they lie in memory.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "record/cipher_context.hpp"

namespace morvane::bitslice {

constexpr int SubkeyBits = 48;
constexpr int PortableBatchBlocks = 64;
constexpr int Avx2BatchBlocks = 256;
constexpr int Avx512BatchBlocks = 512;
constexpr int MaxBatchBlocks = Avx512BatchBlocks;

// Every subkey bit as a word of 64 equal bits, K1 first (decryption reads them from K16 down),
// bits as FIPS 46 numbers them (bit 1 the first of S1's six).
using KeyMasks = std::array<std::array<std::uint64_t, SubkeyBits>, SubkeyCount>;

void expandKeyMasks(const CipherContext& context, KeyMasks& masks);

// The 64 rows a kernel works in, sized for the widest kernel's (64 bytes a row) and the first
// batchBlocks * 8 bytes used. A batch leaves its results there before the mix (plain text when
// decrypting), which the next batch overwrites: a caller runs all its batches in one set and
// wipes that once, after the last. (The AVX2 and portable kernels keep rows of
// their own, and wipe them.)
struct alignas(64) BatchRows {
    std::uint8_t bytes[64 * 64];
};

// Encrypts or decrypts one batch: block i is the 8 bytes at input + i * stride, its result,
// XORed with the 8 bytes at mix + 8 * i unless mix is null (CBC's previous cipher blocks,
// CFB-64's cipher text), goes to the 8 bytes at output + 8 * i. With a stride of 8 output may be
// input; rows is the kernel's scratch. The AVX2 and AVX-512 kernels run only on a processor that
// has them.
using BatchKernel = void (*)(const KeyMasks& masks, bool encrypt, const std::uint8_t* input,
                             std::size_t stride, const std::uint8_t* mix, std::uint8_t* output,
                             BatchRows& rows);
void cryptBatchPortable(const KeyMasks& masks, bool encrypt, const std::uint8_t* input,
                        std::size_t stride, const std::uint8_t* mix, std::uint8_t* output,
                        BatchRows& rows);
void cryptBatchAvx2(const KeyMasks& masks, bool encrypt, const std::uint8_t* input,
                    std::size_t stride, const std::uint8_t* mix, std::uint8_t* output,
                    BatchRows& rows);
void cryptBatchAvx512(const KeyMasks& masks, bool encrypt, const std::uint8_t* input,
                      std::size_t stride, const std::uint8_t* mix, std::uint8_t* output,
                      BatchRows& rows);

// CFB-8 decryption's batch, where a kernel has it: register i is the 8 bytes at input + i, its
// cipher output's first byte XORed with mix[i] goes to output[i]. Output may be mix.
using FirstBytesKernel = void (*)(const KeyMasks& masks, const std::uint8_t* input,
                                  const std::uint8_t* mix, std::uint8_t* output, BatchRows& rows);
void cryptFirstBytesAvx512(const KeyMasks& masks, const std::uint8_t* input,
                           const std::uint8_t* mix, std::uint8_t* output, BatchRows& rows);

}  // namespace morvane::bitslice
