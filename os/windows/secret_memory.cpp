#include "os/secret_memory.hpp"

#include <windows.h>

#include <array>
#include <cstdint>

#include "os/page_size.hpp"
#include "os/windows/secret_pages.hpp"
#include "secret/secret.hpp"

namespace morvane::os {
namespace {

constexpr std::size_t ClearedStack = 128 * 1024;

// The held pages, one slot each; a slot is free when its size is zero.
struct HeldPages {
    std::uintptr_t start = 0;
    std::size_t bytes = 0;
};

struct HeldRecord {
    SRWLOCK lock = SRWLOCK_INIT;
    std::array<HeldPages, 256> slots{};
    bool overflowed = false;
    // Set once the secret allocator guards its pages: before that, none is recorded.
    bool recording = false;
};

HeldRecord& held() noexcept {
    static HeldRecord record;
    return record;
}

void recordHeld(void* pages, std::size_t bytes) noexcept {
    HeldRecord& record = held();
    ::AcquireSRWLockExclusive(&record.lock);
    bool kept = false;
    for (HeldPages& slot : record.slots) {
        if (slot.bytes == 0) {
            slot = {reinterpret_cast<std::uintptr_t>(pages), bytes};
            kept = true;
            break;
        }
    }
    record.overflowed = record.overflowed || !kept;
    ::ReleaseSRWLockExclusive(&record.lock);
}

void forgetHeld(void* pages) noexcept {
    HeldRecord& record = held();
    ::AcquireSRWLockExclusive(&record.lock);
    for (HeldPages& slot : record.slots) {
        if (slot.bytes != 0 && slot.start == reinterpret_cast<std::uintptr_t>(pages)) {
            slot = {};
            break;
        }
    }
    ::ReleaseSRWLockExclusive(&record.lock);
}

[[gnu::noinline]] void clearStackBelow() noexcept {
    unsigned char dead[ClearedStack];
    wipeSecret(dead, sizeof dead);
}

}  // namespace

// Windows writes no core of its own; a debugger of the same user may still read the process.
void keepSecretsInProcess(int /*argumentCount*/, char** /*arguments*/,
                          ArgumentsForgetter /*forget*/) {
    held().recording = true;
    secretPageGuard() = {&guardSecretPages, &releaseSecretPages, pageBytes()};
}

void guardSecretPages(void* pages, std::size_t bytes) noexcept {
    recordHeld(pages, bytes);
    (void)::VirtualLock(pages, bytes);
}

void releaseSecretPages(void* pages, std::size_t bytes) noexcept {
    (void)::VirtualUnlock(pages, bytes);
    forgetHeld(pages);
}

namespace windows {

bool meetsSecretPages(const void* memory, std::size_t bytes) noexcept {
    const auto start = reinterpret_cast<std::uintptr_t>(memory);
    HeldRecord& record = held();
    ::AcquireSRWLockShared(&record.lock);
    bool meets = record.overflowed || !record.recording;
    for (const HeldPages& slot : record.slots) {
        meets = meets ||
                (slot.bytes != 0 && start < slot.start + slot.bytes && slot.start < start + bytes);
    }
    ::ReleaseSRWLockShared(&record.lock);
    return meets;
}

}  // namespace windows

// The stack only: the Windows calling convention keeps xmm6-15 across calls, so clearing them
// here would be undone by the callers that saved them.
void clearStackAndRegisters() noexcept {
    clearStackBelow();
}

}  // namespace morvane::os
