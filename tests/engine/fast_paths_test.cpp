// The engine's fast paths against the reference block cipher: the gate circuits on every input,
// the table round and the bitsliced batches block by block, and every mode and width through
// transformBuffer against FIPS 81 walked one block at a time through cryptBlock, on every path
// the machine has (the table round, the portable bitsliced batches, AVX2, AVX-512), over
// lengths around the batch edges, in place and apart, with the chain carried over calls, and the
// key forms the engine keeps between calls following every change of key.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/bitslice_batch.hpp"
#include "engine/block_batches.hpp"
#include "engine/block_bytes.hpp"
#include "engine/key_forms.hpp"
#include "engine/reference_block.hpp"
#include "engine/sbox_circuits.hpp"
#include "engine/table_round.hpp"
#include "engine/vector_unit.hpp"
#include "engine_test_support.hpp"
#include "secret/secret.hpp"

namespace morvane {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Input bit v of the S-box as a word whose bit n is that bit of input n: all 64 inputs at once.
std::uint64_t inputBits(int v) {
    std::uint64_t word = 0;
    for (int n = 0; n < 64; ++n) {
        word |= std::uint64_t((n >> (5 - v)) & 1) << n;
    }
    return word;
}

// A word whose three-input gate is computed from its immediate by definition, as vpternlogq
// does, rather than by the two-input formulas the header gives for plain words.
struct ByImmediate {
    std::uint64_t bits;
};

template <int Imm>
ByImmediate ternary(ByImmediate a, ByImmediate b, ByImmediate c) {
    std::uint64_t result = 0;
    for (int code = 0; code < 8; ++code) {
        if (((Imm >> code) & 1) != 0) {
            result |= ((code & 4) != 0 ? a.bits : ~a.bits) & ((code & 2) != 0 ? b.bits : ~b.bits) &
                      ((code & 1) != 0 ? c.bits : ~c.bits);
        }
    }
    return {result};
}

template <typename Word>
using Circuit = void (*)(Word, Word, Word, Word, Word, Word, Word&, Word&, Word&, Word&);

// Runs the circuit on all 64 inputs at once and compares it with SBoxTable.
template <typename Word>
void expectSBox(int box, Circuit<Word> circuit) {
    Word out[4];
    circuit(Word{inputBits(0)}, Word{inputBits(1)}, Word{inputBits(2)}, Word{inputBits(3)},
            Word{inputBits(4)}, Word{inputBits(5)}, out[0], out[1], out[2], out[3]);
    for (int n = 0; n < 64; ++n) {
        int value = 0;
        for (int bit = 0; bit < 4; ++bit) {
            std::uint64_t bits;
            if constexpr (std::is_same_v<Word, ByImmediate>) {
                bits = out[bit].bits;
            } else {
                bits = out[bit];
            }
            value = (value << 1) | static_cast<int>((bits >> n) & 1);
        }
        EXPECT_EQ(value, SBoxTable[box][n]) << "S" << box + 1 << " input " << n;
    }
}

// The two-input circuits, and the three-input ones both through their gates' two-input
// formulas and through the immediates themselves.
TEST(GateCircuits, EveryInputOfEverySBox) {
    using Word = std::uint64_t;
    const Circuit<Word> twoInput[8] = {
        circuits::sbox1<Word>, circuits::sbox2<Word>, circuits::sbox3<Word>, circuits::sbox4<Word>,
        circuits::sbox5<Word>, circuits::sbox6<Word>, circuits::sbox7<Word>, circuits::sbox8<Word>};
    const Circuit<Word> threeInput[8] = {
        circuits::ternarySbox1<Word>, circuits::ternarySbox2<Word>, circuits::ternarySbox3<Word>,
        circuits::ternarySbox4<Word>, circuits::ternarySbox5<Word>, circuits::ternarySbox6<Word>,
        circuits::ternarySbox7<Word>, circuits::ternarySbox8<Word>};
    using Lut = ByImmediate;
    const Circuit<Lut> byImmediate[8] = {circuits::ternarySbox1<Lut>, circuits::ternarySbox2<Lut>,
                                         circuits::ternarySbox3<Lut>, circuits::ternarySbox4<Lut>,
                                         circuits::ternarySbox5<Lut>, circuits::ternarySbox6<Lut>,
                                         circuits::ternarySbox7<Lut>, circuits::ternarySbox8<Lut>};
    for (int box = 0; box < 8; ++box) {
        SCOPED_TRACE("two-input");
        expectSBox(box, twoInput[box]);
    }
    for (int box = 0; box < 8; ++box) {
        SCOPED_TRACE("three-input in two-input operations");
        expectSBox(box, threeInput[box]);
    }
    for (int box = 0; box < 8; ++box) {
        SCOPED_TRACE("three-input by immediate");
        expectSBox(box, byImmediate[box]);
    }
}

class FastPaths : public ::testing::Test {
  protected:
    Block randomBlock() {
        Block block;
        for (std::uint8_t& byte : block) {
            byte = static_cast<std::uint8_t>(random_());
        }
        return block;
    }
    Bytes randomBytes(std::size_t count) {
        Bytes bytes(count);
        for (std::uint8_t& byte : bytes) {
            byte = static_cast<std::uint8_t>(random_());
        }
        return bytes;
    }
    CipherContext keyedContext(bool encrypting) {
        CipherContext context{};
        buildKeySchedule(context, randomBlock());
        context.encrypting = encrypting ? 1 : 0;
        return context;
    }

