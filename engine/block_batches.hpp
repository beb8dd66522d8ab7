// One direction of the cipher over batches of independent blocks: the bitsliced AVX2 kernel
// for a batch big enough to pay for its transposition, the table round four blocks at a time
// otherwise or when the kernel cannot or may not run. Holds the call's key material and wipes
// it at the end.
#pragma once

#include <cstdint>

#include "engine/bitslice_batch.hpp"
#include "engine/table_round.hpp"
#include "record/cipher_context.hpp"

namespace morvane {

class BlockBatches {
  public:
    static constexpr int BatchBlocks = bitslice::BatchBlocks;
    // Below this many blocks a padded bitsliced batch is slower than the table round.
    static constexpr int SlicedFrom = 64;

    // `blocks` is how many blocks the call will pass in all, to skip the sliced keys when no
    // batch will use them.
    BlockBatches(const CipherContext& context, bool encrypt, int blocks);
    ~BlockBatches();
    BlockBatches(const BlockBatches&) = delete;
    BlockBatches& operator=(const BlockBatches&) = delete;

    // Transforms `count` (at most BatchBlocks) native block values in place; the array has
    // room for BatchBlocks.
    void crypt(std::uint64_t* blocks, int count);

  private:
    RoundKeys keys_;
    bool sliced_;
    bitslice::KeyMasks masks_;
};

}  // namespace morvane
