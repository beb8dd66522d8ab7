// The slot table: lowest free slot first, a zero record owned by its control, nothing left
// behind on release or on a failed allocation, and no record reached through a free slot.
#include "instances/cipher_slots.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/key_forms.hpp"
#include "engine/modes.hpp"
#include "engine/vector_unit.hpp"
#include "instances/random_source.hpp"
#include "instances/work_buffer.hpp"
#include "standin/hooks/kernel_control.hpp"
#include "standin/kernel.hpp"
#include "tests/instances/slot_fixture.hpp"

namespace morvane {
namespace {

using CipherSlotsTest = test_support::SlotTableTest;

// Gives each index its own owner value, so that a record carrying another control's number is
// caught: index 0 gives 0x00C0FFEE and index 3 gives 0x00C0FFF1.
constexpr std::uint32_t ownerOf(int index) {
    return 0x00C0FFEEu + static_cast<std::uint32_t>(index);
}

// Gives an instance a work buffer of `bytes` bytes, as setting its buffer size would.
void giveWorkBuffer(CipherContext& context, std::int16_t bytes) {
    // The old handle is overwritten without being freed, so this is only for an instance that has
    // no buffer yet. ASSERT_NE returns from this helper alone; the calling test runs on after a
    // failure.
    context.bufferHandle = GlobalAlloc(GMEM_ZEROINIT, static_cast<DWORD>(bytes));
    ASSERT_NE(context.bufferHandle, 0);
    context.bufferSize = bytes;
}

// A true result means the handle is refused. The cases sit on both edges of 0 to 19 and at the
// extremes of the type; nothing is allocated here, so 0 and 19 pass on range alone.
TEST(CheckHandle, TestsTheSigned16BitRangeOnly) {
    struct Case {
        std::int16_t handle;
        bool outside;
    };
    for (const Case& check : {Case{-32768, true}, Case{-1, true}, Case{0, false}, Case{19, false},
                              Case{20, true}, Case{32767, true}}) {
        EXPECT_EQ(checkHandle(check.handle), check.outside) << "handle " << check.handle;
    }
}

TEST_F(CipherSlotsTest, NewInstanceIsZeroExceptItsBookkeeping) {
    const std::int16_t handle = allocateContext(ownerOf(0));
    ASSERT_EQ(handle, 0);
    const CipherContext* context = contextOf(handle);
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(CipherSlots[0], context);
    EXPECT_EQ(context->slot, 0);
    EXPECT_EQ(context->owner, ownerOf(0));
    EXPECT_NE(context->selfHandle, 0);
    EXPECT_EQ(standin::globalBlockSize(context->selfHandle), sizeof(CipherContext));
    // Locked once, so its address holds until release.
    EXPECT_EQ(standin::globalLockCount(context->selfHandle), 1);
    EXPECT_EQ(standin::liveGlobalBlocks(), liveBefore() + 1);
}

TEST_F(CipherSlotsTest, ReleasedSlotIsHandedOutAgainAllZero) {
    // Six instances fill slots 0 to 5. Once slot 3 is released, the next request must prefer that
    // gap to the untouched slot 6, and the one after it must skip the refilled gap and get 6.
    for (int index = 0; index < 6; ++index) {
        ASSERT_EQ(allocateContext(ownerOf(index)), index);
    }
    // Leave traces in instance 3 that a careless allocation might hand on.
    CipherContext& used = *contextOf(3);
    used.key.fill(0x5A);
    used.chain.fill(0xA5);
    used.mode = ModeCfb;
    used.blockBits = 8;
    used.keySet = 1;
    giveWorkBuffer(used, 32);

    releaseContext(3);
    EXPECT_EQ(CipherSlots[3], nullptr);
    ASSERT_EQ(allocateContext(ownerOf(30)), 3);

    const CipherContext& fresh = *contextOf(3);
    CipherContext expected;
    // Cleared with memset because the comparison below covers padding too, which plain
    // initialization need not set to zero.
    std::memset(&expected, 0, sizeof expected);
    expected.owner = ownerOf(30);
    expected.slot = 3;
    // The new block's handle cannot be known beforehand, so it is copied from the record under
    // test; owner and slot are held against known values.
    expected.selfHandle = fresh.selfHandle;
    // Every byte, padding included: the block is zero-filled, not just the named fields.
    EXPECT_EQ(std::memcmp(&fresh, &expected, sizeof expected), 0);
    EXPECT_EQ(allocateContext(ownerOf(31)), 6);
}

TEST_F(CipherSlotsTest, TwentyInstancesThenNoneAndNothingChanged) {
    for (int index = 0; index < SlotCount; ++index) {
        ASSERT_EQ(allocateContext(ownerOf(index)), index);
    }
    const auto tableBefore = CipherSlots;
    const RandomSource randomBefore = LibraryRandomSource;
    // An equal count of allocations says more than an equal count of live blocks: it also rules
    // out a record that was taken and then given back.
    const std::uint64_t allocationsBefore = standin::globalAllocationCount();

    EXPECT_EQ(allocateContext(ownerOf(99)), NoHandle);
    EXPECT_EQ(CipherSlots, tableBefore);
    EXPECT_TRUE(LibraryRandomSource == randomBefore) << "a refused allocation seeded the source";
    EXPECT_EQ(standin::globalAllocationCount(), allocationsBefore);
}

TEST_F(CipherSlotsTest, ReleaseFreesTheWorkBufferAndTheRecord) {
    const std::int16_t withBuffer = allocateContext(ownerOf(0));
    const std::int16_t withoutBuffer = allocateContext(ownerOf(1));
    giveWorkBuffer(*contextOf(withBuffer), 64);
    // Three blocks: two records and one work buffer. Releasing the first instance gives back two
    // of them, releasing the second the last.
    ASSERT_EQ(standin::liveGlobalBlocks(), liveBefore() + 3);

    releaseContext(withBuffer);
    EXPECT_EQ(standin::liveGlobalBlocks(), liveBefore() + 1);
    releaseContext(withoutBuffer);
    EXPECT_EQ(standin::liveGlobalBlocks(), liveBefore());
    EXPECT_EQ(CipherSlots[withBuffer], nullptr);
    EXPECT_EQ(CipherSlots[withoutBuffer], nullptr);
}

TEST_F(CipherSlotsTest, ReleaseLeavesNoKeyOrDataInFreedMemory) {
    const std::int16_t handle = allocateContext(ownerOf(0));
    CipherContext& context = *contextOf(handle);
    context.key.fill(0x3C);
    for (Block& subkey : context.schedule) {
        subkey.fill(0x2B);
    }
    giveWorkBuffer(context, 48);
    std::memset(GlobalLock(context.bufferHandle), 'p', 48);
    GlobalUnlock(context.bufferHandle);
    // The key forms a batched transform leaves with the slot.
    context.mode = ModeEcb;
    context.encrypting = 1;
    // transformBuffer takes its length from bufferSize, so the field is raised to 4096 for this
    // one call while the real work buffer stays at 48 bytes. It is put back afterwards so that the
    // record describes its own block again before the release.
    std::vector<std::uint8_t> text(4096, 'p');
    const std::int16_t bufferSize = context.bufferSize;
    context.bufferSize = static_cast<std::int16_t>(text.size());
    allowVectorUnit(VectorLevel::PortableSliced);
    transformBuffer(context, text.data(), text.data());
    allowVectorUnit(VectorLevel::Avx512);
    context.bufferSize = bufferSize;
    // Without key forms held at this point, finding none after the release would prove nothing.
    ASSERT_TRUE(keyFormsHeld(handle));

    std::vector<std::vector<std::uint8_t>> freedBlocks;
    // Each block is copied at the moment it is freed, since its bytes cannot be read later. The
    // copies also keep the order of the frees, which the size checks below rely on.
    standin::watchGlobalFree([&](HGLOBAL, std::span<const std::uint8_t> bytes) {
        freedBlocks.emplace_back(bytes.begin(), bytes.end());
    });
    releaseContext(handle);

    ASSERT_EQ(freedBlocks.size(), 2u);
    EXPECT_EQ(freedBlocks[0].size(), 48u) << "the work buffer goes first";
    EXPECT_EQ(freedBlocks[1].size(), sizeof(CipherContext));
    for (const auto& block : freedBlocks) {
        // As many zero bytes as the block has bytes means the whole block was wiped, in the
        // record's case the bookkeeping fields as well as key and schedule.
        EXPECT_EQ(std::count(block.begin(), block.end(), 0), static_cast<long>(block.size()));
    }
    EXPECT_FALSE(keyFormsHeld(handle)) << "the slot's key forms outlived the instance";
}

TEST_F(CipherSlotsTest, NoHandleIsIgnoredAndFreeSlotsReachNoRecord) {
    const std::int16_t handle = allocateContext(ownerOf(0));
    releaseContext(NoHandle);
    EXPECT_EQ(contextOf(NoHandle), nullptr);
    EXPECT_EQ(standin::liveGlobalBlocks(), liveBefore() + 1);

    EXPECT_EQ(liveContext(handle), contextOf(handle));
    // Handles 1 and 19 are in range but free; -1, 20 and -32768 lie outside the table. Both kinds
    // must give null.
    for (std::int16_t other : {std::int16_t{-1}, std::int16_t{1}, std::int16_t{19},
                               std::int16_t{20}, std::int16_t{-32768}}) {
        EXPECT_EQ(liveContext(other), nullptr) << "handle " << other;
        releaseContext(other);  // a free or impossible slot: nothing to release
    }
    releaseContext(handle);
    EXPECT_EQ(liveContext(handle), nullptr);
    releaseContext(handle);  // twice: the second finds the slot free
    EXPECT_EQ(standin::liveGlobalBlocks(), liveBefore());
}

TEST_F(CipherSlotsTest, FailedAllocationLeavesTheSlotFreeAndNoBlockBehind) {
    struct Failure {
        const char* what;
        void (*arrange)();
    };
    const Failure failures[] = {
        {"record cannot be taken", [] { standin::failGlobalAllocation(1); }},
        {"record cannot be locked", [] { standin::failGlobalLock(1); }},
    };
    // Slot 0 is occupied first, so each failing request is for slot 1 and the success after it
    // must return 1.
    ASSERT_EQ(allocateContext(ownerOf(0)), 0);
    for (const Failure& failure : failures) {
        SCOPED_TRACE(failure.what);
        const RandomSource randomBefore = LibraryRandomSource;
        // Counted anew in each round. When the lock fails the record has already been allocated,
        // so an unchanged count shows that it was freed again.
        const std::size_t liveBeforeFailure = standin::liveGlobalBlocks();
        failure.arrange();

        EXPECT_EQ(allocateContext(ownerOf(1)), NoHandle);
        EXPECT_EQ(CipherSlots[1], nullptr);
        EXPECT_EQ(standin::liveGlobalBlocks(), liveBeforeFailure);
        EXPECT_TRUE(LibraryRandomSource == randomBefore) << "a failed allocation seeded the source";

        // The kernel gives memory again: the same slot is taken as if nothing had happened.
        ASSERT_EQ(allocateContext(ownerOf(1)), 1);
        // The next round expects slot 1 to be free again.
        releaseContext(1);
    }
}

}  // namespace
}  // namespace morvane
