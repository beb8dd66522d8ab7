// The kernel stand-in hands out fixed blocks behind 16-bit handles, refuses what a 16-bit
// Windows could not grant, and lets tests see live blocks and make allocations fail.
#include "standin/kernel.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <vector>

#include "standin/hooks/kernel_control.hpp"

namespace {

// Frees what a test took, so each test starts from the kernel as it found it.
class KernelTest : public ::testing::Test {
  protected:
    // A baseline, since blocks may already be live when a test starts.
    void SetUp() override { liveBefore_ = standin::liveGlobalBlocks(); }
    void TearDown() override {
        // Must come before the count is compared, because blocks obtained through take() stay live
        // until here.
        for (HGLOBAL block : taken_) {
            GlobalFree(block);
        }
        // Zero disarms a pending failure, so one that a test armed but never reached cannot strike
        // the next test.
        standin::failGlobalAllocation(0);
        standin::failGlobalLock(0);
        standin::watchGlobalFree({});
        standin::setClock(std::nullopt);
        EXPECT_EQ(standin::liveGlobalBlocks(), liveBefore_);
    }
    // Allocates and leaves the freeing to TearDown. A refused request returns 0 and is not noted.
    // Tests that free a block themselves call GlobalAlloc directly, so that it is not freed twice.
    HGLOBAL take(UINT flags, DWORD bytes) {
        const HGLOBAL block = GlobalAlloc(flags, bytes);
        if (block != 0) {
            taken_.push_back(block);
        }
        return block;
    }

