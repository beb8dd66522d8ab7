// Bitsliced DES over batches of blocks (bitslice_kernel.hpp). A kernel's word holds 64 blocks in
// each of its 64-bit lanes, so one way of the kernel is 64 words: 128 blocks in portable words
// of two lanes (64 where the compiler has no such vectors), 256 with AVX2, 512 with AVX-512. A
// batch is up to a few ways run side by side, each round of every way before the next round of
// any, so that one way's wait for its previous round is filled with the others' work. Each
// kernel encrypts or decrypts whole ways of blocks as they lie in memory.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "record/cipher_context.hpp"

namespace morvane::bitslice {

constexpr int SubkeyBits = 48;
#if defined(__GNUC__) && (defined(__SSE2__) || defined(__ARM_NEON))
// The portable kernel's words are vectors of two 64-bit lanes (bitslice_portable.cpp).
#define MORVANE_BITSLICE_PAIRED_LANES 1
constexpr int PortableWayBlocks = 128;
#else
#define MORVANE_BITSLICE_PAIRED_LANES 0
constexpr int PortableWayBlocks = 64;
#endif
constexpr int PortableWays = 4;
constexpr int Avx2WayBlocks = 256;
constexpr int Avx2Ways = 4;
constexpr int Avx512WayBlocks = 512;
constexpr int Avx512Ways = 1;
constexpr int MaxWayBlocks = std::max({PortableWayBlocks, Avx2WayBlocks, Avx512WayBlocks});
constexpr int PortableBatchBlocks = PortableWays * PortableWayBlocks;
constexpr int Avx2BatchBlocks = Avx2Ways * Avx2WayBlocks;
constexpr int Avx512BatchBlocks = Avx512Ways * Avx512WayBlocks;
constexpr int MaxBatchBlocks = std::max({PortableBatchBlocks, Avx2BatchBlocks, Avx512BatchBlocks});
static_assert(MaxBatchBlocks % PortableBatchBlocks == 0 && MaxBatchBlocks % Avx2BatchBlocks == 0 &&
              MaxBatchBlocks % Avx512BatchBlocks == 0);

// Every subkey bit as a word of 64 equal bits, K1 first (decryption reads them from K16 down),
// bits as FIPS 46 numbers them (bit 1 the first of S1's six).
using KeyMasks = std::array<std::array<std::uint64_t, SubkeyBits>, SubkeyCount>;

void expandKeyMasks(const CipherContext& context, KeyMasks& masks);

// The 64 rows the AVX-512 kernel's one way works in, lent by its caller. A batch leaves its
// results there before the mix (plain text when decrypting), which the next batch overwrites: a
// caller runs all its batches in one set and wipes that once, after the last. (The AVX2 and
// portable kernels keep the rows of their ways on their own stack, and wipe them.)
struct alignas(64) BatchRows {
    std::uint8_t bytes[64 * 64];
};

// Encrypts or decrypts `ways` ways (1 up to the kernel's ways), the blocks of one way after
// another: block i is the 8 bytes at input + i * stride, its result, XORed with the 8 bytes at
// mix + 8 * i unless mix is null (CBC's previous cipher blocks, CFB-64's cipher text), goes to the
// 8 bytes at output + 8 * i. With a stride of 8 output may be input; rows is the scratch of the
// kernels that take it. The AVX2 and AVX-512 kernels run only on a processor that has them.
using BatchKernel = void (*)(const KeyMasks& masks, bool encrypt, const std::uint8_t* input,
                             std::size_t stride, const std::uint8_t* mix, std::uint8_t* output,
                             int ways, BatchRows& rows);
void cryptBatchPortable(const KeyMasks& masks, bool encrypt, const std::uint8_t* input,
                        std::size_t stride, const std::uint8_t* mix, std::uint8_t* output, int ways,
                        BatchRows& rows);
void cryptBatchAvx2(const KeyMasks& masks, bool encrypt, const std::uint8_t* input,
                    std::size_t stride, const std::uint8_t* mix, std::uint8_t* output, int ways,
                    BatchRows& rows);
void cryptBatchAvx512(const KeyMasks& masks, bool encrypt, const std::uint8_t* input,
                      std::size_t stride, const std::uint8_t* mix, std::uint8_t* output, int ways,
                      BatchRows& rows);

// CFB-8 decryption's way, where a kernel has it: register i is the 8 bytes at input + i, its
// cipher output's first byte XORed with mix[i] goes to output[i]. Output may be mix.
using FirstBytesKernel = void (*)(const KeyMasks& masks, const std::uint8_t* input,
                                  const std::uint8_t* mix, std::uint8_t* output, BatchRows& rows);
void cryptFirstBytesAvx512(const KeyMasks& masks, const std::uint8_t* input,
                           const std::uint8_t* mix, std::uint8_t* output, BatchRows& rows);

}  // namespace morvane::bitslice
