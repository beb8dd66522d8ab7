#include "os/secret_memory.hpp"

#include <windows.h>

#include "os/page_size.hpp"
#include "secret/secret.hpp"

namespace morvane::os {
namespace {

constexpr std::size_t ClearedStack = 128 * 1024;

[[gnu::noinline]] void clearStackBelow() noexcept {
    unsigned char dead[ClearedStack];
    wipeSecret(dead, sizeof dead);
}

}  // namespace

// Windows writes no core of its own; a debugger of the same user may still read the process.
void keepSecretsInProcess(int /*argumentCount*/, char** /*arguments*/,
                          ArgumentsForgetter /*forget*/) {
    secretPageGuard() = {&guardSecretPages, &releaseSecretPages, pageBytes()};
}

void guardSecretPages(void* pages, std::size_t bytes) noexcept {
    (void)::VirtualLock(pages, bytes);
}

void releaseSecretPages(void* pages, std::size_t bytes) noexcept {
    (void)::VirtualUnlock(pages, bytes);
}

// The stack only: the Windows calling convention keeps xmm6-15 across calls, so clearing them
// here would be undone by the callers that saved them.
void clearStackAndRegisters() noexcept {
    clearStackBelow();
}

}  // namespace morvane::os
