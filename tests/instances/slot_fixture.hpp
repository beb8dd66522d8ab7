// Starts each test with an empty slot table and a clean kernel, and checks on the way out that
// every instance the test left behind is released without leaking a block.
#pragma once

#include <gtest/gtest.h>

#include <optional>

#include "instances/cipher_slots.hpp"
#include "standin/hooks/kernel_control.hpp"

namespace morvane::test_support {

class SlotTableTest : public ::testing::Test {
  protected:
    void SetUp() override {
        for (CipherContext* entry : CipherSlots) {
            ASSERT_EQ(entry, nullptr) << "a previous test left an instance behind";
        }
        liveBefore_ = standin::liveGlobalBlocks();
    }
    void TearDown() override {
        standin::failGlobalAllocation(0);
        standin::failGlobalLock(0);
        standin::watchGlobalFree({});
        standin::setClock(std::nullopt);
        for (std::int16_t handle = 0; handle < SlotCount; ++handle) {
            releaseContext(handle);
        }
        EXPECT_EQ(standin::liveGlobalBlocks(), liveBefore_);
    }
    std::size_t liveBefore() const { return liveBefore_; }

  private:
    std::size_t liveBefore_ = 0;
};

}  // namespace morvane::test_support
