#include "os/secret_memory.hpp"

#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>

#include "os/page_size.hpp"
#include "os/posix/final_wipe.hpp"
#include "os/termination.hpp"
#include "secret/secret.hpp"

namespace morvane::os {
namespace {

constexpr std::size_t ClearedStack = 128 * 1024;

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

// The process that does the work, for the one that waits for it.
volatile pid_t Worker = 0;

// The signals that would end the waiting process, passed on to the worker instead; it ends as
// the worker ends. Those a fault raises are not passed on: the waiting process makes none.
constexpr std::array PassedSignals{SIGHUP,    SIGINT,  SIGQUIT, SIGUSR1, SIGUSR2,
                                   SIGPIPE,   SIGALRM, SIGTERM, SIGXCPU, SIGXFSZ,
                                   SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSTKFLT};

extern "C" void passOn(int signalNumber) {
    if (Worker > 0) {
        ::kill(Worker, signalNumber);
    }
}

void passSignalsOn() {
    struct sigaction action {};
    action.sa_handler = passOn;
    action.sa_flags = SA_RESTART;
    ::sigemptyset(&action.sa_mask);
    for (const int signalNumber : PassedSignals) {
        struct sigaction previous {};
        // One the process was started with ignored (nohup) stays ignored, in both.
        if (::sigaction(signalNumber, nullptr, &previous) == 0 && previous.sa_handler != SIG_IGN) {
            ::sigaction(signalNumber, &action, nullptr);
        }
    }
}

// Ends as the worker ended, with all its own memory wiped first: the reading of its copy of the
// arguments may have left pieces of key text where no clearing of the stack reaches.
[[noreturn]] void endAsTheWorkerEnds(pid_t worker) {
    int status = 0;
    while (::waitpid(worker, &status, 0) < 0) {
        if (errno != EINTR) {
            status = EXIT_FAILURE << 8;  // as if it had exited with EXIT_FAILURE
            break;
        }
    }
    // Nothing runs while the memory goes, the handlers that pass signals on included.
    sigset_t all{};
    ::sigfillset(&all);
    ::sigprocmask(SIG_BLOCK, &all, nullptr);
    if (WIFSIGNALED(status)) {
        posix::wipeMemoryAndEnd(WTERMSIG(status), 0);
    }
    posix::wipeMemoryAndEnd(0, WEXITSTATUS(status));
}

}  // namespace

void keepSecretsInProcess(int argumentCount, char** arguments, ArgumentsForgetter forget) {
    (void)::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    // No signal is lost between the fork and the handlers that pass it on.
    sigset_t all{};
    sigset_t before{};
    ::sigfillset(&all);
    ::sigprocmask(SIG_SETMASK, &all, &before);
    const pid_t parent = ::getpid();
    const pid_t worker = ::fork();
    if (worker > 0) {
        Worker = worker;
        passSignalsOn();
        ::sigprocmask(SIG_SETMASK, &before, nullptr);
        forget(argumentCount, arguments);
        // What the reading left in dead frames and registers goes before the wait.
        clearStackAndRegisters();
        endAsTheWorkerEnds(worker);
    }
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
    if (worker == 0) {
        // Ends with the process that waits for it, killed or not.
        (void)::prctl(PR_SET_PDEATHSIG, SIGTERM, 0, 0, 0);
        if (::getppid() != parent) {
            ::raise(SIGTERM);
        }
    }
    // Without a fork (no process to spare), the work goes on here, non-dumpable all the same.
    wipeMemoryWhenEnded();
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
