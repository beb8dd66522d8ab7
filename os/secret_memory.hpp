// What the system must do so that a secret the program reads stays in the program: no core
// dump and no other process of the same user reading the program's memory, the pages that hold
// secrets locked and left out of any dump, and the stack and the vector registers cleared once
// the secret work is done.
#pragma once

#include <cstddef>

namespace morvane::os {

// What the process that only waits does with its own copy of the arguments: overwrites the
// secrets among them, so that its listed command line shows none either.
using ArgumentsForgetter = void (*)(int argumentCount, char** arguments) noexcept;

// Keeps the process's memory from core dumps and from other processes of the same user
// (ptrace, /proc/PID/mem), and has the pages of every Secret's own storage locked and left out
// of dumps from now on. Call before the first secret is read.
//
// The kernel checks who may read /proc/PID/mem when it is opened, so a process of the same user
// that opened it before this call could read the memory for ever after. On POSIX systems the
// process therefore turns non-dumpable and then forks: only the new process returns, with a new
// memory that no earlier descriptor names, and does the work; the first one calls `forget` and
// then only waits for it, passes on the signals it is sent, and ends as it ends (its exit code,
// or the same signal).
void keepSecretsInProcess(int argumentCount, char** arguments, ArgumentsForgetter forget);

// Locks whole `pages` in memory, best effort (a refused lock is no failure: the system may limit
// how much a user locks), and leaves them out of core dumps; release undoes both.
void guardSecretPages(void* pages, std::size_t bytes) noexcept;
void releaseSecretPages(void* pages, std::size_t bytes) noexcept;

// Clears the dead stack below its caller (128 KiB, more than the tool's deepest call uses) and
// the vector registers, where copies of the secrets just handled may still lie. Never inlined,
// so that its frame lies below its caller's.
void clearStackAndRegisters() noexcept;

}  // namespace morvane::os