    std::mt19937_64 random_{2026};
};

// The batch layer block by block, for every count around the edges where it changes between
// the table round, a padded batch and whole batches of each kernel, with whole blocks and with
// the overlapping registers CFB-k reads.
TEST_F(FastPaths, BatchesEqualTheReferenceBlockByBlock) {
    testing::onEveryPath([&] {
        for (bool encrypting : {true, false}) {
            for (int count : {0, 1, 2, 3, 4, 5, 7, BlockBatches::SlicedFrom - 1,
                              BlockBatches::SlicedFrom, 100, 255, 256, 300, 511, 512, 1000}) {
                for (std::size_t stride : {8, 1, 5}) {
                    SCOPED_TRACE(std::to_string(count) + " blocks, stride " +
                                 std::to_string(stride) +
                                 (encrypting ? " encrypted" : " decrypted"));
                    const CipherContext context = keyedContext(encrypting);
                    const Bytes input = randomBytes(stride * static_cast<std::size_t>(count) + 8);
                    Bytes output(8 * static_cast<std::size_t>(count) + 8, 0xA5);
                    BlockBatches batches(context, encrypting, count);
                    batches.crypt(input.data(), stride, nullptr, output.data(), count);
                    for (int index = 0; index < count; ++index) {
                        Block expected;
                        std::copy_n(input.begin() + static_cast<std::ptrdiff_t>(stride * index), 8,
                                    expected.begin());
                        cryptBlock(context, expected);
                        ASSERT_TRUE(std::equal(expected.begin(), expected.end(),
                                               output.begin() + 8 * index))
                            << "block " << index;
                    }
                    EXPECT_TRUE(std::all_of(output.end() - 8, output.end(),
                                            [](std::uint8_t byte) { return byte == 0xA5; }));
                }
            }
        }
    });
}

// Each kernel the processor can run, on every number of ways up to a whole batch, in place,
// against the table round.
TEST_F(FastPaths, EveryKernelMatchesTheTableRound) {
    struct Kernel {
        VectorLevel level;
        bitslice::BatchKernel run;
        int wayBlocks;
        int ways;
    };
    const Kernel kernels[] = {
        {VectorLevel::PortableSliced, bitslice::cryptBatchPortable, bitslice::PortableWayBlocks,
         bitslice::PortableWays},
        {VectorLevel::Avx2, bitslice::cryptBatchAvx2, bitslice::Avx2WayBlocks, bitslice::Avx2Ways},
        {VectorLevel::Avx512, bitslice::cryptBatchAvx512, bitslice::Avx512WayBlocks,
         bitslice::Avx512Ways}};
    for (const Kernel& kernel : kernels) {
        if (kernel.level > vectorLevelPresent()) {
            continue;
        }
        for (int ways = 1; ways <= kernel.ways; ++ways) {
            for (bool encrypting : {true, false}) {
                SCOPED_TRACE(std::string(vectorLevelName(kernel.level)) + ", " +
                             std::to_string(ways) + " ways" +
                             (encrypting ? ", encrypted" : ", decrypted"));
                const int blocks = ways * kernel.wayBlocks;
                const CipherContext context = keyedContext(encrypting);
                Bytes sliced = randomBytes(8 * static_cast<std::size_t>(blocks) + 8);
                const Bytes after(sliced.end() - 8, sliced.end());
                std::vector<std::uint64_t> table(static_cast<std::size_t>(blocks));
                for (int index = 0; index < blocks; ++index) {
                    table[index] = loadBlock(sliced.data() + 8 * index);
                }
                bitslice::KeyMasks masks;
                bitslice::expandKeyMasks(context, masks);
                bitslice::BatchRows rows;
                kernel.run(masks, encrypting, sliced.data(), 8, nullptr, sliced.data(), ways, rows);
                Secret<RoundKeys> keys;
                keys.value.derive(context, encrypting);
                tableCryptBlocks(keys.value, table.data(), blocks);
                for (int index = 0; index < blocks; ++index) {
                    ASSERT_EQ(loadBlock(sliced.data() + 8 * index), table[index])
                        << "block " << index;
                }
                // Nothing past the ways asked for is written.
                EXPECT_TRUE(std::equal(after.begin(), after.end(), sliced.end() - 8));
            }
        }
    }
}

// A whole CFB-8 way through the kernels that turn back only each block's first byte, written
// over its own mix: every byte is the first byte of its register's result XOR the mix.
TEST_F(FastPaths, FirstBytesBatchesEqualTheReferenceBlockByBlock) {
    testing::onEveryPath([&] {
        const CipherContext context = keyedContext(true);
        BlockBatches batches(context, true, BlockBatches::MaxBatchBlocks);
        const int count = bitslice::Avx512WayBlocks;
        const Bytes registers = randomBytes(static_cast<std::size_t>(count) + 7);
        const Bytes mix = randomBytes(static_cast<std::size_t>(count));
        Bytes output = mix;
        if (!batches.cryptFirstBytes(registers.data(), output.data(), output.data(), count)) {
            EXPECT_NE(vectorLevelInUse(), VectorLevel::Avx512);
            return;
        }
        for (int index = 0; index < count; ++index) {
            Block expected;
            std::copy_n(registers.begin() + index, 8, expected.begin());
            cryptBlock(context, expected);
            ASSERT_EQ(output[index], expected[0] ^ mix[index]) << "unit " << index;
        }
    });
}

struct ModeCase {
    std::int16_t mode;
    std::int16_t blockBits;
};

// FIPS 81 the plain way, one cryptBlock per unit.
Bytes referenceModes(CipherContext context, const ModeCase& mode, bool encrypting,
                     const Bytes& input, Block& chain) {
    context.mode = mode.mode;
    context.encrypting = encrypting ? 1 : 0;
    const int unit = mode.mode == ModeCfb || mode.mode == ModeOfb ? mode.blockBits / 8 : 8;
    Bytes output(input.size());
    for (std::size_t offset = 0; offset + unit <= input.size(); offset += unit) {
        Block block;
        if (mode.mode == ModeEcb || mode.mode == ModeCbc) {
            std::copy_n(input.begin() + offset, 8, block.begin());
            const Block cipherIn = block;
            if (mode.mode == ModeCbc && encrypting) {
                for (int index = 0; index < 8; ++index) {
                    block[index] ^= chain[index];
                }
            }
            cryptBlock(context, block);
            if (mode.mode == ModeCbc) {
                if (encrypting) {
                    chain = block;
                } else {
                    for (int index = 0; index < 8; ++index) {
                        block[index] ^= chain[index];
                    }
                    chain = cipherIn;
                }
            }
            std::copy(block.begin(), block.end(), output.begin() + offset);
            continue;
        }
        block = chain;
        cryptBlock(context, block);
        Block next{};
        std::copy(chain.begin() + unit, chain.end(), next.begin());
        for (int index = 0; index < unit; ++index) {
            const std::uint8_t in = input[offset + index];
            const std::uint8_t out = in ^ block[index];
            output[offset + index] = out;
            const bool cipherText = mode.mode == ModeCfb;
            next[8 - unit + index] = cipherText ? (encrypting ? out : in) : block[index];
        }
        chain = next;
    }
    return output;
}

std::vector<ModeCase> everyModeAndWidth() {
    std::vector<ModeCase> cases{{ModeEcb, 64}, {ModeCbc, 64}};
    for (std::int16_t bits = 8; bits <= 64; bits += 8) {
        cases.push_back({ModeCfb, bits});
        cases.push_back({ModeOfb, bits});
    }
    return cases;
}

class EveryMode : public FastPaths, public ::testing::WithParamInterface<ModeCase> {
  protected:
    int unit() const {
        return GetParam().mode == ModeCfb || GetParam().mode == ModeOfb ? GetParam().blockBits / 8
                                                                        : 8;
    }
};

// Units per message: around the edges of the table round's groups of four, the first sliced
// batch, whole ways and whole batches; the rest a random tail. Each message goes as one call, and
// again as calls of random lengths, some cutting units apart, in place.
TEST_P(EveryMode, AgreesWithTheReferenceOnEveryPath) {
    const ModeCase mode = GetParam();
    testing::onEveryPath([&] {
        for (int units : {1,   2,   3,   4,   5,   63,  64,  65,  127,  128,
                          129, 255, 256, 257, 511, 512, 513, 700, 1024, 1100}) {
            for (bool encrypting : {true, false}) {
                SCOPED_TRACE(std::to_string(units) + " units " + (encrypting ? "enc" : "dec"));
                testing::SlotInstance whole(18), pieces(19);
                const Block key = randomBlock(), vector = randomBlock();
                for (testing::SlotInstance* instance : {&whole, &pieces}) {
                    instance->setKey(key);
                    instance->setMode(mode.mode, mode.blockBits);
                    instance->setVector(vector);
                }
                const Bytes input = randomBytes(units * unit() + unit() / 2);
                Block chain = vector;
                const Bytes expected =
                    referenceModes(whole.context, mode, encrypting, input, chain);
                const std::size_t covered = input.size() / unit() * unit();

                Bytes output(input.size(), 0xA5);
                whole.transform(encrypting, input, output);
                EXPECT_TRUE(
                    std::equal(expected.begin(), expected.begin() + covered, output.begin()));
                EXPECT_TRUE(std::all_of(output.begin() + covered, output.end(),
                                        [](std::uint8_t byte) { return byte == 0xA5; }));
                EXPECT_EQ(whole.context.chain, mode.mode == ModeEcb ? vector : chain);

                Bytes buffer = input;
                for (std::size_t done = 0;
                     buffer.size() - done >= static_cast<std::size_t>(unit());) {
                    const std::size_t take =
                        std::min(buffer.size() - done, static_cast<std::size_t>(random_() % 2100));
                    const std::span<std::uint8_t> part = std::span(buffer).subspan(done, take);
                    pieces.transform(encrypting, part, part);
                    // A call's tail stays as it was; the next call starts on a whole unit.
                    done += take / unit() * unit();
                }
                EXPECT_TRUE(
                    std::equal(expected.begin(), expected.begin() + covered, buffer.begin()));
                EXPECT_EQ(pieces.context.chain, whole.context.chain);
            }
        }
    });
}

// The kernels' masks and the table round's keys stay with the slot between transforms. They
// must be gone as soon as the key changes and be made again for the new key; records outside the
// slot table share one spare set, so two of them with different keys, run in turn, must each get
// their own key's answer.
TEST_F(FastPaths, KeptKeyFormsFollowEveryChangeOfKey) {
    const ModeCase modes[] = {{ModeEcb, 64}, {ModeCbc, 64}, {ModeCfb, 8}, {ModeCfb, 64}};
    testing::onEveryPath([&] {
        for (const ModeCase& mode : modes) {
            SCOPED_TRACE("mode " + std::to_string(mode.mode) + " width " +
                         std::to_string(mode.blockBits));
            const Bytes input = randomBytes(8 * 600 + 3);
            testing::SlotInstance instance(7);
            instance.setMode(mode.mode, mode.blockBits);
            for (int change = 0; change < 3; ++change) {
                instance.setKey(randomBlock());
                EXPECT_FALSE(keyFormsHeld(7)) << "the old key's forms outlived it";
                for (bool encrypting : {false, true}) {
                    const Block vector = randomBlock();
                    instance.setVector(vector);
                    Block chain = vector;
                    const Bytes expected =
                        referenceModes(instance.context, mode, encrypting, input, chain);
                    const Bytes output = instance.transform(encrypting, input);
                    EXPECT_TRUE(std::equal(output.begin(), output.end() - 3, expected.begin()));
                }
                EXPECT_TRUE(keyFormsHeld(7));
            }

            testing::SlotInstance outside(-1), farOutside(SlotCount + 5);
            outside.setMode(mode.mode, mode.blockBits);
            farOutside.setMode(mode.mode, mode.blockBits);
            outside.setKey(randomBlock());
            farOutside.setKey(randomBlock());
            for (int turn = 0; turn < 4; ++turn) {
                testing::SlotInstance& record = turn % 2 == 0 ? outside : farOutside;
                const Block vector = randomBlock();
                record.setVector(vector);
                Block chain = vector;
                const Bytes expected = referenceModes(record.context, mode, false, input, chain);
                const Bytes output = record.transform(false, input);
                EXPECT_TRUE(std::equal(output.begin(), output.end() - 3, expected.begin()))
                    << "turn " << turn;
            }
        }
    });
}

std::string caseName(const ::testing::TestParamInfo<ModeCase>& info) {
    static const char* const names[] = {"Ecb", "Cbc", "Cfb", "Ofb"};
    return names[info.param.mode] + std::to_string(info.param.blockBits);
}

INSTANTIATE_TEST_SUITE_P(EveryModeAndWidth, EveryMode, ::testing::ValuesIn(everyModeAndWidth()),
                         caseName);

}  // namespace
}  // namespace morvane