  private:
    std::size_t liveBefore_ = 0;
    std::vector<HGLOBAL> taken_;
};

TEST_F(KernelTest, ZeroInitBlockIsZeroFilledAndStaysAtOneAddress) {
    const HGLOBAL block = take(GMEM_ZEROINIT, 300);
    ASSERT_NE(block, 0);
    auto* bytes = static_cast<unsigned char*>(GlobalLock(block));
    ASSERT_NE(bytes, nullptr);
    EXPECT_TRUE(std::all_of(bytes, bytes + 300, [](unsigned char byte) { return byte == 0; }));
    // A second lock gives the same address and only raises the count, so each lock needs its own
    // unlock.
    EXPECT_EQ(GlobalLock(block), bytes);
    EXPECT_EQ(standin::globalLockCount(block), 2);
    EXPECT_NE(GlobalUnlock(block), 0);  // still locked once
    EXPECT_EQ(GlobalUnlock(block), 0);
    EXPECT_EQ(GlobalUnlock(block), 0);  // not locked at all: nothing to undo
    EXPECT_EQ(standin::globalLockCount(block), 0);
}

TEST_F(KernelTest, BlockWithoutZeroInitIsNotZero) {
    // Code that forgets GMEM_ZEROINIT must not find zeros by luck.
    const HGLOBAL block = take(GMEM_FIXED, 64);
    ASSERT_NE(block, 0);
    auto* bytes = static_cast<unsigned char*>(GlobalLock(block));
    ASSERT_NE(bytes, nullptr);
    EXPECT_TRUE(std::none_of(bytes, bytes + 64, [](unsigned char byte) { return byte == 0; }));
    GlobalUnlock(block);
}

TEST_F(KernelTest, HandlesAreNonZeroAndDistinctWhileLive) {
    std::set<HGLOBAL> seen;
    // All the blocks stay live until TearDown, so no handle may repeat among the hundred.
    for (int count = 0; count < 100; ++count) {
        const HGLOBAL block = take(GMEM_ZEROINIT, 8);
        ASSERT_NE(block, 0);
        EXPECT_TRUE(seen.insert(block).second) << "handle " << block << " handed out twice";
    }
}

TEST_F(KernelTest, FreedHandleNamesNoBlock) {
    const HGLOBAL block = GlobalAlloc(GMEM_ZEROINIT, 16);
    ASSERT_NE(block, 0);
    // GlobalFree returns 0 when it succeeds and the handle itself when it fails, as the second
    // call below does.
    EXPECT_EQ(GlobalFree(block), 0);
    EXPECT_EQ(GlobalLock(block), nullptr);
    EXPECT_EQ(GlobalFree(block), block);
    EXPECT_EQ(standin::globalBlockSize(block), std::nullopt);
}

TEST_F(KernelTest, GrantsOnlyWhatA16BitWindowsCould) {
    struct Request {
        DWORD bytes;
        bool granted;
    };
    // Repeats what happens when a signed 16-bit size is passed as a DWORD: 32767 stays 0x7FFF, but
    // -1 becomes 0xFFFFFFFF and -32768 becomes 0xFFFF8000, both far above the limit.
    const auto widened = [](std::int16_t size) {
        return static_cast<DWORD>(static_cast<std::int32_t>(size));
    };
    const Request requests[] = {
        {0, true},
        {1, true},
        {widened(32767), true},
        {0x00FF0000, true},  // the largest block enhanced mode gives
        {0x00FF0001, false},
        {widened(-1), false},  // a negative 16-bit size widened with its sign
        {widened(-32768), false},
        {0xFFFFFFFF, false},
    };
    for (const Request& request : requests) {
        // Read again for each request because the blocks granted earlier are still live.
        const std::size_t liveBefore = standin::liveGlobalBlocks();
        const HGLOBAL block = take(GMEM_ZEROINIT, request.bytes);
        EXPECT_EQ(block != 0, request.granted) << "request for " << request.bytes << " bytes";
        if (block != 0) {
            // The exact size asked for, with no rounding up. A request for 0 bytes also gets a
            // real handle that can be locked.
            EXPECT_EQ(standin::globalBlockSize(block), request.bytes);
            EXPECT_NE(GlobalLock(block), nullptr);
            GlobalUnlock(block);
        }
        EXPECT_EQ(standin::liveGlobalBlocks(), liveBefore + (request.granted ? 1 : 0));
    }
}

TEST_F(KernelTest, CountsLiveBlocks) {
    const std::size_t before = standin::liveGlobalBlocks();
    const HGLOBAL first = GlobalAlloc(GMEM_ZEROINIT, 4);
    const HGLOBAL second = GlobalAlloc(GMEM_ZEROINIT, 4);
    EXPECT_EQ(standin::liveGlobalBlocks(), before + 2);
    GlobalFree(first);
    EXPECT_EQ(standin::liveGlobalBlocks(), before + 1);
    GlobalFree(second);
    EXPECT_EQ(standin::liveGlobalBlocks(), before);
}

TEST_F(KernelTest, MakesTheNthNextAllocationFailOnce) {
    const std::uint64_t callsBefore = standin::globalAllocationCount();
    // Counts from the next call: two allocations succeed, the third fails and the fourth succeeds
    // again without any reset.
    standin::failGlobalAllocation(3);
    EXPECT_NE(take(GMEM_ZEROINIT, 8), 0);
    EXPECT_NE(take(GMEM_ZEROINIT, 8), 0);
    // Taken just before the call that fails, to show that a failed allocation leaves no block
    // behind.
    const std::size_t liveBefore = standin::liveGlobalBlocks();
    EXPECT_EQ(take(GMEM_ZEROINIT, 8), 0);
    EXPECT_EQ(standin::liveGlobalBlocks(), liveBefore);
    EXPECT_NE(take(GMEM_ZEROINIT, 8), 0);
    // The failed call counts like the others, so a test can sweep a failure over every call.
    EXPECT_EQ(standin::globalAllocationCount(), callsBefore + 4);

    // Armed for the very next call and then disarmed; without the second call the allocation below
    // would fail.
    standin::failGlobalAllocation(1);
    standin::failGlobalAllocation(0);
    EXPECT_NE(take(GMEM_ZEROINIT, 8), 0);
}

TEST_F(KernelTest, MakesTheNthNextLockFailOnce) {
    const HGLOBAL block = take(GMEM_ZEROINIT, 8);
    ASSERT_NE(block, 0);
    standin::failGlobalLock(2);
    EXPECT_NE(GlobalLock(block), nullptr);
    EXPECT_EQ(GlobalLock(block), nullptr);
    // The failed lock is not counted, so only the first one has to be undone.
    EXPECT_EQ(standin::globalLockCount(block), 1);
    EXPECT_NE(GlobalLock(block), nullptr);
}

TEST_F(KernelTest, LetsATestSeeWhatAFreedBlockHeld) {
    std::vector<std::uint8_t> seen;
    HGLOBAL seenBlock = 0;
    // The span does not own the bytes it shows, so they are copied while the watcher runs. The
    // watcher also refers to this test's locals, so the block is freed inside the test and not
    // left to TearDown.
    standin::watchGlobalFree([&](HGLOBAL block, std::span<const std::uint8_t> bytes) {
        seenBlock = block;
        seen.assign(bytes.begin(), bytes.end());
    });
    const HGLOBAL block = GlobalAlloc(GMEM_ZEROINIT, 3);
    // Three letters without a closing zero fill the 3-byte block exactly.
    std::memcpy(GlobalLock(block), "key", 3);
    GlobalUnlock(block);
    GlobalFree(block);
    EXPECT_EQ(seenBlock, block);
    EXPECT_EQ(seen, (std::vector<std::uint8_t>{'k', 'e', 'y'}));
}

TEST_F(KernelTest, HugeMemoryCopyMovesOverlappingBytesAndIgnoresEmptyCounts) {
    char bytes[] = "abcdef";
    // Source and target overlap by three bytes. "abcd" lands intact from the second place on,
    // giving "aabcdf"; a plain forward copy, byte by byte, would repeat the first letter and give
    // "aaaaaf".
    hmemcpy(bytes + 1, bytes, 4);
    EXPECT_STREQ(bytes, "aabcdf");
    hmemcpy(bytes, "zz", 0);
    // A negative count is treated as empty, not as a huge unsigned length.
    hmemcpy(bytes, "zz", -1);
    EXPECT_STREQ(bytes, "aabcdf");
}

TEST_F(KernelTest, ClockCanBePinnedAndReleased) {
    standin::setClock(1234);
    EXPECT_EQ(GetCurrentTimeSeconds(), 1234u);
    standin::setClock(std::nullopt);
    // The bound lies far above the pinned 1234, so the test fails if the pinned time is still in
    // force.
    EXPECT_GT(GetCurrentTimeSeconds(), 1600000000u);
}

}  // namespace
