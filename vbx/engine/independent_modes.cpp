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

// CFB-k decryption of units narrower than a block, `Units` at a time, through `outputs`, room
// for Units blocks (a CFB-8 way the kernel has a batch for writes straight to the destination).
template <int Units>
void cfbDecryptStaged(BlockBatches& batches, CipherContext& context, const std::uint8_t* source,
                      std::uint8_t* destination, int units, int unitBytes, std::uint8_t* outputs) {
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
    // The cipher block before each of a batch, copied before the batch's output may overwrite
    // them; the batch XORs them onto its results. Cipher text: nothing to wipe.
    StagedBlocks previous;
    for (int done = 0; done < blocks; done += Staged) {
        const int count = std::min(Staged, blocks - done);
        const std::uint8_t* input = source + BlockBytes * done;
        std::memcpy(previous.data(), context.chain.data(), BlockBytes);
        std::memcpy(previous.data() + BlockBytes, input,
                    static_cast<std::size_t>(BlockBytes) * (count - 1));
        std::memcpy(context.chain.data(), input + BlockBytes * (count - 1), BlockBytes);
        batches.crypt(input, BlockBytes, previous.data(), destination + BlockBytes * done, count);
    }
}

void cfbDecrypt(CipherContext& context, const std::uint8_t* source, std::uint8_t* destination,
                int units, int unitBytes) {
    BlockBatches batches(context, true, units);
    if (unitBytes == BlockBytes) {
        // Whole blocks: each register is the cipher block before its unit, staged as CBC's are
        // (cipher text, nothing to wipe), and the batch XORs each unit's own cipher block, read
        // where it lies, onto its output.
        StagedBlocks registers;
        for (int done = 0; done < units; done += Staged) {
            const int count = std::min(Staged, units - done);
            const std::uint8_t* cipher = source + BlockBytes * done;
            std::memcpy(registers.data(), context.chain.data(), BlockBytes);
            std::memcpy(registers.data() + BlockBytes, cipher,
                        static_cast<std::size_t>(BlockBytes) * (count - 1));
            std::memcpy(context.chain.data(), cipher + BlockBytes * (count - 1), BlockBytes);
            batches.crypt(registers.data(), BlockBytes, cipher, destination + BlockBytes * done,
                          count);
        }
        return;
    }
    Secret<std::array<std::uint8_t, BlockBytes * NarrowStaged>> outputs;
    cfbDecryptStaged<NarrowStaged>(batches, context, source, destination, units, unitBytes,
                                   outputs.value.data());
}

}  // namespace morvane
