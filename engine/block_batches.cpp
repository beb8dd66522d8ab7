/*
 * Sends each batch to the bitsliced kernel or the table round. The masks exist only if the
 * constructor set sliced_, so crypt and the destructor test it first.
 */
#include "engine/block_batches.hpp"

#include <algorithm>

#include "engine/scratch_wipe.hpp"
#include "engine/vector_unit.hpp"

namespace morvane {

BlockBatches::BlockBatches(const CipherContext& context, bool encrypt, int blocks)
    : keys_(context, encrypt), sliced_(blocks >= SlicedFrom && vectorUnitInUse()) {
    if (sliced_) {
        bitslice::expandKeyMasks(context, encrypt, masks_);
    }
}

BlockBatches::~BlockBatches() {
    if (sliced_) {
        wipeScratch(&masks_, sizeof masks_);
    }
}

void BlockBatches::crypt(std::uint64_t* blocks, int count) {
    // With 300 blocks, a full batch of 256 is sliced and the remaining 44 use the table.
    if (sliced_ && count >= SlicedFrom) {
        // The lanes past `count` compute on zeros and are not read.
        std::fill(blocks + count, blocks + BatchBlocks, 0);
        bitslice::cryptBatchAvx2(masks_, blocks);
        return;
    }
    tableCryptBlocks(keys_, blocks, count);
}

}  // namespace morvane
