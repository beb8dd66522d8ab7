#include "os/posix/final_wipe.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>

namespace morvane::os::posix {
namespace {

constexpr std::size_t HandlerStackBytes = std::size_t{256} << 10;
constexpr std::uintptr_t PageBytes = 4096;
// Pages asked about per residency call: 16 MiB of memory a call.
constexpr std::size_t ResidencyPages = 4096;
// Reservations larger than this (a sanitizer's shadow, terabytes of it) hold none of the
// program's data that a smaller mapping does not; asking about every page would take minutes.
constexpr std::uintptr_t LargestWiped = std::uintptr_t{1} << 42;
constexpr std::size_t ReadPiece = 4096;
constexpr unsigned HexBase = 16;
constexpr unsigned DecimalDigits = 10;

// Set once, before any signal is handled.
char* HandlerStack = nullptr;
// The signal that holds the process's other threads still while one wipes, and how many it
// holds: a thread that ran on would read the zeros and fault.
int HoldSignal = 0;
volatile std::sig_atomic_t Held = 0;
constexpr long HoldWaits = 100000;

// A system call made directly: once the wipe has begun, the C library's data (errno with it)
// and the program's own may be zeros.
long systemCall(long number, long first = 0, long second = 0, long third = 0,
                long fourth = 0) noexcept {
#if defined(__x86_64__)
    long result = 0;
    register long tenth asm("r10") = fourth;
    asm volatile("syscall"
                 : "=a"(result)
                 : "a"(number), "D"(first), "S"(second), "d"(third), "r"(tenth)
                 : "rcx", "r11", "memory");
    return result;
#else
    return ::syscall(number, first, second, third, fourth);
#endif
}

long address(const void* pointer) noexcept {
    return static_cast<long>(reinterpret_cast<std::uintptr_t>(pointer));
}

// Every signal blocked, for the kernel's 64-bit masks.
constexpr unsigned long AllSignals = ~0UL;
constexpr long MaskBytes = 8;

// A held thread waits, every signal blocked, until the process ends.
extern "C" void holdStill(int /*signalNumber*/) {
    __atomic_add_fetch(&Held, 1, __ATOMIC_SEQ_CST);
    for (;;) {
        systemCall(SYS_rt_sigsuspend, address(&AllSignals), MaskBytes);
    }
}

struct DirectoryEntry {
    std::uint64_t inode;
    std::int64_t offset;
    unsigned short length;
    unsigned char type;
    char name[1];
};

// Holds every other thread of the process still, and waits until they are held.
void holdOtherThreads() noexcept {
    if (HoldSignal == 0) {
        return;
    }
    const long process = systemCall(SYS_getpid);
    const long self = systemCall(SYS_gettid);
    const long tasks = systemCall(SYS_openat, AT_FDCWD, address("/proc/self/task"),
                                  O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (tasks < 0) {
        return;
    }
    long sent = 0;
    alignas(8) char entries[ReadPiece];
    for (long got = 0;
         (got = systemCall(SYS_getdents64, tasks, address(entries), sizeof entries)) > 0;) {
        for (long at = 0; at < got;) {
            const auto* entry = reinterpret_cast<const DirectoryEntry*>(entries + at);
            long thread = 0;
            for (const char* digit = entry->name; *digit >= '0' && *digit <= '9'; ++digit) {
                thread = thread * static_cast<long>(DecimalDigits) + (*digit - '0');
            }
            if (thread > 0 && thread != self &&
                systemCall(SYS_tgkill, process, thread, HoldSignal) == 0) {
                ++sent;
            }
            at += entry->length;
        }
    }
    systemCall(SYS_close, tasks);
    for (long wait = 0; wait < HoldWaits && __atomic_load_n(&Held, __ATOMIC_SEQ_CST) < sent;
         ++wait) {
        systemCall(SYS_sched_yield);
    }
}

// Zeros written one by one through a volatile pointer: no call to a library's memset, whose
// own data may already be gone. Memory a sanitizer holds out of bounds is wiped too.
__attribute__((no_sanitize("address"))) void zero(std::uintptr_t from, std::uintptr_t to) noexcept {
    for (auto* byte = reinterpret_cast<volatile std::uint64_t*>(from);
         reinterpret_cast<std::uintptr_t>(byte) < to; ++byte) {
        *byte = 0;
    }
}

// Zeros the pages of [start, end) that are in memory; the others hold nothing written.
__attribute__((no_sanitize("address"))) void zeroResident(std::uintptr_t start,
                                                          std::uintptr_t end) noexcept {
    unsigned char resident[ResidencyPages];
    for (std::uintptr_t piece = start; piece < end; piece += ResidencyPages * PageBytes) {
        const std::uintptr_t pieceEnd =
            end - piece < ResidencyPages * PageBytes ? end : piece + ResidencyPages * PageBytes;
        if (systemCall(SYS_mincore, static_cast<long>(piece), static_cast<long>(pieceEnd - piece),
                       address(resident)) != 0) {
            zero(piece, pieceEnd);
            continue;
        }
        for (std::uintptr_t page = piece; page < pieceEnd; page += PageBytes) {
            if ((resident[(page - piece) / PageBytes] & 1U) != 0) {
                zero(page, page + PageBytes);
            }
        }
    }
}

// One line of /proc/self/maps, "start-end perms offset device inode name", as it comes in.
struct MapLine {
    std::uintptr_t start = 0;
    std::uintptr_t end = 0;
    int field = 0;       // 0 start, 1 end, 2 permissions, then the rest
    int permission = 0;  // letters of the permissions read so far
    bool privateWritable = true;

    void reset() noexcept { *this = MapLine{}; }
    void take(char letter) noexcept {
        constexpr const char* Wanted = "rw-p";
        if (field < 2) {
            if (letter == (field == 0 ? '-' : ' ')) {
                ++field;
                return;
            }
            const unsigned digit = letter >= 'a'
                                       ? static_cast<unsigned>(letter - 'a') + DecimalDigits
                                       : static_cast<unsigned>(letter - '0');
            std::uintptr_t& value = field == 0 ? start : end;
            value = value * HexBase + digit;
            return;
        }
        if (field == 2) {
            if (letter == ' ') {
                ++field;
                return;
            }
            privateWritable = privateWritable && permission < 4 && letter == Wanted[permission];
            ++permission;
        }
    }
};

}  // namespace

bool reserveHandlerStack() noexcept {
    if (HandlerStack != nullptr) {
        return true;
    }
    void* stack = ::mmap(nullptr, HandlerStackBytes, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (stack == MAP_FAILED) {
        return false;
    }
    stack_t alternate{};
    alternate.ss_sp = stack;
    alternate.ss_size = HandlerStackBytes;
    if (::sigaltstack(&alternate, nullptr) != 0) {
        ::munmap(stack, HandlerStackBytes);
        return false;
    }
    HandlerStack = static_cast<char*>(stack);
    struct sigaction hold {};
    hold.sa_handler = holdStill;
    ::sigfillset(&hold.sa_mask);
    if (::sigaction(SIGRTMAX, &hold, nullptr) == 0) {
        HoldSignal = SIGRTMAX;
    }
    return true;
}

bool onHandlerStack() noexcept {
    const char here = 0;
    const char* const place = &here;
    return HandlerStack != nullptr && place >= HandlerStack &&
           place < HandlerStack + HandlerStackBytes;
}

// Never inlined, so that its frame, the lowest on the stack it runs on, is its own; no stack
// protector, whose guard value is wiped with the rest.
__attribute__((noinline, no_stack_protector, no_sanitize("address"))) void wipeMemoryAndEnd(
    int signalNumber, int exitCode) noexcept {
    holdOtherThreads();
    // Kept in registers and this frame: the program's own copies are wiped on the way. Of the
    // stack this runs on, what lies above this frame goes: the callers' frames and, on the
    // handlers' stack, the registers the kernel saved for the handler (the interrupted code's,
    // vector registers included).
    const auto frame = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    constexpr std::uintptr_t SavedFrameAndReturn = 2 * sizeof(void*);
    constexpr std::uintptr_t WordBytes = sizeof(std::uint64_t);
    const std::uintptr_t above = (frame + SavedFrameAndReturn + WordBytes - 1) & ~(WordBytes - 1);
    char piece[ReadPiece];
    const long maps =
        systemCall(SYS_openat, AT_FDCWD, address("/proc/self/maps"), O_RDONLY | O_CLOEXEC);
    MapLine line;
    for (long got = 0;
         maps >= 0 && (got = systemCall(SYS_read, maps, address(piece), sizeof piece)) > 0;) {
        for (long index = 0; index < got; ++index) {
            if (piece[index] != '\n') {
                line.take(piece[index]);
                continue;
            }
            const bool ownStack = line.start <= frame && frame < line.end;
            if (ownStack) {
                zero(above, line.end);
            } else if (line.privateWritable && line.field > 2 && line.end > line.start &&
                       line.end - line.start <= LargestWiped) {
                zeroResident(line.start, line.end);
            }
            line.reset();
        }
    }
    if (maps >= 0) {
        systemCall(SYS_close, maps);
    }
    constexpr long SignalStatus = 128;
    if (signalNumber == 0) {
        for (;;) {
            systemCall(SYS_exit_group, exitCode);
        }
    }
    // The kernel's own sigaction: the default action, no mask.
    struct KernelAction {
        long handler = 0;
        unsigned long flags = 0;
        long restorer = 0;
        unsigned long mask = 0;
    } standard;
    systemCall(SYS_rt_sigaction, signalNumber, address(&standard), 0, MaskBytes);
    unsigned long unblocked = 1UL << static_cast<unsigned>(signalNumber - 1);
    systemCall(SYS_rt_sigprocmask, SIG_UNBLOCK, address(&unblocked), 0, MaskBytes);
    systemCall(SYS_tgkill, systemCall(SYS_getpid), systemCall(SYS_gettid), signalNumber);
    // Every signal handled here ends the process by default; should it not, exit as it would.
    for (;;) {
        systemCall(SYS_exit_group, SignalStatus + signalNumber);
    }
}

}  // namespace morvane::os::posix
