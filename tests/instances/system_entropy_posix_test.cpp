// The system's entropy on POSIX systems, read with getrandom: the system call scripted to fail
// and to answer in parts.
#include <gtest/gtest.h>
#include <sys/random.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <deque>

#include "instances/system_entropy.hpp"

// The system call as this test scripts it: each queued answer is given once, in turn (a byte
// count below the request gives part of it); with none left the kernel answers.
namespace {
std::deque<ssize_t> ScriptedGetrandom;
}

extern "C" ssize_t getrandom(void* buffer, size_t length, unsigned int flags) {
    if (ScriptedGetrandom.empty()) {
        return syscall(SYS_getrandom, buffer, length, flags);
    }
    const ssize_t answer = ScriptedGetrandom.front();
    ScriptedGetrandom.pop_front();
    if (answer < 0) {
        errno = static_cast<int>(-answer);
        return -1;
    }
    const auto given = std::min(static_cast<size_t>(answer), length);
    std::fill_n(static_cast<std::uint8_t*>(buffer), given, std::uint8_t{0xA5});
    return static_cast<ssize_t>(given);
}

namespace morvane {
namespace {

TEST(SystemEntropy, SignalsAndShortReadsAreRetriedUntilTheRequestIsFull) {
    ScriptedGetrandom = {-EINTR, 5, -EINTR, 3};
    std::array<std::uint8_t, 32> bytes{};
    EXPECT_TRUE(readSystemEntropy(bytes));
    EXPECT_TRUE(ScriptedGetrandom.empty()) << "stopped before the last answer";
    // 5 and 3 scripted bytes, the remaining 24 from the kernel.
    EXPECT_TRUE(std::all_of(bytes.begin(), bytes.begin() + 8, [](auto b) { return b == 0xA5; }));
}

TEST(SystemEntropy, AnyOtherFailureIsReported) {
    for (const ssize_t failure : {-ENOSYS, -EFAULT, -EAGAIN}) {
        ScriptedGetrandom = {failure};
        std::array<std::uint8_t, 32> bytes{};
        EXPECT_FALSE(readSystemEntropy(bytes)) << -failure;
    }
    ScriptedGetrandom.clear();
}

}  // namespace
}  // namespace morvane
