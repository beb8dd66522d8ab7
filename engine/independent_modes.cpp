#include "engine/independent_modes.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "engine/block_batches.hpp"
#include "engine/block_bytes.hpp"
#include "engine/scratch_wipe.hpp"

namespace morvane {
namespace {

constexpr int BlockBytes = 8;
constexpr int BatchBlocks = BlockBatches::BatchBlocks;

using Batch = std::array<std::uint64_t, BatchBlocks>;

}  // namespace

void ecbTransform(const CipherContext& context, bool encrypt, const std::uint8_t* source,
                  std::uint8_t* destination, int blocks) {
    BlockBatches batches(context, encrypt, blocks);
    WipedScratch<Batch> batch;
    for (int done = 0; done < blocks; done += BatchBlocks) {
        const int count = std::min(BatchBlocks, blocks - done);
        for (int index = 0; index < count; ++index) {
            batch.value[index] = loadBlock(source + BlockBytes * (done + index));
        }
        batches.crypt(batch.value.data(), count);
        for (int index = 0; index < count; ++index) {
            storeBlock(batch.value[index], destination + BlockBytes * (done + index));
        }
    }
}

void cbcDecrypt(CipherContext& context, const std::uint8_t* source, std::uint8_t* destination,
                int blocks) {
    BlockBatches batches(context, false, blocks);
    WipedScratch<Batch> batch;
    std::uint64_t previous = loadBlock(context.chain.data());
    for (int done = 0; done < blocks; done += BatchBlocks) {
        const int count = std::min(BatchBlocks, blocks - done);
        const std::uint8_t* input = source + BlockBytes * done;
        std::uint8_t* output = destination + BlockBytes * done;
        for (int index = 0; index < count; ++index) {
            batch.value[index] = loadBlock(input + BlockBytes * index);
        }
        batches.crypt(batch.value.data(), count);
        // Each cipher block is read again before the output over it is written.
        for (int index = 0; index < count; ++index) {
            const std::uint64_t cipher = loadBlock(input + BlockBytes * index);
            storeBlock(batch.value[index] ^ previous, output + BlockBytes * index);
            previous = cipher;
        }
    }
    storeBlock(previous, context.chain.data());
}

void cfbDecrypt(CipherContext& context, const std::uint8_t* source, std::uint8_t* destination,
                int units, int unitBytes) {
    BlockBatches batches(context, true, units);
    WipedScratch<Batch> batch;
    // The cipher stream of one batch behind the register it starts from: the register of unit
    // i is the eight bytes at i * unitBytes, and the copy keeps them when decrypting in place.
    WipedScratch<std::array<std::uint8_t, BlockBytes*(BatchBlocks + 1)>> stream;
    std::memcpy(stream.value.data(), context.chain.data(), BlockBytes);
    for (int done = 0; done < units; done += BatchBlocks) {
        const int count = std::min(BatchBlocks, units - done);
        const int bytes = count * unitBytes;
        std::memcpy(stream.value.data() + BlockBytes, source, bytes);
        for (int index = 0; index < count; ++index) {
            batch.value[index] = loadBlock(stream.value.data() + unitBytes * index);
        }
        batches.crypt(batch.value.data(), count);
        for (int index = 0; index < count; ++index) {
            std::uint8_t output[BlockBytes];
            storeBlock(batch.value[index], output);
            const std::uint8_t* cipher = stream.value.data() + BlockBytes + unitBytes * index;
            for (int offset = 0; offset < unitBytes; ++offset) {
                destination[offset] = cipher[offset] ^ output[offset];
            }
            destination += unitBytes;
        }
        source += bytes;
        // The next batch starts from the register after this one's last unit.
        std::memmove(stream.value.data(), stream.value.data() + bytes, BlockBytes);
    }
    std::memcpy(context.chain.data(), stream.value.data(), BlockBytes);
}

}  // namespace morvane
