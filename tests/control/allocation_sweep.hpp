// Runs a scenario again and again with the kernel refusing the n-th global allocation from the
// scenario's start, for n = 1, 2, ... until a run completes without reaching the refusal. Each
// run must leave the kernel with exactly the blocks it had before the run.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

#include "standin/hooks/kernel_control.hpp"

namespace morvane::test_support {

class AllocationSweep {
  public:
    // Runs `scenario(sweep)` once per refused allocation, and once more without one. Returns
    // how many refusals were injected.
    int run(const std::function<void(AllocationSweep&)>& scenario) {
        constexpr unsigned Longest = 10000;  // no scenario here allocates anywhere near this
        int injected = 0;
        for (unsigned nth = 1; nth < Longest; ++nth) {
            SCOPED_TRACE(::testing::Message() << "allocation " << nth << " refused");
            const std::size_t blocksBefore = standin::liveGlobalBlocks();
            target_ = standin::globalAllocationCount() + nth;
            standin::failGlobalAllocation(nth);
            scenario(*this);
            standin::failGlobalAllocation(0);
            EXPECT_EQ(standin::liveGlobalBlocks(), blocksBefore) << "a block was left behind";
            if (!refusalReached()) {
                return injected;
            }
            ++injected;
            if (::testing::Test::HasFailure()) {
                return injected;
            }
        }
        ADD_FAILURE() << "the scenario never ran to its end";
        return injected;
    }

    // Runs one step of the scenario; true when the refused allocation was one of the step's.
    bool refusedDuring(const std::function<void()>& step) const {
        const std::uint64_t before = standin::globalAllocationCount();
        step();
        const std::uint64_t after = standin::globalAllocationCount();
        return before < target_ && target_ <= after;
    }

    // Whether this run has reached the refused allocation yet.
    bool refusalReached() const { return standin::globalAllocationCount() >= target_; }

  private:
    std::uint64_t target_ = 0;  // the count at which the refused allocation is made
};

}  // namespace morvane::test_support
