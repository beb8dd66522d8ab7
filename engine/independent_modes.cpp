#include "engine/independent_modes.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "engine/block_batches.hpp"
#include "engine/scratch_wipe.hpp"

namespace morvane {
namespace {

constexpr int BlockBytes = 8;
constexpr int Staged = BlockBatches::MaxBatchBlocks;

using StagedBlocks = std::array<std::uint8_t, BlockBytes * Staged>;

// XOR does not care for byte order: blocks are combined as they lie in memory.
std::uint64_t loadAsIs(const std::uint8_t* bytes) {
    std::uint64_t value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

void storeAsIs(std::uint64_t value, std::uint8_t* bytes) {
    std::memcpy(bytes, &value, sizeof value);
}

}  // namespace

void ecbTransform(const CipherContext& context, bool encrypt, const std::uint8_t* source,
                  std::uint8_t* destination, int blocks) {
    BlockBatches batches(context, encrypt, blocks);
    batches.crypt(source, BlockBytes, destination, blocks);
}

void cbcDecrypt(CipherContext& context, const std::uint8_t* source, std::uint8_t* destination,
                int blocks) {
    BlockBatches batches(context, false, blocks);
    WipedScratch<StagedBlocks> plain;
    std::uint64_t previous = loadAsIs(context.chain.data());
    for (int done = 0; done < blocks; done += Staged) {
        const int count = std::min(Staged, blocks - done);
        const std::uint8_t* input = source + BlockBytes * done;
        std::uint8_t* output = destination + BlockBytes * done;
        batches.crypt(input, BlockBytes, plain.value.data(), count);
        // Each cipher block is read before the output over it is written.
        for (int index = 0; index < count; ++index) {
            const std::uint64_t cipher = loadAsIs(input + BlockBytes * index);
            storeAsIs(loadAsIs(plain.value.data() + BlockBytes * index) ^ previous,
                      output + BlockBytes * index);
            previous = cipher;
        }
    }
    storeAsIs(previous, context.chain.data());
}

void cfbDecrypt(CipherContext& context, const std::uint8_t* source, std::uint8_t* destination,
                int units, int unitBytes) {
    BlockBatches batches(context, true, units);
    WipedScratch<StagedBlocks> output;
    // The cipher stream of one batch behind the register it starts from: the register of unit
    // i is the eight bytes at i * unitBytes, which the kernels read in place, and the copy keeps
    // them when decrypting in place.
    WipedScratch<std::array<std::uint8_t, BlockBytes*(Staged + 1)>> stream;
    std::memcpy(stream.value.data(), context.chain.data(), BlockBytes);
    for (int done = 0; done < units; done += Staged) {
        const int count = std::min(Staged, units - done);
        const int bytes = count * unitBytes;
        std::memcpy(stream.value.data() + BlockBytes, source, bytes);
        batches.crypt(stream.value.data(), static_cast<std::size_t>(unitBytes), output.value.data(),
                      count);
        const std::uint8_t* cipher = stream.value.data() + BlockBytes;
        if (unitBytes == BlockBytes) {
            for (int index = 0; index < count; ++index) {
                storeAsIs(loadAsIs(cipher + BlockBytes * index) ^
                              loadAsIs(output.value.data() + BlockBytes * index),
                          destination + BlockBytes * index);
            }
            destination += bytes;
        } else {
            for (int index = 0; index < count; ++index) {
                const std::uint8_t* unitOutput = output.value.data() + BlockBytes * index;
                for (int offset = 0; offset < unitBytes; ++offset) {
                    destination[offset] = cipher[offset] ^ unitOutput[offset];
                }
                cipher += unitBytes;
                destination += unitBytes;
            }
        }
        source += bytes;
        // The next batch starts from the register after this one's last unit.
        std::memmove(stream.value.data(), stream.value.data() + bytes, BlockBytes);
    }
    std::memcpy(context.chain.data(), stream.value.data(), BlockBytes);
}

}  // namespace morvane
