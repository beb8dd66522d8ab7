// The instance table, the settings and the engine side by side with the model over many random
// sequences of operations, including refused memory, compared after every step: each status,
// each instance's fields, the bytes every transform writes and the kernel's live blocks.
#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <optional>
#include <random>
#include <vector>

#include "engine/modes.hpp"
#include "instances/cipher_slots.hpp"
#include "instances/context_settings.hpp"
#include "morvane/mv_functions.h"
#include "standin/hooks/kernel_control.hpp"
#include "tests/control/cipher_model.hpp"

namespace morvane {
namespace {

using model::Block8;
using model::Bytes;

// Applies the same random operations to the real slot functions and to a model::InstanceTable and
// expects the same answers. The sequence's number seeds its generator, so a failing sequence can
// be repeated. A step picks a handle, runs one operation on both sides and then has compareTables
// go over the slots and the kernel's block count; the first step with a failure ends the test. The
// real slots outlive a sequence while the model's table is new for each, so both are emptied at a
// sequence's end.
constexpr int Sequences = 300;
constexpr int StepsPerSequence = 200;

// One seeded engine serves all choices, so the order of calls is part of the sequence: a draw
// added or taken away changes the values after it.
class Random {
  public:
    explicit Random(unsigned seed) : engine_(seed) {}
    int between(int low, int high) {
        // Both bounds can be drawn. The standard library chooses the method of the distribution,
        // so the same seed may give other values with another library.
        return std::uniform_int_distribution<int>(low, high)(engine_);
    }
    // chance(10) holds for the draws 1 to 10 out of 1 to 100.
    bool chance(int percent) { return between(1, 100) <= percent; }
    std::uint8_t byte() { return static_cast<std::uint8_t>(between(0, 255)); }
    Block8 block() {
        Block8 bytes;
        for (std::uint8_t& value : bytes) {
            value = byte();
        }
        return bytes;
    }
    Bytes bytes(std::size_t count) {
        Bytes result(count);
        for (std::uint8_t& value : result) {
            value = byte();
        }
        return result;
    }
    // Mostly handles that name slots, sometimes the edges and beyond.
    std::int16_t handle() {
        if (chance(90)) {
            return static_cast<std::int16_t>(between(0, model::Slots - 1));
        }
        constexpr std::int16_t Edges[] = {-1, 20, -32768, 32767, 21, -2};
        // The bound 5 is the last index of Edges and must follow when a value is added or removed.
        return Edges[between(0, 5)];
    }

  private:
    std::mt19937 engine_;
};

// Notes the kernel's live blocks before a test and expects the same number after it, so a block
// that releaseContext leaves behind fails the test.
class InstanceModelTest : public ::testing::Test {
  protected:
    void SetUp() override { blocksBefore_ = standin::liveGlobalBlocks(); }
    void TearDown() override {
        // Refusals still armed are cancelled before anything is freed. Then each slot is released,
        // as a test that stopped at a failure leaves instances behind.
        standin::failGlobalAllocation(0);
        standin::failGlobalLock(0);
        for (std::int16_t handle = 0; handle < SlotCount; ++handle) {
            releaseContext(handle);
        }
        EXPECT_EQ(standin::liveGlobalBlocks(), blocksBefore_);
    }

    // Every slot: taken in both or free in both, and the same fields; the kernel holds one
    // block per record and one per work buffer.
    void compareTables(const model::InstanceTable& table) {
        // Adds up what the kernel should hold on top of the blocks from before the test: three
        // instances, two of them with a work buffer, add 5.
        std::size_t blocks = blocksBefore_;
        for (std::int16_t handle = 0; handle < SlotCount; ++handle) {
            SCOPED_TRACE(::testing::Message() << "slot " << handle);
            const model::Instance* expected = table.find(handle);
            const CipherContext* actual = CipherSlots[handle];
            // An ASSERT, since the fields below cannot be read when just one side has the slot. It
            // leaves this function only; the test notices through HasFailure.
            ASSERT_EQ(actual != nullptr, expected != nullptr);
            if (expected == nullptr) {
                continue;
            }
            EXPECT_EQ(actual->slot, handle);
            EXPECT_EQ(actual->owner, static_cast<std::uint32_t>(expected->owner));
            EXPECT_EQ(actual->mode, expected->mode);
            EXPECT_EQ(actual->blockBits, expected->blockBits);
            EXPECT_EQ(actual->bufferSize, expected->bufferSize);
            // The model has no kernel handles, so just the presence of a buffer is compared.
            EXPECT_EQ(actual->bufferHandle != 0, expected->hasWorkBuffer);
            EXPECT_EQ(actual->keySet, expected->keySet ? 1 : 0);
            EXPECT_EQ(actual->ivSet, expected->ivSet ? 1 : 0);
            EXPECT_EQ(actual->key, expected->key);
            EXPECT_EQ(actual->iv, expected->iv);
            EXPECT_EQ(actual->chain, expected->chain);
            blocks += 1 + (expected->hasWorkBuffer ? 1 : 0);
        }
        EXPECT_EQ(standin::liveGlobalBlocks(), blocks);
    }

