#include "os/secret_memory.hpp"

#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <unistd.h>

#include "os/page_size.hpp"
#include "secret/secret.hpp"

namespace morvane::os {
namespace {

constexpr std::size_t ClearedStack = 128 * 1024;

constexpr std::size_t PathRoom = 4096;

// The registers a string function or a copy may have left a secret in. vzeroall clears ymm0-15
// and xmm0-15, which every x86-64 CPU with AVX has; without AVX, the sixteen xmm registers one by
// one. zmm16-31 exist only with AVX-512, where glibc's EVEX string functions work in them.
[[gnu::noinline]] void clearVectorRegisters() noexcept {
#if defined(__x86_64__)
    if (__builtin_cpu_supports("avx512f")) {
        asm volatile(
            "vpxord %%zmm16, %%zmm16, %%zmm16\n\tvpxord %%zmm17, %%zmm17, %%zmm17\n\t"
            "vpxord %%zmm18, %%zmm18, %%zmm18\n\tvpxord %%zmm19, %%zmm19, %%zmm19\n\t"
            "vpxord %%zmm20, %%zmm20, %%zmm20\n\tvpxord %%zmm21, %%zmm21, %%zmm21\n\t"
            "vpxord %%zmm22, %%zmm22, %%zmm22\n\tvpxord %%zmm23, %%zmm23, %%zmm23\n\t"
            "vpxord %%zmm24, %%zmm24, %%zmm24\n\tvpxord %%zmm25, %%zmm25, %%zmm25\n\t"
            "vpxord %%zmm26, %%zmm26, %%zmm26\n\tvpxord %%zmm27, %%zmm27, %%zmm27\n\t"
            "vpxord %%zmm28, %%zmm28, %%zmm28\n\tvpxord %%zmm29, %%zmm29, %%zmm29\n\t"
            "vpxord %%zmm30, %%zmm30, %%zmm30\n\tvpxord %%zmm31, %%zmm31, %%zmm31\n\t" ::
                : "memory");
    }
    if (__builtin_cpu_supports("avx")) {
        asm volatile("vzeroall" ::
                         : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8",
                           "xmm9", "xmm10", "xmm11", "xmm12", "xmm13", "xmm14", "xmm15", "memory");
    } else {
        asm volatile(
            "pxor %%xmm0, %%xmm0\n\tpxor %%xmm1, %%xmm1\n\tpxor %%xmm2, %%xmm2\n\t"
            "pxor %%xmm3, %%xmm3\n\tpxor %%xmm4, %%xmm4\n\tpxor %%xmm5, %%xmm5\n\t"
            "pxor %%xmm6, %%xmm6\n\tpxor %%xmm7, %%xmm7\n\tpxor %%xmm8, %%xmm8\n\t"
            "pxor %%xmm9, %%xmm9\n\tpxor %%xmm10, %%xmm10\n\tpxor %%xmm11, %%xmm11\n\t"
            "pxor %%xmm12, %%xmm12\n\tpxor %%xmm13, %%xmm13\n\tpxor %%xmm14, %%xmm14\n\t"
            "pxor %%xmm15, %%xmm15\n\t" ::
                : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9",
                  "xmm10", "xmm11", "xmm12", "xmm13", "xmm14", "xmm15", "memory");
    }
#endif
}

// The array lies on the real stack even under AddressSanitizer, which would otherwise move it.
__attribute__((noinline, no_sanitize("address"))) void clearStackBelow() noexcept {
    unsigned char dead[ClearedStack];
    wipeSecret(dead, sizeof dead);
}

}  // namespace

void bindEverySymbolAtStart(char** arguments) {
    const char* bound = ::getenv("LD_BIND_NOW");
    if (bound != nullptr && *bound != '\0') {
        return;  // bound already, or this is the program started again: no loop
    }
    // The program's own file by name, so that the process keeps its name ("morvane", not
    // "exe"). One started through the dynamic linker by name runs as the linker: starting that
    // again would lose the program.
    char path[PathRoom] = {};
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0 || ::strstr(path, "/ld-") != nullptr || ::setenv("LD_BIND_NOW", "1", 1) != 0) {
        return;
    }
    ::execv(path, arguments);
    ::unsetenv("LD_BIND_NOW");
}

void keepSecretsInProcess() {
    (void)::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    secretPageGuard() = {&guardSecretPages, &releaseSecretPages, pageBytes()};
}

void guardSecretPages(void* pages, std::size_t bytes) noexcept {
    (void)::mlock(pages, bytes);
    (void)::madvise(pages, bytes, MADV_DONTDUMP);
}

void releaseSecretPages(void* pages, std::size_t bytes) noexcept {
    (void)::madvise(pages, bytes, MADV_DODUMP);
    (void)::munlock(pages, bytes);
}

void clearStackAndRegisters() noexcept {
    clearStackBelow();
    clearVectorRegisters();
}

}  // namespace morvane::os
