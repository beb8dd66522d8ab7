// What the tool does once its secret work is done: a value left in a frame that has returned,
// and values left in the vector registers, are gone after clearStackAndRegisters.
#include "os/secret_memory.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace morvane::os {
namespace {

constexpr std::uint64_t Marker = 0x215d4b45595b4b21;  // "!K[YEK]!" in memory
constexpr std::size_t FrameWords = 512;
constexpr std::size_t SearchedBytes = 96 * 1024;

// Leaves the marker in a frame that is gone once this returns.
[[gnu::noinline]] void leaveMarkerInADeadFrame() {
    std::uint64_t frame[FrameWords];
    for (std::size_t index = 0; index < FrameWords; ++index) {
        frame[index] = Marker;
    }
    // The stores are kept: the compiler must assume the frame is read.
    asm volatile("" : : "r"(frame) : "memory");
}

// How many words of the stack below the caller's frame hold the marker, read through
// /proc/self/mem, as another process would read them.
[[gnu::noinline]] std::size_t markersBelowTheCaller() {
    const volatile char here = 0;
    const auto top = reinterpret_cast<std::uintptr_t>(&here) & ~std::uintptr_t{7};
    std::vector<std::uint64_t> words(SearchedBytes / sizeof(std::uint64_t));
    const int memory = ::open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
    EXPECT_GE(memory, 0);
    const ssize_t got =
        ::pread(memory, words.data(), SearchedBytes, static_cast<off_t>(top - SearchedBytes));
    ::close(memory);
    EXPECT_EQ(got, static_cast<ssize_t>(SearchedBytes));
    return static_cast<std::size_t>(std::count(words.begin(), words.end(), Marker));
}

TEST(SecretMemory, ClearingLeavesNothingInADeadFrame) {
    leaveMarkerInADeadFrame();
    ASSERT_GT(markersBelowTheCaller(), 0U) << "the search does not see the dead frame";
    leaveMarkerInADeadFrame();
    clearStackAndRegisters();
    EXPECT_EQ(markersBelowTheCaller(), 0U);
}

#if defined(__x86_64__)
// The marker in ymm0-15 (and so xmm0-15), and in zmm16-31 where they exist.
constexpr std::size_t WideBytes = 64;
struct alignas(WideBytes) Wide {
    std::array<std::uint64_t, WideBytes / sizeof(std::uint64_t)> words;
};

[[gnu::noinline]] void fillVectorRegisters(const Wide* marker, bool wide) {
    asm volatile(
        "vmovdqu (%0), %%ymm0\n\tvmovdqu (%0), %%ymm1\n\tvmovdqu (%0), %%ymm2\n\t"
        "vmovdqu (%0), %%ymm3\n\tvmovdqu (%0), %%ymm4\n\tvmovdqu (%0), %%ymm5\n\t"
        "vmovdqu (%0), %%ymm6\n\tvmovdqu (%0), %%ymm7\n\tvmovdqu (%0), %%ymm8\n\t"
        "vmovdqu (%0), %%ymm9\n\tvmovdqu (%0), %%ymm10\n\tvmovdqu (%0), %%ymm11\n\t"
        "vmovdqu (%0), %%ymm12\n\tvmovdqu (%0), %%ymm13\n\tvmovdqu (%0), %%ymm14\n\t"
        "vmovdqu (%0), %%ymm15\n\t" ::"r"(marker)
        : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10",
          "xmm11", "xmm12", "xmm13", "xmm14", "xmm15", "memory");
    if (wide) {
        asm volatile(
            "vmovdqu64 (%0), %%zmm16\n\tvmovdqu64 (%0), %%zmm17\n\tvmovdqu64 (%0), %%zmm18\n\t"
            "vmovdqu64 (%0), %%zmm19\n\tvmovdqu64 (%0), %%zmm20\n\tvmovdqu64 (%0), %%zmm21\n\t"
            "vmovdqu64 (%0), %%zmm22\n\tvmovdqu64 (%0), %%zmm23\n\tvmovdqu64 (%0), %%zmm24\n\t"
            "vmovdqu64 (%0), %%zmm25\n\tvmovdqu64 (%0), %%zmm26\n\tvmovdqu64 (%0), %%zmm27\n\t"
            "vmovdqu64 (%0), %%zmm28\n\tvmovdqu64 (%0), %%zmm29\n\tvmovdqu64 (%0), %%zmm30\n\t"
            "vmovdqu64 (%0), %%zmm31\n\t" ::"r"(marker)
            : "memory");
    }
}

// Each register's contents, ymm0-15 then zmm16-31, one Wide each.
[[gnu::noinline]] void readVectorRegisters(Wide* into, bool wide) {
    asm volatile(
        "vmovdqu %%ymm0, 0(%0)\n\tvmovdqu %%ymm1, 64(%0)\n\tvmovdqu %%ymm2, 128(%0)\n\t"
        "vmovdqu %%ymm3, 192(%0)\n\tvmovdqu %%ymm4, 256(%0)\n\tvmovdqu %%ymm5, 320(%0)\n\t"
        "vmovdqu %%ymm6, 384(%0)\n\tvmovdqu %%ymm7, 448(%0)\n\tvmovdqu %%ymm8, 512(%0)\n\t"
        "vmovdqu %%ymm9, 576(%0)\n\tvmovdqu %%ymm10, 640(%0)\n\tvmovdqu %%ymm11, 704(%0)\n\t"
        "vmovdqu %%ymm12, 768(%0)\n\tvmovdqu %%ymm13, 832(%0)\n\tvmovdqu %%ymm14, 896(%0)\n\t"
        "vmovdqu %%ymm15, 960(%0)\n\t" ::"r"(into)
        : "memory");
    if (wide) {
        asm volatile(
            "vmovdqu64 %%zmm16, 1024(%0)\n\tvmovdqu64 %%zmm17, 1088(%0)\n\t"
            "vmovdqu64 %%zmm18, 1152(%0)\n\tvmovdqu64 %%zmm19, 1216(%0)\n\t"
            "vmovdqu64 %%zmm20, 1280(%0)\n\tvmovdqu64 %%zmm21, 1344(%0)\n\t"
            "vmovdqu64 %%zmm22, 1408(%0)\n\tvmovdqu64 %%zmm23, 1472(%0)\n\t"
            "vmovdqu64 %%zmm24, 1536(%0)\n\tvmovdqu64 %%zmm25, 1600(%0)\n\t"
            "vmovdqu64 %%zmm26, 1664(%0)\n\tvmovdqu64 %%zmm27, 1728(%0)\n\t"
            "vmovdqu64 %%zmm28, 1792(%0)\n\tvmovdqu64 %%zmm29, 1856(%0)\n\t"
            "vmovdqu64 %%zmm30, 1920(%0)\n\tvmovdqu64 %%zmm31, 1984(%0)\n\t" ::"r"(into)
            : "memory");
    }
}

TEST(SecretMemory, ClearingLeavesNothingInTheVectorRegisters) {
    if (!__builtin_cpu_supports("avx")) {
        GTEST_SKIP() << "no AVX: the registers are cleared one by one, and not read back here";
    }
    const bool wide = __builtin_cpu_supports("avx512f");
    Wide marker{};
    marker.words.fill(Marker);
    constexpr std::size_t Registers = 32;
    std::vector<Wide> seen(Registers);
    std::vector<Wide> after(Registers);
    fillVectorRegisters(&marker, wide);
    readVectorRegisters(seen.data(), wide);
    ASSERT_EQ(seen[0].words[0], Marker) << "the registers do not keep what was put in them";
    // Nothing between the filling, the clearing and the reading touches the registers.
    fillVectorRegisters(&marker, wide);
    clearStackAndRegisters();
    readVectorRegisters(after.data(), wide);
    for (std::size_t index = 0; index < (wide ? Registers : Registers / 2); ++index) {
        EXPECT_EQ(std::count(after[index].words.begin(), after[index].words.end(), Marker), 0)
            << (index < Registers / 2 ? "ymm" : "zmm") << index;
    }
}
#endif

}  // namespace
}  // namespace morvane::os
