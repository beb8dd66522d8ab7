// One direction of the cipher over independent blocks: the best bitsliced kernel the level in use
// allows (vector_unit.hpp) for whole batches and for a tail big enough to pay for its padding
// and transposition, the table round four blocks at a time otherwise. The kernels' key masks
// and the table round's keys come from the slot's kept forms (key_forms.hpp).
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/bitslice_batch.hpp"
#include "engine/table_round.hpp"
#include "record/cipher_context.hpp"

namespace morvane {

class BlockBatches {
  public:
    // A multiple of every kernel's batch: callers that stage blocks do so this many at a time.
    static constexpr int MaxBatchBlocks = bitslice::MaxBatchBlocks;
    // Below this many blocks a padded bitsliced batch is slower than the table round.
    static constexpr int SlicedFrom = 40;

    // `blocks` is how many blocks the call will pass in all, to leave the kernels and their
    // masks alone when no batch will use them.
    BlockBatches(const CipherContext& context, bool encrypt, int blocks);
    // Wipes the kernel's rows where it takes them.
    ~BlockBatches();
    BlockBatches(const BlockBatches&) = delete;
    BlockBatches& operator=(const BlockBatches&) = delete;

    // Transforms `count` blocks: block i is the 8 bytes at input + i * stride (the stride is 8,
    // or less for the overlapping registers of CFB-k); its result, XORed with the 8 bytes at
    // mix + 8 * i unless mix is null, goes to output + 8 * i. With a stride of 8 output may be
    // input; mix may not overlap output.
    void crypt(const std::uint8_t* input, std::size_t stride, const std::uint8_t* mix,
               std::uint8_t* output, int count);

    // CFB-8 decryption of `count` units where the kernel in use has a way for it
    // (bitslice::FirstBytesKernel) and count is one way: register i is the 8 bytes at input + i,
    // and output[i] the first byte of its cipher output XORed with mix[i] (output may be mix).
    // False, and nothing done, otherwise.
    bool cryptFirstBytes(const std::uint8_t* input, const std::uint8_t* mix, std::uint8_t* output,
                         int count);

  private:
    void tableCrypt(const std::uint8_t* input, std::size_t stride, const std::uint8_t* mix,
                    std::uint8_t* output, int count);

    const CipherContext& context_;
    bool encrypt_;
    bitslice::BatchKernel kernel_ = nullptr;
    bitslice::FirstBytesKernel firstBytes_ = nullptr;
    int wayBlocks_ = 0;  // the blocks of one way of the kernel
    int ways_ = 0;       // the ways of a whole batch
    const bitslice::KeyMasks* masks_ = nullptr;
    const RoundKeys* keys_ = nullptr;  // looked up when the table round first runs
    bool lendsRows_ = false;  // the kernel works in rows_ (the others keep rows of their own)
    // Every batch of the call in the same rows (where the kernel takes them), wiped once when
    // the call ends.
    bitslice::BatchRows rows_;
};

}  // namespace morvane
