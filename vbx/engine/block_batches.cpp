/*
 * Routes runs of 8-byte blocks to either a bitsliced kernel or the table round. The constructor
 * picks the kernel once from the vector level and the announced block count; a null kernel_
 * afterwards means table round only. crypt then works down a run in three stages: whole ways
 * through the kernel, a tail of at least SlicedFrom blocks through one zero-padded way, and
 * anything smaller through tableCrypt. The kernel calls share rows_, which the destructor wipes if
 * the kernel works in it.
 */
#include "engine/block_batches.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "engine/block_bytes.hpp"
#include "engine/key_forms.hpp"
#include "engine/vector_unit.hpp"
#include "secret/secret.hpp"

namespace morvane {
namespace {

constexpr int TableGroup = 4;

}  // namespace

BlockBatches::BlockBatches(const CipherContext& context, bool encrypt, int blocks)
    : context_(context), encrypt_(encrypt) {
    if (blocks < SlicedFrom) {
        return;
    }
    switch (vectorLevelInUse()) {
        case VectorLevel::Avx512:
            kernel_ = bitslice::cryptBatchAvx512;
            firstBytes_ = bitslice::cryptFirstBytesAvx512;
            lendsRows_ = true;
            wayBlocks_ = bitslice::Avx512WayBlocks;
            ways_ = bitslice::Avx512Ways;
            break;
        case VectorLevel::Avx2:
            kernel_ = bitslice::cryptBatchAvx2;
            wayBlocks_ = bitslice::Avx2WayBlocks;
            ways_ = bitslice::Avx2Ways;
            break;
        case VectorLevel::PortableSliced:
            kernel_ = bitslice::cryptBatchPortable;
            wayBlocks_ = bitslice::PortableWayBlocks;
            ways_ = bitslice::PortableWays;
            break;
        case VectorLevel::Portable:
            return;
    }
    // Reached only with a kernel chosen, so a non-null kernel_ implies a non-null masks_, which
    // crypt and cryptFirstBytes dereference unchecked.
    masks_ = &keyMasksOf(context);
}

BlockBatches::~BlockBatches() {
    // Such a kernel leaves its results before the mix in rows_; the others wipe their own rows
    // after each batch.
    if (lendsRows_) {
        wipeSecret(rows_.bytes, sizeof rows_.bytes);
    }
}

bool BlockBatches::cryptFirstBytes(const std::uint8_t* input, const std::uint8_t* mix,
                                   std::uint8_t* output, int count) {
    if (firstBytes_ == nullptr || count != wayBlocks_) {
        return false;
    }
    firstBytes_(*masks_, input, mix, output, rows_);
    return true;
}

void BlockBatches::crypt(const std::uint8_t* input, std::size_t stride, const std::uint8_t* mix,
                         std::uint8_t* output, int count) {
    if (kernel_ != nullptr) {
        // Whole batches, then the whole ways left as one batch of fewer ways, all in place.
        while (count >= wayBlocks_) {
            // With ways of 128 blocks, a count of 300 sends 256 through this loop and leaves 44,
            // enough for the padded way below; 290 would leave 34 for the table round.
            const int ways = std::min(ways_, count / wayBlocks_);
            const int blocks = ways * wayBlocks_;
            kernel_(*masks_, encrypt_, input, stride, mix, output, ways, rows_);
            input += stride * static_cast<std::size_t>(blocks);
            output += BlockBytes * blocks;
            if (mix != nullptr) {
                mix += BlockBytes * blocks;
            }
            count -= blocks;
        }
        if (count >= SlicedFrom) {
            // One way, padded: the lanes past `count` compute on zeros and are not read.
            Secret<std::array<std::uint8_t, BlockBytes * bitslice::MaxWayBlocks>> padded;
            for (int index = 0; index < count; ++index) {
                std::memcpy(padded.value.data() + BlockBytes * index, input + stride * index,
                            BlockBytes);
            }
            // The mix is withheld here because the kernel would read a whole way of it, past the
            // caller's `count` blocks; the loop below applies it to the real results only.
            kernel_(*masks_, encrypt_, padded.value.data(), BlockBytes, nullptr,
                    padded.value.data(), 1, rows_);
            for (int index = 0; index < count; ++index) {
                std::uint8_t* result = padded.value.data() + BlockBytes * index;
                for (int offset = 0; mix != nullptr && offset < BlockBytes; ++offset) {
                    result[offset] ^= mix[BlockBytes * index + offset];
                }
            }
            std::memcpy(output, padded.value.data(), static_cast<std::size_t>(BlockBytes) * count);
            return;
        }
    }
    tableCrypt(input, stride, mix, output, count);
}

void BlockBatches::tableCrypt(const std::uint8_t* input, std::size_t stride,
                              const std::uint8_t* mix, std::uint8_t* output, int count) {
    // A run that ends on a whole way arrives here with nothing left, and returns before any round
    // keys are looked up.
    if (count == 0) {
        return;
    }
    if (keys_ == nullptr) {
        keys_ = &roundKeysOf(context_, encrypt_);
    }
    Secret<std::array<std::uint64_t, TableGroup>> group;
    for (int done = 0; done < count; done += TableGroup) {
        // Ten blocks go as groups of 4, 4 and 2. Each group is loaded in full before its results
        // are stored, which is what lets output be input at a stride of 8.
        const int size = std::min(TableGroup, count - done);
        for (int index = 0; index < size; ++index) {
            group.value[index] = loadBlock(input + stride * (done + index));
        }
        tableCryptBlocks(*keys_, group.value.data(), size);
        for (int index = 0; index < size; ++index) {
            const int block = done + index;
            const std::uint64_t mixed = mix == nullptr ? 0 : loadBlock(mix + BlockBytes * block);
            storeBlock(group.value[index] ^ mixed, output + BlockBytes * block);
        }
    }
}

}  // namespace morvane
