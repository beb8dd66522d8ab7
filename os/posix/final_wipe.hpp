// The end of a process that a signal stops while it may hold secrets: every page of private
// writable memory it has in use (the heap, the stacks, every object's data, the registers saved
// for the handler) is overwritten with zeros, and the process then ends by the signal, as the
// system would have ended it. Only system calls are made once the wipe has begun, since the C
// library's own state is wiped with the rest.
#pragma once

#include <cstddef>

namespace morvane::os::posix {

// Reserves the stack the signal handlers run on, which the wipe leaves alone; false when the
// system gives none (the handlers then pass signals on without a wipe).
bool reserveHandlerStack() noexcept;
bool onHandlerStack() noexcept;

// Wipes and ends the process by `signalNumber`; `context` is the handler's third argument.
// Runs in a handler on the reserved stack, with every signal blocked.
[[noreturn]] void wipeMemoryAndEnd(int signalNumber, void* context) noexcept;

}  // namespace morvane::os::posix