    std::size_t blocksBefore_ = 0;
};

// Mostly live instances, so that settings pile up on them; the rest anything.
std::int16_t pickHandle(Random& random, const model::InstanceTable& table) {
    // The live slots are taken from the model, so the choice of handles does not depend on the
    // code under test.
    std::vector<std::int16_t> live;
    for (std::int16_t slot = 0; slot < model::Slots; ++slot) {
        if (table.find(slot) != nullptr) {
            live.push_back(slot);
        }
    }
    if (!live.empty() && random.chance(80)) {
        return live[static_cast<std::size_t>(random.between(0, static_cast<int>(live.size()) - 1))];
    }
    return random.handle();
}

// The wide range from -5 to 300 can also hit 0 to 3, so the expected answer has to come from the
// model and not from the branch taken here.
std::int16_t pickMode(Random& random) {
    return random.chance(90) ? static_cast<std::int16_t>(random.between(0, 3))
                             : static_cast<std::int16_t>(random.between(-5, 300));
}

// Three in four are whole bytes, 8 to 64 bits. The others bring in zero, negative widths, widths
// such as 13 that are no whole bytes, and widths above 64.
std::int16_t pickWidth(Random& random) {
    if (random.chance(75)) {
        return static_cast<std::int16_t>(8 * random.between(1, 8));
    }
    return static_cast<std::int16_t>(random.between(-70, 140));
}

// The usual sizes include 0 and many that are no multiple of 8, such as 20; Unusual adds negative
// sizes and the largest a 16-bit integer holds.
std::int16_t pickBufferSize(Random& random) {
    if (random.chance(85)) {
        return static_cast<std::int16_t>(random.between(0, 72));
    }
    constexpr std::int16_t Unusual[] = {-1, -32768, 255, 1000, 4096, 32767};
    return Unusual[random.between(0, 5)];
}

TEST_F(InstanceModelTest, RandomSequencesAgreeWithTheModel) {
    int comparedSteps = 0;
    int injectedFailures = 0;
    for (int sequence = 0; sequence < Sequences; ++sequence) {
        SCOPED_TRACE(::testing::Message() << "sequence " << sequence);
        // Sequence 0 gets seed 17 and sequence 1 gets 7936; the last one's 2367798 is still far
        // from overflow.
        Random random(static_cast<unsigned>(sequence) * 7919u + 17u);
        model::InstanceTable table;
        for (int step = 0; step < StepsPerSequence; ++step) {
            SCOPED_TRACE(::testing::Message() << "step " << step);
            const std::int16_t handle = pickHandle(random, table);
            // The values 8, 9 and 10 all reach the default branch, so transforms are drawn three
            // times as often as any other operation.
            switch (random.between(0, 10)) {
                case 0: {
                    // Goes up to 1048576, so an owner cut to 16 bits would show in compareTables.
                    const int owner = random.between(0, 1 << 20);
                    const bool refuse = random.chance(10);
                    if (refuse) {
                        ++injectedFailures;
                        if (random.chance(50)) {
                            standin::failGlobalAllocation(1);
                        } else {
                            standin::failGlobalLock(1);
                        }
                    }
                    // A refused block and a refused lock must have the same outcome, so the model
                    // learns only that memory was refused.
                    const std::int16_t expected = table.allocate(owner, !refuse);
                    EXPECT_EQ(allocateContext(static_cast<std::uint32_t>(owner)), expected);
                    // A refusal may still be armed, for instance when no slot was free and no
                    // memory was asked for. Left armed, it would hit a later step that the model
                    // expects to succeed.
                    standin::failGlobalAllocation(0);
                    standin::failGlobalLock(0);
                    break;
                }
                case 1:
                    table.release(handle);
                    releaseContext(handle);
                    break;
                case 2: {
                    const std::int16_t mode = pickMode(random);
                    EXPECT_EQ(setMode(handle, mode), table.setMode(handle, mode));
                    break;
                }
                case 3: {
                    const std::int16_t bits = pickWidth(random);
                    EXPECT_EQ(setBlockSize(handle, bits), table.setBlockSize(handle, bits));
                    break;
                }
                case 4: {
                    const std::int16_t size = pickBufferSize(random);
                    // Negative sizes are tried without a refusal, so their answer has one cause
                    // only.
                    const bool refuse = size >= 0 && random.chance(10);
                    if (refuse) {
                        ++injectedFailures;
                        standin::failGlobalAllocation(1);
                    }
                    EXPECT_EQ(setBufferSize(handle, size),
                              table.setBufferSize(handle, size, !refuse));
                    standin::failGlobalAllocation(0);
                    break;
                }
                case 5: {
                    const Block8 iv = random.block();
                    const bool none = random.chance(5);
                    EXPECT_EQ(setInitVector(handle, none ? nullptr : iv.data()),
                              table.setInitVector(handle, none ? nullptr : &iv));
                    break;
                }
                case 6: {
                    Block8 key = random.block();
                    if (random.chance(50)) {
                        for (std::uint8_t& byte : key) {
                            // Gives the byte odd parity by flipping its lowest bit when the number
                            // of ones is even: 0x03 has two ones and becomes 0x02, while 0x07 has
                            // three and stays.
                            byte =
                                static_cast<std::uint8_t>(byte ^ ((std::popcount(byte) + 1) % 2));
                        }
                    }
                    const bool none = random.chance(5);
                    const std::int16_t parity =
                        random.chance(90) ? static_cast<std::int16_t>(random.between(0, 1))
                                          : static_cast<std::int16_t>(random.between(-3, 5));
                    EXPECT_EQ(loadKey(handle, none ? nullptr : key.data(), parity),
                              table.loadKey(handle, none ? nullptr : &key, parity));
                    break;
                }
                case 7:
                    EXPECT_EQ(MVRESET(handle), table.reset(handle));
                    break;
                default: {
                    // The engine over a live instance, in either direction, sometimes in place.
                    if (table.find(handle) == nullptr) {
                        // transformBuffer takes the record itself and not a handle, so without a
                        // live instance there is nothing to pass.
                        break;
                    }
                    const auto size = static_cast<std::size_t>(table.find(handle)->bufferSize);
                    const bool encrypting = random.chance(50);
                    const bool inPlace = random.chance(25);
                    const Bytes source = random.bytes(size);
                    // What the destination held before: the bytes after the last unit stay.
                    Bytes expected = inPlace ? source : random.bytes(size);
                    // Both start from the same bytes, so a byte that just one side writes shows up
                    // as a difference.
                    Bytes actual = expected;
                    table.transform(handle, encrypting, source, expected);
                    // transformBuffer has no parameter for the direction, so the record must hold
                    // it before the call.
                    CipherSlots[handle]->encrypting = encrypting ? 1 : 0;
                    // In place, the engine reads and writes the one buffer, while the model still
                    // reads from the separate source.
                    transformBuffer(*CipherSlots[handle], inPlace ? actual.data() : source.data(),
                                    actual.data());
                    EXPECT_EQ(actual, expected);
                    break;
                }
            }
            compareTables(table);
            ++comparedSteps;
            // The two sides have parted, so further steps would only report the same difference
            // again; TearDown releases what is left.
            if (::testing::Test::HasFailure()) {
                return;
            }
        }
        for (std::int16_t slot = 0; slot < SlotCount; ++slot) {
            table.release(slot);
            releaseContext(slot);
        }
    }
    std::printf(
        "instance model: %d sequences, %d steps compared, %d memory refusals (allocation or "
        "lock) injected\n",
        Sequences, comparedSteps, injectedFailures);
}

}  // namespace
}  // namespace morvane
