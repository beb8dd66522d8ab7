#include "engine/independent_modes.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "engine/block_batches.hpp"
#include "secret/secret.hpp"

namespace morvane {
namespace {

constexpr int Staged = BlockBatches::MaxBatchBlocks;

using StagedBlocks = std::array<std::uint8_t, BlockBytes * Staged>;

// Narrow CFB units are staged in secret buffers, zeroed and wiped on every call: the stream and
// the outputs, so they take half the largest batch at a time, whole ways of every kernel still.
constexpr int NarrowStaged = Staged / 2;
static_assert(NarrowStaged % bitslice::Avx512BatchBlocks == 0 &&
              NarrowStaged % bitslice::Avx2WayBlocks == 0 &&
              NarrowStaged % bitslice::PortableWayBlocks == 0);

// CBC decryption (cipherIsInput) and CFB-64 decryption: each block's cipher block before it (the
// chain's for the first) staged, copied before the batch's output may overwrite them, as the
// mix of CBC's batches and the input of CFB-64's, whose mix is the cipher text where it lies.
// Cipher text: nothing to wipe.
void chainedDecrypt(BlockBatches& batches, CipherContext& context, const std::uint8_t* source,
                    std::uint8_t* destination, int blocks, bool cipherIsInput) {
    StagedBlocks previous;
    for (int done = 0; done < blocks; done += Staged) {
        const int count = std::min(Staged, blocks - done);
        const std::uint8_t* cipher = source + BlockBytes * done;
        std::memcpy(previous.data(), context.chain.data(), BlockBytes);
        std::memcpy(previous.data() + BlockBytes, cipher,
                    static_cast<std::size_t>(BlockBytes) * (count - 1));
        std::memcpy(context.chain.data(), cipher + BlockBytes * (count - 1), BlockBytes);
        const std::uint8_t* input = cipherIsInput ? cipher : previous.data();
        const std::uint8_t* mix = cipherIsInput ? previous.data() : cipher;
        batches.crypt(input, BlockBytes, mix, destination + BlockBytes * done, count);
    }
}

// CFB-k decryption of units narrower than a block, NarrowStaged at a time (a CFB-8 way the
// kernel has a batch for writes straight to the destination).
void narrowCfbDecrypt(BlockBatches& batches, CipherContext& context, const std::uint8_t* source,
                      std::uint8_t* destination, int units, int unitBytes) {
    constexpr int Units = NarrowStaged;
    Secret<std::array<std::uint8_t, BlockBytes * Units>> staged;
    std::uint8_t* const outputs = staged.value.data();
    // The cipher stream of one batch behind the register it starts from: the register of unit
    // i is the eight bytes at i * unitBytes, which the kernels read in place, and the copy keeps
    // them when decrypting in place.
    Secret<std::array<std::uint8_t, BlockBytes*(Units + 1)>> stream;
    std::memcpy(stream.value.data(), context.chain.data(), BlockBytes);
    for (int done = 0; done < units; done += Units) {
        const int count = std::min(Units, units - done);
        const int bytes = count * unitBytes;
        std::memcpy(stream.value.data() + BlockBytes, source, bytes);
        const std::uint8_t* cipher = stream.value.data() + BlockBytes;
        if (unitBytes == 1 &&
            batches.cryptFirstBytes(stream.value.data(), cipher, destination, count)) {
            // A whole CFB-8 way: the kernel writes each unit's plain text itself.
            destination += bytes;
        } else {
            batches.crypt(stream.value.data(), static_cast<std::size_t>(unitBytes), nullptr,
                          outputs, count);
            // Each unit's plain text packed down over the cipher outputs, eight bytes at a time:
            // the write for unit i ends at most where unit i+1's output starts, and the eight
            // bytes of cipher text read past a unit are still in the stream copy.
            for (int index = 0; index < count; ++index) {
                std::uint64_t text;
                std::uint64_t unitOutput;
                std::memcpy(&text, cipher + unitBytes * index, sizeof text);
                std::memcpy(&unitOutput, outputs + BlockBytes * index, sizeof unitOutput);
                text ^= unitOutput;
                std::memcpy(outputs + unitBytes * index, &text, sizeof text);
            }
            std::memcpy(destination, outputs, static_cast<std::size_t>(bytes));
            destination += bytes;
        }
        source += bytes;
        // The next batch starts from the register after this one's last unit.
        std::memmove(stream.value.data(), stream.value.data() + bytes, BlockBytes);
    }
    std::memcpy(context.chain.data(), stream.value.data(), BlockBytes);
}

}  // namespace

void ecbTransform(const CipherContext& context, bool encrypt, const std::uint8_t* source,
                  std::uint8_t* destination, int blocks) {
    BlockBatches batches(context, encrypt, blocks);
    batches.crypt(source, BlockBytes, nullptr, destination, blocks);
}

void cbcDecrypt(CipherContext& context, const std::uint8_t* source, std::uint8_t* destination,
                int blocks) {
    BlockBatches batches(context, false, blocks);
    chainedDecrypt(batches, context, source, destination, blocks, true);
}

void cfbDecrypt(CipherContext& context, const std::uint8_t* source, std::uint8_t* destination,
                int units, int unitBytes) {
    BlockBatches batches(context, true, units);
    if (unitBytes == BlockBytes) {
        // Whole blocks: each unit's register is the cipher block before it.
        chainedDecrypt(batches, context, source, destination, units, false);
    } else {
        narrowCfbDecrypt(batches, context, source, destination, units, unitBytes);
    }
}

}  // namespace morvane
